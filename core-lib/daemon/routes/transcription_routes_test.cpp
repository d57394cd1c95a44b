#include "core-lib/daemon/routes/transcription_routes.h"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>

#include "codec/json_writer.h"
#include "codec/codec.h"
#include "core-lib/daemon/http/loopback_client.h"
#include "core-lib/daemon/state/review_requests.h"
#include "core-lib/daemon/routes/route_table.h"
#include "core-lib/daemon/state/state_source.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/writers.h"
#include "base/content_hash.h"
#include "base/rfc3339.h"
#include "core-lib/workers/gpu_scheduler.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The daemon's HTTP server on a loopback port over a real state, for a vault
// in a temporary folder whose index is open.
class TranscriptionRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("QM_CONFIG_DIR", (vault_ / ".tallyfern").string());
    env_.set("XDG_CONFIG_HOME", (dir_.path() / "xdg").string());
    env_.set("XDG_DATA_HOME", (dir_.path() / "data").string());
    fs::create_directories(vault_ / ".tallyfern");
    fs::create_directories(voice_);
    config::invalidate_config_cache();
    state_ = new_daemon_state();
    auto index = index::open_registry_index_at(vault_ / "Registry", dir_.path() / "cache/registry_index.sqlite");
    ASSERT_TRUE(index) << index.error().display();
    *state_->registry_index->blocking_write() = *index;
    events_.emplace(state_->subscribe());
    source_ = std::make_unique<StateStatusSource>(state_);
    auto started = start_http_server(io_, {*source_, state_}, 0);
    ASSERT_TRUE(started) << started.error().display();
    server_ = std::move(*started);
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  void TearDown() override {
    server_.server.reset();
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
    config::invalidate_config_cache();
  }

  http::ClientReply post(std::string_view target, std::string body, std::string content_type = "application/json") {
    http::ClientRequest request{"POST", std::string(target), {}, std::move(body)};
    if (!content_type.empty()) request.headers.emplace_back("Content-Type", content_type);
    auto r = http::loopback_request(server_.port, request, 20s);
    EXPECT_TRUE(r) << (r ? "" : r.error().display());
    return r ? *r : http::ClientReply{};
  }
  http::ClientReply post_path(std::string_view target, const std::string& file_path) {
    json::Object o;
    o["file_path"] = file_path;
    return post(target, json::to_text(json::Value(std::move(o))));
  }
  // The events published since the last call, as "name {payload}".
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (;;) {
      auto r = events_->try_recv();
      if (r.kind != runtime::Received<runtime::EventPtr>::item) return out;
      out.push_back((*r.value)->event + " " + json::to_text((*r.value)->payload));
    }
  }
  fs::path note(std::string_view name, std::string_view frontmatter) {
    auto p = dir_.write((voice_ / name).lexically_relative(dir_.path()).string(),
                        "---\n" + std::string(frontmatter) + "---\n\nBody\n");
    auto index = state_->registry_index->blocking_read();
    EXPECT_TRUE(index::upsert_registry_item(**index, p));
    return p;
  }
  static std::string failure(const std::string& text) {
    json::Object o;
    o["error"] = text;
    o["ok"] = false;
    return json::to_text(json::Value(std::move(o)));
  }
  std::shared_ptr<workers::GpuScheduler> with_gpu_scheduler() {
    auto gpu = std::make_shared<workers::GpuScheduler>();
    *state_->gpu_scheduler.blocking_write() = gpu;
    return gpu;
  }

  qm::testing::TempDir dir_;
  qm::testing::ScopedEnv env_;
  fs::path vault_ = dir_.path() / "vault";
  fs::path voice_ = vault_ / "Registry/me/voice/2025/03/07";
  std::shared_ptr<DaemonState> state_;
  std::optional<runtime::EventReceiver> events_;
  std::unique_ptr<StateStatusSource> source_;
  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_{io_.get_executor()};
  StartedServer server_;
  std::vector<std::thread> threads_;
};

