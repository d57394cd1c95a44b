#include "core-lib/daemon/routes/speech_model_routes.h"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <fstream>
#include <thread>

#include "core-lib/daemon/http/loopback_client.h"
#include "core-lib/daemon/routes/route_table.h"
#include "core-lib/daemon/state/state_source.h"
#include "core-lib/integrations/transcription/speech_model_choice.h"
#include "core-lib/services/config/config_service.h"
#include "base/testing/http_test_server.h"
#include "base/testing/log_capture.h"
#include "platform/processes.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A configuration naming the speech model, and the models folder, in a
// temporary folder.
class SpeechModelRoutes : public ::testing::Test {
 protected:
  SpeechModelRoutes() {
    env_.set("QM_CONFIG_DIR", (dir_.path() / "vault/.tallyfern").string());
    env_.set("XDG_CONFIG_HOME", (dir_.path() / "xdg").string());
    env_.set("XDG_DATA_HOME", (dir_.path() / "data").string());
    fs::create_directories(dir_.path() / "vault/.tallyfern");
    config::invalidate_config_cache();
  }
  ~SpeechModelRoutes() override { config::invalidate_config_cache(); }

  void use_model(const std::string& name) {
    auto config = *config::load_config();
    config.whisper_model = name;
    ASSERT_TRUE(config::save_config_and_refresh_cache(config));
  }
  fs::path model_file(std::string_view name) const {
    return dir_.path() / ("data/Corvel Works/models/ggml-" + std::string(name) + ".bin");
  }
  // A model file of `size` bytes (sparse).
  void sized(std::string_view name, std::uint64_t size) const {
    fs::create_directories(model_file(name).parent_path());
    std::ofstream(model_file(name)).close();
    fs::resize_file(model_file(name), size);
  }

  qm::testing::TempDir dir_;
  qm::testing::ScopedEnv env_;
};

TEST_F(SpeechModelRoutes, StatusTellsPresenceCompletenessAndProgress) {
  // The default model, nothing on disk.
  EXPECT_EQ(handle_models_whisper_status().body,
            R"({"bytes_expected":1620000000,"bytes_present":0,"model":"large-v3-turbo","ok":true,"ready":false})");
  use_model("tiny");  // 75,000,000 bytes expected; 95 % is 71,250,000
  sized("tiny", 71'249'999);
  EXPECT_EQ(handle_models_whisper_status().body,
            R"({"bytes_expected":75000000,"bytes_present":71249999,"model":"tiny","ok":true,"ready":false})");
  sized("tiny", 71'250'000);
  EXPECT_EQ(handle_models_whisper_status().body,
            R"({"bytes_expected":75000000,"bytes_present":71250000,"model":"tiny","ok":true,"ready":true})");
  std::ofstream(model_file("tiny").string() + ".downloading").close();
  EXPECT_EQ(handle_models_whisper_status().body,
            R"({"bytes_expected":75000000,"bytes_present":71250000,"model":"tiny","ok":true,"ready":false})");
  use_model("my-own");
  sized("my-own", 10);
  EXPECT_EQ(handle_models_whisper_status().body,
            R"({"bytes_expected":null,"bytes_present":10,"model":"my-own","ok":true,"ready":true})");
  // A prefetch of a complete model starts nothing.
  EXPECT_EQ(handle_models_whisper_prefetch().body,
            R"({"bytes_expected":null,"bytes_present":10,"model":"my-own","ok":true,"ready":true,"started":false})");

  // A configuration that does not read.
  std::ofstream(*config::config_file_path()) << "{ not json";
  config::invalidate_config_cache();
  auto broken = config::load_config();
  ASSERT_FALSE(broken);
  const std::string expected = R"({"error":"config load failed: )" + broken.error().display() + R"(","ok":false})";
  EXPECT_EQ(handle_models_whisper_status().body, expected);
  EXPECT_EQ(handle_models_whisper_prefetch().body, expected);
}

// A model the program carries beside it needs no download: it reads as
// ready before anything is copied into the models folder.
TEST_F(SpeechModelRoutes, AModelThatShipsWithTheProgramIsReady) {
  const fs::path shipped = dir_.path() / "shipped" / "ggml-shipped-here.bin";
  fs::create_directories(shipped.parent_path());
  std::ofstream(shipped) << "model";
  integrations::transcription::use_shipped_models_folder(shipped.parent_path());
  use_model("shipped-here");
  const std::string status = handle_models_whisper_status().body;
  integrations::transcription::use_shipped_models_folder(std::nullopt);
  EXPECT_EQ(status, R"({"bytes_expected":null,"bytes_present":0,"model":"shipped-here","ok":true,"ready":true})");
  EXPECT_FALSE(fs::exists(model_file("shipped-here")));
}

TEST_F(SpeechModelRoutes, PrefetchDownloadsInTheBackgroundOverTheServer) {
  const std::string body(64 * 1024 + 3, 'm');
  testing::HttpTestServer host([&](const testing::TestRequest&) { return testing::Reply::make(200, {}, body); });
  env_.set("QM_SPEECH_MODEL_REPO_URL", host.url("/repo"));
  use_model("test-model");
  testing::LogCapture log;

  auto state = new_daemon_state();
  StateStatusSource source(state);
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  auto started = start_http_server(io, {source, state}, 0);
  ASSERT_TRUE(started) << started.error().display();
  std::thread runner([&] { io.run(); });
  auto post = [&](std::string target, std::string method) {
    auto r = http::loopback_request(started->port, http::ClientRequest{method, target, {}, std::nullopt}, 20s);
    return r ? r->body : r.error().display();
  };

  EXPECT_EQ(post("/models/whisper/prefetch", "POST"),
            R"({"bytes_expected":null,"bytes_present":0,"model":"test-model","ok":true,"ready":false,"started":true})");
  // The job ends with its log line; then the model reads as ready.
  const std::string done = "models/whisper/prefetch: 'test-model' ready at " + model_file("test-model").string();
  for (int i = 0; i < 2000 && log.count(done) == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(log.count(done), 1);
  EXPECT_EQ(post("/models/whisper/status", "GET"),
            R"({"bytes_expected":null,"bytes_present":65539,"model":"test-model","ok":true,"ready":true})");
  EXPECT_EQ(host.requests().size(), 1u);

  started->server.reset();
  work.reset();
  io.stop();
  runner.join();
}

}  // namespace
}  // namespace qm::daemon
