#include "core-lib/daemon/routes/route_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "codec/codec.h"
#include "core-lib/daemon/http/loopback_client.h"
#include "core-lib/services/transcription/listen_registry.h"
#include "core-lib/daemon/state/status.h"
#include "core-lib/daemon/state/state_source.h"
#include "core-lib/daemon/state/status_probe.h"
#include "core-lib/integrations/fence/agent_sandbox.h"
#include "core-lib/integrations/fence/vault_keeper.h"
#include "core-lib/runtime/event_bus.h"
#include "core-lib/services/config/config_service.h"
#include "base/testing/log_capture.h"
#include "platform/loopback_listener.h"
#include "platform/testing/loopback_listener.h"
#include "platform/processes.h"
#include "platform/system.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {

using namespace std::chrono_literals;

class FakeSource : public StatusSource {
 public:
  std::vector<std::string> worker_names() override { return names; }
  bool workers_running() override { return running; }
  bool vlm_circuit_open() override { return circuit_open; }
  std::optional<std::string> vlm_circuit_reason() override {
    ++reason_reads;
    return reason;
  }
  bool swiftlm_warming() override { return false; }
  std::optional<std::uint64_t> gpu_pending_items() override { return pending; }
  bool transcription_active() override { return active; }
  std::uint64_t dispatch_heartbeat_secs() override { return heartbeat; }
  std::optional<std::string> startup_stage() override { return stage; }
  EngineFacts engine() override { return engine_facts; }
  std::optional<models::VaultSyncSnapshot> vault_sync() override { return std::nullopt; }
  std::optional<std::string> declined_vault_folder() override { return std::nullopt; }
  std::optional<std::string> photos_access() override { return std::nullopt; }
  std::optional<std::string> served_vault() override { return served; }
  std::shared_ptr<http::EventStream> subscribe_events() override { return event_stream(bus.subscribe()); }
  void publish(std::string_view name, json::Value payload) {
    runtime::EventEmitter(bus).emit(name, std::move(payload));
  }
  std::size_t live_subscribers() { return bus.receiver_count(); }

  std::vector<std::string> names{"media_watcher", "reconciler"};
  bool running = true;
  bool circuit_open = false;
  std::optional<std::string> reason;
  int reason_reads = 0;
  std::optional<std::uint64_t> pending;
  bool active = false;
  std::uint64_t heartbeat = 0;
  std::optional<std::string> stage = "Starting\xe2\x80\xa6";
  std::optional<std::string> served;
  EngineFacts engine_facts;
  runtime::EventBus bus = runtime::new_event_bus();
};

std::uint64_t now_secs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// QM_CONFIG_DIR names a folder with a config.json naming `vault`; restored after.
class ConfigDir {
 public:
  explicit ConfigDir(std::optional<std::string> vault) {
    const char* old = std::getenv("QM_CONFIG_DIR");
    if (old) old_ = old;
    ::setenv("QM_CONFIG_DIR", dir_.path().c_str(), 1);
    models::AppConfig c = models::default_app_config();
    c.quillmoor_path = vault.value_or("");
    c.agent_harness = models::AgentHarnessKind::codex;
    EXPECT_TRUE(config::save_config(c));
    config::invalidate_config_cache();
  }
  ~ConfigDir() {
    if (old_) {
      ::setenv("QM_CONFIG_DIR", old_->c_str(), 1);
    } else {
      ::unsetenv("QM_CONFIG_DIR");
    }
    config::invalidate_config_cache();
  }

 private:
  qm::testing::TempDir dir_;
  std::optional<std::string> old_;
};

class DaemonServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http::ServerOptions options;
    options.sse_ping_interval = 200ms;
    auto started = start_http_server(io_, {source_, nullptr}, 0, options);
    ASSERT_TRUE(started) << started.error().display();
    started_ = std::move(*started);
    // The tests set the environment (the settings folder) as they go.
    started_.wait_until_warm();
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  void TearDown() override {
    started_.server.reset();
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  http::ClientReply get(std::string target, std::string method = "GET") {
    auto r = http::loopback_request(started_.port, http::ClientRequest{method, target, {}, std::nullopt}, 10s);
    EXPECT_TRUE(r) << (r ? "" : r.error().display());
    return r ? *r : http::ClientReply{};
  }

  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_{io_.get_executor()};
  FakeSource source_;
  StartedServer started_;
  std::vector<std::thread> threads_;
};