TEST_F(TranscriptionRoutes, AcceptDeleteAndSourceAudioDeleteAnnounceWithThePathAsSent) {
  auto rec = dir_.write("vault/Registry/me/voice/2025/03/07/rec.m4a", "RIFF");
  auto a = note("a.md", "status: done\nsource_file: rec.m4a\n");
  // Not normalised: the events carry it exactly as sent.
  const std::string sent = vault_.string() + "/Registry//me/voice/2025/03/07/./a.md";
  auto r = post_path("/transcriptions/accept", sent);
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, R"({"ok":true})");
  EXPECT_FALSE(fs::exists(rec));
  EXPECT_EQ(events(),
            (std::vector<std::string>{
                "transcription-accepted " + json::to_text(json::Value(json::Object{{"file_path", json::Value(sent)}})),
                "registry-updated {}"}));

  auto b = note("b.md", "status: done\n");
  EXPECT_EQ(post_path("/transcriptions/delete-source-audio", b.string()).body, R"({"ok":true})");
  EXPECT_EQ(post_path("/transcriptions/delete-source-audio", b.string()).body, failure("Source audio already deleted"));
  EXPECT_EQ(post_path("/transcriptions/delete", b.string()).body, R"({"ok":true})");
  EXPECT_FALSE(fs::exists(b));
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "transcription-source-deleted {\"file_path\":\"" + b.string() + "\"}", "registry-updated {}",
                          "transcription-deleted {\"file_path\":\"" + b.string() + "\"}", "registry-updated {}"}));
  (void)a;
}

TEST_F(TranscriptionRoutes, FailuresAnswer200WithTheirTextAndAnnounceNothing) {
  const std::string missing = (voice_ / "missing.md").string();
  for (std::string_view route :
       {"/transcriptions/accept", "/transcriptions/delete-source-audio", "/transcriptions/delete",
        "/transcriptions/abort", "/transcriptions/force-retranscribe"}) {
    SCOPED_TRACE(route);
    auto r = post_path(route, missing);
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, failure("Markdown file not found: " + missing));
    // The body reader's refusals come before the handler.
    EXPECT_EQ(post(route, "{}", "text/plain").status, 415u);
    auto shapeless = post(route, "{\"path\":\"x\"}");
    EXPECT_EQ(shapeless.status, 422u);
    EXPECT_EQ(
        shapeless.body,
        "Failed to deserialize the JSON body into the target type: missing field `file_path` at line 1 column 12");
  }
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(state_->whisper_wakeup->try_take());
}

TEST_F(TranscriptionRoutes, PathsOutsideTheVaultAreRefusedWith403) {
  qm::testing::TempDir elsewhere;
  auto secret = elsewhere.write("secret.m4a", "keep");
  auto foreign = elsewhere.write("n.md", "---\nstatus: done\n---\n");
  auto r = post_path("/transcriptions/delete", foreign.string());
  EXPECT_EQ(r.status, 403u);
  EXPECT_EQ(r.body, failure("Refusing to delete " + foreign.string() + ": it lies outside the vault"));
  EXPECT_EQ(post_path("/transcriptions/force-retranscribe", foreign.string()).status, 403u);

  // A recording reached through a link in the vault's voice folder.
  fs::create_symlink(secret, voice_ / "rec.m4a");
  auto n = note("n.md", "status: done\nsource_file: rec.m4a\n");
  r = post_path("/transcriptions/delete-source-audio", n.string());
  EXPECT_EQ(r.status, 403u);
  EXPECT_EQ(r.body, failure("Refusing to delete " + (voice_ / "rec.m4a").string() + ": it leads to " + secret.string() +
                            ", outside the vault"));
  EXPECT_TRUE(fs::exists(secret));
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_TRUE(events().empty());
}

TEST_F(TranscriptionRoutes, AbortWakesTheScannerAndStopsOnlyItsOwnRunningJob) {
  auto gpu = with_gpu_scheduler();
  auto running = note("running.md", "status: processing\naudio_status: processing\nlock: h:1:2\n");
  auto other = note("other.md", "status: pending\naudio_status: pending\n");
  gpu->enqueue(std::nullopt, "base", running, models::GpuWorkType::whisper);
  ASSERT_TRUE(gpu->next());

  EXPECT_EQ(post_path("/transcriptions/abort", other.string()).body, R"({"ok":true})");
  EXPECT_FALSE(state_->transcription_abort->load());
  EXPECT_TRUE(state_->whisper_wakeup_flag->load());
  EXPECT_TRUE(state_->whisper_wakeup->try_take());
  EXPECT_FALSE(state_->whisper_wakeup->try_take());  // one stored wake-up

  // The running one, named through a path of its own.
  const std::string sent = voice_.string() + "/../07/running.md";
  EXPECT_EQ(post_path("/transcriptions/abort", sent).body, R"({"ok":true})");
  EXPECT_TRUE(state_->transcription_abort->load());
  EXPECT_EQ(dir_.read(running),
            "---\nstatus: processing\naudio_status: cancelled\ntranscription_error: Cancelled by user\n---\n\nBody\n");
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "transcription-cancelled {\"file_path\":\"" + other.string() + "\"}", "registry-updated {}",
                          "transcription-cancelled {\"file_path\":\"" + sent + "\"}", "registry-updated {}"}));
}

