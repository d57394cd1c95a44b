#include "core/models/breadcrumb_day_note.h"

#include <gtest/gtest.h>

#include "codec/yaml_value.h"
#include "base/frontmatter.h"

namespace qm::models {
namespace {

BreadcrumbSource garmin() {
  BreadcrumbSource s;
  s.id = "garmin-1";
  s.identity_id = "alice";
  s.label = "Watch";
  return s;
}

constexpr std::int64_t k2330Utc = 1714606200;  // 2024-05-01 23:30:00 UTC

TEST(BreadcrumbDayNote, FrontMatterOnlyWithoutEntries) {
  EXPECT_EQ(write_identity_block({}, garmin(), "garmin", "2024-05-01", std::nullopt),
            "---\ntype: breadcrumbs\nsource: garmin\nlabel: Watch\ndate: 2024-05-01\nidentity: alice\n"
            "source_id: garmin-1\n---\n\n");
}

TEST(BreadcrumbDayNote, EntriesAtTheirLocalTimeInStampOrder) {
  std::vector<BreadcrumbDayEntry> entries = {
      {"later", "+0000", k2330Utc + 60, 0},   {"east", "+0100", k2330Utc, 2}, {"west", "-0130", k2330Utc, 0},
      {"short offset", "+010", k2330Utc, -1}, {"before all", "Z", 0, 0.25},
  };
  EXPECT_EQ(write_identity_block(entries, garmin(), "garmin", "2024-05-01", std::string("\n## Notes\n")),
            "---\ntype: breadcrumbs\nsource: garmin\nlabel: Watch\ndate: 2024-05-01\nidentity: alice\n"
            "source_id: garmin-1\n---\n\n"
            "- 00:00 (Z) [0.2h] before all\n"
            "- 00:30 (+0100) [2.0h] east\n"
            "- 22:00 (-0130) west\n"
            "- 23:30 (+010) short offset\n"
            "- 23:31 (+0000) later\n"
            "\n## Notes\n");
}

TEST(BreadcrumbDayNote, OffsetTexts) {
  const std::pair<std::string_view, std::int64_t> cases[] = {
      {"+0100", 3600}, {"-0130", -5400}, {"+0545", 20700}, {"+01", 0},   {"", 0},
      {"+xx30", 1800}, {"-1x00", 0},     {"+01:00", 3600}, {"-0000", 0},
  };
  for (auto [text, seconds] : cases) EXPECT_EQ(breadcrumb_offset_seconds(text), seconds) << text;
  // Extreme stamps and offsets neither overflow nor show a negative time.
  std::vector<BreadcrumbDayEntry> extreme = {{"min", "-9999", INT64_MIN, 0}, {"max", "+9999", INT64_MAX, 0}};
  auto note = write_identity_block(extreme, garmin(), "s", "d", std::nullopt);
  EXPECT_EQ(note.find("- -"), std::string::npos) << note;
}

TEST(BreadcrumbDayNote, ValuesReadBackAsWritten) {
  BreadcrumbSource odd;
  odd.id = "12";
  odd.identity_id = "yes";
  odd.label = "Run: #1 'fast'";
  for (std::string source : {"null", " padded ", "- dash", "line\nbreak", "[list]", "~"}) {
    auto note = write_identity_block({}, odd, source, "2024-05-01", std::nullopt);
    auto block = base::find_frontmatter(note);
    ASSERT_TRUE(block) << note;
    auto yaml = codec::yaml::read_mapping(*block);
    ASSERT_TRUE(yaml) << note;
    const std::pair<std::string_view, std::string_view> expected[] = {
        {"type", "breadcrumbs"}, {"source", source},  {"label", odd.label},
        {"date", "2024-05-01"},  {"identity", "yes"}, {"source_id", "12"},
    };
    for (auto [key, value] : expected) {
      const auto* v = yaml->find(key);
      ASSERT_NE(v, nullptr) << key;
      EXPECT_EQ(v->kind, codec::yaml::Value::Kind::String) << key << " in\n" << note;
      EXPECT_EQ(v->text, value) << key;
    }
  }
}

}  // namespace
}  // namespace qm::models