// Every route the daemon serves, by method and path, family by family. The
// table is held against this list row by row, so a route missing or added
// is named, not only counted.
struct ExpectedRoute {
  http::Method method;
  std::string_view path;
};
constexpr ExpectedRoute kExpectedRoutes[] = {
    // Status, health and diagnostics.
    {http::Method::get, "/status"},
    {http::Method::get, "/health"},
    {http::Method::get, "/prerequisites"},
    {http::Method::get, "/progress"},
    {http::Method::get, "/gpu-scheduler"},
    {http::Method::get, "/resources/history"},
    {http::Method::get, "/retry-counts"},
    {http::Method::get, "/queue/positions"},
    {http::Method::get, "/logs"},
    {http::Method::post, "/power-state"},
    {http::Method::get, "/power-state"},
    {http::Method::post, "/defaults/recommend"},
    {http::Method::get, "/consent"},
    {http::Method::get, "/round-permissions"},
    {http::Method::post, "/round-permissions/remove"},
    // Workers, jobs and vault sync.
    {http::Method::post, "/process/start"},
    {http::Method::post, "/process/stop"},
    {http::Method::post, "/generate-entities"},
    {http::Method::post, "/index/rebuild"},
    {http::Method::post, "/retry"},
    {http::Method::post, "/demo/provision"},
    {http::Method::post, "/vault-sync/pull"},
    {http::Method::post, "/vault-sync/now"},
    {http::Method::post, "/vault-sync/plan"},
    // Photos and photo-library access.
    {http::Method::get, "/photos/:uuid"},
    {http::Method::get, "/photos/:uuid/original"},
    {http::Method::get, "/photos/:uuid/live"},
    {http::Method::post, "/photos/rescan"},
    {http::Method::get, "/photos/probe"},
    {http::Method::get, "/fda/explore"},
    {http::Method::get, "/fda/status"},
    // Data migrations and media folders.
    {http::Method::get, "/migrations/status"},
    {http::Method::get, "/migrations/v4/preview"},
    {http::Method::post, "/migrations/v4/run"},
    {http::Method::post, "/migrations/cloud-id/backfill"},
    {http::Method::post, "/migrations/cloud-id/dedup"},
    {http::Method::post, "/migrations/cloud-id/rename"},
    {http::Method::post, "/migrations/voice-memo/dedup"},
    {http::Method::post, "/migrations/voice-memo/title-backfill"},
    {http::Method::get, "/media-folders"},
    {http::Method::post, "/media-folders"},
    // Transcriptions.
    {http::Method::get, "/transcriptions"},
    {http::Method::post, "/transcriptions/accept"},
    {http::Method::post, "/transcriptions/delete-source-audio"},
    {http::Method::post, "/transcriptions/delete"},
    {http::Method::post, "/transcriptions/force-retranscribe"},
    {http::Method::post, "/transcriptions/abort"},
    {http::Method::post, "/transcriptions/record"},
    {http::Method::post, "/transcriptions/import-file"},
    {http::Method::post, "/transcriptions/open"},
    {http::Method::post, "/transcribe-file"},
    {http::Method::post, "/transcribe-file/stream"},
    // Listen requests and voice memos.
    {http::Method::post, "/listen"},
    {http::Method::get, "/listen/pending"},
    {http::Method::get, "/listen/:id"},
    {http::Method::post, "/listen/:id/started"},
    {http::Method::post, "/listen/:id/cancel"},
    {http::Method::post, "/listen/:id/audio"},
    {http::Method::get, "/voice-memos/access"},
    {http::Method::get, "/voice-memos/recording"},
    {http::Method::post, "/voice-memos/rescan"},
    {http::Method::post, "/voice-memos/watch/start"},
    {http::Method::post, "/voice-memos/watch/stop"},
    // Local models and captions.
    {http::Method::post, "/vlm/resume"},
    {http::Method::post, "/vlm/model-pull-consent"},
    {http::Method::post, "/sidecar/vlm/restart"},
    {http::Method::post, "/vlm/caption-assets"},
    {http::Method::get, "/local-llm"},
    {http::Method::post, "/local-llm/unload"},
    {http::Method::post, "/local-llm/release"},
    {http::Method::post, "/models/whisper/prefetch"},
    {http::Method::get, "/models/whisper/status"},
    {http::Method::post, "/models/dreamer/prefetch"},
    {http::Method::get, "/models/dreamer/status"},
    // Entities, documents and question attachments.
    {http::Method::get, "/entity/:entity_type/:slug"},
    {http::Method::post, "/entity/:entity_type/:slug/field"},
    {http::Method::post, "/entity/:entity_type/:slug/notes"},
    {http::Method::post, "/docs/write"},
    {http::Method::post, "/questions/attachment"},
    // Rounds and agent sessions.
    {http::Method::post, "/dreamer/trigger"},
    {http::Method::post, "/dreamer/message"},
    {http::Method::post, "/studios/message"},
    {http::Method::get, "/dreamer/sessions"},
    {http::Method::post, "/dreamer/complete"},
    {http::Method::post, "/dreamer/sessions/kill"},
    {http::Method::get, "/dreamer/sessions/pane"},
    {http::Method::post, "/dreamer/sessions/start"},
    // Agent account and engine.
    {http::Method::get, "/claude/setup-state"},
    {http::Method::post, "/claude/prepare"},
    {http::Method::post, "/claude/sign-out"},
    {http::Method::get, "/claude/account"},
    {http::Method::get, "/agent/setup-state"},
    {http::Method::post, "/agent/sign-out"},
    {http::Method::get, "/agent/account"},
    {http::Method::post, "/agent/engine"},
    {http::Method::get, "/agent/engines"},
    // Review requests.
    {http::Method::post, "/review/open"},
    {http::Method::get, "/review/requests"},
    // Period close, sets and favour asks.
    {http::Method::post, "/period-close/material/status"},
    {http::Method::get, "/period-close/runs"},
    {http::Method::get, "/period-close/round"},
    {http::Method::get, "/period-close/books"},
    {http::Method::post, "/period-close/run/close"},
    {http::Method::post, "/period-close/run/status"},
    {http::Method::post, "/period-close/favour-ask"},
    {http::Method::post, "/period-close/run/correspondence"},
    {http::Method::post, "/fennick/asks/silence"},
    {http::Method::post, "/fennick/asks/outcome"},
    {http::Method::get, "/sets"},
    {http::Method::post, "/sets"},
    // Areas, workspaces and the week.
    {http::Method::post, "/workspaces"},
    {http::Method::get, "/areas"},
    {http::Method::post, "/areas/run"},
    {http::Method::get, "/week"},
    {http::Method::post, "/week/setup"},
    {http::Method::get, "/hy/help-list"},
    {http::Method::post, "/hy/help-list"},
    // Growth maps.
    {http::Method::get, "/lwf/data-session"},
    {http::Method::post, "/lwf/data-session"},
    {http::Method::post, "/lwf/companies"},
    {http::Method::post, "/lwf/maps"},
    // Onboarding checks.
    {http::Method::post, "/verify/transcribe"},
    {http::Method::post, "/verify/caption"},
    {http::Method::post, "/verify/photos"},
    {http::Method::post, "/verify/engine"},
    {http::Method::post, "/verify/browser"},
    {http::Method::get, "/verify/browser/progress"},
    // Environment setup.
    {http::Method::post, "/obsidian/install"},
    {http::Method::get, "/obsidian/status"},
    {http::Method::get, "/skill-seeds"},
    {http::Method::post, "/skill-seeds/shape"},
    // Breadcrumbs.
    {http::Method::get, "/breadcrumbs/sources"},
    {http::Method::post, "/breadcrumbs/sources"},
    {http::Method::del, "/breadcrumbs/sources/:id"},
    {http::Method::post, "/breadcrumbs/sources/:id/remove"},
    {http::Method::post, "/breadcrumbs/sources/:id/toggle"},
    {http::Method::post, "/breadcrumbs/sync"},
    {http::Method::post, "/breadcrumbs/apple-health/days"},
    {http::Method::get, "/breadcrumbs/trails"},
    {http::Method::get, "/breadcrumbs/trails/setup-note"},
    {http::Method::get, "/life/month-timeline"},
    // Life story.
    {http::Method::get, "/home/narrative"},
    {http::Method::get, "/life/months"},
    {http::Method::get, "/life/months/:period"},
    {http::Method::put, "/life/months/:period"},
    {http::Method::get, "/life/pieces"},
    {http::Method::get, "/life/pieces/back"},
    {http::Method::post, "/life/pieces/clue"},
    {http::Method::get, "/life/onthis"},
    {http::Method::get, "/life/years"},
    {http::Method::get, "/life/years/:year"},
    {http::Method::get, "/life/era-candidates"},
    {http::Method::get, "/life/people"},
    {http::Method::post, "/life/map/sync"},
    {http::Method::get, "/life/map/view"},
    {http::Method::get, "/life/map/person"},
    {http::Method::post, "/life/map/say"},
    // Life films.
    {http::Method::get, "/life/films"},
    {http::Method::post, "/life/films/keep"},
    {http::Method::get, "/life/films/file"},
    {http::Method::get, "/life/events"},
    {http::Method::get, "/life/films/setting"},
    {http::Method::post, "/life/films/setting"},
    // Support.
    {http::Method::post, "/troubleshoot/launch"},
    {http::Method::post, "/troubleshoot/summarise"},
    {http::Method::post, "/troubleshoot/follow-up"},
    {http::Method::get, "/bug-report/preview"},
    {http::Method::post, "/bug-report/submit"},
    // Added beside those: the tool server's settings writes, bug reports and
    // favours held on a card until the person sends them, and the review
    // pass before a growth map's send.
    {http::Method::post, "/config/update"},
    {http::Method::post, "/leaving/bug-report"},
    {http::Method::post, "/leaving/favour"},
    {http::Method::post, "/lwf/review"},
};