TEST_F(TranscriptionRoutes, ForceRetranscribeQueuesForTheModelInForce) {
  // Without a scheduler the note is still reset and the reply says queued.
  auto n = note("n.md", "status: done\naudio_status: done\ncaptured_at: 2025-03-07T10:15:00Z\ntranscription: old\n");
  auto r = post("/transcriptions/force-retranscribe", R"({"file_path":")" + n.string() + R"(","language":"sv"})");
  EXPECT_EQ(r.body, R"({"ok":true,"queued":true})");
  EXPECT_EQ(dir_.read(n),
            "---\nstatus: pending\naudio_status: pending\nlanguage_override: sv\ncaptured_at: 2025-03-07T10:15:00Z\n"
            "---\n\nBody\n");
  EXPECT_TRUE(state_->whisper_wakeup->try_take());

  auto gpu = with_gpu_scheduler();
  auto config = *config::load_config();
  config.whisper_model = "small";
  ASSERT_TRUE(config::save_config_and_refresh_cache(config));
  r = post("/transcriptions/force-retranscribe", R"({"file_path":")" + n.string() + R"("})");
  EXPECT_EQ(r.body, R"({"ok":true,"queued":true})");
  auto queued = gpu->snapshot();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].asset_path, n.string());
  EXPECT_EQ(queued[0].model_name, "small");
  EXPECT_EQ(queued[0].priority, "Immediate");
  auto item = gpu->next();
  EXPECT_EQ(item->sort_key, 1741342500);  // the capture time from the index
  EXPECT_EQ(events(),
            (std::vector<std::string>{
                "transcription-retranscribe-queued {\"file_path\":\"" + n.string() + "\"}", "registry-updated {}",
                "transcription-retranscribe-queued {\"file_path\":\"" + n.string() + "\"}", "registry-updated {}"}));

  auto gone = note("t.md", "status: done\ntranscript_only: true\n");
  EXPECT_EQ(post_path("/transcriptions/force-retranscribe", gone.string()).body,
            failure("Cannot retranscribe \u2014 source audio has been deleted (transcript_only=true)"));
  EXPECT_FALSE(gpu->has_work());
}

