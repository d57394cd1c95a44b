#include "desktop-app/sessions/screen_finders.h"

#include <charconv>

#include "base/text.h"
#include "decisions/card_fields.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/sessions/sessions_overview.h"
#include "desktop-app/windows/vault_windows.h"
#include "platform/files.h"
#include "platform/error.h"

namespace qm::desktop {

namespace fs = std::filesystem;

namespace {

// Questions folders hold small cards; anything larger is no card.
constexpr std::uint64_t kFinderCardLimit = 4u * 1024u * 1024u;

bool finder_has_md_extension(const fs::path& path) {
  // "card.md" has one, ".md" (a name whose only "." comes first) has none.
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "md";
}

std::optional<std::string> finder_card_text(const fs::path& path) {
  auto text = platform::read_regular_file(path, kFinderCardLimit);
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

// A signed 64-bit decimal number with an optional sign and nothing else.
bool finder_reads_as_integer(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

std::optional<std::int64_t> finder_integer_of(std::string_view text) {
  if (!finder_reads_as_integer(text)) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The label as Unicode scalar values (invalid bytes count one each).
std::vector<std::string_view> finder_scalars(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + n > text.size()) n = 1;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

std::string finder_joined(const std::vector<std::string_view>& parts, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < parts.size(); ++i) out += parts[i];
  return out;
}

bool finder_is_month_label(std::string_view label) {
  const auto chars = finder_scalars(label);
  return chars.size() == 7 && chars[4] == "-" && finder_reads_as_integer(finder_joined(chars, 0, 4)) &&
         finder_reads_as_integer(finder_joined(chars, 5, 7));
}

}  // namespace

std::optional<MoneyPeriodKind> parse_money_period(std::string_view label) {
  const auto chars = finder_scalars(label);
  if (chars.size() == 4 && finder_reads_as_integer(label)) return MoneyPeriodKind::year;
  if (finder_is_month_label(label)) return MoneyPeriodKind::month;
  if (chars.size() > 5 && chars[4] == "-" && chars[5] == "Q" && finder_reads_as_integer(finder_joined(chars, 0, 4))) {
    return MoneyPeriodKind::quarter;
  }
  if (const auto cut = label.find("m-"); cut != std::string_view::npos) {
    const auto months = finder_integer_of(label.substr(0, cut));
    if (months && *months >= 2 && *months <= 36 && finder_is_month_label(label.substr(cut + 2)))
      return MoneyPeriodKind::rolling;
  }
  return std::nullopt;
}

FolderCursor::FolderCursor(const fs::path& folder) : it_(folder, ec_) { opened_ = !ec_; }

std::optional<FolderCursor::Entry> FolderCursor::next() {
  if (!opened_) return std::nullopt;
  if (!first_) it_.increment(ec_);
  first_ = false;
  if (ec_) {
    // The listing broke off: that entry failed, and the walk ends.
    opened_ = false;
    return Entry{true, {}};
  }
  if (it_ == fs::directory_iterator()) {
    opened_ = false;
    return std::nullopt;
  }
  return Entry{false, it_->path()};
}

std::optional<std::string_view> LineCursor::next() {
  if (done) return std::nullopt;
  const auto end = text.find('\n', at);
  if (end == std::string_view::npos) {
    done = true;
    if (at >= text.size()) return std::nullopt;
    return text.substr(at);
  }
  const std::string_view line = text.substr(at, end - at);
  at = end + 1;
  return line;
}

std::optional<json::Value> next_setup_step_row(ListCursor<json::Value>& rows) {
  while (const json::Value* row = rows.next()) {
    if (!row->is_object()) continue;
    const json::Value* name = row->find("name");
    if (!name || !name->is_string()) continue;
    if (!step_title_key(name->as_string().view())) continue;
    return *row;
  }
  return std::nullopt;
}

Result<std::optional<YearCount>> next_year_count_row(RowCursor& rows) {
  if (!rows.statement || rows.ended) return std::optional<YearCount>();
  auto row = rows.statement->step();
  if (!row) {
    rows.ended = true;
    return qm::fail(row.error());
  }
  if (!*row) {
    rows.ended = true;
    return std::optional<YearCount>();
  }
  auto year = rows.statement->optional_integer(0);
  if (!year) return qm::fail(year.error());
  auto count = rows.statement->integer(1);
  if (!count) return qm::fail(count.error());
  return std::optional<YearCount>(YearCount{year->value_or(0), *count});
}

std::optional<PeriodCloseRun> next_period_close_run_row(RowCursor& rows) {
  while (rows.statement && !rows.ended) {
    auto row = rows.statement->step();
    if (!row || !*row) {
      rows.ended = true;
      rows.statement->reset();
      return std::nullopt;
    }
    auto text_or_none = [&](int column) -> std::optional<std::string> {
      auto value = rows.statement->optional_text(column);
      return value ? std::move(*value) : std::nullopt;
    };
    PeriodCloseRun run{text_or_none(0).value_or(""), text_or_none(1), text_or_none(2)};
    if (run.period.empty()) continue;
    return run;
  }
  return std::nullopt;
}

std::optional<std::string> next_open_card_about(FolderCursor& entries) {
  while (auto entry = entries.next()) {
    if (entry->failed || !finder_has_md_extension(entry->path)) continue;
    const auto text = finder_card_text(entry->path);
    if (!text) continue;
    decisions::CardFields card = decisions::read_card_fields(*text);
    if (card.status != "open") continue;
    auto about = std::move(card.about);
    if (!about || about->empty()) continue;
    return about;
  }
  return std::nullopt;
}

std::optional<std::string> next_joint_report_period(ListCursor<std::string>& names) {
  while (const std::string* name = names.next()) {
    if (name->size() < 9 || !name->starts_with("joint-") || !name->ends_with(".md")) continue;
    std::string period = name->substr(6, name->size() - 9);
    if (!parse_money_period(period)) continue;
    return period;
  }
  return std::nullopt;
}

std::optional<std::string> next_reopenable_vault(LineCursor& lines, std::set<std::string>& keys) {
  while (auto line = lines.next()) {
    const std::string_view trimmed = base::trim(*line);
    if (trimmed.empty()) continue;
    const fs::path folder{std::string(trimmed)};
    std::error_code ec;
    if (!fs::is_directory(folder, ec) || ec) continue;
    if (!is_vault_dir(folder)) continue;
    if (!keys.insert(vault_window_key(trimmed)).second) continue;
    return std::string(trimmed);
  }
  return std::nullopt;
}

std::optional<std::string> next_md_file_name(FolderCursor& entries) {
  while (auto entry = entries.next()) {
    if (entry->failed) continue;
    std::string name = base::lossy_utf8(entry->path.filename().string());
    if (name.size() >= 3 && name.ends_with(".md")) return name;
  }
  return std::nullopt;
}

std::optional<decisions::desk::QuestionCard> next_open_question_card(FolderCursor& entries) {
  while (auto entry = entries.next()) {
    if (entry->failed || !finder_has_md_extension(entry->path)) continue;
    const auto text = finder_card_text(entry->path);
    if (!text) continue;
    auto card = decisions::parse_question_card(*text);
    if (!card || card->status != "open") continue;
    return card;
  }
  return std::nullopt;
}

std::optional<std::string> BooksPeriods::next_books_period() {
  while (true) {
    while (next_run_ < runs_.size()) {
      const PeriodCloseRun& run = runs_[next_run_++];
      if (!base::trim(run.period).empty()) return run.period;
    }
    if (next_set_ >= sets_.size()) return std::nullopt;
    runs_ = runs_of_(sets_[next_set_++]);
    next_run_ = 0;
  }
}

}  // namespace qm::desktop
