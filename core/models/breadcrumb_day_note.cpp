#include "core/models/breadcrumb_day_note.h"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>

#include "codec/yaml_codec.h"
#include "base/text.h"

namespace qm::models {
namespace {

// The front matter as a record, so the YAML writer decides each value's
// quoting.
struct BreadcrumbDayFrontmatter {
  std::string type;
  std::string source;
  std::string label;
  std::string date;
  std::string identity;
  std::string source_id;
};

std::int64_t whole_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

}  // namespace
}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe<models::BreadcrumbDayFrontmatter> = record<models::BreadcrumbDayFrontmatter>(
    "BreadcrumbDayFrontmatter", field(&models::BreadcrumbDayFrontmatter::type, "type"),
    field(&models::BreadcrumbDayFrontmatter::source, "source"),
    field(&models::BreadcrumbDayFrontmatter::label, "label"), field(&models::BreadcrumbDayFrontmatter::date, "date"),
    field(&models::BreadcrumbDayFrontmatter::identity, "identity"),
    field(&models::BreadcrumbDayFrontmatter::source_id, "source_id"));
}  // namespace qm::codec

namespace qm::models {
namespace {

std::string frontmatter_yaml(BreadcrumbDayFrontmatter record) {
  if (auto yaml = codec::to_yaml_text(record)) return std::move(*yaml);
  // The writer refuses only text that is not UTF-8: write it repaired.
  for (std::string* s : {&record.source, &record.label, &record.date, &record.identity, &record.source_id}) {
    *s = base::lossy_utf8(*s);
  }
  if (auto yaml = codec::to_yaml_text(record)) return std::move(*yaml);
  return fmt::format("type: {}\nsource: {}\nlabel: {}\ndate: {}\nidentity: {}\nsource_id: {}\n", record.type,
                     record.source, record.label, record.date, record.identity, record.source_id);
}

}  // namespace

std::int64_t breadcrumb_offset_seconds(std::string_view utc_offset) {
  if (utc_offset.size() < 5) return 0;
  std::int64_t seconds = whole_number(utc_offset.substr(1, 2)) * 3600 + whole_number(utc_offset.substr(3, 2)) * 60;
  return utc_offset.front() == '-' ? -seconds : seconds;
}

std::string write_identity_block(const std::vector<BreadcrumbDayEntry>& entries, const BreadcrumbSource& source,
                                 std::string_view source_text, std::string_view date,
                                 const std::optional<std::string>& tail) {
  std::string out = "---\n";
  out += frontmatter_yaml(
      {"breadcrumbs", std::string(source_text), source.label, std::string(date), source.identity_id, source.id});
  out += "---\n\n";

  std::vector<const BreadcrumbDayEntry*> sorted;
  sorted.reserve(entries.size());
  for (const auto& e : entries) sorted.push_back(&e);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto* a, const auto* b) { return a->timestamp < b->timestamp; });
  for (const BreadcrumbDayEntry* e : sorted) {
    // Reduced before adding, so no stamp or offset can overflow.
    std::int64_t second_of_day = (e->timestamp % 86400 + breadcrumb_offset_seconds(e->utc_offset) % 86400) % 86400;
    if (second_of_day < 0) second_of_day += 86400;
    auto hh = second_of_day / 3600, mm = second_of_day % 3600 / 60;
    if (e->hours > 0) {
      out += fmt::format("- {:02}:{:02} ({}) [{:.1f}h] {}\n", hh, mm, e->utc_offset, e->hours, e->text);
    } else {
      out += fmt::format("- {:02}:{:02} ({}) {}\n", hh, mm, e->utc_offset, e->text);
    }
  }
  if (tail) out += *tail;
  return out;
}

}  // namespace qm::models
