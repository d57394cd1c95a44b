// The daemon link's commands through the dispatcher, against a daemon
// stand-in that answers the routes each case gives.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <memory>

#include "core-lib/runtime/async.h"
#include "desktop-app/daemon_link/daemon_banner.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/daemon_link.h"
#include "desktop-app/dispatch/dispatcher.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/fake_daemon.h"
#include "desktop-app/testing/reply_corpus.h"
#include "desktop-app/shell/null_shell.h"
#include "desktop-app/testing/test_app.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

class LinkCommands : public ::testing::Test, protected TestApp<> {
 protected:
  void TearDown() override {
    std::error_code ec;
    fs::remove(desktop_vault_cache_dir(root_) / "daemon.port", ec);
  }

  // "ok <json>" or "err <text>".
  std::string call(std::string name, std::string args = "{}") {
    auto answered = std::make_shared<std::promise<std::string>>();
    auto count = std::make_shared<std::atomic<int>>(0);
    Call c{std::move(name), {std::move(args), false}, "main", Reply([answered, count](bool ok, std::string text) {
             if (count->fetch_add(1) == 0) answered->set_value((ok ? "ok " : "err ") + text);
           })};
    EXPECT_TRUE(dispatcher.dispatch(c));
    auto future = answered->get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return future.get();
  }

  // A stand-in answering GET `path` with `body`, serving the open vault.
  std::unique_ptr<fakes::FakeDaemon> answering(std::string path, std::string body) {
    http::Router routes;
    EXPECT_TRUE(routes.add(http::Method::get, path, {[body](http::Request&) { return http::Reply::json(body); }}));
    auto daemon = std::make_unique<fakes::FakeDaemon>(std::move(routes));
    daemon->serve_open_vault();
    return daemon;
  }

  fakes::ChosenVault vault_;
  const fs::path& root_ = vault_.root();
  Dispatcher dispatcher{app};
};

TEST_F(LinkCommands, VoiceModelStatusWordsTheDaemonsReply) {
  const std::string none =
      R"(ok {"bytes_expected":null,"bytes_present":null,"line":null,"ready":false,"working":false})";
  EXPECT_EQ(call("voice_model_status"), none);  // no daemon port file
  struct Case {
    std::string reply, view;
  };
  const Case cases[] = {
      {R"({"ready":true})", R"(ok {"bytes_expected":null,"bytes_present":0,"line":null,"ready":true,"working":false})"},
      {R"({"ready":false,"bytes_present":0,"bytes_expected":1620000000})",
       R"(ok {"bytes_expected":1620000000,"bytes_present":0,"line":"Speech needs a voice model, about 1.6 GB, which has )"
       R"(not been downloaded yet. Reach for the microphone and I'll fetch it.","ready":false,"working":false})"},
      {R"({"ready":false,"bytes_present":1260000000,"bytes_expected":1620000000})",
       R"(ok {"bytes_expected":1620000000,"bytes_present":1260000000,"line":"Downloading the voice model — 1.3 GB of )"
       R"(1.6 GB.","ready":false,"working":true})"},
      {R"({"ready":false,"bytes_present":412000000})",
       R"(ok {"bytes_expected":null,"bytes_present":412000000,"line":"Downloading the voice model — 0.4 GB so far.",)"
       R"("ready":false,"working":true})"},
      // A size that is no byte count: the reply is not the daemon's record.
      {R"({"ready":false,"bytes_present":412000000,"bytes_expected":-5})", none},
      {R"({"ready":"no"})", none},
      {R"([true])", none},
  };
  for (const Case& c : cases) {
    auto daemon = answering("/models/whisper/status", c.reply);
    EXPECT_EQ(call("voice_model_status"), c.view) << c.reply;
  }
}

