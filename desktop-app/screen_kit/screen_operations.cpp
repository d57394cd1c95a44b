#include "desktop-app/screen_kit/screen_operations.h"

#include <algorithm>

#include "codec/codec.h"
#include "codec/describe.h"
#include "core-lib/services/period_close/period_close_views.h"
#include "base/text.h"
#include "platform/error.h"

namespace qm::desktop {
namespace {

// The counts of each kind of the archive and their sum (keys in byte
// order, as the page has always read them).
struct MediaCounts {
  std::int64_t photos = 0, time_entries = 0, total = 0, videos = 0, voice_memos = 0;
};

}  // namespace
}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::MediaCounts> = record<desktop::MediaCounts>(
    "MediaCounts", field(&desktop::MediaCounts::photos, "photos"),
    field(&desktop::MediaCounts::time_entries, "time_entries"), field(&desktop::MediaCounts::total, "total"),
    field(&desktop::MediaCounts::videos, "videos"), field(&desktop::MediaCounts::voice_memos, "voice_memos"));
}  // namespace qm::codec

namespace qm::desktop {

Result<json::Value> media_counts_from_row(const base::sqlite::Statement& row, int first) {
  // The row's columns, in this order.
  MediaCounts out;
  std::int64_t* const columns[] = {&out.photos, &out.videos, &out.voice_memos, &out.time_entries};
  for (int i = 0; i < 4; ++i) {
    auto value = row.optional_integer(first + i);
    if (!value) return qm::fail(value.error());
    *columns[i] = value->value_or(0);
    out.total += *columns[i];
  }
  return codec::to_json_value(out);
}

std::string app_label_of(std::string_view key, const decisions::TextLocale& locale) {
  auto text = decisions::lookup_text("app", key, locale);
  return text ? std::string(*text) : std::string(key);
}

std::vector<std::string> closed_periods(const std::vector<std::string>& books, const std::filesystem::path& vault) {
  const std::vector<models::RunSummary> runs = services::list_period_close_runs(vault);
  std::vector<std::string> out;
  for (const std::string& set : books) {
    for (const models::RunSummary& run : runs) {
      if (run.books.value_or("") != set) continue;
      if (run.status == "done" && !base::trim(run.period).empty()) out.push_back(run.period);
    }
  }
  return out;
}

std::vector<std::string> dir_file_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string running_session_age(std::optional<std::int64_t> started, std::int64_t now) {
  if (!started) return "started at an unknown time";
  const std::int64_t elapsed = now - *started;
  if (elapsed < 90) return "just started";
  if (elapsed < 3600) return std::to_string(elapsed / 60) + " min ago";
  if (elapsed < 7200) return "about an hour ago";
  if (elapsed < 172800) return std::to_string(elapsed / 3600) + " hours ago";
  return std::to_string(elapsed / 86400) + " days ago";
}

std::vector<std::pair<std::string, std::optional<std::string>>> month_people(const json::Value& month) {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  const json::Value* people = month.is_object() ? month.find("people") : nullptr;
  if (!people || !people->is_array()) return out;
  for (const json::Value& p : people->as_array()) {
    if (!p.is_object()) continue;
    const json::Value* name = p.find("name");
    if (!name || !name->is_string()) continue;
    const json::Value* role = p.find("role");
    out.emplace_back(
        std::string(name->as_string().view()),
        role && role->is_string() ? std::optional<std::string>(std::string(role->as_string().view())) : std::nullopt);
  }
  return out;
}

}  // namespace qm::desktop