TEST(RouteTable, HoldsEveryRouteOfTheListAndNoOther) {
  std::set<std::pair<http::Method, std::string_view>> expected;
  for (const ExpectedRoute& route : kExpectedRoutes) {
    EXPECT_TRUE(expected.emplace(route.method, route.path).second)
        << http::method_name(route.method) << " " << route.path << " is listed twice";
  }
  std::set<std::pair<http::Method, std::string_view>> table;
  for (const RouteRow& row : route_table()) table.emplace(row.method, row.path);
  for (const auto& [method, path] : expected) {
    EXPECT_TRUE(table.contains({method, path})) << http::method_name(method) << " " << path << " is not served";
  }
  for (const auto& [method, path] : table) {
    EXPECT_TRUE(expected.contains({method, path}))
        << http::method_name(method) << " " << path << " is served but not in the list";
  }
}

TEST(RouteTable, HoldsEveryRouteOnceEachWithItsHandler) {
  FakeSource source;
  auto router = build_router({source, nullptr});
  ASSERT_TRUE(router) << router.error().display();

  std::size_t limited = 0;
  for (const RouteRow& row : route_table()) limited += row.body_limit != http::kDefaultBodyLimit;
  EXPECT_EQ(limited, 4u);

  // Every row is found by the router under its own method, and makes an
  // endpoint that has a handler.
  std::set<std::pair<http::Method, std::string_view>> served;
  for (const RouteRow& row : route_table()) {
    EXPECT_TRUE(served.emplace(row.method, row.path).second) << http::method_name(row.method) << " " << row.path;
    std::string path(row.path);
    for (std::size_t at; (at = path.find(':')) != std::string::npos;) {
      const std::size_t end = path.find('/', at);
      path.replace(at, end == std::string::npos ? std::string::npos : end - at, "x");
    }
    const http::Match match = router->match(row.method, path);
    EXPECT_EQ(match.kind, http::Match::Kind::found) << http::method_name(row.method) << " " << row.path;
    if (match.endpoint) {
      EXPECT_TRUE(match.endpoint->handler) << row.path;
    }
  }
}

// A row whose handler is missing, or makes an endpoint that cannot answer,
// stops the router from being built: the daemon never serves a table with a
// hole in it.
TEST(RouteTable, RefusesARowWithoutItsHandler) {
  FakeSource source;
  const RouteRow missing[] = {route_table()[0], {http::Method::post, "/nothing-here", nullptr}};
  auto without = build_router({source, nullptr}, missing);
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().message(), "POST /nothing-here has no handler");
  const RouteRow empty[] = {{http::Method::get, "/empty", [](const HandlerContext&) { return http::Endpoint{}; }}};
  EXPECT_FALSE(build_router({source, nullptr}, empty));
}

