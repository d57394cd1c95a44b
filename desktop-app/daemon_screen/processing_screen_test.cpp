#include "desktop-app/daemon_screen/processing_screen.h"

#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/integrations/fence/round_plants.h"
#include "core-lib/integrations/agents/agents_fence_host.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core/models/notes_problem.h"
#include "platform/testing/scoped_env.h"
#include "desktop-app/testing/served_vault_test_support.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/reply_corpus.h"
#include "desktop-app/testing/testing_vault_daemon.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

// A reply as its row writes it.
template <class R>
std::string text_of(const R& reply) {
  return json::to_text(codec::to_json_value(reply));
}
json::Value gpu_screen_of(json::Value reply) { return codec::to_json_value(gpu_screen_answer(std::move(reply))); }

TEST(ProcessingRules, WaitTextsAndTheSchedulersDisplayFields) {
  const std::pair<std::int64_t, const char*> waits[] = {
      {0, "0s"}, {59999, "59s"}, {60000, "1m"}, {3599999, "59m"}, {3600000, "1h"}, {3900000, "1h5m"}, {7200000, "2h"}};
  for (const auto& [ms, text] : waits) EXPECT_EQ(gpu_wait_text(json::Value(static_cast<long long>(ms))), text);
  EXPECT_EQ(gpu_wait_text(json::Value(1.5)), "0s");
  EXPECT_EQ(gpu_wait_text(json::Value("60000")), "0s");

  auto queue_of = [](int n) {
    json::Value reply = json::Value::object();
    json::Value items = json::Value::array();
    for (int i = 0; i < n; ++i) {
      json::Value item = json::Value::object();
      item["asset_path"] = json::Value("Media/Clips/");
      item["enqueued_at_ago_ms"] = json::Value(3900000);
      items.push_back(std::move(item));
    }
    reply["queue_items"] = std::move(items);
    return gpu_screen_of(std::move(reply));
  };
  EXPECT_EQ(queue_of(20).find("more"), nullptr);
  EXPECT_EQ(json::to_text(queue_of(21)["more"]), R"x("+ 1 more")x");
  EXPECT_EQ(json::to_text(queue_of(1020)["more"]), R"x("+ 1,000 more")x");
  EXPECT_EQ(json::to_text(queue_of(1)["queue_items"]),
            R"x([{"asset_path":"Media/Clips/","enqueued_at_ago_ms":3900000,"name":"Clips","wait":"1h5m"}])x");

  const std::pair<const char*, const char*> currents[] = {{"whisper:D:\\\\Media\\\\memo.m4a", "memo.m4a"},
                                                          {"D:\\\\Media\\\\a.jpg", "a.jpg"},
                                                          {"x:", "x:"},
                                                          {"plain", "plain"}};
  for (const auto& [job, name] : currents) {
    auto reply =
        gpu_screen_of(*json::parse(fmt::format(R"x({{"currently_processing":"{}","queue_size":1204}})x", job)));
    EXPECT_EQ(json::to_text(reply["current_name"]), fmt::format("\"{}\"", name)) << job;
    EXPECT_EQ(json::to_text(reply["queue_label"]), R"x("Queue: 1,204")x");
  }
  auto odd =
      gpu_screen_of(*json::parse(R"x({"currently_processing":null,"queue_size":3.5,"recent":[{"asset_path":7}]})x"));
  EXPECT_EQ(json::to_text(odd),
            R"x({"currently_processing":null,"queue_size":3.5,"recent":[{"asset_path":7,"name":""}]})x");
}

TEST(ProcessingRules, TheSchedulersJobsThatAreNoObjectsStayAsTheyCame) {
  const std::pair<const char*, const char*> cases[] = {
      {R"x({"queue_items":[["Media/a.m4a",60000],"b",{"asset_path":"Media/c.m4a"}]})x",
       R"x({"queue_items":[["Media/a.m4a",60000],"b",{"asset_path":"Media/c.m4a","name":"c.m4a","wait":"0s"}]})x"},
      {R"x({"queue_items":{"asset_path":"Media/a.m4a"},"recent":"none","queue_size":"3"})x",
       R"x({"queue_items":{"asset_path":"Media/a.m4a"},"queue_size":"3","recent":"none"})x"},
      {R"x(["Media/a.m4a"])x", R"x(["Media/a.m4a"])x"},
  };
  for (const auto& [reply, shown] : cases) EXPECT_EQ(json::to_text(gpu_screen_of(*json::parse(reply))), shown) << reply;
}

