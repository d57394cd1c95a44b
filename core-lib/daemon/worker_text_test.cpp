#include "core-lib/daemon/worker_text.h"

#include <gtest/gtest.h>

namespace qm::daemon {
namespace {

TEST(RequeueStuckCaption, SetsBothProcessingLinesBackToPending) {
  EXPECT_EQ(requeue_stuck_caption("---\nstatus: processing\nvisual_status: processing\n---\nBody\n"),
            "---\nstatus: pending\nvisual_status: pending\n---\nBody\n");
  EXPECT_EQ(requeue_stuck_caption("---\ntitle: x\nvisual_status: processing\n---\n"),
            "---\ntitle: x\nvisual_status: pending\n---\n");
  // Three hyphens inside a value or on a longer line close nothing.
  EXPECT_EQ(requeue_stuck_caption("---\nsource_file: a---b.jpg\n----\nvisual_status: processing\n---\nBody\n"),
            "---\nsource_file: a---b.jpg\n----\nvisual_status: pending\n---\nBody\n");
}

TEST(RequeueStuckCaption, LeavesOtherNotesAlone) {
  for (const char* note : {
           "---\nstatus: processing\nvisual_status: processing\nlock: worker-1\n---\nBody",  // being worked on
           "---\nstatus: processing\n---\nBody",                                             // no caption stuck
           "---\r\nstatus: processing\r\nvisual_status: processing\r\n---\r\n",              // Windows line ends
           "---\nvisual_status: processing\n",                                               // no closing fence
           "visual_status: processing\n",                                                    // no front matter
       }) {
    EXPECT_EQ(requeue_stuck_caption(note), std::nullopt) << note;
  }
}

TEST(NoteBody, DropsTheFrontMatterAndLeadingLineFeeds) {
  EXPECT_EQ(note_body("---\na: 1\nb: 2\n---\n\n\nText"), "Text");
  EXPECT_EQ(note_body("---\na: 1\n---\r\nText"), "Text");
  EXPECT_EQ(note_body("---\nsource_file: a---b.jpg\n---\nText --- more\n"), "Text --- more\n");
  EXPECT_EQ(note_body("Just text"), "Just text");
  EXPECT_EQ(note_body("---\na: 1\nno close"), "---\na: 1\nno close");
  EXPECT_EQ(note_body(""), "");
}

TEST(BrowserVerifySessions, KeepsMatchesInOrderExceptTheOneToKeep) {
  const std::vector<std::string> names = {"round-1", "browser-verify-1", "x-browser-verify"};
  EXPECT_EQ(browser_verify_sessions(names, std::nullopt),
            (std::vector<std::string>{"browser-verify-1", "x-browser-verify"}));
  EXPECT_EQ(browser_verify_sessions(names, "browser-verify-1"), std::vector<std::string>{"x-browser-verify"});
}

}  // namespace
}  // namespace qm::daemon
