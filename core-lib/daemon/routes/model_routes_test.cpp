// The local-model routes against the stand-in model server, served by the
// real HTTP server over a daemon state.
#include "core-lib/daemon/routes/model_routes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/core.h>

#include "core-lib/daemon/verify/caption_check.h"
#include "core-lib/daemon/state/local_model_server.h"
#include "core-lib/daemon/routes/served_daemon.h"
#include "core-lib/integrations/ollama/testing/standin_server.h"
#include "base/bounded_read.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;
using integrations::ollama::testing::StandinServer;

bool eventually(const std::function<bool()>& ready) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ready();
}

bool saw(const StandinServer& server, const std::string& line) {
  for (const std::string& l : server.requests())
    if (l == line) return true;
  return false;
}

class ModelRoutes : public qm::testing::ServedDaemon {
 protected:
  // The daemon's model server is the one on `port` (none there: nothing answers).
  void use_model_server(std::uint16_t port) { env_.set("QM_OLLAMA_PORT", std::to_string(port)); }
  void configure(const std::function<void(models::AppConfig&)>& change) {
    models::AppConfig config;
    config.quillmoor_path = vault_.string();
    change(config);
    qm::testing::put_file(vault_ / ".tallyfern/config.json", codec::to_json_text(config));
    config::invalidate_config_cache();
  }
  json::Value json_of(std::string_view method, std::string_view target, std::optional<std::string> body = {}) {
    auto reply = request(std::string(method), target, std::move(body));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return parsed(reply);
  }
};

TEST_F(ModelRoutes, UnloadHoldsAndReleaseEndsTheHold) {
  StandinServer server(
      R"({"running": [{"name": "a:1", "size": 2097152}, {"name": "b:2", "size": 1}],
          "unload": [{"delay_ms": 0}, {"status": 500, "body": "busy"}]})");
  use_model_server(server.port());
  json::Value before = json_of("GET", "/local-llm");
  EXPECT_TRUE(before["ok"].as_bool());
  EXPECT_TRUE(before["loaded"].as_bool());
  EXPECT_EQ(json::to_text(before["ollama"]["loaded"]), R"([{"name":"a:1","size_mb":2},{"name":"b:2","size_mb":0}])");
  EXPECT_TRUE(before["swiftlm"]["pid"].is_null());

  const std::uint64_t now = unix_now_secs();
  json::Value unloaded = json_of("POST", "/local-llm/unload");
  // The second model refused: only the first is reported, and it is gone.
  EXPECT_EQ(json::to_text(unloaded["unloaded"]), R"({"ollama":["a:1"],"swiftlm":false})");
  EXPECT_EQ(json::to_text(unloaded["ollama"]["loaded"]), R"([{"name":"b:2","size_mb":0}])");
  const std::uint64_t until = unloaded["held_until"].as_u64();
  EXPECT_GE(until, now + 900);
  EXPECT_LE(until, unix_now_secs() + 900);
  EXPECT_GT(unloaded["held_secs"].as_u64(), 890u);

  // A shorter hold never shortens the running one; 0 asks for none.
  EXPECT_EQ(json_of("POST", "/local-llm/unload", R"({"hold_minutes": 5})")["held_until"].as_u64(), until);
  json::Value none = json_of("POST", "/local-llm/unload", R"({"hold_minutes": 0})");
  EXPECT_EQ(none["held_until"].as_u64(), 0u);
  EXPECT_GT(none["held_secs"].as_u64(), 0u);

  json::Value released = json_of("POST", "/local-llm/release");
  EXPECT_TRUE(released["ok"].as_bool());
  EXPECT_EQ(released["held_secs"].as_u64(), 0u);
}

TEST_F(ModelRoutes, ResumeClosesTheCaptionBreakerOnce) {
  state_->vlm_circuit_open.store(true);
  *state_->vlm_circuit_reason.blocking_write() = "five failures";
  EXPECT_EQ(json::to_text(json_of("POST", "/vlm/resume")), R"({"ok":true,"was_open":true})");
  EXPECT_FALSE(state_->vlm_circuit_open.load());
  EXPECT_FALSE(state_->vlm_circuit_reason.blocking_read()->has_value());
  EXPECT_EQ(json::to_text(json_of("POST", "/vlm/resume")), R"({"ok":true,"was_open":false})");
  EXPECT_EQ(events(), (std::vector<std::string>{"vlm-circuit-reset {}"}));
}

