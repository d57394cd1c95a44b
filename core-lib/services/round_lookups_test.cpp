#include "core-lib/services/round_lookups.h"

#include <gtest/gtest.h>

namespace qm::services {
namespace {

models::LifePiece piece(std::string label, std::string kind, std::string start, std::string end, std::string slug) {
  models::LifePiece p;
  p.label = std::move(label);
  p.kind = std::move(kind);
  p.start = std::move(start);
  p.end = std::move(end);
  p.slug = std::move(slug);
  return p;
}

TEST(RoundLookups, TheSameLifePieceHasTheSameLabelAndPeriod) {
  const std::vector<models::LifePiece> listed{
      piece("Summer 2019", "season", "2019-06-01", "2019-08-31", "a"),
      piece("Summer 2019", "year", "2019-01-01", "2019-12-31", "b"),
      piece("Summer 2019", "season", "2019-06-01", "2019-08-31", "c"),
  };
  EXPECT_EQ(find_same_life_piece(listed, piece("Summer 2019", "year", "2019-01-01", "2019-12-31", "x"))->slug, "b");
  EXPECT_EQ(find_same_life_piece(listed, piece("Summer 2019", "season", "2019-06-01", "2019-08-31", ""))->slug, "a");
  EXPECT_FALSE(find_same_life_piece(listed, piece("summer 2019", "year", "2019-01-01", "2019-12-31", "")));
  EXPECT_FALSE(find_same_life_piece(listed, piece("Summer 2019", "season", "2019-06-01", "2019-09-01", "")));
}

TEST(RoundLookups, AWaitingCardReadsItsFieldsAndItsWorkstreams) {
  models::WorkstreamSummary stream;
  stream.name = "timesheets";
  stream.title = "Client timesheets";
  stream.set = "client-a";
  const std::vector<models::WorkstreamSummary> streams{stream};

  const WaitingCardEntry e =
      waiting_card_entry("Registry/me/questions/q-1.md",
                         "---\nquestion: Which hours?\nkind: \" consent \"\nworkstream: timesheets\n"
                         "suggested_actions: a | | b\nbooks: \"  \"\nlist: \" groceries \"\n---\n",
                         streams);
  EXPECT_EQ(e.path, "Registry/me/questions/q-1.md");
  EXPECT_EQ(e.question, "Which hours?");
  EXPECT_TRUE(e.consent);
  EXPECT_EQ(e.suggested_actions, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(e.books, "client-a");
  EXPECT_EQ(e.list, "groceries");
  EXPECT_EQ(e.workstream_label, "Client timesheets");

  EXPECT_FALSE(waiting_card_entry("q.md", "---\nkind: Consent\n---\n", streams).consent);
  EXPECT_EQ(waiting_card_entry("q.md", "---\nworkstream: timesheets\nbooks: own\n---\n", streams).books, "own");
  const WaitingCardEntry bare = waiting_card_entry("q.md", "no front matter", streams);
  WaitingCardEntry path_only;
  path_only.path = "q.md";
  EXPECT_EQ(bare, path_only);
}

}  // namespace
}  // namespace qm::services