TEST_F(TranscriptionRoutes, OpenResolvesRecordingsAndNotes) {
  auto done = note("done.md", "status: done\naudio_status: done\n");
  auto photo = note("photo.md", "status: done\nvisual_status: done\n");
  auto spoken = dir_.write("vault/Registry/me/voice/2025/03/07/spoken.md",
                           "---\nstatus: done\naudio_status: not_applicable\n---\n\n## Transcription\n\nHi.\n");
  auto plain = dir_.write("vault/Registry/me/voice/2025/03/07/plain.md", "no front matter\n");
  auto capital = dir_.write("vault/Registry/me/voice/2025/03/07/DONE.MD", dir_.read(done));
  auto in_media = dir_.write("vault/Media/memo.m4a", "RIFF one");
  auto outside = dir_.write("Downloads/never.m4a", "RIFF two");
  auto imported = dir_.write("Downloads/imported.m4a", "RIFF three");
  auto with_hash = note("imported.md",
                        "status: done\naudio_status: done\nsource_file_xxhash: " + *base::file_xxhash(imported) + "\n");
  const std::string not_recording =
      " is not a recording in the library. Pass the recording you transcribed (the audio or video file), or the "
      "library file `list_recent_items` names; a transcript written with --output is a copy.";
  const std::string not_in_library = " is not in the library. Transcribe it first (`transcribe`), then open it.";
  const std::pair<std::string, std::string> cases[] = {
      {" \t ", "no file named"},
      {"  " + done.string() + "\n", done.string()},
      {"Registry/me/voice/2025/03/07/done.md", done.string()},
      {"./Registry//me/voice/../voice/2025/03/07/done.md",
       (vault_ / "Registry/me/voice/../voice/2025/03/07/done.md").string()},
      {spoken.string(), spoken.string()},
      {imported.string(), with_hash.string()},
      {voice_.string(), voice_.string() + " does not exist"},
      {"Registry/none.md", (vault_ / "Registry/none.md").string() + " does not exist"},
      {photo.string(), photo.string() + not_recording},
      {plain.string(), plain.string() + not_recording},
      {capital.string(), capital.string() + not_in_library},
      {outside.string(), outside.string() + not_in_library},
      {in_media.string(), in_media.string() + " is in the library but not indexed yet; try again in a minute"},
  };
  auto index = state_->registry_index->blocking_read();
  auto resolve = [&](std::string_view path, const fs::path& root) {
    auto r = resolve_transcription_file(path, root, index->get());
    return r ? *r : r.error().message();
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(resolve(given, vault_), expected) << given;
  // With no vault root, relative to the working folder.
  const fs::path relative = fs::relative(done, fs::current_path());
  EXPECT_EQ(resolve(relative.string(), fs::path()), relative.string());
}

TEST_F(TranscriptionRoutes, OpenFilesAReviewRequestForTheViewer) {
  auto done = note("done.md", "status: done\naudio_status: done\n");
  auto first = post("/transcriptions/open", R"({"path":"Registry/me/voice/2025/03/07/done.md"})");
  ASSERT_EQ(first.status, 200u);
  auto reply = *codec::read_from_text<json::Value>(first.body);
  const auto& request = reply.as_object().at("request").as_object();
  EXPECT_EQ(reply.as_object().at("ok"), json::Value(true));
  EXPECT_EQ(request.at("kind"), json::Value("transcription"));
  EXPECT_EQ(request.at("files"), json::Value(json::Array{json::Value(done.string())}));
  EXPECT_EQ(request.at("title"), json::Value());
  EXPECT_EQ(request.at("preview"), json::Value());
  EXPECT_TRUE(base::parse_rfc3339(request.at("at").as_string(), base::Rfc3339::strict));
  EXPECT_TRUE(request.at("at").as_string().ends_with("+00:00"));
  EXPECT_TRUE(first.body.starts_with(R"({"ok":true,"request":{"at":")")) << first.body;

  auto second =
      *codec::read_from_text<json::Value>(post("/transcriptions/open", R"({"path":")" + done.string() + R"("})").body);
  EXPECT_EQ(second.as_object().at("request").as_object().at("id").as_u64(), request.at("id").as_u64() + 1);
  EXPECT_EQ(review_requests_snapshot().back().id, request.at("id").as_u64() + 1);
  EXPECT_EQ(post("/transcriptions/open", R"({"path":""})").body, failure("no file named"));

  // A round names only files of the vault's folders: outside them the answer
  // is the same whether anything is there or not.
  const fs::path elsewhere = dir_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  dir_.write("elsewhere/key.pem", "k");
  for (const fs::path& there : {elsewhere / "key.pem", elsewhere / "none.m4a", elsewhere}) {
    const http::Reply from_round =
        handle_transcriptions_open(*state_, models::OpenTranscriptionBody{.path = there.string()}, true);
    EXPECT_EQ(from_round.body, failure(there.string() + " is outside the vault")) << there;
  }
  EXPECT_EQ(handle_transcriptions_open(*state_, models::OpenTranscriptionBody{.path = done.string()}, true).status,
            200u);
}

TEST(TranscriptionRoutesWithoutState, AnswerServiceUnavailable) {
  auto state = new_daemon_state();
  StateStatusSource source(state);
  auto router = build_router({source, nullptr});
  ASSERT_TRUE(router) << router.error().display();
  auto match = router->match(http::Method::post, "/transcriptions/abort");
  ASSERT_EQ(match.kind, http::Match::Kind::found);
  http::Request request;
  request.headers.emplace_back("content-type", "application/json");
  request.body = R"({"file_path":"/v/a.md"})";
  EXPECT_EQ(match.endpoint->handler(request).status, 503u);
}

}  // namespace
}  // namespace qm::daemon
