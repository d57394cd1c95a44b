#include <fmt/core.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "codec/json_reader.h"
#include "core-lib/services/importers/common.h"
#include "core-lib/services/importers/json_elements.h"
#include "core-lib/services/importers/message_importers.h"
#include "base/bounded_read.h"
#include "base/line_assembler.h"
#include "base/rfc3339.h"
#include "base/text.h"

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
  Result<base::UtcTime> when = base::parse_naive_utc(t);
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
  if (v->kind() == json::Kind::u64 &&
      v->as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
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

namespace {

// tg's output read as it comes: one JSON array, taken apart element by
// element, or one JSON value a line (lines that do not read are passed
// over). Each message is filed as soon as it is read.
class TgOutputReader {
 public:
  TgOutputReader(const std::vector<std::string>& filter_chats, std::string_view offset)
      : filter_chats_(filter_chats), offset_(offset) {}

  bool feed(std::string_view piece) {
    if (!mode_) {
      const std::size_t first = piece.find_first_not_of(" \t\r\n");
      if (first == std::string_view::npos) {
        lines_.push(piece);  // blank lines before the first value
        return true;
      }
      mode_ = piece[first] == '[' ? Mode::array : Mode::lines;
      if (*mode_ == Mode::array) {
        split_.emplace(
            std::vector<std::string>{}, [this](std::string_view v) { return element(v); }, base::kMostLineBytes,
            base::kMostLineBytes);
        piece.remove_prefix(first);
      }
    }
    if (*mode_ == Mode::array) return split_->feed(piece);
    for (const std::string& line : lines_.push(piece)) {
      if (!take_line(line)) return false;
    }
    if (lines_.pending() > base::kMostLineBytes) return too_long(line_number_ + 1);
    return true;
  }

  Result<std::vector<models::BreadcrumbEntry>> finish() {
    if (fault_) return fail(*fault_);
    if (mode_ == Mode::array) {
      split_->finish();
      if (split_->fault()) return fail(fmt::format("Failed to parse tg-cli JSON array: {}", *split_->fault()));
      if (element_fault_) return fail(fmt::format("Failed to parse tg-cli JSON array: {}", *element_fault_));
      Result<json::Value> rest = json::parse(split_->rest());
      if (!rest || !rest->is_array()) {
        return fail(
            fmt::format("Failed to parse tg-cli JSON array: {}", rest ? "not an array" : rest.error().display()));
      }
    } else if (std::optional<std::string> last = lines_.finish(); last && !take_line(*last)) {
      return fail(*fault_);
    }
    std::ranges::stable_sort(entries_, {}, &models::BreadcrumbEntry::ts);
    return std::move(entries_);
  }

 private:
  enum class Mode { array, lines };

  bool element(std::string_view text) {
    Result<json::Value> v = json::parse(base::lossy_utf8(text));
    if (!v) {
      element_fault_ = v.error().display();
      return false;
    }
    take(*v);
    return true;
  }
  bool too_long(std::uint64_t line_number) {
    fault_ =
        fmt::format("Failed to read tg-cli output: {}", base::line_too_long_text(line_number, base::kMostLineBytes));
    return false;
  }
  bool take_line(std::string_view line) {
    ++line_number_;
    if (line.size() > base::kMostLineBytes) return too_long(line_number_);
    if (base::trim(line).empty()) return true;
    if (Result<json::Value> v = json::parse(base::lossy_utf8(line))) take(*v);
    return true;
  }
  void take(const json::Value& v) {
    const std::string chat = text_or_unknown(decisive(v, {"chat", "chat_name", "dialog"}));
    if (!filter_chats_.empty() && std::ranges::find(filter_chats_, chat) == filter_chats_.end()) return;
    const std::string sender = text_or_unknown(decisive(v, {"sender", "from", "sender_name"}));
    const json::Value* text = decisive(v, {"text", "message", "content"});
    if (text == nullptr || !text->is_string() || text->as_string().empty()) return;
    const std::optional<std::int64_t> when = message_time(decisive(v, {"timestamp", "date", "ts"}));
    if (!when || *when == 0) return;
    entries_.push_back(message_entry("Telegram", chat, sender, text->as_string(), *when, offset_));
  }

  const std::vector<std::string>& filter_chats_;
  std::string offset_;
  std::optional<Mode> mode_;
  std::optional<JsonElementSplitter> split_;
  base::LineAssembler lines_;
  std::uint64_t line_number_ = 0;
  std::optional<std::string> fault_, element_fault_;
  std::vector<models::BreadcrumbEntry> entries_;
};

}  // namespace

Result<std::vector<models::BreadcrumbEntry>> telegram_entries(std::string_view output,
                                                              const std::vector<std::string>& filter_chats,
                                                              std::string_view offset) {
  TgOutputReader reader(filter_chats, offset);
  (void)reader.feed(output);
  return reader.finish();
}

Result<std::uint64_t> import_telegram(const models::BreadcrumbSource& source, const models::breadcrumb::Telegram& kind,
                                      const BreadcrumbFolders& folders) {
  const char* home = std::getenv("HOME");
  const std::string home_text = home != nullptr && base::is_valid_utf8(home) ? home : "";
  const std::vector<std::string> candidates = {home_text + "/.local/bin/tg", "/opt/homebrew/bin/tg",
                                               "/usr/local/bin/tg"};
  const std::optional<std::string> program = locate_importer_program(candidates, "tg", "tg-cli", kTelegramLogTarget);
  if (!program) return fail("tg-cli is not installed. Install with: uv tool install kabi-tg-cli");
  const std::int64_t hours = telegram_window_hours(source.last_imported_at, std::chrono::system_clock::now());
  std::vector<std::string> args = {"recent", "--hours", std::to_string(hours), "--limit",
                                   "100000", "--json",  "--sync-first"};
  // The output is read as it comes, so its size costs only its entries.
  TgOutputReader reader(kind.filter_chats, local_utc_offset_text());
  Result<StreamedProgramOutput> run =
      run_importer_program_streamed(*program, std::move(args), {{"OUTPUT", "json"}}, "tg-cli",
                                    [&](std::string_view piece) { return reader.feed(piece); });
  if (!run) return fail(fmt::format("Failed to run tg-cli: {}", run.error().display()));
  if (run->exit_code != 0 && !run->stopped) {
    return fail(fmt::format("tg-cli failed: {}", base::trim(base::lossy_utf8(run->err))));
  }
  Result<std::vector<models::BreadcrumbEntry>> entries = reader.finish();
  if (!entries) return fail(std::move(entries.error()));
  return keep_breadcrumb_entries(*entries, source, folders, "telegram");
}

}  // namespace qm::services::importers
