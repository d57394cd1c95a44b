// The acceptance commands through the dispatcher, on the test's own vault
// folder (vault_root_dir under the private home).
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/runtime/async.h"
#include "desktop-app/app/acceptance.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/dispatch/dispatcher.h"
#include "desktop-app/shell/null_shell.h"
#include "desktop-app/testing/reply_corpus.h"
#include "desktop-app/testing/test_app.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

class PageCommandsTest : public ::testing::Test, protected TestApp<> {
 protected:
  // A declined banner runs the quit routine, which ends the app's own tmux
  // sessions: on a server of this test's own.
  void SetUp() override {
    env.set("TMUX_TMPDIR", tmux.path().string());
    clear();
  }
  void TearDown() override { clear(); }
  void clear() {
    std::error_code ec;
    fs::remove_all(vault, ec);
  }
  fs::path record_file() const { return vault / ".tallyfern" / "browser-handover.json"; }

  // The call's answer: {"ok": .., "value" or "error": ..}.
  std::pair<bool, std::string> page_call(std::string name, std::string json) {
    return call_command(dispatcher, std::move(name), std::move(json));
  }
  json::Value page_value(std::string name, std::string json) {
    auto [ok, text] = page_call(std::move(name), std::move(json));
    EXPECT_TRUE(ok) << text;
    return json::parse(text).value_or(json::Value());
  }
  std::string decision_for(std::string_view slug) {
    const json::Value reply = page_value("acceptance_for", R"({"kind":"login","slug":")" + std::string(slug) + R"("})");
    return std::string(reply.find("decision")->as_string().view());
  }

  testing::ScopedEnv env;
  testing::SocketTempDir tmux;  // tmux's socket needs a short path
  fs::path vault = vault_root_dir();
  Dispatcher dispatcher{app};
};

TEST_F(PageCommandsTest, OnlyASignInQuestionAsksAndANewVaultIsNeverAsked) {
  for (const char* args :
       {R"({"kind":"judgment","slug":"x"})", R"({"kind":null,"slug":"x"})", R"({"kind":"LOGIN","slug":"x"})"}) {
    EXPECT_EQ(json::to_text(page_value("acceptance_for", args)), R"({"decision":null})") << args;
  }
  const json::Value asked = page_value("acceptance_for", R"({"kind":"login","slug":"x","locale":"en"})");
  EXPECT_EQ(asked.find("decision")->as_string().view(), "present");
  ASSERT_TRUE(asked.find("copy")->is_object());
  EXPECT_EQ(asked.find("copy")->find("withhold_index")->to_f64(), 1.0);
  const json::Value close = page_value("acceptance_before_close", "{}");
  EXPECT_EQ(close.find("decision")->as_string().view(), "present");
  EXPECT_EQ(close.find("copy")->find("withhold_index")->to_f64(), -1.0);
  EXPECT_FALSE(fs::exists(vault));  // asking writes nothing
}

