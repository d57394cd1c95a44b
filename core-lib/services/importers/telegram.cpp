#include <fmt/core.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "core-lib/codec/json_reader.h"
#include "core-lib/services/importers/common.h"
#include "core-lib/services/importers/message_importers.h"
#include "core-lib/utils/rfc3339.h"
#include "core-lib/utils/text.h"

namespace qm::services::importers {

namespace {

constexpr std::int64_t kDefaultWindowHours = 168;

// The value of the first of `keys` the object has (it decides even when unusable).
const json::Value* decisive(const json::Value& v, std::initializer_list<std::string_view> keys) {
  if (!v.is_object()) return nullptr;
  for (std::string_view k : keys) {
    if (const json::Value* found = v.find(k)) return found;
  }
  return nullptr;
}

std::string text_or_unknown(const json::Value* v) { return v && v->is_string() ? v->as_string() : "unknown"; }

// "%Y-%m-%d %H:%M:%S" exactly, taken as UTC.
std::optional<std::int64_t> read_plain_utc(std::string_view text) {
  if (text.size() != 19 || text[10] != ' ') return std::nullopt;
  std::string t(text);
  t[10] = 'T';
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  }
  Result<utils::UtcTime> when = utils::parse_naive_utc(t);
  if (!when) return std::nullopt;
  return when->seconds;
}

std::optional<std::int64_t> message_time(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_string()) {
    if (auto t = read_message_time(v->as_string())) return t;
    return read_plain_utc(v->as_string());
  }
  if (v->kind() == json::Kind::i64) return v->as_i64();
  if (v->kind() == json::Kind::u64 && v->as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(v->as_u64());
  }
  return std::nullopt;
}

}  // namespace

std::int64_t telegram_window_hours(const std::optional<std::string>& last_imported_at,
                                   std::chrono::system_clock::time_point now) {
  const std::optional<std::int64_t> start = import_window_start(last_imported_at);
  if (!start) return kDefaultWindowHours;
  const std::int64_t now_s = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  const std::int64_t hours = (now_s - *start) / 3600;
  return hours <= 0 ? 1 : hours + 1;
}

Result<std::vector<models::BreadcrumbEntry>> telegram_entries(std::string_view output,
                                                              const std::vector<std::string>& filter_chats,
                                                              std::string_view offset) {
  std::vector<json::Value> values;
  if (utils::trim_start(output).starts_with('[')) {
    Result<json::Value> all = json::parse(output);
    if (!all || !all->is_array()) {
      return fail(fmt::format("Failed to parse tg-cli JSON array: {}", all ? "not an array" : all.error().display()));
    }
    for (json::Value& v : all->as_array()) values.push_back(std::move(v));
  } else {
    while (!output.empty()) {
      const std::size_t end = output.find('\n');
      std::string_view line = output.substr(0, end);
      output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (utils::trim(line).empty()) continue;
      if (Result<json::Value> v = json::parse(line)) values.push_back(std::move(*v));
    }
  }
  std::vector<models::BreadcrumbEntry> entries;
  for (const json::Value& v : values) {
    const std::string chat = text_or_unknown(decisive(v, {"chat", "chat_name", "dialog"}));
    if (!filter_chats.empty() && std::ranges::find(filter_chats, chat) == filter_chats.end()) continue;
    const std::string sender = text_or_unknown(decisive(v, {"sender", "from", "sender_name"}));
    const json::Value* text = decisive(v, {"text", "message", "content"});
    if (text == nullptr || !text->is_string() || text->as_string().empty()) continue;
    const std::optional<std::int64_t> when = message_time(decisive(v, {"timestamp", "date", "ts"}));
    if (!when || *when == 0) continue;
    entries.push_back(message_entry("Telegram", chat, sender, text->as_string(), *when, offset));
  }
  std::ranges::stable_sort(entries, {}, &models::BreadcrumbEntry::ts);
  return entries;
}

Result<std::uint64_t> import_telegram(const models::BreadcrumbSource& source, const models::breadcrumb::Telegram& kind,
                                      const BreadcrumbFolders& folders) {
  const char* home = std::getenv("HOME");
  const std::string home_text = home != nullptr && utils::is_valid_utf8(home) ? home : "";
  const std::vector<std::string> candidates = {home_text + "/.local/bin/tg", "/opt/homebrew/bin/tg", "/usr/local/bin/tg"};
  const std::optional<std::string> program = locate_importer_program(candidates, "tg", "tg-cli", kTelegramLogTarget);
  if (!program) return fail("tg-cli is not installed. Install with: uv tool install kabi-tg-cli");
  const std::int64_t hours = telegram_window_hours(source.last_imported_at, std::chrono::system_clock::now());
  std::vector<std::string> args = {"recent", "--hours", std::to_string(hours), "--limit", "100000", "--json",
                                   "--sync-first"};
  Result<ProgramOutput> run = run_importer_program(*program, std::move(args), {{"OUTPUT", "json"}}, "tg-cli");
  if (!run) return fail(fmt::format("Failed to run tg-cli: {}", run.error().display()));
  if (run->exit_code != 0) return fail(fmt::format("tg-cli failed: {}", utils::trim(utils::lossy_utf8(run->err))));
  const std::string offset = local_utc_offset_text();
  Result<std::vector<models::BreadcrumbEntry>> entries =
      telegram_entries(utils::lossy_utf8(run->out), kind.filter_chats, offset);
  if (!entries) return fail(std::move(entries.error()));
  return keep_breadcrumb_entries(*entries, source, folders, "telegram");
}

}  // namespace qm::services::importers
