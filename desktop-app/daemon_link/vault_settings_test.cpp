#include "desktop-app/daemon_link/vault_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/config/config_update.h"
#include "base/paths.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/fake_daemon.h"
#include "desktop-app/testing/test_app.h"
#include "platform/child_process.h"
#include "platform/loopback_listener.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The second process of the two-process test: the daemon's way of saving
// (update_config under the settings folder's turn), run by this program
// started again with QM_SETTINGS_WRITER=<rounds>. It appends one entry per
// round and fails when the desktop's counter ever goes back.
const int settings_writer_exit = [] {
  const char* rounds = std::getenv("QM_SETTINGS_WRITER");
  if (rounds == nullptr) return 0;
  int seen = -1;
  bool went_back = false;
  for (int i = 0; i < std::atoi(rounds); ++i) {
    auto saved = config::update_config([&](models::AppConfig& c) {
      const std::string& prompt = c.whisper_initial_prompt;
      const int now = prompt.empty() ? -1 : std::atoi(prompt.c_str() + 1);
      if (now < seen) went_back = true;
      seen = now;
      c.completed_migrations.push_back("m" + std::to_string(i));
      return true;
    });
    if (!saved) std::_Exit(3);
  }
  std::_Exit(went_back ? 2 : 0);
}();

json::Value settings_file() {
  auto value = json::parse(qm::testing::TempDir::read(config_json_path()));
  return value ? *value : json::Value();
}

class SettingsVault : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)settings_writer_exit;
    fs::remove(app_log_path());
    // No model server listens on the port the file names.
    write_ollama_port(platform::free_loopback_port());
  }
  void TearDown() override { fs::remove(base::app_cache_dir() / "ollama.port"); }
  void write_config(std::string_view text) { std::ofstream(config_json_path(), std::ios::trunc) << text; }
  static void write_ollama_port(std::uint16_t port) {
    fs::create_directories(base::app_cache_dir());
    std::ofstream(base::app_cache_dir() / "ollama.port", std::ios::trunc) << port;
  }

  fakes::ChosenVault vault_;
  const qm::testing::TempDir& tmp_ = vault_.tmp();
  const fs::path& root_ = vault_.root();
};