// The app's own replies as the page receives them, against the captured
// corpus: the acceptance asked and not asked, the inbox's layout, a
// terminal line's links.
TEST_F(PageCommandsTest, RepliesAreTheCapturedBytes) {
  fakes::ReplyCorpus corpus;
  const auto add = [&](const std::string& name, const std::string& args) {
    corpus.add_answer(name + " " + args, page_call(name, args));
  };
  add("acceptance_for", R"({"kind":"judgment","slug":"x"})");
  add("acceptance_for", R"({"kind":"login","slug":"x","locale":"en"})");
  add("acceptance_before_close", "{}");
  add("inbox_layout", R"({"slugs":[],"focused":null,"expanded":false})");
  add("inbox_layout", R"({"slugs":["a","b","c","d","e","f","g","h","i","j"],"focused":"c","expanded":false})");
  add("inbox_layout", R"({"slugs":["a","b","c"],"focused":null,"expanded":true})");
  add("pane_link", R"({"tail":"plain"})");
  add("pane_link", R"({"tail":"go https://example.com/a)."})");
  add("pane_link", R"({"tail":"sign in at https://claude.ai/oauth/authorize?x=1 then https://example.com/b"})");
  EXPECT_FALSE(fs::exists(vault));
  corpus.expect_captured("app");
}

TEST_F(PageCommandsTest, ADeclineWithholdsThatQuestionAndAnAcceptanceLetsEveryOneProceed) {
  // The vault's settings folder is missing: the answer makes it.
  EXPECT_EQ(page_call("acceptance_answer", R"({"slug":"x","accept":false})"), std::pair(true, std::string("true")));
  EXPECT_EQ(decision_for("x"), "withheld");
  EXPECT_TRUE(page_value("acceptance_for", R"({"kind":"login","slug":"x"})").find("copy")->is_null());
  EXPECT_EQ(decision_for("X"), "present");  // slugs compare exactly
  EXPECT_EQ(page_value("acceptance_before_close", "{}").find("decision")->as_string().view(), "present");

  EXPECT_EQ(page_call("acceptance_answer", R"({"slug":"y","questionText":"Sign in to the bank?","accept":true})"),
            std::pair(true, std::string("true")));
  EXPECT_EQ(decision_for("x"), "proceed");
  EXPECT_EQ(decision_for("z"), "proceed");
  const json::Value close = page_value("acceptance_before_close", "{}");
  EXPECT_EQ(close.find("decision")->as_string().view(), "proceed");
  EXPECT_TRUE(close.find("copy")->is_null());
  std::ifstream in(record_file());
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find(R"("atQuestionText": "Sign in to the bank?")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("declined": [)"), std::string::npos) << text;
}

TEST_F(PageCommandsTest, AnAcceptanceWrittenIntoTheFileByAnotherHandIsNotHonoured) {
  fs::create_directories(record_file().parent_path());
  std::ofstream(record_file()) << R"({"acceptedAt":"2026-01-01T00:00:00Z"})";
  EXPECT_EQ(decision_for("x"), "present");
  EXPECT_EQ(page_value("acceptance_before_close", "{}").find("decision")->as_string().view(), "present");
  // The person's own acceptance from the page counts.
  EXPECT_EQ(page_call("acceptance_accept_for_close", "{}"), std::pair(true, std::string("true")));
  EXPECT_EQ(decision_for("x"), "proceed");
}

// An acceptance that stands in the vault without this computer's seal (a
// settings folder lost, a new computer) counts for nothing until the person
// says it is theirs: "Yes, that's mine" seals it as it reads, its stamp
// kept; with nothing standing there is nothing to confirm.
TEST_F(PageCommandsTest, AStandingAcceptanceCountsOnceThePersonConfirmsItHere) {
  EXPECT_EQ(page_call("consent_confirm", "{}"), std::pair(true, std::string("false")));
  fs::create_directories(record_file().parent_path());
  std::ofstream(record_file()) << R"({"acceptedAt":"2026-01-01T00:00:00Z"})";
  EXPECT_TRUE(acceptance_to_confirm());
  EXPECT_EQ(decision_for("x"), "present");
  EXPECT_EQ(page_call("consent_confirm", "{}"), std::pair(true, std::string("true")));
  EXPECT_FALSE(acceptance_to_confirm());
  EXPECT_EQ(decision_for("x"), "proceed");
  EXPECT_EQ(read_acceptance_record()->accepted_at, "2026-01-01T00:00:00Z");
  EXPECT_EQ(page_call("consent_confirm", "{}"), std::pair(true, std::string("false")));
}

TEST_F(PageCommandsTest, WriteFailuresAreReportedButADeclinedBannerQuitsAnyway) {
  // The vault is a file: its settings folder cannot be made.
  fs::create_directories(vault.parent_path());
  std::ofstream(vault) << "not a folder";
  const std::string folder = (vault / ".tallyfern").string();
  for (const char* name : {"acceptance_answer", "acceptance_accept_for_close", "consent_banner_answer"}) {
    auto [ok, text] = page_call(name, R"({"slug":"x","accept":true})");
    EXPECT_FALSE(ok) << name;
    EXPECT_TRUE(text.starts_with("could not make " + folder + ": ")) << name << ": " << text;
  }
  EXPECT_EQ(shell.quit_code(), std::nullopt);
  EXPECT_EQ(page_call("consent_banner_answer", R"({"accept":false})"), std::pair(true, std::string("false")));
  EXPECT_EQ(shell.quit_code(), 0);
}

TEST_F(PageCommandsTest, ADeclinedBannerRecordsTheGeneralDecline) {
  EXPECT_EQ(page_call("consent_banner_answer", R"({"accept":false})"), std::pair(true, std::string("false")));
  EXPECT_EQ(shell.quit_code(), 0);
  EXPECT_EQ(page_value("acceptance_before_close", "{}").find("decision")->as_string().view(), "withheld");
  EXPECT_EQ(page_call("consent_banner_answer", R"({"accept":true})"), std::pair(true, std::string("true")));
  EXPECT_EQ(page_value("acceptance_before_close", "{}").find("decision")->as_string().view(), "proceed");
}

}  // namespace
}  // namespace qm::desktop
