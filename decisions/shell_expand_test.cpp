#include "decisions/shell_expand.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

using Words = std::vector<std::string>;

TEST(ExpandBraces, MakesTheWordsTheShellMakes) {
  const std::pair<std::string_view, std::optional<Words>> cases[] = {
      {"plain", Words{"plain"}},
      {"{r,}m", Words{"rm", "m"}},
      {"a{b,c{d,e}}f", Words{"abf", "acdf", "acef"}},
      {"{a,b}{1,2}", Words{"a1", "a2", "b1", "b2"}},
      {"x{1..3}", Words{"x1", "x2", "x3"}},
      {"{3..1}", Words{"3", "2", "1"}},
      {"{a..e..2}", Words{"a", "c", "e"}},
      {"~/{.ssh,.aws}/x", Words{"~/.ssh/x", "~/.aws/x"}},
      {"{}", Words{"{}"}},
      {"{a}", Words{"{a}"}},
      {"${a,b}", Words{"${a,b}"}},
      {"{a,b", Words{"{a,b"}},
      {"{1..100000}", std::nullopt},
      {"{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}", std::nullopt},
  };
  for (const auto& [word, want] : cases) EXPECT_EQ(expand_braces(word), want) << word;
  EXPECT_EQ(expand_brace_words({"{r,}m", "-rf", "~"}), (ShellWords{"rm", "m", "-rf", "~"}));
  // Hostile words end quickly in an answer.
  EXPECT_EQ(expand_braces(std::string(65536, '{')), Words{std::string(65536, '{')});
  std::string nested;
  for (int i = 0; i < 20000; ++i) nested += "{a,";
  EXPECT_EQ(expand_braces(nested + std::string(20000, '}')), std::nullopt);
}

TEST(ExpandVariables, PutsInWhatIsKnownAndLeavesTheRest) {
  const auto value_of = [](std::string_view name) -> std::string {
    if (name == "x") return ".ssh";
    if (name == "HOME") return "/home/ada";
    return "";
  };
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"~/$x/config", "~/.ssh/config"},
      {"${HOME}/${x}", "/home/ada/.ssh"},
      {"a$unset/b", "a/b"},
      {"$1 $(id) ${x:-y} $", "$1 $(id) ${x:-y} $"},
      {"${x", "${x"},
      {"plain", "plain"},
  };
  for (const auto& [word, want] : cases) EXPECT_EQ(expand_variables(word, value_of), want) << word;
  // A value put in many times is not let grow past the bound.
  std::string many(2000, 'a');
  for (int i = 0; i < 300; ++i) many += "$HOME";
  EXPECT_EQ(expand_variables(many, value_of), std::nullopt);
}

TEST(TildeForm, ReadsEveryForm) {
  EXPECT_EQ(tilde_form("~"), (TildeForm{TildeKind::home, "", ""}));
  EXPECT_EQ(tilde_form("~/.ssh/id"), (TildeForm{TildeKind::home, "", "/.ssh/id"}));
  EXPECT_EQ(tilde_form("~bob/.ssh"), (TildeForm{TildeKind::user, "bob", "/.ssh"}));
  EXPECT_EQ(tilde_form("~root"), (TildeForm{TildeKind::user, "root", ""}));
  EXPECT_EQ(tilde_form("~+/x"), (TildeForm{TildeKind::working_folder, "", "/x"}));
  EXPECT_EQ(tilde_form("~-"), (TildeForm{TildeKind::previous_folder, "", ""}));
  EXPECT_EQ(tilde_form("x~"), TildeForm{});
  EXPECT_EQ(tilde_form("~a b"), TildeForm{});
}

}  // namespace
}  // namespace qm::decisions
