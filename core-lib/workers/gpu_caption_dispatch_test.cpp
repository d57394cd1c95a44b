// The GPU loop's caption work against the stand-in model server: the scanner
// queues notes that wait for a caption, the loop captions them, five fatal
// failures open the breaker, and a stalled request is timed out and tried again.
#include <fstream>
#include <future>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core-lib/integrations/ollama/testing/standin_server.h"
#include "core-lib/runtime/async.h"
#include "core-lib/workers/caption_control.h"
#include "core-lib/workers/gpu_caption_triage.h"
#include "core-lib/workers/gpu_scheduler_loop.h"
#include "codec/codec.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/testing/log_capture.h"
#include "platform/child_process.h"
#include "platform/loopback_listener.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::workers {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using integrations::ollama::testing::make_picture;
using integrations::ollama::testing::StandinServer;

using qm::testing::TempDir;

class CaptionDispatch : public ::testing::Test {
 protected:
  CaptionDispatch() {
    // The scanner's file scan reads the active identity's folders from the
    // configuration.
    env_.set("QM_CONFIG_DIR", (dir_.path() / "vault" / ".tallyfern").string());
    env_.set("XDG_CONFIG_HOME", (dir_.path() / "xdg").string());
    env_.set("XDG_DATA_HOME", (dir_.path() / "data").string());
    models::AppConfig onboarded;
    onboarded.quillmoor_path = (dir_.path() / "vault").string();
    onboarded.identities.push_back({.id = "alice",
                                    .display_name = "Alice",
                                    .created_at = "2024-01-01T00:00:00Z",
                                    .is_default = true,
                                    .demo_dataset_root = std::nullopt});
    onboarded.active_identity_id = "alice";
    fs::create_directories(dir_.path() / "vault" / ".tallyfern");
    std::ofstream(dir_.path() / "vault" / ".tallyfern" / "config.json") << codec::to_json_text(onboarded);
    config::invalidate_config_cache();
    ctx_.gpu = std::make_shared<GpuScheduler>();
    ctx_.registry = dir_.path() / "vault" / "Registry";
    photos_ = ctx_.registry / base::get_current_identity_folder().value_or("alice") / "photos";
    ctx_.emitter = std::make_shared<runtime::EventEmitter>(bus_);
    ctx_.load_config = [this] {
      models::AppConfig config = models::default_app_config();
      config.quillmoor_path = (dir_.path() / "vault").string();
      models::AppFeatures features;
      features.caption_photos = true;
      config.features = features;
      config.vlm_model = "vision:1";
      config.vlm_backend = backend_;
      return Result<models::AppConfig>(config);
    };
    ctx_.caption = std::make_shared<CaptionControl>();
    ctx_.caption->caption_request = std::chrono::seconds(2);
    ctx_.caption->open_circuit = [this](const std::string& reason) {
      opened_.push_back(reason);
      return true;
    };
    ctx_.on_completion = [this](models::GpuCompletion c) -> asio::awaitable<void> {
      std::lock_guard lock(mutex_);
      records_.push_back(std::move(c));
      co_return;
    };
  }
  ~CaptionDispatch() override {
    stop();
    config::invalidate_config_cache();
  }

