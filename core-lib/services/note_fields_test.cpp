// The light note readers that studios and workstreams share.
#include "core-lib/services/note_fields.h"

#include <gtest/gtest.h>

namespace qm::services {
namespace {

TEST(NoteFields, FrontMatterTitleAndFirstParagraph) {
  const std::string note =
      "---\nstatus: \"\"\n  status: \"working\"\nmap:rovu\r\n---\n  # indented\n# Title here \n\n## Sub\n\nFirst "
      "line\n  second line\n\nlater\n";
  EXPECT_EQ(note_frontmatter_value(note, "status"), "working");
  EXPECT_EQ(note_frontmatter_value(note, "map"), "rovu");
  EXPECT_EQ(note_frontmatter_value(note, "absent"), std::nullopt);
  EXPECT_EQ(note_frontmatter_value("no frame\nstatus: x\n", "status"), std::nullopt);
  EXPECT_EQ(note_heading_title(note), "Title here");
  EXPECT_EQ(note_first_paragraph(note), "First line second line");
  // An empty front matter has no values, even when the body looks like one.
  EXPECT_EQ(note_frontmatter_value("---\n---\nstatus: x\n---\n", "status"), std::nullopt);
}

}  // namespace
}  // namespace qm::services