TEST_F(ModelRoutes, SidecarRestartClearsWarmingAndNamesTheBackend) {
  for (auto [backend, word] :
       {std::pair{models::VlmBackend::ollama, "Ollama"}, {models::VlmBackend::swiftlm, "Swiftlm"}}) {
    configure([backend](models::AppConfig& c) { c.vlm_backend = backend; });
    state_->swiftlm_warming.store(true);
    json::Value reply = json_of("POST", "/sidecar/vlm/restart");
    EXPECT_EQ(json::to_text(reply), fmt::format(R"({{"backend":"{}","ok":true,"swiftlm_running":false}})", word));
    EXPECT_FALSE(parsed(get("/status"))["swiftlm_warming"].as_bool());
  }
  qm::testing::put_file(vault_ / ".tallyfern/config.json", "{ not json");
  config::invalidate_config_cache();
  json::Value broken = json_of("POST", "/sidecar/vlm/restart");
  EXPECT_FALSE(broken["ok"].as_bool());
  EXPECT_TRUE(broken["error"].as_string().starts_with("config load failed: ")) << broken["error"].as_string();
}

TEST_F(ModelRoutes, DreamerStatusAppliesOnlyToTheLocalBackend) {
  StandinServer server(R"({"models": ["llama3:latest", "qwen3:4b"]})");
  use_model_server(server.port());
  struct Case {
    models::ClaudeBackend backend;
    std::string model;
    std::string reply;
  };
  const Case cases[] = {
      {models::ClaudeBackend::anthropic, "llama3", R"({"applies":false,"backend":"anthropic","ok":true})"},
      {models::ClaudeBackend::ollama_local, "  llama3 ",
       R"({"applies":true,"model":"llama3","ok":true,"ready":true,"why":null})"},
      {models::ClaudeBackend::ollama_local, "Llama3",
       R"({"applies":true,"model":"Llama3","ok":true,"ready":false,"why":null})"},
      {models::ClaudeBackend::ollama_local, "qwen3:4b",
       R"({"applies":true,"model":"qwen3:4b","ok":true,"ready":true,"why":null})"},
      {models::ClaudeBackend::ollama_local, "   ",
       R"({"applies":true,"model":"","ok":false,"ready":false,"why":"No local model is set for this Mac \u2014 it may not have enough memory for one."})"},
  };
  for (const Case& c : cases) {
    configure([&](models::AppConfig& config) {
      config.claude_backend = c.backend;
      config.claude_ollama_model = c.model;
    });
    EXPECT_EQ(json::to_text(json_of("GET", "/models/dreamer/status")), json::to_text(*json::parse(c.reply))) << c.model;
  }
  const auto before = server.requests().size();
  configure([](models::AppConfig& c) { c.claude_backend = models::ClaudeBackend::anthropic; });
  json_of("GET", "/models/dreamer/status");
  EXPECT_EQ(server.requests().size(), before);  // not asked at all
}

TEST_F(ModelRoutes, DreamerStatusWithoutAServerSaysWhy) {
  use_model_server(integrations::ollama::testing::free_port());
  configure([](models::AppConfig& c) {
    c.claude_backend = models::ClaudeBackend::ollama_local;
    c.claude_ollama_model = "llama3";
  });
  json::Value reply = json_of("GET", "/models/dreamer/status");
  EXPECT_TRUE(reply["ok"].as_bool());
  EXPECT_TRUE(reply["ready"].is_null());
  EXPECT_TRUE(reply["why"].as_string().starts_with("could not ask ollama: ")) << reply["why"].as_string();
}

