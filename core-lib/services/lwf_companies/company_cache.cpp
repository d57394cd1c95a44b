#include "core-lib/services/lwf_companies/company_cache.h"

#include <algorithm>
#include <mutex>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/services/lwf_companies/company_records.h"
#include "base/atomic_write.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/maps/company_keys.h"
#include "platform/files.h"

namespace qm::services::lwf_companies {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCacheLog = "quillmoor::services::lwf_companies";
constexpr std::string_view kFollowedFile = "followed.json";
constexpr std::string_view kCursorFile = "changes-cursor";
constexpr std::string_view kRowsFolder = "rows";

// Two follows (or two writes of one row) at the same moment take turns, so
// neither loses the other's ids.
std::mutex& cache_mutex() {
  static std::mutex m;
  return m;
}

bool make_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  return !ec;
}

// Combines a found value into the answer: true decides; otherwise the first
// known value stands.
void combine(std::optional<bool>& answer, std::optional<bool> found) {
  if (found == true)
    answer = true;
  else if (!answer)
    answer = found;
}

}  // namespace

fs::path company_cache_dir() { return base::app_cache_dir() / "lwf-companies"; }

std::vector<std::string> read_followed_companies(const fs::path& cache_dir) {
  auto text = platform::read_file(cache_dir / kFollowedFile);
  if (!text) return {};
  auto value = json::parse(*text);
  if (!value || !value->is_array()) return {};
  std::vector<std::string> ids;
  for (const json::Value& v : value->as_array()) {
    if (!v.is_string()) return {};
    ids.push_back(v.as_string().str());
  }
  return ids;
}

void follow_companies(const fs::path& cache_dir, const std::vector<std::string>& ids) {
  std::lock_guard lock(cache_mutex());
  std::vector<std::string> followed = read_followed_companies(cache_dir);
  for (const std::string& id : ids) {
    if (std::find(followed.begin(), followed.end(), id) == followed.end()) followed.push_back(id);
  }
  if (!make_folder(cache_dir)) return;
  json::Array list;
  for (std::string& id : followed) list.emplace_back(std::move(id));
  (void)base::write_file_atomically(cache_dir / kFollowedFile, json::to_text(json::Value(std::move(list))));
}

std::string company_row_file_name(std::string_view id) {
  std::string name(id);
  std::replace_if(
      name.begin(), name.end(), [](char c) { return c == ':' || c == '/' || c == '\\'; }, '_');
  return name + ".json";
}

void cache_company_row(const fs::path& cache_dir, const json::Value& row) {
  const json::Value* id = row.is_object() ? row.find("id") : nullptr;
  if (!id || !id->is_string() || id->as_string().empty()) return;
  const fs::path rows = cache_dir / kRowsFolder;
  std::error_code ec;
  fs::create_directories(rows, ec);
  if (ec) {
    log::warn(kCacheLog, "lwf_companies: could not create the cache folder {}",
              Error::from_errno(ec.value()).display());
    return;
  }
  json::Value record = json::Value::object();
  record["fetched_at"] = base::format_rfc3339(base::UtcTime::from(std::chrono::system_clock::now()), "+00:00");
  record["row"] = row;
  std::lock_guard lock(cache_mutex());
  // Every separator becomes "_": the file always lies directly in rows/.
  (void)base::write_file_atomically(rows / company_row_file_name(id->as_string()), json::to_text(record));
}

std::optional<std::string> read_changes_cursor(const fs::path& cache_dir) {
  auto text = platform::read_file(cache_dir / kCursorFile);
  if (!text) return std::nullopt;
  const std::string_view cursor = base::trim(*text);
  if (cursor.empty()) return std::nullopt;
  return std::string(cursor);
}

void write_changes_cursor(const fs::path& cache_dir, std::string_view cursor) {
  std::lock_guard lock(cache_mutex());
  if (!make_folder(cache_dir)) return;
  (void)base::write_file_atomically(cache_dir / kCursorFile, cursor);
}

std::optional<bool> company_marketing_opt_out(const fs::path& vault_root, const fs::path& cache_dir,
                                              std::optional<std::string_view> domain,
                                              std::optional<std::string_view> market,
                                              std::optional<std::string_view> registry_id) {
  const auto key = decisions::maps::company_lookup_key(domain, market, registry_id);
  if (!key) return std::nullopt;
  std::optional<std::string> second;
  if (market && registry_id) second = base::ascii_lower(*market) + ":" + std::string(*registry_id);

  std::optional<bool> answer;
  for (const models::Company& note : load_company_notes(vault_root)) {
    const bool by_register =
        second && note.market && note.registry_id && *note.market + ":" + *note.registry_id == *second;
    if (note.identity == *key || by_register) combine(answer, note.marketing_opt_out);
  }
  std::error_code ec;
  for (fs::directory_iterator it(cache_dir / kRowsFolder, ec), end; !ec && it != end; it.increment(ec)) {
    auto text = platform::read_file(it->path());
    if (!text) continue;
    auto record = json::parse(*text);
    const json::Value* row = record && record->is_object() ? record->find("row") : nullptr;
    if (!row) continue;
    auto company = company_from_db_row(*row);
    if (!company) continue;
    const json::Value* id = row->find("id");
    const bool by_register = second && id && id->is_string() && id->as_string() == *second;
    if (company->identity == *key || by_register) combine(answer, company->marketing_opt_out);
  }
  return answer;
}

}  // namespace qm::services::lwf_companies
