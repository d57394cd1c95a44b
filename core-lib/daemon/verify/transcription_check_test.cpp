#include "core-lib/daemon/verify/transcription_check.h"

// g++ 12 inlines Asio's recycling allocator of coroutine frames and then
// reports its matching delete as mismatched; the pair is Asio's own.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>
#include <thread>

#include "core-lib/services/config/config_service.h"
#include "core/models/speech_models.h"
#include "platform/folders.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kModel = "pocketsphinx-en-us";

// The speech model of this build in a data folder of its own, and the real
// engine program.
class TranscriptionCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("XDG_DATA_HOME", (dir_.path() / "data").string());
    env_.set("XDG_CONFIG_HOME", (dir_.path() / "xdg").string());
    env_.set("QM_CONFIG_DIR", (dir_.path() / "config").string());
    env_.unset("VUDU_SCRIPT");
    fs::create_directories(dir_.path() / "config");
    models::AppConfig c = models::default_app_config();
    c.whisper_model = std::string(kModel);
    ASSERT_TRUE(config::save_config_and_refresh_cache(c));
    auto file = models::speech_model_path(kModel);
    ASSERT_TRUE(file);
    fs::copy_file(qm::build_paths::vudu_model_manifest(), *file, fs::copy_options::overwrite_existing);
    work_thread_ = std::thread([this] { io_.run(); });
  }
  void TearDown() override {
    work_.reset();
    io_.stop();
    work_thread_.join();
    config::invalidate_config_cache();
  }
  models::CheckResult check(fs::path synthesiser) {
    TranscriptionCheckSteps steps;
    steps.synthesiser = std::move(synthesiser);
    steps.engine.program = fs::path(qm::build_paths::vudu_program());
    steps.engine.spawn.ready = 30s;
    auto done = boost::asio::co_spawn(io_, transcription_check(std::move(steps)), boost::asio::use_future);
    EXPECT_EQ(done.wait_for(180s), std::future_status::ready);
    return done.get();
  }

  qm::testing::TempDir dir_;
  qm::testing::ScopedEnv env_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ = boost::asio::make_work_guard(io_);
  std::thread work_thread_;
};

TEST_F(TranscriptionCheckTest, SpokenSentenceComesBackAsTextAndTheSampleIsRemoved) {
  // A link laid in the shared temporary folder under the sample's name is
  // neither written through nor removed.
  const fs::path shared = fs::temp_directory_path() / ("qm-verify-" + std::to_string(::getpid()) + ".wav");
  const fs::path target = dir_.path() / "not-for-the-check";
  fs::remove(shared);
  fs::create_symlink(target, shared);
  models::CheckResult r = check("/usr/bin/flite");
  const bool link_kept = fs::is_symlink(fs::symlink_status(shared));
  const bool target_written = fs::exists(target);
  fs::remove(shared);
  EXPECT_TRUE(link_kept);
  EXPECT_FALSE(target_written);
  EXPECT_TRUE(r.ok) << r.message << " " << r.error.value_or("");
  EXPECT_EQ(r.message, "Transcription works");
  EXPECT_FALSE(r.text.value_or("").empty());
  EXPECT_EQ(r.model, kModel);
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_FALSE(fs::exists(verify_sample_path(platform::user_temp_folder_path())));
}

TEST_F(TranscriptionCheckTest, ASynthesiserThatFailsStopsBeforeTheEngine) {
  const fs::path sample = verify_sample_path(platform::user_temp_folder_path());
  fs::remove(sample);
  const std::pair<fs::path, std::string> cases[] = {
      {"/nonexistent/flite", "`flite` not available ("},
      {"/bin/false", "`false` exited with status 1"},
      {"/bin/true", "`true` claimed success but " + sample.string() + " doesn't exist"},
  };
  for (const auto& [program, detail] : cases) {
    models::CheckResult r = check(program);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.skipped);
    EXPECT_EQ(r.message, "Could not generate sample audio");
    EXPECT_TRUE(r.error.value_or("").starts_with(detail)) << r.error.value_or("");
    EXPECT_EQ(r.text, std::nullopt);
    EXPECT_EQ(r.model, kModel);
  }
}

}  // namespace
}  // namespace qm::daemon