TEST(RouteTable, RefusesAMethodAndPathRegisteredTwice) {
  FakeSource source;
  const RouteRow twice[] = {route_table()[0], route_table()[0]};
  EXPECT_FALSE(build_router({source, nullptr}, twice));
  EXPECT_TRUE(build_router({source, nullptr}, std::span(twice, 1)));
}

// The sandbox probe starts a program, which takes the machine for some
// milliseconds: at the start it waits for the first status reply. Nobody
// asking, it still probes once that wait has run out.
TEST(StatusWarming, UnaskedTheProbeRunsOnceItsWaitIsOver) {
  qm::testing::TempDir dir;
  const std::filesystem::path marker = dir.path() / "probed";
  const std::filesystem::path fake = dir.path() / "bwrap";
  std::ofstream(fake) << "#!/bin/sh\necho probed >> '" << marker.string() << "'\nexit 1\n";
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  qm::testing::ScopedEnv env;
  const char* path = std::getenv("PATH");
  env.set("PATH", dir.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
  status_values_warming();
  const auto began = std::chrono::steady_clock::now();
  warm_status_values();
  EXPECT_GE(std::chrono::steady_clock::now() - began, kProbeWaitsForFirstAnswer);
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST_F(DaemonServerTest, StatusAnswersTheRecordWithItsFieldRules) {
  ConfigDir config("/home/someone/vault");
  source_.pending = 0;
  source_.heartbeat = now_secs() - 30;
  http::ClientReply r = get("/status");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type"), "application/json");
  auto status = codec::read_from_text<models::DaemonStatus>(r.body);
  ASSERT_TRUE(status) << status.error().display() << "\n" << r.body;
  EXPECT_TRUE(status->running);
  EXPECT_EQ(status->worker_names, (std::vector<std::string>{"media_watcher", "reconciler"}));
  EXPECT_EQ(status->version, "0.1.4");
  EXPECT_FALSE(status->build);
  EXPECT_NE(r.body.find("\"build\":null"), std::string::npos);
  EXPECT_EQ(status->pid, static_cast<std::uint32_t>(platform::current_process_id()));
  EXPECT_EQ(status->binary_path, platform::current_executable().value().string());
  EXPECT_TRUE(status->binary_mtime);
  EXPECT_EQ(status->session_host, "tmux");
  EXPECT_EQ(status->agent_harness, "codex");
  EXPECT_EQ(status->vault_path, "/home/someone/vault");
  EXPECT_EQ(status->startup_stage, "Starting\xe2\x80\xa6");
  EXPECT_GE(status->heartbeat_age_secs, 30u);
  EXPECT_TRUE(status->dispatch_idle);
  EXPECT_FALSE(status->processing_active);
  EXPECT_FALSE(status->whisper_backend);
  EXPECT_EQ(r.body.find("whisper_backend"), std::string::npos);
  EXPECT_EQ(r.body.find("vlm_circuit_reason"), std::string::npos);
  EXPECT_EQ(source_.reason_reads, 0);  // a closed breaker's reason is not even read

  EXPECT_EQ(get("/status", "HEAD").body, "");
  http::ClientReply wrong = get("/status", "POST");
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.header("allow"), "GET,HEAD");
  // A path the API does not have answers 404 with no body.
  http::ClientReply unknown = get("/no-such-route");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, "");
  // A route that works on the daemon's state is not available without it.
  http::ClientReply stateless = get("/voice-memos/access");
  EXPECT_EQ(stateless.status, 503);
  EXPECT_EQ(stateless.body, "");
}

TEST_F(DaemonServerTest, StatusShowsEveryChangeAtTheNextRequest) {
  ConfigDir config("/home/someone/vault");
  source_.pending = 0;
  source_.heartbeat = now_secs();
  // The fence's answer is in before the first request: a status must not
  // change between two reads because a probe came back between them.
  (void)agents::rounds_paused_reason();
  auto status = [&] {
    auto read = codec::read_from_text<models::DaemonStatus>(get("/status").body);
    EXPECT_TRUE(read) << read.error().display();
    return read ? *read : models::DaemonStatus{};
  };
  const models::DaemonStatus first = status();
  EXPECT_EQ(status(), first);  // nothing changed: the same record

  // Queue, workers, stage and heartbeat, each one at a time.
  source_.pending = 3;
  EXPECT_EQ(status().pending_items, 3u);
  source_.names = {"gpu_scheduler"};
  EXPECT_EQ(status().worker_names, (std::vector<std::string>{"gpu_scheduler"}));
  source_.stage.reset();
  EXPECT_FALSE(status().startup_stage);
  source_.heartbeat = now_secs() - 100;
  EXPECT_GE(status().heartbeat_age_secs, 100u);
  // A setting saved by this process shows at once.
  models::AppConfig changed = config::load_config().value();
  changed.quillmoor_path = "/home/someone/other";
  ASSERT_TRUE(config::save_config_and_refresh_cache(changed));
  EXPECT_EQ(status().vault_path, "/home/someone/other");
}

