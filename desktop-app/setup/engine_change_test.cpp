#include "desktop-app/setup/engine_change.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/services/config/config_service.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/fake_daemon.h"

namespace qm::desktop {
namespace {

const decisions::TextLocale kEngineEnglish{"en", std::nullopt};

class EngineChangeTest : public ::testing::Test {
 protected:
  void write_engine_config(std::string_view json) {
    std::ofstream(vault_.root() / ".tallyfern" / "config.json", std::ios::trunc) << json;
    config::invalidate_config_cache();
  }
  json::Value engine_config() {
    std::stringstream text;
    text << std::ifstream(vault_.root() / ".tallyfern" / "config.json").rdbuf();
    return *json::parse(text.str());
  }
  // The daemon's two routes: the harness switch writes agent_harness as the
  // real daemon does; the check answers `verify_reply_`.
  http::Router engine_routes() {
    http::Router r;
    EXPECT_TRUE(r.add(http::Method::post, "/agent/engine",
                      {[this](http::Request& q) {
                         {
                           std::lock_guard lock(mutex_);
                           harness_posts_.push_back(q.body);
                         }
                         json::Value config = engine_config();
                         config["agent_harness"] = *json::parse(q.body);
                         write_engine_config(json::to_text(config));
                         return http::Reply::json(R"({"ok":true})");
                       },
                       http::BodyUse::json}));
    EXPECT_TRUE(r.add(http::Method::post, "/verify/engine",
                      {[this](http::Request&) { return http::Reply::json(verify_reply_); }, http::BodyUse::json}));
    return r;
  }

  fakes::ChosenVault vault_;
  std::mutex mutex_;
  std::vector<std::string> harness_posts_;
  std::string verify_reply_ = R"({"ok":false})";
};

TEST_F(EngineChangeTest, TheSheetOffersWhatIsNotInForce) {
  write_engine_config(R"({"agent_harness":"claude","claude_backend":"anthropic"})");
  json::Value sheet = codec::to_json_value(engine_change_sheet_reply(std::nullopt, kEngineEnglish));
  EXPECT_EQ(
      json::to_text(*sheet.find("alternatives")),
      R"([{"backend":"codex","blurb":"Sessions run in Codex, OpenAI's engine, on the ChatGPT plan you already pay for.","cost":null,"picked":false,"title":"Your ChatGPT subscription"}])");
  EXPECT_EQ(
      json::to_text(*sheet.find("reassurance")),
      json::to_text(json::Value(std::string("Whatever you pick, nothing is signed out and nothing is deleted \u2014 "
                                            "this writes one setting, and switching back is the same two clicks."))));
  EXPECT_EQ(json::to_text(*sheet.find("confirm_enabled")), "false");
  EXPECT_EQ(json::to_text(*sheet.find("floor")), "null");
  EXPECT_EQ(json::to_text(*sheet.find("row_action")), R"("Use something else")");

  write_engine_config(R"({"agent_harness":"codex","claude_backend":"anthropic"})");
  sheet = codec::to_json_value(engine_change_sheet_reply(std::string("anthropic"), kEngineEnglish));
  const json::Value& anthropic = sheet.find("alternatives")->as_array()[0];
  EXPECT_EQ(json::to_text(*anthropic.find("picked")), "true");
  EXPECT_NE(json::to_text(*anthropic.find("cost")), "null");
  EXPECT_EQ(json::to_text(*sheet.find("current")), R"("codex")");
  EXPECT_NE(json::to_text(*sheet.find("floor")), "null");

  write_engine_config(R"({"claude_backend":"ollama_local"})");
  sheet = codec::to_json_value(engine_change_sheet_reply(std::string("ollama_local"), kEngineEnglish));
  EXPECT_EQ(sheet.find("alternatives")->as_array().size(), 2u);
  EXPECT_EQ(json::to_text(*sheet.find("confirm")), R"("Change it and start the download")");
  EXPECT_EQ(json::to_text(*sheet.find("reassurance")),
            R"("The downloaded model stays on the PC either way. Nothing is deleted.")");
}

TEST_F(EngineChangeTest, ApplyingSwitchesTheHarnessWritesTheBackendAndChecks) {
  fakes::FakeDaemon daemon(engine_routes());
  daemon.serve_open_vault();
  write_engine_config(R"({"agent_harness":"codex","claude_backend":"anthropic","locale":"en"})");
  auto outcome = engine_change_apply("ollama_cloud", kEngineEnglish);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(harness_posts_, std::vector<std::string>{"\"claude\""});
  EXPECT_EQ(json::to_text(engine_config()),
            R"({"agent_harness":"claude","claude_backend":"ollama_cloud","locale":"en"})");
  EXPECT_EQ(outcome->outcome, "failed");
  EXPECT_EQ(outcome->previous, "codex");
  EXPECT_EQ(outcome->title, "Ollama Cloud");

  // Already Codex: no switch is asked for.
  write_engine_config(R"({"agent_harness":"codex"})");
  verify_reply_ = R"({"ok":true})";
  outcome = engine_change_apply("codex", kEngineEnglish);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(harness_posts_.size(), 1u);
  EXPECT_EQ(outcome->outcome, "changed");

  EXPECT_EQ(engine_change_apply("Codex", kEngineEnglish).error().display(), "not an engine: Codex");
  write_engine_config("not json");
  EXPECT_EQ(engine_change_apply("anthropic", kEngineEnglish).error().display(), "config.json could not be read");
}

}  // namespace
}  // namespace qm::desktop
