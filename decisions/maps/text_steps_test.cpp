#include "decisions/maps/text_steps.h"

#include <gtest/gtest.h>

#include "codec/json_reader.h"

namespace qm::decisions::maps {
namespace {

using Texts = std::vector<std::string>;
using Views = std::vector<std::string_view>;

Texts deref(const std::vector<const std::string*>& words) {
  Texts out;
  for (const std::string* w : words) out.push_back(*w);
  return out;
}

TEST(TextSteps, CommandsRulesAndReviewTexts) {
  EXPECT_EQ(command_words("Security   'find-generic-password'  -s x \"\""),
            (Texts{"security", "find-generic-password", "-s", "x", ""}));
  EXPECT_EQ(deref(find_start_points({".", "src", "-name", "x"})), (Texts{".", "src"}));
  EXPECT_EQ(deref(find_start_points({"(", "a"})), Texts{});
  EXPECT_EQ(deref(find_start_points({"", "a", "!"})), (Texts{"", "a"}));
  EXPECT_EQ(deref(positional_arguments({"-Recurse", "C:/x", "-Filter", "*.md"})), (Texts{"C:/x", "*.md"}));
  EXPECT_EQ(home_deny_rules({"a", "b"}), (Texts{"Read(/a/**)", "Edit(/a/**)", "Read(/b/**)", "Edit(/b/**)"}));
  EXPECT_EQ(lines_outside_repo("  repo: x\nrepository: y\nRepo: z\nrepo:\n"), (Views{"repository: y", "Repo: z"}));
  EXPECT_EQ(fingerprint_lines(" a  \r\nb\n"), (Views{" a", "b"}));
  EXPECT_EQ(missing_campaign_keys("---\nplatform: x\naudience: \"  \"\nbudget_amount: 5\nbudget_currency: EUR\n"
                                  "budget_per: month\n---\n"),
            (Views{"audience", "landing"}));
  EXPECT_EQ(brace_positions("a{b{"), (std::vector<std::size_t>{1, 3}));
  json::Value allow = *json::parse(R"j(["Bash(ls)", 3, {"x": 1}, "Read(a)", "Bash(ls)"])j");
  prune_allow_rules(allow, {"Bash(ls)"});
  EXPECT_EQ(allow, *json::parse(R"j([3, {"x": 1}, "Read(a)"])j"));
}

TEST(TextSteps, FrontMatterListsAndPairs) {
  EXPECT_EQ(frontmatter_block_lines("--- \r\na: 1\r\n"), (Views{"a: 1", ""}));
  EXPECT_EQ(frontmatter_block_lines("---\na: 1\n---\nbody"), (Views{"a: 1"}));
  EXPECT_EQ(frontmatter_block_lines("a: 1\n"), Views{});
  EXPECT_EQ(block_list_items({"  - \"a\"", "  -", "  plain text", "- b", "c: d", "  - e"}), (Texts{"a", "b"}));
  EXPECT_EQ(inline_list_items("\"a\", , b"), (Texts{"a", "b"}));
  EXPECT_EQ(inline_list_items("   "), Texts{});
  EXPECT_EQ(colon_pair("at: 10:30"), (std::pair<std::string, std::string>{"at", "10:30"}));
  EXPECT_FALSE(colon_pair("no colon"));
  EXPECT_EQ(inline_brief_pairs("reader: a, b, stage: draft").size(), 2u);
  EXPECT_EQ(block_brief_pairs({"  reader: 'x'", "\tstage: y", "next: z", "  late: w"}),
            (std::vector<std::pair<std::string, std::string>>{{"reader", "x"}, {"stage", "y"}}));
  EXPECT_EQ(open_checklist_items("- [ ] call ann\n* [ ] write\n- [x] done\n- [X] done\n- [ ] \n- [] no\n"),
            (Texts{"call ann", "write"}));
}

TEST(TextSteps, DottedLines) {
  EXPECT_EQ(sector_line_parts("organic · focus · a · b"), (Views{"organic", "focus", "a · b"}));
  EXPECT_EQ(bet_review_dates("2025-01-01, '2025-02-01',"), (Texts{"2025-01-01", "2025-02-01"}));
  EXPECT_EQ(bet_review_dates(""), Texts{});
  const auto parts = tally_line_parts("2025-01-01 · organic · 4 · readers · ");
  EXPECT_EQ(parts, (Views{"2025-01-01", "organic", "4", "readers", ""}));
  EXPECT_EQ(tally_label_parts({"d", "a", "3", "b"}, 2), (Views{"a", "b"}));
  EXPECT_EQ(tally_label_parts({"d", "a", "b", "4", "c", "e"}, 3), (Views{"a", "b", "c", "e"}));
}

}  // namespace
}  // namespace qm::decisions::maps