TEST(Status, ComposesQueueEngineAndBreakerFields) {
  FakeSource source;
  Result<models::AppConfig> unreadable = qm::fail("no config");
  models::AppConfig by_config;
  by_config.cpu_only_transcription = true;

  source.pending = std::nullopt;
  source.active = true;
  source.stage = std::nullopt;
  source.circuit_open = true;
  source.heartbeat = 1000 + 50;  // ahead of the clock
  auto s = compose_status(source, unreadable, 1000);
  EXPECT_EQ(s.pending_items, 0u);
  EXPECT_FALSE(s.dispatch_idle);
  EXPECT_TRUE(s.processing_active);
  EXPECT_EQ(s.heartbeat_age_secs, 0u);
  EXPECT_EQ(s.agent_harness, "claude-code");
  EXPECT_FALSE(s.vault_path);
  EXPECT_FALSE(s.startup_stage);
  // Settings that became unreadable change nothing of the vault served.
  source.served = "/home/me/vault";
  EXPECT_EQ(compose_status(source, unreadable, 1000).vault_path, std::optional<std::string>("/home/me/vault"));
  source.served.reset();
  EXPECT_FALSE(s.vlm_circuit_reason);  // open breaker, no reason stored
  EXPECT_EQ(codec::to_json_text(s).find("startup_stage"), std::string::npos);

  struct Case {
    EngineFacts engine;
    bool config_readable;
    std::optional<models::WhisperBackend> want;
  } cases[] = {
      {{false, false, false, false}, true, std::nullopt},
      {{true, true, true, true}, true, std::nullopt},  // engine lock busy: not waited for
      {{true, false, false, false}, true, std::nullopt},
      {{true, false, true, true}, true, models::WhisperBackend::cpu_by_config},
      {{true, false, true, true}, false, models::WhisperBackend::cpu_fallback},
      {{true, false, true, false}, true, models::WhisperBackend::vulkan},
  };
  for (const auto& c : cases) {
    source.engine_facts = c.engine;
    auto st = compose_status(source, c.config_readable ? Result<models::AppConfig>(by_config) : unreadable, 1000);
    EXPECT_EQ(st.whisper_backend, c.want);
    EXPECT_EQ(st.whisper_backend_reason.has_value(), c.want == models::WhisperBackend::cpu_fallback);
  }
}