TEST(ProcessingRules, WhoRunsTheDaemon) {
  const struct {
    ProcessingDaemon facts;
    const char* daemon;
    const char* state;
  } cases[] = {
      {{std::nullopt, false, false, 0},
       R"x({"can_stop":false,"mode_line":"Not started","online":false})x",
       R"x({"label":"Checking…","port":null,"state":"checking"})x"},
      {{4100, true, false, 0},
       R"x({"can_stop":false,"mode_line":"Attached to a daemon this app did not start (a previous launch or a dev process) — cannot stop from here.","online":true})x",
       R"x({"label":"Daemon running","port":4100,"state":"running"})x"},
      {{std::nullopt, false, true, 77},
       R"x({"can_stop":true,"mode_line":"Spawned by this app (pid 77)","online":false})x",
       R"x({"label":"Checking…","port":null,"state":"checking"})x"},
      {{4100, false, true, 77},
       R"x({"can_stop":true,"mode_line":"Spawned by this app (pid 77, port 4100)","online":false})x",
       R"x({"label":"Daemon offline","port":4100,"state":"offline"})x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(processing_daemon_part(c.facts)), c.daemon);
    EXPECT_EQ(text_of(daemon_state_line(c.facts)), c.state);
  }
}

TEST(ProcessingRules, TheCountsOfTheIndex) {
  fakes::ChosenVault vault;
  const fs::path file = registry_index_path(vault.root());
  fs::create_directories(file.parent_path());
  auto missing = processing_screen({}, 1'000'000);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->pending);
  EXPECT_EQ(missing->index, "missing");

  fs::create_directories(vault.root() / "Registry");
  ASSERT_TRUE(index::open_registry_index_at(vault.root() / "Registry", file));
  auto db = base::sqlite::Connection::open(file);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->execute(
      "INSERT INTO registry_items (file_path, item_type, status, audio_status, captured_at) VALUES "
      "('a', 'voice_memo', 'pending', 'pending', 10), ('b', 'video', 'processing', 'pending', 10),"
      "('c', 'photo', 'done', NULL, 999999), ('d', 'photo', 'done', NULL, NULL), ('e', 'photo', 'done', NULL, 5),"
      "('f', 'voice_memo', 'failed', 'failed', 1), ('g', 'photo', 'failed', 'failed', 1)"));
  auto screen = processing_screen({}, 1'000'000);
  ASSERT_TRUE(screen) << screen.error().display();
  EXPECT_EQ(
      text_of(screen->pending),
      R"x([{"label":"Voice memos awaiting transcription","value":1},{"label":"Videos awaiting audio transcription",)x"
      R"x("value":1},{"label":"Total items in progress","value":2},{"label":"Items completed in last 24h","value":1}])x");
  EXPECT_EQ(text_of(screen->failed),
            R"x([{"kind":"audio","label":"Failed transcriptions (voice + video)","value":1}])x");
  EXPECT_TRUE(screen->retry_all && screen->retry_all->is_null());
  ASSERT_TRUE(
      db->execute("INSERT INTO registry_items (file_path, item_type, audio_status) VALUES ('h', 'video', 'failed')"));
  EXPECT_EQ(text_of(processing_screen({}, 1'000'000)->retry_all), R"x("Retry all 2 failed")x");
}

// The daemon's sentence about the note folder as the page receives it: its
// kind and place read back, any other sentence as it came; and only from a
// daemon that answers.
TEST(ProcessingRules, TheNoteFoldersProblemIsReadIntoItsKindAndPlace) {
  const std::string place = "/home/\u05d0 b/vault/Notes";
  for (const auto kind : {models::NotesProblemKind::missing, models::NotesProblemKind::read_only}) {
    const std::string said = models::notes_problem_text({.kind = kind, .path = place});
    const NotesProblemPart part = notes_problem_part(said);
    EXPECT_EQ(part.kind, models::notes_problem_kind_name(kind));
    EXPECT_EQ(part.path, place);
    EXPECT_EQ(part.text, said);
  }
  const NotesProblemPart other = notes_problem_part("Notes/ is missing: ");
  EXPECT_EQ(other.kind, "other");
  EXPECT_EQ(other.path, "");
  fakes::ChosenVault vault;
  const std::string said = models::notes_problem_text({.kind = models::NotesProblemKind::missing, .path = place});
  EXPECT_TRUE(processing_screen({4100, true, false, 0, said}, 1)->notes_problem);
  EXPECT_FALSE(processing_screen({4100, false, false, 0, said}, 1)->notes_problem);
  EXPECT_FALSE(processing_screen({4100, true, false, 0, std::nullopt}, 1)->notes_problem);
}

