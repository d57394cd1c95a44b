#include "core-lib/workers/questions/batch_closing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "decisions/card_frontmatter.h"
#include "platform/testing/temp_dir.h"

namespace qm::workers::questions {
namespace {

namespace fs = std::filesystem;
using decisions::frontmatter_field;
using qm::testing::TempDir;

std::string draft(std::string_view status) {
  return "---\nrecord: draft\nparty: ada\nstatus: " + std::string(status) + "\n---\nHi.\n";
}

std::string batch(std::string_view drafts_list) {
  return "---\nrecord: draft_batch\nstatus: open\n---\n## Drafts\n" + std::string(drafts_list);
}

std::string closing_card(std::string_view status, std::string_view review) {
  return "---\nslug: c\nquestion: \"Send these?\"\nstatus: " + std::string(status) + "\nreview: \"" +
         std::string(review) + "\"\n---\n\n# Send these?\n\n\n\n";
}

TEST(BatchClosing, ClosedCardTextHasOneBlankLineBeforeItsHeading) {
  EXPECT_EQ(closed_batch_card_text("---\nstatus: dismissed\n---\nBody\n\n\n  \n", "2025-03-01 14:05"),
            "---\nstatus: dismissed\n---\nBody\n\n## Closed (2025-03-01 14:05)\n\n"
            "Every draft this batch listed was decided on its own card.\n");
}

TEST(BatchClosing, SettledBatchesCloseTheirOpenCardsOnceAndAreDone) {
  TempDir tmp;
  const fs::path vault = tmp.path();
  tmp.write("Notes/lurewell/maps/shop/map.md", "---\nrecord: map\n---\n");
  tmp.write("Notes/lurewell/maps/shop/drafts/a.md", draft("sent"));
  tmp.write("Notes/lurewell/maps/shop/campaigns/b.md", draft("dropped"));
  const fs::path settled = tmp.write("Notes/lurewell/maps/shop/drafts/week.md", batch("1. [[a]] - x\n2. [[b]] - y\n"));
  const fs::path pending = tmp.write("Notes/lurewell/maps/shop/drafts/next.md", batch("1. [[c]] - z\n"));
  tmp.write("Notes/lurewell/maps/shop/drafts/c.md", draft("proposed"));
  // A second map whose batch no card names.
  tmp.write("Notes/lurewell/maps/cafe/map.md", "---\nrecord: map\n---\n");
  tmp.write("Notes/lurewell/maps/cafe/drafts/d.md", draft("sent"));
  const fs::path lone = tmp.write("Notes/lurewell/maps/cafe/drafts/lone.md", batch("1. [[d]] - w\n"));
  // A map without a batch, whose map.md is not even there.
  tmp.write("Notes/lurewell/maps/bare/drafts/e.md", draft("sent"));

  const fs::path absolute = tmp.write("Registry/me/questions/one.md", closing_card("open", settled.string()));
  const fs::path spaced =
      tmp.write("Registry/you/questions/two.md", closing_card("open", "  Notes/lurewell/maps/shop/drafts/week.md "));
  const fs::path answered = tmp.write("Registry/me/questions/three.md", closing_card("answered", settled.string()));
  const fs::path other = tmp.write("Registry/me/questions/four.md", closing_card("open", pending.string()));
  const std::string answered_before = TempDir::read(answered), other_before = TempDir::read(other);

  EXPECT_EQ(close_settled_draft_batches(vault), 2u);
  for (const fs::path& closed : {absolute, spaced}) {
    const std::string text = TempDir::read(closed);
    EXPECT_EQ(frontmatter_field(text, "status"), "dismissed") << closed;
    EXPECT_EQ(frontmatter_field(text, "dismissed_by"), "app");
    EXPECT_TRUE(frontmatter_field(text, "dismissed_at").has_value());
    EXPECT_NE(text.find("# Send these?\n\n## Closed ("), std::string::npos) << text;
  }
  EXPECT_EQ(TempDir::read(answered), answered_before);
  EXPECT_EQ(TempDir::read(other), other_before);
  EXPECT_EQ(frontmatter_field(TempDir::read(settled), "status"), "done");
  EXPECT_EQ(frontmatter_field(TempDir::read(lone), "status"), "done");
  EXPECT_EQ(frontmatter_field(TempDir::read(pending), "status"), "open");

  // Done batches are not settled again: a second pass changes nothing.
  const std::string closed_once = TempDir::read(absolute);
  EXPECT_EQ(close_settled_draft_batches(vault), 0u);
  EXPECT_EQ(TempDir::read(absolute), closed_once);
}

TEST(BatchClosing, NoMapsFolderClosesNothing) {
  TempDir tmp;
  EXPECT_EQ(close_settled_draft_batches(tmp.path()), 0u);
}

}  // namespace
}  // namespace qm::workers::questions