  // A photo note waiting for a caption, over a picture of one colour.
  fs::path photo_note(const std::string& name, const std::string& colour) {
    const fs::path picture = dir_.path() / "vault" / "Media" / (name + ".png");
    fs::create_directories(picture.parent_path());
    EXPECT_TRUE(make_picture(picture, colour, 40, 30));
    const fs::path note = photos_ / (name + ".md");
    fs::create_directories(note.parent_path());
    std::ofstream(note) << "---\nstatus: pending\naudio_status: not_applicable\nvisual_status: pending\n"
                        << "media_type: photo\norigin: camera\nsource_file: " << picture.string() << "\n---\n# Photo\n";
    return note;
  }
  void serve(const StandinServer& server) {
    ctx_.caption->ollama_url = [url = server.url()] { return url; };
  }
  void start() {
    loop_.emplace(asio::co_spawn(rt_.executor(), gpu_dispatch_loop(ctx_),
                                 asio::bind_cancellation_slot(stop_.slot(), asio::use_future)));
  }
  void stop() {
    if (!loop_) return;
    do {
      asio::co_spawn(
          rt_.executor(),
          [this]() -> asio::awaitable<void> {
            stop_.emit(asio::cancellation_type::terminal);
            co_return;
          },
          asio::use_future)
          .get();
    } while (loop_->wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
    loop_.reset();
  }
  std::vector<models::GpuCompletion> records_until(std::size_t n) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (records_.size() >= n || std::chrono::steady_clock::now() > end) return records_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void queue(const fs::path& note) { ctx_.gpu->enqueue(std::nullopt, "vision:1", note, models::GpuWorkType::vlm); }
  std::uint32_t scan() { return asio::co_spawn(rt_.executor(), vlm_scan_pass(ctx_), asio::use_future).get(); }

  qm::testing::TempDir dir_;
  qm::testing::ScopedEnv env_;
  fs::path photos_;  // the active identity's photo notes on this machine
  runtime::EventBus bus_ = runtime::new_event_bus();
  GpuLoopContext ctx_;
  models::VlmBackend backend_ = models::VlmBackend::ollama;
  std::vector<std::string> opened_;
  std::mutex mutex_;
  std::vector<models::GpuCompletion> records_;
  runtime::Runtime rt_{1};
  asio::cancellation_signal stop_;
  std::optional<std::future<void>> loop_;
};

TEST_F(CaptionDispatch, ScannerQueuesWaitingNotesAndTheLoopCaptionsEachFromItsOwnPicture) {
  StandinServer server(R"({"models": ["vision:1"]})");
  serve(server);
  const fs::path red = photo_note("red", "red"), blue = photo_note("blue", "blue");
  // The breaker open or a hold placed: nothing is queued.
  ctx_.caption->circuit_is_open = [] { return true; };
  EXPECT_EQ(scan(), 0u);
  ctx_.caption->circuit_is_open = [] { return false; };
  ctx_.caption->held_secs = [] { return std::uint64_t{60}; };
  EXPECT_EQ(scan(), 0u);
  ctx_.caption->held_secs = [] { return std::uint64_t{0}; };
  EXPECT_EQ(scan(), 2u);
  EXPECT_EQ(scan(), 0u);  // already queued
  start();
  const auto records = records_until(2);
  ASSERT_EQ(records.size(), 2u);
  for (const auto& r : records) EXPECT_EQ(r.outcome, "success") << r.reason.value_or("");
  EXPECT_NE(TempDir::read(red).find("caption: A picture of 40x30 pixels, mostly red."), std::string::npos)
      << TempDir::read(red);
  EXPECT_NE(TempDir::read(blue).find("caption: A picture of 40x30 pixels, mostly blue."), std::string::npos)
      << TempDir::read(blue);
  EXPECT_NE(TempDir::read(red).find("visual_status: done"), std::string::npos);
  EXPECT_TRUE(opened_.empty());
}

TEST_F(CaptionDispatch, AnUnreachableServerIsStartedOnDemandAndNothingIsQueued) {
  photo_note("red", "red");
  ctx_.caption->ollama_url = [port = integrations::ollama::testing::free_port()] {
    return "http://localhost:" + std::to_string(port);
  };
  auto asked = std::make_shared<int>(0);
  ctx_.caption->start_on_demand = [asked]() -> asio::awaitable<bool> {
    ++*asked;
    co_return false;
  };
  EXPECT_EQ(scan(), 0u);
  EXPECT_EQ(*asked, 1);
}

// With SwiftLM the scanner sends no check of its own: it queues while the
// server is up and not loading (one the person started, never unloaded),
// and reloads only when captions wait, the daemon had unloaded it and no
// hold is on, which fails at once here and says so, at most once a while.
TEST_F(CaptionDispatch, WithSwiftLmCaptionsAreQueuedUnlessItLoadsOrWaitsToBeReloaded) {
  const std::uint16_t port = platform::free_loopback_port();
  std::ofstream(dir_.path() / "ready") << "";
  platform::SpawnOptions o;
  o.program = build_paths::standin_swiftlm();
  o.args = {"--model",    "m",    "--host",      "127.0.0.1", "--port", std::to_string(port),
            "--ctx-size", "8192", "--mem-limit", "10000"};
  o.env = {{"SWIFTLM_STANDIN_READY_FILE", (dir_.path() / "ready").string()}};
  o.out = o.err = platform::Stdio::null;
  auto server = platform::Child::spawn(o);
  ASSERT_TRUE(server) << server.error().display();
  backend_ = models::VlmBackend::swiftlm;
  ctx_.caption->swiftlm_url = "http://127.0.0.1:" + std::to_string(port);
  bool recorded = false, unloaded = true, loading = false;
  std::uint64_t held = 0;
  ctx_.caption->swiftlm_recorded = [&] { return recorded; };
  ctx_.caption->swiftlm_unloaded = [&] { return unloaded; };
  ctx_.caption->swiftlm_loading = [&] { return loading; };
  ctx_.caption->held_secs = [&] { return held; };
  qm::testing::LogCapture log;

  // Nothing waits: no reload, and nothing said of one.
  EXPECT_EQ(scan(), 0u);
  EXPECT_EQ(log.count("SwiftLM not reloaded"), 0);

  photo_note("red", "red");
  photo_note("blue", "blue");
  // Unloaded by the daemon, captions waiting: the reload fails here, so the
  // pass queues nothing, and the warning is not repeated pass after pass.
  EXPECT_EQ(scan(), 0u);
  EXPECT_EQ(scan(), 0u);
  EXPECT_LE(log.count("VLM scanner: SwiftLM not reloaded: SwiftLM runs on Apple Silicon only"), 1);
  EXPECT_EQ(log.count("not queueing captions"), 0);
  // A hold keeps everything back.
  held = 60;
  EXPECT_EQ(scan(), 0u);
  held = 0;
  // Loading: nothing is queued until it has loaded.
  unloaded = false;
  loading = true;
  EXPECT_EQ(scan(), 0u);
  // Up, never unloaded: both notes are queued, once.
  loading = false;
  EXPECT_EQ(scan(), 2u);
  EXPECT_EQ(scan(), 0u);
  // A server recorded in the slot is not reloaded even when flagged unloaded.
  recorded = true;
  unloaded = true;
  photo_note("green", "green");
  EXPECT_EQ(scan(), 1u);
  (void)server->kill_and_wait();
}

TEST_F(CaptionDispatch, FiveFatalFailuresOpenTheBreakerOnce) {
  StandinServer server(
      R"({"models": ["vision:1"], "generate": [{"status": 500, "body": "{\"error\":\"runner died\"}"}]})");
  serve(server);
  start();
  for (int i = 0; i < 6; ++i) queue(photo_note("p" + std::to_string(i), "green"));
  const auto records = records_until(6);
  ASSERT_EQ(records.size(), 6u);
  for (const auto& r : records) EXPECT_EQ(r.outcome, "failed");
  ASSERT_EQ(opened_.size(), 2u);  // the fifth and sixth ask; the daemon's breaker says whether it was open
  EXPECT_EQ(
      opened_[0],
      "VLM backend produced 5 consecutive fatal errors \u2014 pausing captioning. Last: Ollama API error (HTTP 500 "
      "Internal Server Error): {\"error\":\"runner died\"}");
  EXPECT_NE(TempDir::read(photos_ / "p0.md").find("visual_status: failed"), std::string::npos);
}

TEST_F(CaptionDispatch, AStalledRequestIsTimedOutAndTheNoteWaitsForTheNextTry) {
  StandinServer server(R"({"models": ["vision:1"], "generate": [{"stall": true}, {"delay_ms": 0}]})");
  serve(server);
  const fs::path note = photo_note("late", "yellow");
  start();
  queue(note);
  auto records = records_until(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].outcome, "failed");
  EXPECT_TRUE(records[0].reason.value_or("").starts_with("Failed to send request to Ollama")) << *records[0].reason;
  EXPECT_NE(TempDir::read(note).find("visual_status: pending"), std::string::npos) << TempDir::read(note);
  EXPECT_EQ(scan(), 1u);  // still waiting, so the scanner queues it again
  records = records_until(2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].outcome, "success") << records[1].reason.value_or("");
  EXPECT_NE(TempDir::read(note).find("mostly yellow"), std::string::npos) << TempDir::read(note);
}

}  // namespace
}  // namespace qm::workers