// The screen's replies as the page receives them, against the captured
// corpus: with no index, with counts, who runs the daemon.
TEST(ProcessingRules, RepliesAreTheCapturedBytes) {
  fakes::ChosenVault vault;
  fakes::ReplyCorpus corpus;
  const fs::path file = registry_index_path(vault.root());
  fs::create_directories(file.parent_path());
  corpus.add_reply("no index", processing_screen({}, 1'000'000));
  fs::create_directories(vault.root() / "Registry");
  ASSERT_TRUE(index::open_registry_index_at(vault.root() / "Registry", file));
  auto db = base::sqlite::Connection::open(file);
  ASSERT_TRUE(db);
  ASSERT_TRUE(
      db->execute("INSERT INTO registry_items (file_path, item_type, status, audio_status, captured_at) VALUES "
                  "('a', 'voice_memo', 'pending', 'pending', 10), ('f', 'voice_memo', 'failed', 'failed', 1),"
                  "('h', 'video', 'failed', 'failed', 1)"));
  corpus.add_reply("counts", processing_screen({4100, true, true, 77}, 1'000'000));
  const std::string read_only = models::notes_problem_text(
      {.kind = models::NotesProblemKind::read_only, .path = (vault.root() / "Notes").string()});
  corpus.add_reply("notes read-only", processing_screen({4100, true, true, 77, read_only}, 1'000'000));
  for (const ProcessingDaemon& facts :
       {ProcessingDaemon{std::nullopt, false, false, 0}, ProcessingDaemon{4100, false, true, 77}}) {
    corpus.add_reply("daemon", processing_daemon_part(facts));
    corpus.add_reply("state", daemon_state_line(facts));
  }
  corpus.add_reply("post elsewhere", processing_post("/status", json::Value()));
  corpus.replace(vault.root().string(), "<vault>");
  corpus.expect_captured("processing");
}

// The scheduler's screen as the page receives it, against the captured
// corpus: a full reply, a long queue, odd members, jobs that are no
// objects, a reply that is no object, and a scheduler that cannot be asked.
TEST(ProcessingRules, GpuRepliesAreTheCapturedBytes) {
  fakes::ChosenVault vault;
  fakes::ReplyCorpus corpus;
  std::string long_queue = R"({"ok":true,"running":true,"queue_size":25,"queue_items":[)";
  for (int i = 0; i < 25; ++i) {
    long_queue += fmt::format(R"({}{{"asset_path":"Media/m{}.m4a","enqueued_at_ago_ms":{},"work_type":"whisper"}})",
                              i ? "," : "", i, i * 61000);
  }
  long_queue += "]}";
  const std::string replies[] = {
      R"({"ok":true,"running":true,"currently_processing":"whisper:Media/Voice/memo.m4a","items_processed_session":4,)"
      R"("queue_items":[{"asset_path":"Media/Clips/a.mov","enqueued_at_ago_ms":3900000,"work_type":"vlm"}],"queue_size":1,)"
      R"("recent":[{"asset_path":"Media/b.jpg","completed_at":"2026-01-02T03:04:05Z","model_name":"m","outcome":"ok",)"
      R"("wall_ms":12,"work_type":"vlm"}],"session_failed":0,"session_skipped":1,"session_success":3,"triage_pending":0,)"
      R"("vlm_pending":1,"whisper_pending":0,"whisper_video_pending":0,"whisper_voice_pending":0})",
      R"({"ok":true,"running":false,"message":"no scheduler"})",
      R"({"ok":true,"running":true,"currently_processing":null,"queue_items":[],"queue_size":0,"recent":[]})",
      long_queue,
      R"({"currently_processing":7,"queue_size":3.5,"queue_items":"x","recent":[{"asset_path":7},"y",{"name":"old"}]})",
      R"({"queue_items":[["Media/a.m4a",60000],{"asset_path":"Media/c.m4a","name":"kept?","wait":"kept?"}],"more":"x"})",
      R"(["Media/a.m4a"])",
      R"("down")",
  };
  for (const std::string& reply : replies) corpus.add(reply.substr(0, 60), gpu_screen_of(*json::parse(reply)));
  corpus.add("not asked", codec::to_json_value(gpu_screen().value()));
  corpus.expect_captured("processing_gpu");
}