TEST_F(ModelRoutes, DreamerPrefetchPullsLocalModelsOnly) {
  StandinServer server(R"({"models": []})");
  use_model_server(server.port());
  for (std::string cloud : {"gpt-oss:120b-cloud", "kimi:CLOUD", "   "}) {
    configure([&](models::AppConfig& c) {
      c.claude_backend = models::ClaudeBackend::ollama_local;
      c.claude_ollama_model = cloud;
    });
    json::Value reply = json_of("POST", "/models/dreamer/prefetch");
    EXPECT_FALSE(reply["started"].as_bool()) << cloud;
    EXPECT_EQ(reply["why"].as_string(), "There is no local model to fetch for this Mac.");
  }
  configure([](models::AppConfig& c) {
    c.claude_backend = models::ClaudeBackend::ollama_local;
    c.claude_ollama_model = "cloudy:7b";
  });
  EXPECT_EQ(json::to_text(json_of("POST", "/models/dreamer/prefetch")),
            R"({"applies":true,"model":"cloudy:7b","ok":true,"started":true})");
  EXPECT_TRUE(eventually([&] { return saw(server, "POST /api/pull cloudy:7b"); }));
  // Once pulled, the status route finds it.
  EXPECT_TRUE(eventually([&] { return json_of("GET", "/models/dreamer/status")["ready"] == json::Value(true); }));

  configure([](models::AppConfig& c) { c.claude_backend = models::ClaudeBackend::ollama_cloud; });
  EXPECT_EQ(json::to_text(json_of("POST", "/models/dreamer/prefetch")),
            R"({"applies":false,"backend":"ollama_cloud","ok":true,"started":false})");
}

TEST_F(ModelRoutes, PullConsentIsSavedAndAGrantPullsTheCaptionModel) {
  StandinServer server(R"({"models": []})");
  use_model_server(server.port());
  configure([](models::AppConfig& c) { c.vlm_model = "vision:2"; });
  EXPECT_EQ(json::to_text(json_of("POST", "/vlm/model-pull-consent", R"({"granted": false})")),
            R"({"granted":false,"model":"vision:2","ok":true})");
  EXPECT_FALSE(config::load_config()->vlm_model_pull_consent);
  state_->swiftlm_warming.store(true);
  EXPECT_EQ(json::to_text(json_of("POST", "/vlm/model-pull-consent", R"({"granted": true})")),
            R"({"granted":true,"model":"vision:2","ok":true})");
  EXPECT_TRUE(config::load_config()->vlm_model_pull_consent);
  EXPECT_TRUE(eventually([&] { return saw(server, "POST /api/pull vision:2"); }));
  EXPECT_TRUE(eventually([&] { return !state_->swiftlm_warming.load(); }));
  EXPECT_EQ(post("/vlm/model-pull-consent", R"({"granted": "yes"})").status, 422u);
  const std::vector<std::string> seen = server.requests();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "POST /api/pull vision:2"), 1);
}

class CaptionCheck : public ModelRoutes {
 protected:
  void SetUp() override {
    configure([](models::AppConfig& c) { c.vlm_model = "openbmb/minicpm-v4.5"; });
    ASSERT_TRUE(integrations::ollama::testing::make_picture(dir_.path() / "p.png", "red", 64, 48));
    photo_ = *base::read_bounded(dir_.path() / "p.png", base::FileKind::data);
  }
  void add_photo() {
    open_index();
    auto db = index_->lock();
    ASSERT_TRUE(
        db->execute("INSERT INTO registry_items (file_path, item_type, photo_uuid, captured_at) VALUES "
                    "('/a.md', 'photo', 'ABCDEF123456/L0/001', 5)"));
  }
  models::CheckResult check(const std::string& url, std::function<Result<std::string>(const std::string&)> read = {}) {
    CaptionCheckSteps steps;
    steps.base_url = url;
    steps.read_photo = read ? std::move(read) : [this](const std::string& uuid) -> Result<std::string> {
      if (uuid != "ABCDEF123456/L0/001") return fail("wrong photo " + uuid);
      return photo_;
    };
    return caption_check(*state_, steps);
  }
  std::string photo_;
};

