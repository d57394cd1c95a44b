#include "desktop-app/areas/areas_screen.h"
#include "desktop-app/areas/areas_replies.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "desktop-app/testing/reply_corpus.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop {
namespace {

// The areas' tick lists as the page receives them, against the captured
// corpus: the person's, a business's and a team's.
TEST(AreasScreen, TickListRepliesAreTheCapturedBytes) {
  fakes::ReplyCorpus corpus;
  for (const char* name : {"life", "work", "team"}) corpus.add(name, fakes::as_json(areas_list_record(name)));
  corpus.expect_captured("areas");
}

// The daemon's areas screen with what the desktop adds, against the
// captured corpus: a full screen (an app handed to that is installed, one
// that is not, the own edition), cards and entries that are odd or no
// objects, members that are no lists, and a screen that is no object.
TEST(AreasScreen, CompletedScreensAreTheCapturedBytes) {
  qm::testing::TempDir home;
  qm::testing::ScopedEnv env;
  env.set("HOME", home.path().string());
  std::filesystem::create_directories(home.path() / ".local" / "opt" / "Pennyrook");
  std::ofstream(home.path() / ".local" / "opt" / "Pennyrook" / "Pennyrook") << "";
  const char* screens[] = {
      R"({"sets":[{"slug":"rovu","name":"Rovu AB","waiting":2}],"set":"","needs_you":[{"slug":"a","question":"Pay?",)"
      R"("note":null,"kind":"choice","tap_only":false,"workstream":"bills","area":"money","books":null,"list":null,)"
      R"("review":null,"suggested_actions":["Yes => yes, please","Later"],"asked_at":"2026-01-02"}],"run_here":[],)"
      R"("handed_to":[{"app":"pennyrook","app_name":"Pennyrook","bundle_id":"b","areas":["money"],"waiting":3},)"
      R"({"app":"lurewell","app_name":"Lurewell","bundle_id":"c","areas":[],"waiting":null},)"
      R"({"app":"hearthly","app_name":"Hearthly","bundle_id":"d","areas":[],"waiting":0}],"still_tabs":[],)"
      R"("unplaced":[],"has_areas":true,"first_answer":null,"getting_ready":null,"help_ticked":2})",
      // One screen in two pieces: the parentheses say the join is meant.
      (R"({"needs_you":[{"slug":"a","suggested_actions":["Yes => yes, please",7,"No"],"suggested_answers":["old"]},)"
       R"({"slug":"b"},3],"handed_to":[{"app":"nope","waiting":null,"installed":"old"},{"waiting":2.5},"x"]})"),
      R"({"needs_you":"none","handed_to":{"app":"pennyrook"},"title":"kept"})",
      R"({})",
      R"([1,2])",
  };
  fakes::ReplyCorpus corpus;
  for (const char* text : screens) {
    corpus.add(text, codec::to_json_value(complete_areas_screen(*json::parse(text), base::Edition::Hearthly,
                                                                decisions::locale_chain("en"))));
  }
  corpus.expect_captured("areas_screen");
}

// The daemon's keys the page reads of a screen it keeps as it came, typed
// in the page's declarations by the kept records: a screen as the daemon
// writes it reads as them, a key of another type does not.
TEST(AreasScreen, TheKeysThePageReadsAreTypedAsTheDaemonWritesThem) {
  const auto screen = json::parse(
      R"({"sets":[{"slug":"rovu","name":"Rovu AB","waiting":2}],"set":"","title":"Your areas","sub":null,)"
      R"("needs_you":[{"slug":"a","question":"Pay?","note":null,"kind":"choice","tap_only":false,"list":null}],)"
      R"("run_here":[{"slug":"home","name":"Home","waiting":0,"workstreams":[{"name":"bills","title":"Bills",)"
      R"("purpose":"Paid","wake":"Monday","last":null,"working":true}]}],"still_tabs":[{"name":"Mail","tabs":["a"]}],)"
      R"("getting_ready":null,"setting_up":null})");
  ASSERT_TRUE(screen);
  const auto kept = codec::read_from_value<DaemonAreasScreen>(*screen);
  ASSERT_TRUE(kept) << kept.error().display();
  EXPECT_EQ(kept->run_here->at(0).workstreams->at(0).working, true);
  for (const json::Value& card : screen->find("needs_you")->as_array()) {
    const auto read = codec::read_from_value<DaemonAreaCard>(card);
    EXPECT_TRUE(read) << read.error().display();
  }
  for (const char* odd : {R"({"title":5})", R"({"sets":[{"waiting":"2"}]})", R"({"still_tabs":[{"tabs":"a"}]})"}) {
    EXPECT_FALSE(codec::read_from_value<DaemonAreasScreen>(*json::parse(odd))) << odd;
  }
  EXPECT_FALSE(codec::read_from_value<DaemonAreaCard>(*json::parse(R"({"tap_only":"no"})")));
}

}  // namespace
}  // namespace qm::desktop
