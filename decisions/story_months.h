// The words of the life-archive screens: counts with digit grouping, lists
// joined in a language's manner, the labels of the processing queue, the
// months of the life story (long names, stepping, the month to feature) and
// month and year notes cleaned for display.
//
//   format_count_label(1234567);                     // "1,234,567"
//   join_list({"a", "b", "c"}, ", ", " and ", ", and ");  // "a, b, and c"
//   shift_month("2024-01", -1);                      // "2023-12"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::decisions {

std::string format_count_label(std::int64_t n);
std::string join_list(const std::vector<std::string>& items, std::string_view separator, std::string_view two_word,
                      std::string_view end_word);

using QueueLabel = std::pair<std::string_view, std::string_view>;  // metric key, label
std::vector<QueueLabel> queue_pending_labels();
std::vector<QueueLabel> queue_failed_labels();

struct YearMonth {
  std::int32_t year = 0;
  unsigned month = 1;
  bool operator==(const YearMonth&) const = default;
};
// "<year>-<month>", each an optional sign and digits, the month 1 to 12.
std::optional<YearMonth> parse_year_month(std::string_view text);
// "March 2024"; a text that is no month key comes back unchanged.
std::string month_long_name(std::string_view key);
std::string shift_month(std::string_view key, std::int64_t months);

struct MonthCounts {
  std::string month;  // YYYY-MM
  std::uint32_t photos_videos = 0;
  std::uint32_t voice_memos = 0;
  std::uint32_t other = 0;
};
// The month the story screen features: the last month, unless another of
// the last twelve stands out from it.
std::optional<std::string> pick_story_month(const std::vector<MonthCounts>& months, std::string_view current);

std::string story_month_body(std::string_view note);
std::string life_year_body(std::string_view note);

struct NamedEntry {
  std::string name;
  std::optional<std::string> note;
};
// "Ana (sister), Bo": each name with its note in round brackets.
std::string join_named(const std::vector<NamedEntry>& entries);

}  // namespace qm::decisions
