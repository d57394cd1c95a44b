#include "decisions/story_months.h"

#include <array>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "base/text.h"
#include "decisions/small_parsers.h"
#include "decisions/text_rules.h"

namespace qm::decisions {

namespace {

constexpr std::array<std::string_view, 12> kLongMonths = {"January",   "February", "March",    "April",
                                                          "May",       "June",     "July",     "August",
                                                          "September", "October",  "November", "December"};

std::uint64_t photos_of(const std::vector<MonthCounts>& window, std::string_view key) {
  for (const MonthCounts* m = window.data(); m != window.data() + window.size(); ++m) {
    if (m->month == key) return m->photos_videos;
  }
  return 0;
}

// The lines of a note with its title (a first non-blank line "# ...") taken out.
std::vector<std::string_view> lines_without_title(std::string_view note) {
  std::vector<std::string_view> lines = split_on(note, '\n');
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (base::trim(lines[i]).empty()) continue;
    if (lines[i].starts_with("# ")) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  return lines;
}

std::string joined_and_trimmed(const std::vector<std::string_view>& lines) {
  std::vector<std::string> kept(lines.begin(), lines.end());
  return std::string(base::trim(join(kept, "\n")));
}

}  // namespace

std::string format_count_label(std::int64_t n) {
  const std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  const std::string digits = std::to_string(magnitude);
  std::string out = n < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string join_list(const std::vector<std::string>& items, std::string_view separator, std::string_view two_word,
                      std::string_view end_word) {
  if (items.empty()) return "";
  if (items.size() == 1) return items[0];
  if (items.size() == 2) return items[0] + std::string(two_word) + items[1];
  const std::vector<std::string> head(items.begin(), items.end() - 1);
  return join(head, separator) + std::string(end_word) + items.back();
}

std::vector<QueueLabel> queue_pending_labels() {
  return {{"voice_pending", "Voice memos awaiting transcription"},
          {"video_pending", "Videos awaiting audio transcription"},
          {"total_pending", "Total items in progress"},
          {"done_24h", "Items completed in last 24h"}};
}

std::vector<QueueLabel> queue_failed_labels() { return {{"audio", "Failed transcriptions (voice + video)"}}; }

std::optional<YearMonth> parse_year_month(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto year = parse_whole_number(text.substr(0, dash));
  const auto month = parse_whole_number(text.substr(dash + 1));
  if (!year || !month || *year < std::numeric_limits<std::int32_t>::min() ||
      *year > std::numeric_limits<std::int32_t>::max() || *month < 1 || *month > 12) {
    return std::nullopt;
  }
  return YearMonth{static_cast<std::int32_t>(*year), static_cast<unsigned>(*month)};
}

std::string month_long_name(std::string_view key) {
  const auto ym = parse_year_month(key);
  if (!ym) return std::string(key);
  return fmt::format("{} {}", kLongMonths[ym->month - 1], ym->year);
}

std::string shift_month(std::string_view key, std::int64_t months) {
  const auto ym = parse_year_month(key);
  if (!ym) return std::string(key);
  // A 32-bit year and any shift within reason stay far inside 64 bits.
  const std::int64_t count = std::int64_t{ym->year} * 12 + (ym->month - 1) + months;
  std::int64_t year = count / 12;
  std::int64_t month = count % 12;
  if (month < 0) {
    month += 12;
    year -= 1;
  }
  return year < 0 ? fmt::format("-{:04}-{:02}", -year, month + 1) : fmt::format("{:04}-{:02}", year, month + 1);
}

std::optional<std::string> pick_story_month(const std::vector<MonthCounts>& months, std::string_view current) {
  const std::string prev = shift_month(current, -1);
  const std::string floor = shift_month(current, -12);
  std::vector<MonthCounts> candidates;
  for (const MonthCounts& m : months) {
    const std::uint64_t total = std::uint64_t{m.photos_videos} + m.voice_memos + m.other;
    if (total != 0 && m.month <= prev) candidates.push_back(m);
  }
  std::vector<MonthCounts> window;
  for (const MonthCounts& m : candidates) {
    if (m.month >= floor) window.push_back(m);
  }
  auto smallest = [](const std::vector<MonthCounts>& list) {
    std::string least = list.front().month;
    for (const MonthCounts& m : list) least = std::min(least, m.month);
    return least;
  };
  if (window.empty()) {
    if (candidates.empty()) return std::nullopt;
    return smallest(candidates);
  }
  const MonthCounts* best = &window.front();
  for (const MonthCounts& m : window) {
    if (m.photos_videos > best->photos_videos || (m.photos_videos == best->photos_videos && m.month > best->month)) {
      best = &m;
    }
  }
  bool prev_in_window = false;
  for (const MonthCounts& m : window) prev_in_window = prev_in_window || m.month == prev;
  const std::uint64_t prev_count = prev_in_window ? photos_of(window, prev) : 0;
  const std::uint64_t need = prev_count == 0 ? 2 : 2 * prev_count;
  if (best->month == prev || best->photos_videos < 10 || best->photos_videos < need) {
    return prev_in_window ? prev : smallest(window);
  }
  return best->month;
}

std::string story_month_body(std::string_view note) {
  std::vector<std::string_view> lines = lines_without_title(note);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (base::trim(lines[i]) == "## From the archive") {
      lines.resize(i);
      break;
    }
  }
  return joined_and_trimmed(lines);
}

std::string life_year_body(std::string_view note) {
  std::vector<std::string_view> kept;
  bool dropping = false;
  for (std::string_view line : lines_without_title(note)) {
    if (line.size() > 2 && line.starts_with("## ")) {
      const std::string_view heading = base::trim(line);
      dropping = heading == "## Month by month" || heading == "## From the archive";
    }
    if (!dropping) kept.push_back(line);
  }
  return joined_and_trimmed(kept);
}

std::string join_named(const std::vector<NamedEntry>& entries) {
  std::vector<std::string> parts;
  for (const NamedEntry& e : entries) {
    parts.push_back(e.note && !e.note->empty() ? fmt::format("{} ({})", e.name, *e.note) : e.name);
  }
  return join(parts, ", ");
}

}  // namespace qm::decisions
