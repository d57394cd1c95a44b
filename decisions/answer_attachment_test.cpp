#include "decisions/answer_attachment.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

TEST(IsSafeFileName, RefusesPathsHiddenNamesAndControlCharacters) {
  const std::pair<std::string, bool> cases[] = {
      {" notes ", true},
      {"", false},
      {"   ", false},
      {std::string(201, 'a'), false},
      {std::string(200, 'a'), true},
      {".hidden", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"a\\b", false},
      {"c:x", false},
      {"Café 2025", true},
      {std::string("a\0b", 3), false},
      {"a\nb", false},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(is_safe_file_name(name), safe) << name;
}

TEST(Attachments, FolderRefusalAndName) {
  EXPECT_EQ(attachment_folder(" _steer "), "attachments/steers");
  EXPECT_EQ(attachment_folder("bills-may"), "attachments/bills-may");
  const TextLocale en{"en", std::nullopt};
  EXPECT_EQ(attachment_problem("a.pdf", 0, en), "a.pdf is empty, so it was not attached.");
  EXPECT_EQ(attachment_problem("a.pdf", 26'214'400, en), std::nullopt);
  EXPECT_EQ(attachment_problem("a.pdf", 26'214'401, en), "a.pdf is over 25 MB, so it was not attached.");

  const std::string long_jpeg = std::string(95, 'x') + ".jpeg";
  const std::string long_ext = std::string(83, 'y') + ".averyverylongext";
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"C:\\Scans\\My Receipt (May).PDF", "2025-05-03-101500", "2025-05-03-101500-My-Receipt-May-.PDF"},
      {"...", "p", "p-file"},
      {"Ölçü tablosu.xlsx", "p", "p-Ölçü-tablosu.xlsx"},
      {"../../etc/passwd", "p", "p-passwd"},
      {long_jpeg, "p", "p-" + std::string(75, 'x') + ".jpeg"},
      {long_ext, "p", "p-" + (std::string(83, 'y') + ".averyverylongext").substr(0, 80)},
  };
  for (const auto& [given, prefix, want] : cases) EXPECT_EQ(attachment_file_name(given, prefix), want) << given;
}

TEST(IsValidPeriod, TakesYearsMonthsAndQuarters) {
  for (std::string_view ok : {"2025", "2025-03", "2025-q4", "2025-Q1", "2025-13", "2025-Q9"}) {
    EXPECT_TRUE(is_valid_period(ok)) << ok;
  }
  for (std::string_view bad : {"2025-3", "2025/03", " 2025", "25-03", "2025-Q10", "", "20x5", "2025-"}) {
    EXPECT_FALSE(is_valid_period(bad)) << bad;
  }
}

TEST(FrontmatterValue, IsTrimmedAndNonEmpty) {
  EXPECT_EQ(frontmatter_value("---\nname: ' Rovu '\n---\n", "name"), "Rovu");
  EXPECT_EQ(frontmatter_value("---\nname: '  '\n---\n", "name"), std::nullopt);
  EXPECT_EQ(frontmatter_value("no front matter", "name"), std::nullopt);
}

}  // namespace
}  // namespace qm::decisions