TEST_F(LinkCommands, VoiceModelPrefetchRepliesTheDaemonsTextUnread) {
  EXPECT_EQ(call("voice_model_prefetch"), "err no daemon port file");
  http::Router routes;
  std::string body;
  ASSERT_TRUE(routes.add(http::Method::post, "/models/whisper/prefetch",
                         {[&](http::Request& q) {
                            body = q.body;
                            return http::Reply::json(R"({"ok":true,"started":1})");
                          },
                          http::BodyUse::json}));
  fakes::FakeDaemon daemon(std::move(routes));
  daemon.serve_open_vault();
  EXPECT_EQ(call("voice_model_prefetch"), R"(ok "{\"ok\":true,\"started\":1}")");
  EXPECT_EQ(body, "{}");
}

TEST_F(LinkCommands, TheObsidianPluginAndTheBrowserChecksWords) {
  struct Case {
    std::string status, answer;
  };
  const Case cases[] = {
      {R"({"bundled_version":"1.2","installed_version":"1.1"})",
       R"(ok {"bundled_version":"1.2","installed_version":"1.1","result":null,"update_available":true})"},
      {R"({"bundled_version":"1.2","installed_version":"1.2"})",
       R"(ok {"bundled_version":"1.2","installed_version":"1.2","result":null,"update_available":false})"},
      {R"({"bundled_version":"1.2"})", R"(ok {"bundled_version":"1.2","result":null,"update_available":false})"},
      {R"({"bundled_version":null,"installed_version":"1.1","installed":true})",
       R"(ok {"bundled_version":null,"installed":true,"installed_version":"1.1","result":null,"update_available":false})"},
      {R"({"installed":"yes"})", "err "},
      {"not json", "err "},
  };
  for (const Case& c : cases) {
    auto daemon = answering("/obsidian/status", c.status);
    const std::string got = call("qm_obsidian", R"({"install":false})");
    EXPECT_TRUE(got.starts_with(c.answer)) << got;
  }

  // An install first, its reply kept as the result.
  http::Router routes;
  ASSERT_TRUE(routes.add(
      http::Method::post, "/obsidian/install",
      {[](http::Request&) { return http::Reply::json(R"({"ok":true,"installed":"1.2"})"); }, http::BodyUse::json}));
  ASSERT_TRUE(routes.add(http::Method::get, "/obsidian/status", {[](http::Request&) {
                           return http::Reply::json(R"({"bundled_version":"1.2","installed_version":"1.2"})");
                         }}));
  {
    fakes::FakeDaemon installer(std::move(routes));
    installer.serve_open_vault();
    EXPECT_EQ(call("qm_obsidian", R"({"install":true})"),
              R"(ok {"bundled_version":"1.2","installed_version":"1.2","result":{"installed":"1.2","ok":true},)"
              R"("update_available":false})");
  }
  // A failed install is the page's to show, with the daemon's words.
  struct Install {
    std::string reply, answer;
  };
  const Install installs[] = {
      {R"({"ok":false,"message":"Install failed: read-only","error":"read-only"})",
       R"(ok {"bundled_version":"1.2","installed_version":"1.2",)"
       R"("result":{"error":"read-only","message":"Install failed: read-only","ok":false},"update_available":false})"},
      {"not json", "err "},
      {R"({"message":"no ok"})", "err "},
  };
  for (const Install& c : installs) {
    http::Router failing;
    const std::string reply = c.reply;
    ASSERT_TRUE(failing.add(http::Method::post, "/obsidian/install",
                            {[reply](http::Request&) { return http::Reply::json(reply); }, http::BodyUse::json}));
    ASSERT_TRUE(failing.add(http::Method::get, "/obsidian/status", {[](http::Request&) {
                              return http::Reply::json(R"({"bundled_version":"1.2","installed_version":"1.2"})");
                            }}));
    fakes::FakeDaemon installer(std::move(failing));
    installer.serve_open_vault();
    const std::string got = call("qm_obsidian", R"({"install":true})");
    EXPECT_TRUE(got.starts_with(c.answer)) << c.reply << " -> " << got;
  }

  auto progress =
      answering("/verify/browser/progress",
                R"({"stage":"Opening the browser on this Mac for another macOS user, a macOS user","n":1})");
  EXPECT_EQ(call("verify_browser_progress", R"({"locale":null})"),
            R"(ok {"n":1,"stage":"Opening the browser on this PC for another Linux user, a Linux user"})");
  auto keyed = answering("/verify/browser/progress", R"({"stage":"raw","stage_key":"no_such_stage_key","args":{}})");
  EXPECT_EQ(call("verify_browser_progress", R"({"locale":"en"})"),
            R"(ok {"args":{},"stage":"⟦shell.no_such_stage_key⟧","stage_key":"no_such_stage_key"})");
}

// The plug-in's replies as the page receives them, against the captured
// corpus: versions that differ, agree or are missing, keys of another
// build, and an install that worked or failed.
TEST_F(LinkCommands, TheObsidianRepliesAreTheCapturedBytes) {
  fakes::ReplyCorpus corpus;
  for (const char* status :
       {R"({"bundled_version":"1.2","installed_version":"1.1","installed":true,"plugin_dir":"/p"})",
        R"({"bundled_version":"1.2","installed_version":"1.2"})", R"({"bundled_version":"1.2"})",
        R"({"bundled_version":null,"installed_version":"1.1","installed":false,"newer":{"a":1}})", R"({})"}) {
    auto daemon = answering("/obsidian/status", status);
    corpus.add_text(status, call("qm_obsidian", R"({"install":false})"));
  }
  for (const char* install : {R"({"ok":true,"installed":"1.2","freshly_installed":true,"plugin_dir":"/p"})",
                              R"({"ok":false,"message":"Install failed: read-only","error":"read-only"})"}) {
    http::Router routes;
    const std::string reply = install;
    ASSERT_TRUE(routes.add(http::Method::post, "/obsidian/install",
                           {[reply](http::Request&) { return http::Reply::json(reply); }, http::BodyUse::json}));
    ASSERT_TRUE(routes.add(http::Method::get, "/obsidian/status", {[](http::Request&) {
                             return http::Reply::json(R"({"bundled_version":"1.3","installed_version":"1.2"})");
                           }}));
    fakes::FakeDaemon installer(std::move(routes));
    installer.serve_open_vault();
    corpus.add_text(std::string("install ") + install, call("qm_obsidian", R"({"install":true})"));
  }
  corpus.expect_captured("daemon_link_obsidian");
}

TEST_F(LinkCommands, StartDaemonUsesAnAnsweringDaemonAndStepAliveAsksTmux) {
  // A daemon that answers without a pid is used, not held.
  fakes::make_ready_vault(root_);
  auto daemon = answering("/status", R"({"git_commit":"whatever"})");
  const std::string facts = call("start_daemon");
  EXPECT_TRUE(facts.starts_with(R"(ok {"app_name":"Tallyfern")")) << facts;
  EXPECT_NE(facts.find(R"("daemon_ok":true)"), std::string::npos) << facts;
  EXPECT_FALSE(owned.adopted.get().held);
  EXPECT_EQ(call("step_alive", R"({"name":"tf-no-such-session-here"})"), "ok false");
  EXPECT_TRUE(call("step_alive", R"({"name":"a b"})").starts_with("err "));
}

TEST_F(LinkCommands, RunningRoundSessionsAreCountedOnlyFromAList) {
  EXPECT_FALSE(dreamer_sessions().answered);
  struct Case {
    std::string reply;
    bool answered;
    std::size_t count;
  };
  const Case cases[] = {
      {R"({"sessions":[{},{}]})", true, 2},
      {R"({"sessions":[]})", true, 0},
      // The first run's sign-in in its terminal is no round.
      {R"({"sessions":["tf-setup-signin-v0a1b2c3d","tf-dreamer-period-close-v0a1b2c3d-1"]})", true, 1},
      {R"({"sessions":{}})", false, 0},
      {R"([1])", false, 0},
      {"nope", false, 0}};
  for (const Case& c : cases) {
    auto daemon = answering("/dreamer/sessions", c.reply);
    const DreamerSessions got = dreamer_sessions();
    EXPECT_EQ(got.answered, c.answered) << c.reply;
    EXPECT_EQ(got.count, c.count) << c.reply;
  }
}

TEST_F(LinkCommands, EngineCheckWordsTheVerificationForThePreviousEngine) {
  std::ofstream(root_ / ".tallyfern" / "config.json") << R"({"agent_harness":"codex","claude_backend":"anthropic"})";
  std::atomic<int> posts{0};
  std::string reply = R"({"ok":false,"detail":"timed out"})";
  http::Router routes;
  ASSERT_TRUE(routes.add(http::Method::post, "/verify/engine",
                         {[&](http::Request&) {
                            ++posts;
                            return http::Reply::json(reply);
                          },
                          http::BodyUse::json}));
  fakes::FakeDaemon daemon(std::move(routes));
  daemon.serve_open_vault();
  EXPECT_EQ(call("engine_check", R"({"previous":"claude","locale":null})"), "err not an engine: claude");
  EXPECT_EQ(posts.load(), 0);
  EXPECT_EQ(call("engine_check", R"({"previous":"anthropic","locale":"en"})"),
            R"(ok {"detail":"Sessions won't start until it does.","failure_body":"Sessions won't start until it does. )"
            R"(Your Anthropic sign-in is untouched, so putting it back takes a second.","failure_title":"Your ChatGPT )"
            R"(subscription isn't answering.","outcome":"failed","previous":"anthropic","put_back":"Put it back on )"
            R"(Anthropic","title":"Your ChatGPT subscription"})");
  reply = R"({"ok":"yes"})";
  const std::string checking = call("engine_check", R"({"previous":"ollama_cloud","locale":null})");
  EXPECT_NE(checking.find(R"("outcome":"checking")"), std::string::npos) << checking;
  EXPECT_NE(checking.find(R"("put_back":"Put it back on Ollama Cloud")"), std::string::npos) << checking;
  EXPECT_EQ(posts.load(), 2);
}

}  // namespace
}  // namespace qm::desktop