// What a round planted and the daemon moved out is on the screen, with
// where it lies now.
TEST(ProcessingRules, SaysWhereWhatARoundPlantedWent) {
  fakes::ChosenVault vault;
  qm::testing::ScopedEnv env;
  env.set("HOME", (vault.tmp().path() / "home").string());
  env.set("XDG_CONFIG_HOME", (vault.tmp().path() / "home" / ".config").string());
  fs::create_directories(vault.root() / "Notes" / "proj");
  EXPECT_EQ(text_of(moved_out_part(vault.root())), "[]");
  ASSERT_TRUE(agents::record_round_start("tf-screen-round", vault.root(), agents::agents_fence_host()));
  std::ofstream(vault.root() / "Notes" / "proj" / ".envrc") << "x\n";
  agents::settle_round_plants({}, agents::agents_fence_host());
  const json::Value moved = codec::to_json_value(moved_out_part(vault.root()));
  ASSERT_EQ(moved.as_array().size(), 1u) << json::to_text(moved);
  const json::Value* said = moved.as_array()[0].find("line");
  ASSERT_TRUE(said && said->is_string());
  const std::string line = said->as_string();
  EXPECT_TRUE(line.starts_with("Notes/proj/.envrc \u2014 moved to " + vault.tmp().path().string())) << line;
  EXPECT_NE(line.find("(round tf-screen-round, "), std::string::npos) << line;
  EXPECT_FALSE(fs::exists(vault.root() / "Notes" / "proj" / ".envrc"));

  // The entry's bytes, its time and where it went as placeholders.
  fakes::ReplyCorpus corpus;
  corpus.add("moved", moved);
  corpus.replace(std::string(moved.as_array()[0].find("moved_to")->as_string().view()), "<moved to>");
  corpus.replace(std::string(moved.as_array()[0].find("at")->as_string().view()), "<at>");
  corpus.expect_captured("processing_moved");

  // The person puts it back from the screen: it stands again, and the row
  // says so and offers it no more.
  const std::string moved_to(moved.as_array()[0].find("moved_to")->as_string().view());
  ASSERT_TRUE(put_back_moved(moved_to));
  EXPECT_TRUE(fs::exists(vault.root() / "Notes" / "proj" / ".envrc"));
  const json::Value after = codec::to_json_value(moved_out_part(vault.root()));
  ASSERT_EQ(after.as_array().size(), 1u);
  EXPECT_FALSE(after.as_array()[0].find("can_put_back")->as_bool());
  EXPECT_TRUE(std::string(after.as_array()[0].find("line")->as_string().view()).ends_with("\u2014 put back"));
  EXPECT_FALSE(put_back_moved(moved_to));
}

// A daemon that records what the maintenance routes got and answers `reply`.
http::Router processing_routes(std::shared_ptr<std::string> seen, std::string reply) {
  http::Router r;
  for (const char* path : {"/retry", "/index/rebuild", "/generate-entities"}) {
    EXPECT_TRUE(r.add(http::Method::post, path,
                      {[seen, reply](http::Request& req) {
                         *seen = req.body;
                         return http::Reply::json(reply);
                       },
                       http::BodyUse::json}));
  }
  return r;
}

TEST(ProcessingRules, TheScreensActions) {
  fakes::ChosenVault vault;
  EXPECT_EQ(processing_post("/status", json::Value()).error().display(),
            "/status is not a daemon path this screen may post to");
  EXPECT_TRUE(
      std::get<RetryMessage>(*processing_post("/retry", json::Value())).message.starts_with("Retry request failed: "));
  EXPECT_TRUE(json::to_text(codec::to_json_value(gpu_screen().value())).starts_with(R"x({"ok":false,"why":)x"));

  auto seen = std::make_shared<std::string>();
  {
    testing::VaultDaemon daemon(vault.root(), processing_routes(seen, R"x({"ok":true})x"));
    EXPECT_EQ(text_of(*processing_post("/retry", json::Value())),
              R"x({"message":"Retry (all) queued — the daemon is resetting failed assets."})x");
    EXPECT_EQ(*seen, "{}");
    EXPECT_EQ(text_of(*processing_post("/retry", *json::parse(R"x({"kind":"audio"})x"))),
              R"x({"message":"Retry (audio) queued — the daemon is resetting failed assets."})x");
  }
  {
    testing::VaultDaemon daemon(vault.root(), processing_routes(seen, R"x({"ok":false})x"));
    EXPECT_EQ(processing_post("/index/rebuild", json::Value()).error().display(), "the daemon refused");
  }
  {
    testing::VaultDaemon daemon(vault.root(), processing_routes(seen, R"x({"ok":false,"error":"busy"})x"));
    EXPECT_EQ(processing_post("/generate-entities", json::Value()).error().display(), "busy");
  }
}

}  // namespace
}  // namespace qm::desktop