TEST(Status, SaysRoundsArePausedWhereBubblewrapCannotRun) {
  FakeSource source;
  Result<models::AppConfig> unreadable = qm::fail("no config");
  const bool fenced = agents::agent_sandbox_ready().has_value();
  EXPECT_EQ(compose_status(source, unreadable, 1000).rounds_paused.has_value(), !fenced);
  qm::testing::ScopedEnv env;
  env.set("PATH", "/nonexistent");
  auto s = compose_status(source, unreadable, 1000);
  EXPECT_EQ(s.rounds_paused,
            "Rounds are paused: this computer cannot fence the agents (bubblewrap is missing or user namespaces are "
            "off).");
  EXPECT_NE(codec::to_json_text(s).find(R"("rounds_paused":"Rounds are paused: )"), std::string::npos);
}

// The folder that stops the rounds is named as it was; why is said only
// where it lies too deep, so a folder closed to its owner reads as before.
TEST(Status, NamesTheFolderThatStopsTheRoundsAndSaysWhenItLiesTooDeep) {
  FakeSource source;
  Result<models::AppConfig> unreadable = qm::fail("no config");
  struct Case {
    std::optional<agents::UnseenFolder> blocked;
    std::string_view json;  // what the status holds of it
  };
  for (const Case& c :
       {Case{std::nullopt, ""}, Case{agents::UnseenFolder{"/v/Notes/x", false}, R"("rounds_blocked":"/v/Notes/x",)"},
        Case{agents::UnseenFolder{"/v/Notes/a/a", true},
             R"("rounds_blocked":"/v/Notes/a/a","rounds_blocked_why":"too_deep",)"}}) {
    agents::note_rounds_blocked(c.blocked);
    const std::string json = codec::to_json_text(compose_status(source, unreadable, 1000));
    agents::note_rounds_blocked(std::nullopt);
    if (c.json.empty()) {
      EXPECT_EQ(json.find("rounds_blocked"), std::string::npos) << json;
    } else {
      EXPECT_NE(json.find(c.json), std::string::npos) << json;
    }
    EXPECT_EQ(json.find("rounds_blocked_why") != std::string::npos, c.blocked && c.blocked->too_deep) << json;
  }
}

// How the agents' vault writes are kept is said once a session started, as
// a key of its own that readers without it take as absent.
TEST(Status, SaysHowTheAgentsVaultWritesAreKept) {
  FakeSource source;
  Result<models::AppConfig> unreadable = qm::fail("no config");
  models::DaemonStatus s = compose_status(source, unreadable, 1000);
  const std::string keeping = agents::vault_keeping_text();
  EXPECT_EQ(s.vault_keeping, keeping.empty() ? std::nullopt : std::optional<std::string>(keeping));
  for (const char* text : {"keeper", "direct: /dev/fuse is missing"}) {
    s.vault_keeping = text;
    const std::string json = codec::to_json_text(s);
    EXPECT_NE(json.find(std::string(R"("vault_keeping":")") + text + "\""), std::string::npos) << json;
    auto read = codec::read_from_text<models::DaemonStatus>(json);
    ASSERT_TRUE(read) << json;
    EXPECT_EQ(read->vault_keeping, text);
  }
  s.vault_keeping.reset();
  const std::string json = codec::to_json_text(s);
  EXPECT_EQ(json.find("vault_keeping"), std::string::npos) << json;
  auto read = codec::read_from_text<models::DaemonStatus>(json);
  ASSERT_TRUE(read) << json;
  EXPECT_EQ(*read, s);
}

TEST(Status, SaysWhyARecordingWouldWaitWithoutBeingTranscribed) {
  models::AppConfig on;
  on.features = models::AppFeatures{.transcribe_audio = true};
  models::AppConfig off;
  off.features = models::AppFeatures{};
  const std::vector<std::string> with_gpu{"gpu_scheduler", "resource_monitor"};
  const std::vector<std::string> without_gpu{"resource_monitor"};
  struct Case {
    const models::AppConfig* config;
    bool running;
    const std::vector<std::string>* names;
    bool held;
    std::optional<std::string> want;
  } cases[] = {
      {&on, true, &with_gpu, false, std::nullopt},
      {&on, false, &without_gpu, false, std::nullopt},  // still starting
      {&off, true, &with_gpu, false,
       "transcription is switched off in the settings (\"transcribe_audio\" under \"features\" in /c/config.json)"},
      {&on, false, &without_gpu, true,
       "the daemon is waiting for the vault's set-up to finish before it starts its workers"},
      {&on, true, &without_gpu, false, "the daemon's transcription worker is not running"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(transcription_unavailable_reason(*c.config, "/c/config.json", c.running, *c.names, c.held), c.want);
}

TEST(Status, SlowRepliesNameTheCumulativeStepTimes) {
  using std::chrono::milliseconds;
  std::vector<std::pair<std::string_view, std::chrono::nanoseconds>> steps = {
      {"worker_names", milliseconds(10)},
      {"gpu_scheduler lock", milliseconds(2100)},
      {"scheduler queue", milliseconds(2110)},
      {"startup_stage lock", milliseconds(2300)},
      {"transcription service", milliseconds(2340)}};
  EXPECT_EQ(slow_status_text(milliseconds(2340), steps),
            "/status took 2.3s; cumulative after each step: worker_names 0.0s, gpu_scheduler lock 2.1s, "
            "scheduler queue 2.1s, startup_stage lock 2.3s, transcription service 2.3s");
}

TEST(Status, ReadsVersionsFromTheApplicationPropertyList) {
  std::string plist =
      "<plist><dict><key>CFBundleVersion</key>\n  <string> 412 </string>"
      "<key>CFBundleShortVersionString</key><string></string><key>X</key></dict></plist>";
  EXPECT_EQ(plist_string(plist, "CFBundleVersion"), "412");
  EXPECT_EQ(plist_string(plist, "CFBundleShortVersionString"), std::nullopt);
  EXPECT_EQ(plist_string(plist, "X"), std::nullopt);
  EXPECT_EQ(plist_string(plist, "Missing"), std::nullopt);
  EXPECT_EQ(app_version(), "0.1.4");  // no Info.plist beside the test program
}

TEST(Health, StallsOnlyWhenWorkWaitsWithoutADispatchForTenMinutes) {
  struct Case {
    std::optional<std::uint64_t> pending;
    std::uint64_t age;
    bool active;
    const char* status;
  } cases[] = {
      {std::nullopt, 5000, false, "ok"},
      {3, 600, false, "ok"},
      {3, 601, false, "stalled"},
      {3, 3600, true, "ok"},
      {0, 3600, false, "ok"},
  };
  for (const auto& c : cases) {
    FakeSource source;
    source.pending = c.pending;
    source.active = c.active;
    source.heartbeat = now_secs() - c.age;
    http::Reply r = handle_health(source);
    EXPECT_EQ(r.status, 200);
    auto v = json::parse(r.body);
    ASSERT_TRUE(v);
    const auto& o = v->as_object();
    EXPECT_EQ(o.at("status").as_string(), c.status) << c.age;
    std::vector<std::string> keys;
    for (const auto& [k, _] : o) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"build", "git_commit", "heartbeat_age_secs", "pending_items", "status",
                                              "transcription_active", "version"}));
    EXPECT_TRUE(o.at("build").is_null());
    EXPECT_EQ(o.at("version").as_string(), "0.1.4");
  }
}

