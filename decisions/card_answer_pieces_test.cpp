#include "decisions/card_answer_pieces.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

const TextLocale kAnswerPiecesLocale{"en", std::nullopt};

TEST(AttachmentsNote, ListsOnlyTheNamesTheAnswerDoesNotMention) {
  const std::tuple<std::string, std::vector<std::string>, std::string> cases[] = {
      {"Here are the papers", {"bank.pdf", "notes.txt"}, "Here are the papers\n\nAttached:\n- bank.pdf\n- notes.txt"},
      {"  see bank.pdf  ", {"bank.pdf", "notes.txt"}, "see bank.pdf\n\nAttached:\n- notes.txt"},
      {"", {"bank.pdf"}, "Attached:\n- bank.pdf"},
      {" done ", {"   ", ""}, "done"},
      {"done", {" padded.pdf "}, "done\n\nAttached:\n- padded.pdf"},
      // The mention test is case-sensitive and uses the untrimmed name.
      {"see BANK.pdf", {"bank.pdf"}, "see BANK.pdf\n\nAttached:\n- bank.pdf"},
      {"bank.pdf is here", {" bank.pdf"}, "bank.pdf is here\n\nAttached:\n- bank.pdf"},
      {"all in notes.txt", {"bank.pdf", "notes.txt"}, "all in notes.txt\n\nAttached:\n- bank.pdf"},
  };
  for (const auto& [answer, names, want] : cases)
    EXPECT_EQ(attachments_note(answer, names, kAnswerPiecesLocale), want) << answer;
}

TEST(SuggestedActionsOf, ReadsTheOnDiskForm) {
  using A = desk::SuggestedAction;
  const std::pair<std::string, std::vector<A>> cases[] = {
      {"[Yes => yes | No => no | Later | Never => never]", {{"Yes", "yes"}, {"No", "no"}, {"Later", "Later"}}},
      {"[Yes, send it => yes | Not now => not_now]", {{"Yes, send it", "yes"}, {"Not now", "not_now"}}},
      {"Yes => | No => no", {{"No", "no"}}},
      {"=> yes | No", {{"No", "No"}}},
      {"Ok | Ok => fine", {{"Ok", "Ok"}}},
      {"a => b => c", {{"a", "b => c"}}},
      {"[x]", {{"x", "x"}}},
      {"[]", {}},
      {"[", {{"[", "["}}},
      {"  ", {}},
      {"| | a ||", {{"a", "a"}}},
      {"plain text", {{"plain text", "plain text"}}},
      // Skipped pieces do not use up one of the three places.
      {"x => | a | a | b | c | d", {{"a", "a"}, {"b", "b"}, {"c", "c"}}},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(suggested_actions_of(value), want) << value;
}

TEST(CapitalizeFirst, UsesFullUnicodeCaseMapping) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},   {"ärende", "Ärende"}, {"ERROR", "Error"}, {"pRoCeSsInG", "Processing"}, {"ßtraße", "SStraße"},
      {"x", "X"}, {"1ABC", "1abc"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(capitalize_first(in), want) << in;
}

TEST(SmallCardTexts, ProgressNavigationAndVerdicts) {
  EXPECT_TRUE(is_live_progress({"processing", 0}));
  EXPECT_TRUE(is_live_progress({"processing", 299}));
  EXPECT_FALSE(is_live_progress({"processing", 300}));
  EXPECT_FALSE(is_live_progress({"queued", 0}));
  EXPECT_FALSE(is_live_progress({"Processing", 1}));

  EXPECT_EQ(shell_nav_items(), (std::vector<NavItem>{{"home", "Home"}}));
  EXPECT_EQ(default_nav_target(), "home");

  EXPECT_EQ(books_verdict_name(BooksVerdict::NotEstablished), "NotEstablished");
  EXPECT_EQ(books_verdict_name(BooksVerdict::NoBooksYet), "NoBooksYet");
  EXPECT_EQ(books_verdict_name(BooksVerdict::BrandNew), "BrandNew");
  EXPECT_EQ(books_verdict_name(BooksVerdict::HasWork), "HasWork");
}

}  // namespace
}  // namespace qm::decisions