TEST_F(CaptionCheck, DescribesTheNewestPhoto) {
  StandinServer server;
  auto r = check(server.url());
  EXPECT_TRUE(r.skipped);
  EXPECT_EQ(r.message, "Registry index not yet ready \u2014 try again in a moment");
  open_index();
  r = check(server.url());
  EXPECT_EQ(r.message, "No photos indexed yet \u2014 caption verification will run after the first index pass");
  EXPECT_TRUE(r.skipped);
  close_index();
  add_photo();
  r = check(server.url());
  EXPECT_TRUE(r.ok) << r.message << r.error.value_or("");
  EXPECT_EQ(r.message, "Captioning works (photo ABCDEF12)");
  EXPECT_EQ(r.text, "A picture of 64x48 pixels, mostly red.");
  EXPECT_EQ(r.model, "openbmb/minicpm-v4.5");
  EXPECT_TRUE(saw(server, "POST /api/generate openbmb/minicpm-v4.5"));
}

TEST_F(CaptionCheck, EveryFailureIsAnOutcomeOfItsOwn) {
  add_photo();
  StandinServer missing(R"({"models": []})");
  StandinServer broken(R"({"generate": [{"status": 500, "body": "{\"error\":\"boom\"}"}]})");
  StandinServer blank(R"({"generate": [{"response": "  \n "}]})");
  struct Case {
    std::string url;
    std::function<Result<std::string>(const std::string&)> read;
    std::string message;
    bool skipped;
    std::optional<std::string> text;
  };
  const auto slow = [](const std::string&) -> Result<std::string> {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return std::string("late");
  };
  const Case cases[] = {
      {"http://localhost:" + std::to_string(integrations::ollama::testing::free_port()),
       {},
       "Ollama isn't running \u2014 start the daemon and retry, or enable photo captioning in Settings.",
       true,
       std::nullopt},
      {missing.url(), {}, "Ollama not ready or model 'openbmb/minicpm-v4.5' not pulled yet", true, std::nullopt},
      {broken.url(), {}, "Captioning failed", false, std::nullopt},
      {blank.url(), {}, "Caption came back empty \u2014 the VLM model may not be loaded correctly", false, ""},
      {blank.url(), [](const std::string&) -> Result<std::string> { return std::string(); },
       "PhotoKit returned empty image", false, std::nullopt},
      {blank.url(), [](const std::string&) -> Result<std::string> { return fail("gone"); },
       "Could not fetch photo bytes from PhotoKit", false, std::nullopt},
  };
  for (const Case& c : cases) {
    const models::CheckResult r = check(c.url, c.read);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.skipped, c.skipped) << c.message;
    EXPECT_EQ(r.text, c.text) << c.message;
  }
  EXPECT_EQ(check(broken.url()).error, R"(Ollama API error (HTTP 500 Internal Server Error): {"error":"boom"})");
  EXPECT_EQ(check(blank.url(), [](const std::string&) -> Result<std::string> { return fail("gone"); }).error,
            "photo ABCDEF123456/L0/001: gone");

  CaptionCheckSteps steps;
  steps.base_url = blank.url();
  steps.read_photo = slow;
  steps.photo_limit = std::chrono::milliseconds(50);
  const models::CheckResult late = caption_check(*state_, steps);
  EXPECT_EQ(late.message, "Photo fetch timed out (likely iCloud download). Try again once the image is local.");
  EXPECT_TRUE(late.skipped);
}

TEST_F(CaptionCheck, RouteAnswersTheRecord) {
  StandinServer server;
  use_model_server(server.port());
  json::Value reply = json_of("POST", "/verify/caption");
  EXPECT_EQ(reply["message"].as_string(), "Registry index not yet ready \u2014 try again in a moment");
  EXPECT_EQ(reply["model"].as_string(), "openbmb/minicpm-v4.5");
  EXPECT_TRUE(reply["skipped"].as_bool());
}

TEST(CaptionCheckPieces, ShortPhotoId) {
  EXPECT_EQ(short_photo_id("ABCDEF123456/L0/001"), "ABCDEF12");
  EXPECT_EQ(short_photo_id("abc/def"), "abc");
  EXPECT_EQ(short_photo_id("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"),
            "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9");
}

}  // namespace
}  // namespace qm::daemon