TEST_F(DaemonServerTest, ProgressRelaysEventsInOrderToEveryStreamAndPings) {
  auto open_stream = [&] {
    int fd = testing::connect_to_loopback(started_.port);
    EXPECT_GE(fd, 0);
    std::string req = "GET /progress HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(started_.port) + "\r\n\r\n";
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    return fd;
  };
  auto read_until = [](int fd, std::string_view stop) {
    std::string out;
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[4096];
    while (out.find(stop) == std::string::npos) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  };
  source_.publish("before", json::Value());  // nobody listens yet: never seen
  int a = open_stream();
  int b = open_stream();
  for (int i = 0; i < 100 && source_.live_subscribers() < 2; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(source_.live_subscribers(), 2u);
  EXPECT_NE(read_until(a, ": ping\n\n").find("text/event-stream"), std::string::npos);

  source_.publish("daemon-workers-starting", json::Value(json::Object{}));
  json::Object payload;
  payload.emplace("text", json::Value(std::string("two\nlines")));
  source_.publish("asset-status-updated", json::Value(std::move(payload)));
  std::string want =
      "event: daemon-workers-starting\ndata: {\"event\":\"daemon-workers-starting\",\"payload\":{}}\n\n"
      "event: asset-status-updated\ndata: "
      "{\"event\":\"asset-status-updated\",\"payload\":{\"text\":\"two\\nlines\"}}\n\n";
  for (int fd : {a, b}) {
    std::string got = read_until(fd, "lines\"}}\n\n");
    std::string events;
    for (std::size_t at = 0; (at = got.find("event: ", at)) != std::string::npos;) {
      std::size_t end = got.find("\n\n", at);
      events += got.substr(at, end + 2 - at);
      at = end;
    }
    EXPECT_EQ(events, want);
    EXPECT_EQ(got.find("before"), std::string::npos);
  }
  ::close(a);
  ::close(b);
  for (int i = 0; i < 100 && source_.live_subscribers() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(source_.live_subscribers(), 0u);
}

TEST(EventStream, AReceiverThatFellBehindSkipsToTheOldestEventHeld) {
  runtime::EventBus bus = runtime::new_event_bus();
  auto stream = event_stream(bus.subscribe());
  std::atomic<int> woken = 0;
  stream->on_ready([&] { ++woken; });
  runtime::EventEmitter emitter(bus);
  for (int i = 0; i < 1100; ++i) emitter.emit("tick", json::Value(static_cast<unsigned long long>(i)));
  EXPECT_EQ(woken.load(), 1);
  std::string message;
  EXPECT_EQ(stream->poll(message), http::EventStream::Poll::lagged);
  ASSERT_EQ(stream->poll(message), http::EventStream::Poll::message);
  EXPECT_EQ(message, "event: tick\ndata: {\"event\":\"tick\",\"payload\":76}\n\n");
  int rest = 1;
  while (stream->poll(message) == http::EventStream::Poll::message) ++rest;
  EXPECT_EQ(rest, 1024);
  // Ready already: woken at once.
  emitter.emit("tick", json::Value());
  stream->on_ready([&] { woken += 10; });
  EXPECT_EQ(woken.load(), 11);
}

TEST_F(DaemonServerTest, ProbeAcceptsOnlyADaemonOfThisVault) {
  struct Case {
    std::optional<std::string> daemon_vault;
    std::optional<std::string> own_vault;
    bool accepted;
  } cases[] = {
      {"/home/me/vault", "/home/me/vault", true},  {"/home/me/vault//", "/home/me/vault", true},
      {"/home/me/vault", "/home/me/vault/", true}, {"/home/me/Vault", "/home/me/vault", false},
      {"C:\\vault\\", "C:\\vault", false},         {"/home/me/other", "/home/me/vault", false},
      {std::nullopt, "/home/me/vault", false},  // a reply that names no vault is not ours
      {"/home/me/vault", std::nullopt, false},
  };
  for (const auto& c : cases) {
    std::optional<ConfigDir> config;
    config.emplace(c.daemon_vault);
    testing::LogCapture logs;
    auto status = probe_daemon_status(started_.port, c.own_vault);
    EXPECT_EQ(status.has_value(), c.accepted)
        << c.daemon_vault.value_or("none") << " / " << c.own_vault.value_or("none");
    if (!c.accepted && c.daemon_vault == "/home/me/other") {
      auto lines = logs.lines();
      std::erase_if(lines, [](const auto& l) { return l.level != log::Level::warn; });
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].message, "Daemon on port " + std::to_string(started_.port) +
                                      " serves Some(\"/home/me/other\"), not this process's vault "
                                      "Some(\"/home/me/vault\") (another linux account's app, or another vault) "
                                      "\xe2\x80\x94 not using it");
    }
  }
}

// A vault's own settings that cannot be read still name their vault by
// their place, so a command still finds the daemon serving it; settings
// elsewhere name none.
TEST(Probe, UnreadableSettingsOfAVaultStillNameTheVault) {
  qm::testing::TempDir dir;
  qm::testing::ScopedEnv env;
  for (const auto& [folder, want] :
       {std::pair{dir.path() / "vault" / ".tallyfern", std::optional<std::string>((dir.path() / "vault").string())},
        std::pair{dir.path() / "config", std::optional<std::string>()}}) {
    SCOPED_TRACE(folder.string());
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "config.json") << R"({"onboarding_complete": tru)";
    env.set("QM_CONFIG_DIR", folder.string());
    config::invalidate_config_cache();
    EXPECT_EQ(configured_vault_path(), want);
  }
  config::invalidate_config_cache();
}

TEST(Probe, AnythingButADaemonStatusIsNoDaemon) {
  boost::asio::io_context io;
  http::Router router;
  ASSERT_TRUE(router.add(http::Method::get, "/status",
                         {[](http::Request&) { return http::Reply::json("{\"name\":\"some other program\"}"); }}));
  auto other = http::Server::start(io, std::move(router), 0);
  ASSERT_TRUE(other);
  std::thread t([&] { io.run_for(3s); });
  testing::LogCapture logs;
  EXPECT_FALSE(probe_daemon_status((*other)->port(), std::string("/v")));
  for (const auto& line : logs.lines()) EXPECT_NE(line.level, log::Level::warn) << line.message;
  (*other)->stop();
  t.join();

  // A port that accepts and never answers: no daemon once the time is up.
  auto silent = platform::listen_loopback({.backlog = 4});
  ASSERT_TRUE(silent);
  EXPECT_FALSE(probe_daemon_status(silent->port(), std::string("/v"), 300ms));
}

}  // namespace
}  // namespace qm::daemon

