#include "core-lib/workers/gpu_scheduler_loop.h"

#include <fstream>
#include <future>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core-lib/runtime/async.h"
#include "core-lib/services/registry_index/test_support.h"
#include "core-lib/services/registry_index/writers.h"
#include "core-lib/workers/transcription_outcome.h"

namespace qm::workers {
namespace {

namespace asio = boost::asio;

void put(const std::filesystem::path& p, std::string_view text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

models::AppConfig transcribing(bool capture_voice_memos) {
  models::AppConfig config = models::default_app_config();
  models::AppFeatures features;
  features.transcribe_audio = true;
  features.capture_voice_memos = capture_voice_memos;
  config.features = features;
  return config;
}

// Ends a dispatch loop that waits for more work before the runtime goes, or
// its frame would outlive the test. A stop that finds it between two waits,
// after its last completion, is asked again.
void end_loop(runtime::Runtime& rt, asio::cancellation_signal& stop, std::future<void>& loop) {
  do {
    asio::co_spawn(
        rt.executor(),
        [&stop]() -> asio::awaitable<void> {
          stop.emit(asio::cancellation_type::terminal);
          co_return;
        },
        asio::use_future)
        .get();
  } while (loop.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
}

TEST(GpuSchedulerLoop, FailureEventsAndOutcomes) {
  struct Case {
    std::string error;
    std::string status, audio, detail;
    GpuJobOutcome::Kind kind;
  };
  const Case cases[] = {
      {"Preempted", "pending", "pending", "preempted", GpuJobOutcome::Kind::skipped},
      {"Cancelled", "processing", "cancelled", "cancelled", GpuJobOutcome::Kind::skipped},
      {R"(Failed("Cancelled by the engine"))", "failed", "failed", "failed", GpuJobOutcome::Kind::failed},
      {R"(Stalled("ffmpeg video-audio extraction exceeded 120s for /a.mov"))", "pending", "pending", "stalled",
       GpuJobOutcome::Kind::skipped},
      {R"(NotApplicable("no audio"))", "done", "not_applicable", "not_applicable", GpuJobOutcome::Kind::failed},
      {R"(Failed("Voice memo missing source_file"))", "failed", "failed", "failed", GpuJobOutcome::Kind::failed},
      {R"(Failed("note is locked"))", "failed", "failed", "failed", GpuJobOutcome::Kind::skipped},
  };
  for (const Case& c : cases) {
    auto u = whisper_failure_update("/v/voice/a.md", c.error);
    EXPECT_EQ(u.status, c.status) << c.error;
    EXPECT_EQ(*u.audio_status, c.audio) << c.error;
    EXPECT_EQ(*u.detail, c.detail) << c.error;
    EXPECT_EQ(u.item_type, "voice_memo");
    auto outcome = whisper_failure_outcome(c.error);
    EXPECT_EQ(outcome.kind, c.kind) << c.error;
    EXPECT_EQ(outcome.reason, c.error);
  }
  EXPECT_EQ(whisper_failure_update("/v/Voice/a.md", "Preempted").item_type, "video");
}

TEST(GpuSchedulerLoop, PreviewAndStatusLine) {
  EXPECT_EQ(completion_preview_text("  Hello \n\t there  "), "Hello there");
  const std::string long_text(170, 'x');
  EXPECT_EQ(completion_preview_text(long_text), std::string(160, 'x') + "\u2026");
  EXPECT_EQ(completion_preview_text(std::string(160, 'y')), std::string(160, 'y'));
  GpuQueueCounts counts;
  EXPECT_FALSE(gpu_status_line(counts));
  counts.queue_size = 2;
  counts.whisper = 2;
  EXPECT_EQ(*gpu_status_line(counts), "GPU scheduler: queue=2 (whisper=2, vlm=0, triage=0), processed=0, active=none");
  counts.running = "whisper:/v/voice/a.md";
  EXPECT_EQ(*gpu_status_line(counts),
            "GPU scheduler: queue=2 (whisper=2, vlm=0, triage=0), processed=0, active=\"whisper:/v/voice/a.md\"");
}

TEST(GpuSchedulerLoop, ScannerQueuesTenPerPassInCandidateOrder) {
  index::testing::TempIndex t;
  GpuLoopContext ctx;
  ctx.gpu = std::make_shared<GpuScheduler>();
  ctx.registry = t.registry;
  ctx.index = std::make_shared<runtime::AsyncRwLock<index::RegistryIndexHandle>>(t.index);
  for (int i = 0; i < 25; ++i) {
    const auto note = t.registry / "voice" / fmt::format("m{:02}.md", i);
    put(note,
        fmt::format("---\nstatus: pending\naudio_status: pending\ncaptured_at: '2024-05-01T10:{:02}:00Z'\n---\n", i));
    ASSERT_TRUE(index::upsert_registry_item(*t.index, note));
  }
  const auto app = t.registry / "voice" / "app.md";
  put(app, "---\nstatus: pending\naudio_status: pending\nvoice_source: app_recorded\nsource_file: " +
               (t.registry / "voice" / "app.m4a").string() + "\n---\n");
  put(t.registry / "voice" / "app.m4a", "x");
  ASSERT_TRUE(index::upsert_registry_item(*t.index, app));

  // Voice-memo capture off: only the memo recorded in the app, at Immediate.
  EXPECT_EQ(scan_whisper_pass(ctx, transcribing(false)), 1u);
  auto snap = ctx.gpu->snapshot();
  ASSERT_EQ(snap.size(), 1u);
  EXPECT_EQ(snap[0].priority, "Immediate");
  EXPECT_EQ(snap[0].model_name, "whisper-large-v3-turbo");

  EXPECT_EQ(scan_whisper_pass(ctx, transcribing(true)), 10u);  // the queued one does not count
  EXPECT_EQ(scan_whisper_pass(ctx, transcribing(true)), 10u);
  EXPECT_EQ(scan_whisper_pass(ctx, transcribing(true)), 5u);
  EXPECT_EQ(scan_whisper_pass(ctx, transcribing(true)), 0u);
  snap = ctx.gpu->snapshot();
  ASSERT_EQ(snap.size(), 26u);
  EXPECT_EQ(snap[1].priority, "High");
  EXPECT_EQ(std::filesystem::path(snap[1].asset_path).filename(), "m24.md");  // the latest capture first

  models::AppConfig off = transcribing(true);
  off.features->transcribe_audio = false;
  GpuLoopContext fresh = ctx;
  fresh.gpu = std::make_shared<GpuScheduler>();
  EXPECT_EQ(scan_whisper_pass(fresh, off), 0u);
}

TEST(GpuSchedulerLoop, DispatchesATranscriptionAndRecordsIt) {
  qm::testing::TempDir dir;
  const auto note = dir.path() / "voice" / "memo.md";
  put(note, "---\nstatus: pending\naudio_status: pending\n---\n\n_Pending transcription..._\n");
  runtime::EventBus bus = runtime::new_event_bus();
  auto rx = bus.subscribe();

  GpuLoopContext ctx;
  ctx.gpu = std::make_shared<GpuScheduler>();
  ctx.registry = dir.path();
  ctx.emitter = std::make_shared<runtime::EventEmitter>(bus);
  ctx.transcription_active = std::make_shared<std::atomic<bool>>(false);
  ctx.load_config = [] { return Result<models::AppConfig>(transcribing(true)); };
  ctx.model_ready = [](std::string_view) { return Result<bool>(true); };
  auto active_seen = std::make_shared<bool>(false);
  ctx.transcribe_asset = [active = ctx.transcription_active,
                          active_seen](WhisperJob job) -> asio::awaitable<Result<AssetStatusUpdate>> {
    *active_seen = active->load();
    if (job.note.filename() == "bad.md") co_return fail(std::string(R"(Failed("engine died"))"));
    auto fm = job.frontmatter;
    apply_transcription_outcome(fm, {OutcomeKind::transcript, "Hello there.", 1.0, "en"},
                                OutcomeFacts{"auto", false, 0.1, 1.0, {}, {}, {}, std::chrono::system_clock::now()});
    auto written = write_outcome_note(job.note, fm, job.is_video, "Hello there.", std::nullopt);
    if (!written) co_return fail("Failed(" + written.error().display() + ")");
    co_return final_status_update(job.note_text, fm, job.is_video, "Hello there.");
  };
  auto records = std::make_shared<std::vector<models::GpuCompletion>>();
  auto promise = std::make_shared<std::promise<void>>();
  ctx.on_completion = [records, promise](models::GpuCompletion c) -> asio::awaitable<void> {
    records->push_back(std::move(c));
    if (records->size() == 3) promise->set_value();
    co_return;
  };
  const auto bad = dir.path() / "voice" / "bad.md";
  put(bad, "---\nstatus: pending\naudio_status: pending\n---\n");

  // One thread: the stop below is emitted only while the loop is suspended.
  runtime::Runtime rt(1);
  asio::cancellation_signal stop;
  std::future<void> loop = asio::co_spawn(rt.executor(), gpu_dispatch_loop(ctx),
                                          asio::bind_cancellation_slot(stop.slot(), asio::use_future));
  ctx.gpu->enqueue(std::nullopt, "whisper-m", note, models::GpuWorkType::whisper);
  ctx.gpu->enqueue(std::nullopt, "whisper-m", bad, models::GpuWorkType::whisper);
  ctx.gpu->enqueue(std::nullopt, "whisper-m", dir.path() / "voice" / "gone.md", models::GpuWorkType::whisper);
  ASSERT_EQ(promise->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  end_loop(rt, stop, loop);
  rt.stop();

  ASSERT_EQ(records->size(), 3u);
  EXPECT_EQ((*records)[0].outcome, "success");
  EXPECT_EQ((*records)[0].preview, "Hello there.");
  EXPECT_FALSE((*records)[0].reason);
  EXPECT_EQ((*records)[1].outcome, "failed");
  EXPECT_EQ((*records)[1].reason, R"(Failed("engine died"))");
  EXPECT_EQ((*records)[2].outcome, "skipped");
  EXPECT_EQ((*records)[2].reason, "asset no longer on disk");
  EXPECT_TRUE(*active_seen);
  EXPECT_FALSE(ctx.transcription_active->load());
  EXPECT_EQ(ctx.gpu->counts().processed, 3u);

  std::vector<std::string> names;
  for (auto r = rx.try_recv(); r.kind == decltype(r)::item; r = rx.try_recv()) names.push_back((*r.value)->event);
  EXPECT_EQ(names, (std::vector<std::string>{"asset-status-updated", "gpu-scheduler-completed", "asset-status-updated",
                                             "gpu-scheduler-completed", "gpu-scheduler-completed"}));
  std::ifstream in(note);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("## Transcription\n\nHello there."), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("audio_status: done"), std::string::npos) << text.str();
}

TEST(GpuSchedulerLoop, AClosedGateHoldsTheQueueUntilItOpens) {
  qm::testing::TempDir dir;
  GpuLoopContext ctx;
  ctx.gpu = std::make_shared<GpuScheduler>();
  ctx.registry = dir.path();
  auto gate = std::make_shared<WorkerGate>();
  gate->set_open(false);
  ctx.gate = gate;
  ctx.load_config = [] { return Result<models::AppConfig>(transcribing(true)); };
  ctx.model_ready = [](std::string_view) { return Result<bool>(true); };
  auto done = std::make_shared<std::promise<void>>();
  ctx.on_completion = [done](models::GpuCompletion) -> asio::awaitable<void> {
    done->set_value();
    co_return;
  };
  runtime::Runtime rt(1);
  asio::cancellation_signal stop;
  std::future<void> loop = asio::co_spawn(rt.executor(), gpu_dispatch_loop(ctx),
                                          asio::bind_cancellation_slot(stop.slot(), asio::use_future));
  // A note no longer on disk: the loop would finish it at once.
  ctx.gpu->enqueue(std::nullopt, "whisper-m", dir.path() / "voice" / "gone.md", models::GpuWorkType::whisper);
  std::future<void> finished = done->get_future();
  // Several of the gate's looks pass, and the job stays queued.
  EXPECT_EQ(finished.wait_for(kGatePoll * 4), std::future_status::timeout);
  EXPECT_EQ(ctx.gpu->counts().queue_size, 1u);
  gate->set_open(true);
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(ctx.gpu->counts().processed, 1u);
  end_loop(rt, stop, loop);
  rt.stop();
}

}  // namespace
}  // namespace qm::workers
