#include "desktop-app/spoken/tonewell_frame.h"

#include <gtest/gtest.h>

#include "codec/json_writer.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/reply_corpus.h"

namespace qm::desktop {
namespace {

TEST(TonewellFrame, TheShellAndTheFirstRunWords) {
  fakes::ChosenVault vault;
  // This build's screen list holds only home: no Transcribe entry.
  json::Value offline = fakes::as_json(tonewell_shell_reply(tonewell_daemon_ok()));
  EXPECT_EQ(json::to_text(offline["items"]), "[]");
  EXPECT_EQ(json::to_text(offline["default"]), R"("home")");
  EXPECT_EQ(json::to_text(offline["daemon"]), R"("Daemon offline")");
  EXPECT_FALSE(offline["daemon_ok"].as_bool());
  EXPECT_EQ(json::to_text(fakes::as_json(tonewell_shell_reply(true))["daemon"]), R"("Daemon running")");

  json::Value words = fakes::as_json(tonewell_first_run_words_reply());
  EXPECT_EQ(json::to_text(words["setup_title"]), R"("Everything's in place.")");
  EXPECT_EQ(json::to_text(words["setup_sub"]), R"("Tonewell has the permission it needs on this computer.")");
  EXPECT_EQ(json::to_text(words["voice_model_downloading"]), R"("downloading · {present} of {expected}")");
  EXPECT_TRUE(words["brief"].is_object());
  fakes::ReplyCorpus corpus;
  corpus.add("offline", offline);
  corpus.add("running", fakes::as_json(tonewell_shell_reply(true)));
  corpus.add("first run words", words);
  corpus.expect_captured("spoken_tonewell");
}

}  // namespace
}  // namespace qm::desktop