namespace qm::daemon {
namespace {

// A listen request over the real server: created, long-polled while another
// client cancels it, and refused once ended.
TEST_F(DaemonServerTest, ListenRequestOverHttp) {
  services::reset_listen_registry();
  auto created = http::loopback_request(
      started_.port,
      http::ClientRequest{
          "POST", "/listen", {{"Content-Type", "application/json"}}, std::string(R"({"prompt":"Why?"})")},
      10s);
  ASSERT_TRUE(created);
  ASSERT_EQ(created->status, 200u);
  auto reply = codec::read_from_text<models::listen::Reply>(created->body);
  ASSERT_TRUE(reply && reply->request);
  std::string id = reply->request->id;
  EXPECT_EQ(reply->request->prompt, "Why?");

  auto poll = std::async(std::launch::async, [&] { return get("/listen/" + id + "?wait=30"); });
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(get("/listen/" + id + "/started", "POST").status, 200u);
  auto cancelled = get("/listen/" + id + "/cancel?reason=the+app+closed", "POST");
  auto polled = codec::read_from_text<models::listen::Reply>(poll.get().body);
  ASSERT_TRUE(polled && polled->request);
  EXPECT_EQ(polled->request->state, models::ListenState::cancelled);
  EXPECT_EQ(polled->request->reason, "the app closed");
  EXPECT_EQ(get("/listen/" + id + "/cancel", "POST").body,
            R"({"error":"the request is already Cancelled","ok":false})");
  EXPECT_EQ(get("/listen/pending").body, R"({"ok":true,"pending":[]})");
  EXPECT_EQ(get("/listen/" + id + "?wait=soon").status, 400u);
  (void)cancelled;
  services::reset_listen_registry();
}

}  // namespace
}  // namespace qm::daemon

namespace qm::daemon {
namespace {

// Long polls hold no thread of the blocking pool: more of them than it has
// threads leave every blocking route answering, a poll whose client hangs
// up ends at once, and one still waiting answers the change it waits for.
TEST(ListenPollServing, PollsHoldNoBlockingThreadAndEndWithTheirClient) {
  services::reset_listen_registry();
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t polls_begun = 0;
  std::size_t polls_ended = 0;
  // True once `done` holds, within a time far beyond what the work takes.
  auto wait_for = [&](auto done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, done);
  };
  http::ServerOptions options;
  options.blocking_threads = 2;
  options.begin_request = [&](std::string label) -> std::uint64_t {
    if (!label.starts_with("GET /listen/")) return 0;
    std::lock_guard lock(mutex);
    ++polls_begun;
    changed.notify_all();
    return 1;
  };
  options.end_request = [&](std::uint64_t id) {
    if (id == 0) return;
    std::lock_guard lock(mutex);
    ++polls_ended;
    changed.notify_all();
  };
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  FakeSource source;
  auto started = start_http_server(io, {source, nullptr}, 0, options);
  ASSERT_TRUE(started) << started.error().display();
  started->wait_until_warm();
  std::thread runner([&] { io.run(); });
  std::vector<int> clients;  // closed at the end, or set to -1 once closed
  struct Stop {
    std::function<void()> stop;
    ~Stop() { stop(); }
  } stop_server{[&] {
    for (int fd : clients)
      if (fd >= 0) ::close(fd);
    started->server.reset();
    work.reset();
    io.stop();
    runner.join();
    services::reset_listen_registry();
  }};
  const std::uint16_t port = started->port;
  auto call = [&](std::string method, std::string target, std::optional<std::string> body = std::nullopt) {
    http::ClientRequest r{std::move(method), std::move(target), {}, std::move(body)};
    if (r.body) r.headers = {{"Content-Type", "application/json"}};
    return http::loopback_request(port, r, 30s);
  };

  auto created = call("POST", "/listen", "{}");
  ASSERT_TRUE(created);
  auto listen = codec::read_from_text<models::listen::Reply>(created->body);
  ASSERT_TRUE(listen && listen->request);
  const std::string id = listen->request->id;

  const std::size_t polls = options.blocking_threads + 1;
  for (std::size_t i = 0; i < polls; ++i) {
    int fd = testing::connect_to_loopback(port);
    ASSERT_GE(fd, 0);
    std::string req = "GET /listen/" + id + "?wait=60 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    EXPECT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
    clients.push_back(fd);
  }
  EXPECT_TRUE(wait_for([&] { return polls_begun == polls; }));

  // A blocking route (its query refused by the handler, on the pool).
  auto logs = call("GET", "/logs?lines=many");
  ASSERT_TRUE(logs) << logs.error().display();
  EXPECT_EQ(logs->status, 400u);

  // Clients that hang up end their polls; the last one keeps waiting.
  for (std::size_t i = 0; i + 1 < polls; ++i) ::close(std::exchange(clients[i], -1));
  EXPECT_TRUE(wait_for([&] { return polls_ended == polls - 1; }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(polls_ended, polls - 1);
  }
  // Its client sends its next request while it waits: answered after it.
  std::string next = "GET /listen/pending HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  EXPECT_EQ(::send(clients.back(), next.data(), next.size(), MSG_NOSIGNAL), static_cast<ssize_t>(next.size()));
  auto cancelled = call("POST", "/listen/" + id + "/cancel");
  ASSERT_TRUE(cancelled);
  std::string answer;
  timeval tv{30, 0};
  ::setsockopt(clients.back(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[4096];
  while (answer.find(R"({"ok":true,"pending":[]})") == std::string::npos) {
    ssize_t n = ::recv(clients.back(), buf, sizeof buf, 0);
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  const auto next_at = answer.find(R"({"ok":true,"pending":[]})");
  EXPECT_NE(next_at, std::string::npos) << answer;
  EXPECT_LT(answer.find(R"("state":"cancelled")"), next_at) << answer;

  // A poll that nothing wakes answers at its deadline, the request as it is.
  auto created_again = call("POST", "/listen", "{}");
  ASSERT_TRUE(created_again);
  auto open = codec::read_from_text<models::listen::Reply>(created_again->body);
  ASSERT_TRUE(open && open->request);
  auto timed_out = call("GET", "/listen/" + open->request->id + "?wait=1");
  ASSERT_TRUE(timed_out);
  auto polled = codec::read_from_text<models::listen::Reply>(timed_out->body);
  ASSERT_TRUE(polled && polled->request);
  EXPECT_EQ(polled->request->state, models::ListenState::waiting);
}

}  // namespace
}  // namespace qm::daemon
