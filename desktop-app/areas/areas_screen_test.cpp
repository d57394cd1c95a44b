#include "desktop-app/areas/areas_screen.h"

#include <gtest/gtest.h>

#include "desktop-app/testing/reply_corpus.h"

namespace qm::desktop {
namespace {

// The areas' tick lists as the page receives them, against the captured
// corpus: the person's, a business's and a team's.
TEST(AreasScreen, TickListRepliesAreTheCapturedBytes) {
  fakes::ReplyCorpus corpus;
  for (const char* name : {"life", "work", "team"}) corpus.add(name, areas_list_reply(name));
  corpus.expect_captured("areas");
}

}  // namespace
}  // namespace qm::desktop