TEST_F(SettingsVault, ChangesKeepEveryOtherKeySortedAndPrivate) {
  EXPECT_EQ(read_vault_config().error().display(), "config.json could not be read");
  json::Object one;
  one.insert_or_assign(std::string("vlm_model"), json::Value("llava"));
  EXPECT_EQ(write_vault_config(one).error().display(), "config.json could not be read");
  for (std::string_view bad : {"{not json", "[1, 2]", ""}) {
    write_config(bad);
    EXPECT_EQ(read_vault_config().error().display(), "config.json could not be read") << bad;
  }
  write_config(R"({"zeta": {"b": 1, "a": [true]}, "vlm_model": "old", "alpha": null})");
  ASSERT_TRUE(write_vault_config(one));
  EXPECT_EQ(qm::testing::TempDir::read(config_json_path()),
            "{\n  \"alpha\": null,\n  \"vlm_model\": \"llava\",\n  \"zeta\": {\n    \"a\": [\n      true\n    ],\n"
            "    \"b\": 1\n  }\n}");
  struct stat st {};
  ASSERT_EQ(::stat(config_json_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing is left beside it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(config_json_path().parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(SettingsVault, FeatureSwitchesComeFromTheOlderKeysWhenAnyIsMissing) {
  const std::string all =
      R"({"capture_voice_memos":false,"capture_photos":false,"capture_videos":false,"capture_time_logs":false,)"
      R"("capture_breadcrumbs":false,"transcribe_audio":false,"caption_photos":false,"generate_rollups":false,)"
      R"("time_reporting":false,"claude_code":false,"extra":1})";
  struct Case {
    std::string config;
    std::string features;
  };
  const Case cases[] = {
      {R"({"features":)" + all + R"(,"selected_assets":["photos"]})",
       R"({"caption_photos":false,"capture_breadcrumbs":false,"capture_photos":false,"capture_time_logs":false,)"
       R"("capture_videos":false,"capture_voice_memos":false,"claude_code":false,"extra":1,"generate_rollups":false,)"
       R"("time_reporting":false,"transcribe_audio":false})"},
      {R"({"selected_assets":["photos"],"time_rollups_enabled":true})",
       R"({"caption_photos":true,"capture_breadcrumbs":false,"capture_photos":true,"capture_time_logs":false,)"
       R"("capture_videos":true,"capture_voice_memos":false,"claude_code":true,"generate_rollups":true,)"
       R"("time_reporting":true,"transcribe_audio":false})"},
      {R"({"features":{"capture_photos":false,"zz":2},"selected_assets":["photos","voicememos"]})",
       R"({"caption_photos":true,"capture_breadcrumbs":false,"capture_photos":false,"capture_time_logs":false,)"
       R"("capture_videos":true,"capture_voice_memos":true,"claude_code":true,"generate_rollups":true,)"
       R"("time_reporting":false,"transcribe_audio":true,"zz":2})"},
      {R"({"features":"off","selected_assets":"photos"})",
       R"({"caption_photos":false,"capture_breadcrumbs":false,"capture_photos":false,"capture_time_logs":false,)"
       R"("capture_videos":false,"capture_voice_memos":false,"claude_code":true,"generate_rollups":true,)"
       R"("time_reporting":false,"transcribe_audio":false})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(json::to_text(effective_features(*json::parse(c.config))), c.features) << c.config;
}

TEST_F(SettingsVault, GeneralSettingsAndSavesWithTheDaemonNudged) {
  write_config(R"({"ollama_model":"old-llm","vlm_model":"moondream:1.8b","identities":[]})");
  const auto asked = std::chrono::steady_clock::now();
  auto settings = general_settings();
  ASSERT_TRUE(settings) << settings.error().display();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
  EXPECT_EQ(json::to_text(codec::to_json_value(*settings)),
            R"({"agent_harness":"claude","auto_delete":false,"claude_backend":"anthropic","models":null,)"
            R"("ollama_model":"old-llm","ollama_port":)" +
                std::to_string(app_ollama_port()) +
                R"(,"transcribe_audio":false,"vlm_model":"moondream:1.8b","whisper_language":"auto",)"
                R"("whisper_model":"large-v3-turbo"})");

  std::mutex lock;
  std::vector<std::string> posted;
  http::Router routes;
  for (std::string route : {"/sidecar/vlm/restart", "/photos/rescan"}) {
    ASSERT_TRUE(routes.add(http::Method::post, route,
                           {[&, route](http::Request&) {
                              std::lock_guard hold(lock);
                              posted.push_back(route);
                              return http::Reply::json("{\"ok\":true}");
                            },
                            http::BodyUse::json}));
  }
  fakes::FakeDaemon daemon(std::move(routes));
  daemon.serve_open_vault();
  const auto posts = [&] {
    std::lock_guard hold(lock);
    return std::exchange(posted, {});
  };

  // The same vision model sends no restart; the older key is never written.
  ASSERT_TRUE(
      general_save(*json::parse(R"({"ollama_model":"qwen","vlm_model":"moondream:1.8b","auto_delete":"yes"})")));
  EXPECT_TRUE(posts().empty());
  json::Value file = settings_file();
  EXPECT_EQ(file.find("claude_ollama_model")->as_string().view(), "qwen");
  EXPECT_EQ(file.find("ollama_model")->as_string().view(), "old-llm");
  EXPECT_EQ(file.find("auto_delete_recording_after_transcription"), nullptr);
  ASSERT_TRUE(general_save(*json::parse(R"({"vlm_model":"llava","transcribe_audio":false})")));
  EXPECT_EQ(posts(), std::vector<std::string>{"/sidecar/vlm/restart"});
  file = settings_file();
  EXPECT_EQ(file.find("features")->as_object().size(), 10u);
  EXPECT_EQ(file.find("features")->find("transcribe_audio")->as_bool(), false);
  // Through the page's command: nothing to answer but that it is done.
  TestApp<> page;
  Dispatcher dispatcher(page.app);
  EXPECT_EQ(call_command(dispatcher, "qm_general_save", R"({"values":"not an object"})"),
            std::make_pair(true, std::string("null")));
  const std::string log = qm::testing::TempDir::read(app_log_path());
  EXPECT_NE(log.find("[settings @ Vault] saved claude_ollama_model, vlm_model\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[settings @ Vault] saved features, vlm_model\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[settings @ Vault] saved \n"), std::string::npos) << log;

  write_config(R"({"active_identity_id":"me","identities":[{"id":"me","display_name":"Me"},)"
               R"({"id":"work","demo_dataset_root":"/d"},{"display_name":"no id"},"text"]})");
  EXPECT_EQ(
      json::to_text(codec::to_json_value(*identities_view())),
      R"({"active":"me","identities":[{"demo":false,"id":"me","name":"Me"},{"demo":true,"id":"work","name":"work"}]})");
  EXPECT_EQ(identity_switch("nobody").error().display(), "no identity `nobody`");
  EXPECT_TRUE(posts().empty());
  EXPECT_EQ(call_command(dispatcher, "qm_identity_switch", R"({"id":"work"})"),
            std::make_pair(true, std::string(R"("work")")));
  file = settings_file();
  EXPECT_EQ(file.find("active_identity_id")->as_string().view(), "work");
  EXPECT_EQ(posts(), std::vector<std::string>{"/photos/rescan"});
}

TEST_F(SettingsVault, SkillSeedShapeAnswersTheSessionOrTheDaemonsReason) {
  struct Case {
    std::string reply;
    std::string answer;
  };
  const Case cases[] = {
      {R"({"ok":true,"session":"tf-seed-1"})", R"(ok "tf-seed-1")"},
      {R"({"ok":false,"error":"no such seed"})", "err no such seed"},
      {R"({"ok":"true","session":"x"})", "err Could not start a session"},
      {R"([])", "err Could not start a session"},
  };
  for (const Case& c : cases) {
    http::Router routes;
    std::string got;
    ASSERT_TRUE(routes.add(http::Method::post, "/skill-seeds/shape",
                           {[&](http::Request& q) {
                              got = q.body;
                              return http::Reply::json(c.reply);
                            },
                            http::BodyUse::json}));
    fakes::FakeDaemon daemon(std::move(routes));
    daemon.serve_open_vault();
    // Through the page's command, as the page is answered.
    TestApp<> page;
    Dispatcher dispatcher(page.app);
    const auto [ok, text] = call_command(dispatcher, "skill_seed_shape", R"({"id":"seed-1"})");
    EXPECT_EQ((ok ? "ok " : "err ") + text, c.answer);
    EXPECT_EQ(got, R"({"id":"seed-1"})");
  }
}

// The stand-in model server on a port of its own, with a scripted pull.
class ModelServer {
 public:
  ModelServer(const fs::path& folder, std::string_view script) {
    const fs::path file = folder / "ollama-script.json";
    std::ofstream(file) << script;
    port_ = platform::free_loopback_port();
    platform::SpawnOptions serve;
    serve.program = build_paths::standin_ollama();
    serve.args = {"serve"};
    serve.env = {{"OLLAMA_HOST", "127.0.0.1:" + std::to_string(port_)}, {"OLLAMA_STANDIN_SCRIPT", file.string()}};
    auto child = platform::Child::spawn(serve);
    EXPECT_TRUE(child) << child.error().display();
    if (child) child_.emplace(std::move(*child));
    for (int i = 0; i < 250 && !http_get_text(url("/api/version"), 1s); ++i) std::this_thread::sleep_for(20ms);
  }
  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  std::uint16_t port_ = 0;
  std::optional<platform::Child> child_;
};

json::Value pull_finished(StateTables& tables) {
  for (int i = 0; i < 500; ++i) {
    json::Value status = codec::to_json_value(ollama_pull_status(tables));
    if (!status.is_null() && !status.find("running")->as_bool()) return status;
    std::this_thread::sleep_for(20ms);
  }
  return codec::to_json_value(ollama_pull_status(tables));
}

TEST_F(SettingsVault, PullsReportProgressErrorsAndStalls) {
  ModelServer server(tmp_.path(), R"({"models": ["b-model", "a-model"], "pull": [
      {},
      {"lines": ["{\"status\":\"pulling manifest\"}", "not json", "{\"error\":\"pull model manifest: file does not exist\"}",
                 "{\"status\":\"success\"}"]},
      {"stall": true}]})");
  write_ollama_port(server.port());
  EXPECT_EQ(app_ollama_port(), server.port());
  EXPECT_EQ(general_settings().error().display(), "config.json could not be read");
  StateTables tables;
  EXPECT_FALSE(ollama_pull_status(tables));
  write_config("{}");
  EXPECT_EQ(json::to_text(general_settings()->models), R"(["a-model","b-model"])");

  EXPECT_EQ(start_ollama_pull(tables, "   ").error().display(), "no model name");
  ASSERT_TRUE(start_ollama_pull(tables, " llama3 "));
  json::Value done = pull_finished(tables);
  EXPECT_EQ(done.find("name")->as_string().view(), "llama3");
  EXPECT_TRUE(done.find("done")->as_bool());
  EXPECT_TRUE(done.find("error")->is_null());
  EXPECT_EQ(done.find("statuses")->as_array().size(), 3u);

  // An error line ends the reading; the lines before it stay, the old ones go.
  ASSERT_TRUE(start_ollama_pull(tables, "missing"));
  json::Value failed = pull_finished(tables);
  EXPECT_EQ(json::to_text(*failed.find("statuses")), R"([{"status":"pulling manifest"}])");
  EXPECT_EQ(failed.find("error")->as_string().view(), "pull model manifest: file does not exist");
  EXPECT_FALSE(failed.find("done")->as_bool());

  // A server that sends nothing: the pull ends as stalled, and a second pull
  // meanwhile is refused.
  ASSERT_TRUE(start_ollama_pull(tables, "slow", 300ms));
  EXPECT_EQ(start_ollama_pull(tables, "other").error().display(), "a pull is already running");
  EXPECT_EQ(pull_finished(tables).find("error")->as_string().view(), "the download stalled");
}

TEST_F(SettingsVault, TwoHundredAlternatingSavesOfTwoProcessesLoseNothing) {
  write_config(R"({"onboarding_complete":true,"onboarding_step":0,"selected_assets":[],)"
               R"("photos_permission_granted":false,"full_disk_access_granted":false})");
  constexpr int kRounds = 100;
  platform::SpawnOptions writer;
  writer.program = fs::read_symlink("/proc/self/exe");
  writer.env = {{"QM_SETTINGS_WRITER", std::to_string(kRounds)}, {"QM_CONFIG_DIR", (root_ / ".tallyfern").string()}};
  writer.err = platform::Stdio::null;
  auto daemon_side = platform::Child::spawn(writer);
  ASSERT_TRUE(daemon_side) << daemon_side.error().display();
  std::size_t entries = 0;
  for (int i = 0; i < kRounds; ++i) {
    json::Object change;
    change.insert_or_assign(std::string("whisper_initial_prompt"), json::Value("d" + std::to_string(i)));
    ASSERT_TRUE(write_vault_config(change));
    // What the other process saved is never taken back by this side.
    const json::Value file = settings_file();
    const json::Value* list = file.find("completed_migrations");
    const std::size_t now = list != nullptr && list->is_array() ? list->as_array().size() : 0;
    EXPECT_GE(now, entries);
    entries = now;
  }
  EXPECT_EQ(daemon_side->wait(), (platform::ExitStatus{.code = 0, .signal = 0}));
  const json::Value file = settings_file();
  ASSERT_NE(file.find("completed_migrations"), nullptr);
  EXPECT_EQ(file.find("completed_migrations")->as_array().size(), static_cast<std::size_t>(kRounds));
  EXPECT_EQ(file.find("whisper_initial_prompt")->as_string().view(), "d" + std::to_string(kRounds - 1));
}

}  // namespace
}  // namespace qm::desktop
