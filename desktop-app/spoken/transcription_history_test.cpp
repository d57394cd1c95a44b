#include "desktop-app/spoken/transcription_history.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/spoken/progress_relay.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/reply_corpus.h"
#include "desktop-app/testing/testing_vault_daemon.h"

namespace qm::desktop {
namespace {

json::Value parsed_json(std::string_view text) { return *json::parse(text); }

// A tagged reply of a stand-in daemon: its body and entity tag as last set
// (no tag when empty), 304 to a GET that sends the tag back, and each GET's
// If-None-Match kept ("-" for none).
struct TaggedReply {
  std::mutex lock;
  std::string tag, body;
  std::vector<std::string> asked;
  void set(std::string new_tag, std::string new_body) {
    std::lock_guard held(lock);
    tag = std::move(new_tag);
    body = std::move(new_body);
  }
  std::vector<std::string> take_asked() {
    std::lock_guard held(lock);
    return std::exchange(asked, {});
  }
  static http::Endpoint endpoint(const std::shared_ptr<TaggedReply>& tagged) {
    return {[tagged](http::Request& r) {
      std::lock_guard held(tagged->lock);
      const auto sent = r.header("if-none-match");
      tagged->asked.push_back(sent ? std::string(*sent) : "-");
      if (!tagged->tag.empty() && sent == tagged->tag) return http::Reply::empty(304).with_header("ETag", tagged->tag);
      http::Reply reply = http::Reply::json(tagged->body);
      if (!tagged->tag.empty()) reply.with_header("ETag", tagged->tag);
      return reply;
    }};
  }
};

std::string menu_actions(const json::Value& row) {
  std::string out;
  for (const auto& item : row.find("menu")->as_array()) {
    const std::string action(item.find("action")->as_string().view());
    if (action == "retranscribe_in") continue;
    if (!out.empty()) out += ",";
    out += action;
    if (item.find("divider_before")->as_bool()) out += "|";
  }
  return out;
}

TEST(HistoryRows, PillsFlagsAndMenus) {
  ProgressEntry live;
  live.status = "processing";
  live.detail = "segment_3";
  live.progress_percent = 41.6;
  live.partial_text = "so far";
  struct Case {
    const char* entry;
    std::optional<ProgressEntry> progress;
    std::uint64_t age;
    std::optional<std::uint32_t> position;
    const char* pill;
    const char* menu;
  } cases[] = {
      {R"({"file_path":"a.md","audio_status":"pending"})", std::nullopt, 0, 2,
       R"({"label":"Queued · #2","style":"pending"})", "delete_source,retranscribe,copy_path|,reveal,delete|"},
      {R"({"file_path":"a.md","audio_status":"pending"})", live, 10, std::nullopt,
       R"({"label":"Transcribing 42%","style":"live"})", "delete_source,retranscribe,copy_path|,reveal,delete|"},
      {R"({"file_path":"a.md","audio_status":"pending"})", live, 300, std::nullopt,
       R"({"label":"Queued","style":"pending"})", "delete_source,retranscribe,copy_path|,reveal,delete|"},
      {R"({"audio_status":"done","transcription":"hi"})", std::nullopt, 0, std::nullopt,
       R"({"label":"Transcribed","style":"done"})",
       "accept,delete_source,retranscribe,copy_transcription|,copy_path,reveal,delete|"},
      {R"({"audio_status":"done","transcription":"hi","transcription_accepted":true,"transcript_only":true})",
       std::nullopt, 0, std::nullopt, R"({"label":"Transcribed","style":"done"})",
       "copy_transcription|,copy_path,reveal,delete|"},
      {R"({"audio_status":"weird_one"})", std::nullopt, 0, std::nullopt, R"({"label":"Weird_one","style":"weird_one"})",
       "delete_source,retranscribe,copy_path|,reveal,delete|"},
      {"7", std::nullopt, 0, std::nullopt, "null", "delete_source,retranscribe,copy_path|,reveal,delete|"},
  };
  fakes::ReplyCorpus corpus;
  for (const auto& c : cases) {
    json::Value row = fakes::as_json(history_row_reply(parsed_json(c.entry), c.progress, c.age, c.position));
    corpus.add(c.entry, row);
    EXPECT_EQ(json::to_text(row["pill"]), c.pill) << c.entry;
    EXPECT_EQ(menu_actions(row), c.menu) << c.entry;
  }

  const json::Value pending = fakes::as_json(
      history_row_reply(parsed_json(R"({"file_path":"a.md","audio_status":"pending"})"), std::nullopt, 0, 2));
  EXPECT_TRUE(pending.find("pending")->as_bool());
  EXPECT_TRUE(pending.find("copyable")->is_null());
  ProgressEntry stale = live;
  stale.partial_text.reset();
  json::Value failed = fakes::as_json(history_row_reply(
      parsed_json(R"({"audio_status":"failed","transcription_error":"bad file","title":"","captured_at":""})"), stale,
      301, std::nullopt));
  EXPECT_TRUE(failed.find("inline_retry")->as_bool());
  EXPECT_EQ(json::to_text(failed["error"]), R"("bad file")");
  EXPECT_TRUE(failed.find("title")->is_null());
  EXPECT_EQ(json::to_text(failed["captured_at"]), R"("")");
  EXPECT_FALSE(fakes::as_json(history_row_reply(parsed_json(R"({"audio_status":"failed"})"), stale, 5, std::nullopt))
                   .find("inline_retry")
                   ->as_bool());
  // The relay's partial text is the body while it lasts.
  EXPECT_EQ(json::to_text(fakes::as_json(
                history_row_reply(parsed_json(R"({"transcription":"old"})"), live, 400, std::nullopt))["body"]),
            R"("so far")");
  corpus.add("failed", failed);
  corpus.add("live", fakes::as_json(history_row_reply(
                         parsed_json(R"({"transcription":"old","duration_secs":65,"voice_source":"AppRecorded"})"),
                         live, 400, std::nullopt)));
  corpus.add("words", fakes::as_json(history_row_words_reply()));
  corpus.expect_captured("spoken_history_rows");
}

TEST(HistoryRows, DurationsSourcesAndQueueNumbers) {
  const std::pair<const char*, std::optional<std::string>> durations[] = {
      {"45", "45s"},       {"59.5", "1m 0s"},    {"65", "1m 5s"},         {"4500", "75m 0s"},
      {"0", std::nullopt}, {"-3", std::nullopt}, {R"("9")", std::nullopt}};
  for (const auto& [secs, text] : durations) EXPECT_EQ(history_duration(parsed_json(secs)), text) << secs;
  const std::pair<const char*, std::optional<std::string>> sources[] = {{R"("AppRecorded")", "Recorded here"},
                                                                        {R"("app_recorded")", "Recorded here"},
                                                                        {R"("documents_folder")", "Imported"},
                                                                        {R"("old_phone_dump")", "old phone dump"},
                                                                        {R"("")", std::nullopt}};
  for (const auto& [source, text] : sources) EXPECT_EQ(history_source(parsed_json(source)), text) << source;

  EXPECT_EQ(queue_positions_of(parsed_json(R"({"audio":{"a.md":2,"b.md":0}})")).size(), 2u);
  EXPECT_TRUE(queue_positions_of(parsed_json(R"({"audio":{"a.md":2,"b.md":-1}})")).empty());
  EXPECT_TRUE(queue_positions_of(parsed_json(R"({"audio":{"a.md":1.5}})")).empty());
  EXPECT_TRUE(queue_positions_of(parsed_json(R"({"audio":{"a.md":4294967296}})")).empty());
}

TEST(HistoryRows, StopLabelsAndOpenRequests) {
  const std::pair<std::uint64_t, const char*> labels[] = {
      {65, "Stop (1:05)"}, {0, "Stop (0:00)"}, {3600, "Stop (60:00)"}, {7500, "Stop (125:00)"}};
  for (const auto& [secs, text] : labels) EXPECT_EQ(stop_label(secs), text);
  EXPECT_EQ(
      json::to_text(fakes::as_json(open_request_rows(parsed_json(
          R"({"requests":[{"kind":"Transcription","id":1,"files":["a"]},{"kind":"transcription","files":["b"]},)"
          R"({"kind":"transcription","id":3,"files":[]},{"kind":"transcription","id":"r4","files":["d","e"]}]})")))),
      R"([{"at":null,"file":"d","id":"r4"}])");
  EXPECT_EQ(json::to_text(fakes::as_json(open_request_rows(parsed_json(R"({"ok":true})")))), "[]");
}

// A daemon that keeps each POST's route and body and answers `reply`, with
// a history of `history` and queue positions of `queue`.
struct HistoryDaemon {
  std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<std::string>> posts = std::make_shared<std::vector<std::string>>();
  http::Router router(std::string reply, std::string history = "{}", std::string queue = "{}") {
    http::Router r;
    for (const char* route : {"/retry", "/transcriptions/abort", "/transcriptions/accept", "/transcriptions/delete",
                              "/transcriptions/delete-source-audio", "/transcriptions/force-retranscribe"}) {
      std::string name = route;
      EXPECT_TRUE(r.add(http::Method::post, route,
                        {[name, reply, l = lock, p = posts](http::Request& req) {
                           std::lock_guard held(*l);
                           p->push_back(name + " " + req.body);
                           return http::Reply::json(reply);
                         },
                         http::BodyUse::json}));
    }
    EXPECT_TRUE(r.add(http::Method::get, "/transcriptions",
                      {[history](http::Request&) { return http::Reply::json(history); }}));
    EXPECT_TRUE(
        r.add(http::Method::get, "/queue/positions", {[queue](http::Request&) { return http::Reply::json(queue); }}));
    return r;
  }
};

TEST(HistoryRows, RowActionsReachTheDaemon) {
  fakes::ChosenVault vault;
  HistoryDaemon seen;
  {
    testing::VaultDaemon daemon(vault.root(), seen.router(""));
    EXPECT_EQ(history_row_action("copy_path", "a.md", std::nullopt).error().display(), "no such row action: copy_path");
    EXPECT_EQ(history_row_action("Retry", "a.md", std::nullopt).error().display(), "no such row action: Retry");
    EXPECT_EQ(history_row_action("retranscribe_in", "a.md", std::nullopt).error().display(),
              "retranscribe_in needs a language");
    EXPECT_TRUE(history_row_action("retranscribe_in", "a.md", std::string("auto")));
    EXPECT_TRUE(history_row_action("retranscribe", "a.md", std::string("sv")));
    EXPECT_EQ(*seen.posts,
              (std::vector<std::string>{R"(/transcriptions/force-retranscribe {"file_path":"a.md","language":"auto"})",
                                        R"(/transcriptions/force-retranscribe {"file_path":"a.md"})"}));
    EXPECT_EQ(history_row_action("reveal", (vault.root() / "gone.md").string(), std::nullopt).error().display(),
              (vault.root() / "gone.md").string() + " is not there any more");
  }
  {
    testing::VaultDaemon daemon(vault.root(), seen.router(R"({"ok":false})"));
    EXPECT_EQ(history_row_action("accept", "a.md", std::nullopt).error().display(),
              "/transcriptions/accept refused with no reason");
  }
  {
    testing::VaultDaemon daemon(vault.root(), seen.router(R"({"ok":false,"error":"file is locked"})"));
    EXPECT_EQ(history_row_action("delete", "a.md", std::nullopt).error().display(), "file is locked");
  }
}

TEST(HistoryRows, TheHistoryFromTheDaemon) {
  fakes::ChosenVault vault;
  HistoryDaemon seen;
  {
    testing::VaultDaemon daemon(vault.root(),
                                seen.router("", R"({"ok":true,"entries":[],"message":"Registry index not ready"})"));
    EXPECT_EQ(json::to_text(*fakes::as_json(transcription_history_reply())),
              R"({"not_ready":"Registry index not ready","ok":true,"rows":[]})");
  }
  {
    testing::VaultDaemon daemon(vault.root(), seen.router("", R"({"ok":false})"));
    EXPECT_EQ(fakes::as_json(transcription_history_reply()).error().display(),
              "the daemon would not list transcriptions: no reason given");
  }
  {
    testing::VaultDaemon daemon(
        vault.root(), seen.router("", R"({"ok":true,"entries":[{"file_path":"q.md","audio_status":"pending"}]})",
                                  R"({"audio":{"q.md":3}})"));
    auto history = fakes::as_json(transcription_history_reply());
    fakes::ReplyCorpus corpus;
    corpus.add("one row", history);
    corpus.expect_captured("spoken_history");
    ASSERT_TRUE(history) << history.error().display();
    EXPECT_EQ(json::to_text((*history)["rows"].as_array()[0]["pill"]), R"({"label":"Queued · #3","style":"pending"})");
  }
}

// A list that is not JSON text is told as such, whatever part of it is
// not, and never read as far as it goes.
TEST(HistoryRows, AListThatIsNotJsonIsToldSo) {
  fakes::ChosenVault vault;
  for (const std::string_view body : {R"({"ok":true,"entries":[]} x)", R"({"ok":true,"entries":[],})",
                                      R"({"ok":true,"entries":[{"file_path":"a.md"}])", R"({"ok":tru,"entries":[]})",
                                      "{\"ok\":true,\"entries\":[{\"file_path\":\"\x01\"}]}"}) {
    http::Router router;
    ASSERT_TRUE(router.add(http::Method::get, "/transcriptions",
                           {[body](http::Request&) { return http::Reply::json(std::string(body)); }}));
    ASSERT_TRUE(router.add(http::Method::get, "/queue/positions",
                           {[](http::Request&) { return http::Reply::json(R"({"audio":{}})"); }}));
    testing::VaultDaemon daemon(vault.root(), std::move(router));
    auto history = fakes::as_json(transcription_history_reply());
    ASSERT_FALSE(history) << body;
    EXPECT_TRUE(history.error().display().starts_with("/transcriptions: "))
        << body << ": " << history.error().display();
  }
}

// A daemon that tags its list: asked with the tag of the list it holds, it
// answers 304 and the window's rows come from the list it parsed before.
TEST(HistoryRows, AnUnchangedListIsNotSentOrParsedAgain) {
  fakes::ChosenVault vault;
  auto tagged = std::make_shared<TaggedReply>();
  const auto set = [&](std::string tag, std::string list) { tagged->set(std::move(tag), std::move(list)); };
  const auto asked = [&] { return tagged->take_asked(); };
  http::Router router;
  ASSERT_TRUE(router.add(http::Method::get, "/transcriptions", TaggedReply::endpoint(tagged)));
  ASSERT_TRUE(router.add(http::Method::get, "/queue/positions",
                         {[](http::Request&) { return http::Reply::json(R"({"audio":{"q.md":2}})"); }}));
  testing::VaultDaemon daemon(vault.root(), std::move(router));
  const auto history = [] { return json::to_text(*fakes::as_json(transcription_history_reply())); };

  set(R"("v1")", R"({"ok":true,"entries":[{"file_path":"q.md","audio_status":"pending"}]})");
  const std::string first = history();
  EXPECT_NE(first.find("Queued · #2"), std::string::npos) << first;
  EXPECT_EQ(history(), first);
  EXPECT_EQ(asked(), (std::vector<std::string>{"-", R"("v1")"}));

  set(R"("v2")", R"({"ok":true,"entries":[{"file_path":"r.md","status":"done","transcription":"hi"}]})");
  const std::string changed = history();
  EXPECT_NE(changed.find("r.md"), std::string::npos) << changed;
  EXPECT_EQ(changed.find("q.md"), std::string::npos) << changed;
  EXPECT_EQ(asked(), (std::vector<std::string>{R"("v1")"}));

  // A list with no tag is read whole each time, and nothing is sent back.
  set("", R"({"ok":true,"entries":[]})");
  history();
  history();
  EXPECT_EQ(asked(), (std::vector<std::string>{R"("v2")", "-"}));
}

// The length of the body of the history's one row, as the window gives it
// (0 for a history that failed or holds another number of rows).
std::size_t one_rows_body_size() {
  auto history = fakes::as_json(transcription_history_reply());
  EXPECT_TRUE(history) << history.error().display();
  if (!history) return 0;
  const json::Value* rows = history->find("rows");
  EXPECT_TRUE(rows != nullptr && rows->is_array() && rows->as_array().size() == 1u)
      << json::to_text(*history).substr(0, 200);
  if (rows == nullptr || !rows->is_array() || rows->as_array().size() != 1u) return 0;
  const json::Value* body = rows->as_array()[0].find("body");
  return body != nullptr && body->is_string() ? body->as_string().view().size() : 0;
}

// A list longer than a screen's reply may be (many memos, or long
// transcripts) is still the history, read whole.
TEST(HistoryRows, AListPastTheRepliesCapIsStillTheHistory) {
  fakes::ChosenVault vault;
  auto tagged = std::make_shared<TaggedReply>();
  const std::string words(kDaemonReplyCap + 1024, 'a');
  tagged->set("", R"({"ok":true,"entries":[{"file_path":"long.md","audio_status":"done","transcription":")" + words +
                      R"("}]})");
  http::Router router;
  ASSERT_TRUE(router.add(http::Method::get, "/transcriptions", TaggedReply::endpoint(tagged)));
  ASSERT_TRUE(router.add(http::Method::get, "/queue/positions",
                         {[](http::Request&) { return http::Reply::json(R"({"audio":{}})"); }}));
  testing::VaultDaemon daemon(vault.root(), std::move(router));
  EXPECT_EQ(one_rows_body_size(), words.size());
}

// A list the daemon takes longer than a GET's limit to send (a vault of
// hundreds of thousands of memos) is still the history, while a daemon
// that stops sending fails the read once it has been quiet for the limit.
TEST(HistoryRows, AListSentLongerThanTheLimitIsReadWholeAndAStallFails) {
  fakes::ChosenVault vault;
  struct Stall {
    std::mutex lock;
    std::condition_variable changed;
    bool over = false;
  };
  auto stall = std::make_shared<Stall>();
  const std::string piece(64 * 1024, 'a');  // a buffer's worth, so each goes out as written
  // A tenth of a second apart, for longer than a GET's limit in all.
  constexpr int pieces = static_cast<int>(models::kReadLimit / std::chrono::milliseconds(100)) + 10;
  const auto made = [](http::BodyMaker maker) {
    return http::Endpoint{[maker](http::Request&) {
      http::Reply reply = http::Reply::json("");
      reply.body_maker = maker;
      return reply;
    }};
  };
  http::Router router;
  ASSERT_TRUE(router.add(http::Method::get, "/transcriptions",
                         made([piece](http::BodyWriter& out) -> std::optional<http::Reply> {
                           if (!out.write(R"({"ok":true,"entries":[{"file_path":"long.md","audio_status":"done",)"
                                          R"("transcription":")"))
                             return std::nullopt;
                           for (int i = 0; i < pieces; ++i) {
                             if (!out.write(piece)) return std::nullopt;
                             std::this_thread::sleep_for(std::chrono::milliseconds(100));
                           }
                           out.write(R"("}]})");
                           return std::nullopt;
                         })));
  ASSERT_TRUE(router.add(http::Method::get, "/queue/positions",
                         {[](http::Request&) { return http::Reply::json(R"({"audio":{}})"); }}));
  ASSERT_TRUE(router.add(http::Method::get, "/stalled",
                         made([piece, stall](http::BodyWriter& out) -> std::optional<http::Reply> {
                           if (!out.write(piece)) return std::nullopt;
                           std::unique_lock held(stall->lock);
                           stall->changed.wait(held, [&] { return stall->over; });
                           return std::nullopt;
                         })));
  testing::VaultDaemon daemon(vault.root(), std::move(router));
  EXPECT_EQ(one_rows_body_size(), piece.size() * static_cast<std::size_t>(pieces));

  auto stalled =
      get_from_daemon_unless("/stalled", std::chrono::milliseconds(500), "", kDaemonReplyCap, LimitOf::each_wait);
  {
    std::lock_guard held(stall->lock);
    stall->over = true;
  }
  stall->changed.notify_all();
  ASSERT_FALSE(stalled);
  EXPECT_NE(stalled.error().display().find("error decoding response body"), std::string::npos)
      << stalled.error().display();
}

// The queue's places asked again with their tag: unchanged, they come with
// no body and the places parsed before serve; changed, the new ones show.
TEST(HistoryRows, UnchangedQueuePlacesAreNotSentOrParsedAgain) {
  fakes::ChosenVault vault;
  auto tagged = std::make_shared<TaggedReply>();
  const auto set = [&](std::string tag, std::string places) { tagged->set(std::move(tag), std::move(places)); };
  const auto asked = [&] { return tagged->take_asked(); };
  http::Router router;
  ASSERT_TRUE(router.add(http::Method::get, "/transcriptions", {[](http::Request&) {
                           return http::Reply::json(
                               R"({"ok":true,"entries":[{"file_path":"q.md","audio_status":"pending"}]})");
                         }}));
  ASSERT_TRUE(router.add(http::Method::get, "/queue/positions", TaggedReply::endpoint(tagged)));
  testing::VaultDaemon daemon(vault.root(), std::move(router));
  const auto history = [] { return json::to_text(*fakes::as_json(transcription_history_reply())); };

  set(R"("places-1")", R"({"audio":{"q.md":2},"visual":{}})");
  const std::string first = history();
  EXPECT_NE(first.find("Queued · #2"), std::string::npos) << first;
  EXPECT_EQ(history(), first);
  std::vector<std::string> sent = asked();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], R"("places-1")");

  set(R"("places-2")", R"({"audio":{"q.md":3},"visual":{}})");
  const std::string changed = history();
  EXPECT_NE(changed.find("Queued · #3"), std::string::npos) << changed;
  EXPECT_EQ(asked(), (std::vector<std::string>{R"("places-1")"}));
  EXPECT_EQ(history(), changed);
  EXPECT_EQ(asked(), (std::vector<std::string>{R"("places-2")"}));
}

// The history as the page asks for it: with the version it holds, an
// answer made of the same list, queue and progress is only "unchanged";
// any change of one of them, and a live verdict running out, gives the
// whole history again, in the bytes of the plain answer.
TEST(HistoryRows, AHistoryThePageHoldsIsToldUnchanged) {
  fakes::ChosenVault vault;
  struct Listed {
    std::mutex lock;
    std::string tag = R"("v1")", list, queue = R"({"audio":{"held-q.md":2}})";
    int lists = 0;  // lists sent whole
  };
  auto listed = std::make_shared<Listed>();
  listed->list = R"({"ok":true,"entries":[{"file_path":"held-q.md","audio_status":"pending"},)"
                 R"({"file_path":"held-r.md","audio_status":"failed"}]})";
  http::Router router;
  ASSERT_TRUE(router.add(http::Method::get, "/transcriptions", {[listed](http::Request& r) {
                           std::lock_guard held(listed->lock);
                           if (r.header("if-none-match") == listed->tag)
                             return http::Reply::empty(304).with_header("ETag", listed->tag);
                           ++listed->lists;
                           return http::Reply::json(listed->list).with_header("ETag", listed->tag);
                         }}));
  ASSERT_TRUE(router.add(http::Method::get, "/queue/positions", {[listed](http::Request&) {
                           std::lock_guard held(listed->lock);
                           return http::Reply::json(listed->queue);
                         }}));
  testing::VaultDaemon daemon(vault.root(), std::move(router));
  const auto text = [](std::optional<std::string> since) {
    auto got = transcription_history_text(since);
    EXPECT_TRUE(got) << got.error().display();
    return got ? *got : std::string();
  };
  const auto version_of = [](const std::string& answer) {
    const json::Value v = parsed_json(answer);
    const json::Value* version = v.find("version");
    return version != nullptr && version->is_string() ? std::string(version->as_string().view()) : std::string();
  };
  const auto unchanged = [](const std::string& version) {
    return R"({"ok":true,"unchanged":true,"version":")" + version + R"("})";
  };
  const auto store = [](std::string path, std::string status, std::chrono::steady_clock::time_point at) {
    ProgressEntry entry;
    entry.file_path = std::move(path);
    entry.status = std::move(status);
    entry.received_at = at;
    store_progress_entry(std::move(entry));
  };

  // Without a version asked for, the bytes of the record the command writes.
  const std::string plain = text(std::nullopt);
  EXPECT_EQ(plain, json::to_text(*fakes::as_json(transcription_history_reply())));
  const std::string first = text("");
  const std::string v1 = version_of(first);
  ASSERT_FALSE(v1.empty()) << first;
  EXPECT_EQ(first, plain.substr(0, plain.size() - 1) + R"(,"version":")" + v1 + R"("})");
  EXPECT_EQ(text(v1), unchanged(v1));
  EXPECT_EQ(text(v1), unchanged(v1));
  EXPECT_EQ(text("not-a-version"), first);
  // The list was sent whole once: every later ask carried its tag.
  EXPECT_EQ(listed->lists, 1);

  // A progress entry of a file no row shows: rebuilt, the same text, the
  // same version.
  store("held-elsewhere.md", "processing", std::chrono::steady_clock::now());
  EXPECT_EQ(text(v1), unchanged(v1));

  // A live entry of a row: its pill changes.
  store("held-r.md", "processing", std::chrono::steady_clock::now());
  const std::string live = text(v1);
  const std::string v2 = version_of(live);
  EXPECT_NE(v2, v1);
  EXPECT_NE(live.find(R"("style":"live")"), std::string::npos) << live;
  EXPECT_EQ(text(v2), unchanged(v2));

  // A live verdict that runs out is seen without any other change (the
  // same live words as before: the page still holds its answer until then).
  store("held-r.md", "processing",
        std::chrono::steady_clock::now() - std::chrono::seconds(300) + std::chrono::milliseconds(200));
  std::string after;
  for (int i = 0; i < 600 && after.empty(); ++i) {
    if (std::string got = text(v2); got != unchanged(v2))
      after = got;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(after.find(R"("style":"live")"), std::string::npos) << after;
  EXPECT_NE(after.find(R"("inline_retry":true)"), std::string::npos) << after;
  const std::string v4 = version_of(after);

  // The queue moves.
  {
    std::lock_guard held(listed->lock);
    listed->queue = R"({"audio":{"held-q.md":1}})";
  }
  const std::string moved = text(v4);
  EXPECT_NE(moved.find("Queued · #1"), std::string::npos) << moved;
  const std::string v5 = version_of(moved);

  // The list changes.
  {
    std::lock_guard held(listed->lock);
    listed->tag = R"("v2")";
    listed->list = R"({"ok":true,"entries":[{"file_path":"held-s.md","audio_status":"done","transcription":"hi"}]})";
  }
  const std::string changed = text(v5);
  EXPECT_NE(changed.find("held-s.md"), std::string::npos) << changed;
  EXPECT_EQ(changed.find("held-q.md"), std::string::npos) << changed;
  EXPECT_EQ(text(version_of(changed)), unchanged(version_of(changed)));

  auto table = lock_progress_table();
  for (const char* path : {"held-elsewhere.md", "held-r.md"}) table->erase(path);
}

// A page that draws the rows in sight asks for a part of the history: the
// rows from where its own end, with where they start, the rows in all and
// the version; the start of the version it holds is unchanged, and a page
// that holds another version is given the rows from the start to as far as
// it asked.
TEST(HistoryRows, APartOfTheHistoryIsItsRowsFromWhereThePageAsks) {
  fakes::ChosenVault vault;
  HistoryDaemon seen;
  std::string entries;
  for (int n = 0; n < 5; ++n)
    entries += fmt::format(R"({}{{"file_path":"part-{}.md","audio_status":"done","transcription":"words {}"}})",
                           n ? "," : "", n, n);
  testing::VaultDaemon daemon(vault.root(), seen.router("", R"({"ok":true,"entries":[)" + entries + "]}"));
  const json::Value whole = parsed_json(*transcription_history_text(std::nullopt));
  const auto rows_of = [&](std::size_t from, std::size_t to) {
    json::Value rows = json::Value::array();
    for (std::size_t i = from; i < to; ++i) rows.push_back(whole.find("rows")->as_array()[i]);
    return json::to_text(rows);
  };
  const std::string version(parsed_json(*transcription_history_text("")).find("version")->as_string().view());
  struct Case {
    std::optional<std::string> since;
    HistoryPart part;
    std::size_t from, to;  // the rows answered
  };
  const Case cases[] = {
      {"", {0, 2}, 0, 2},              // the first rows, for a page that holds none
      {version, {2, 2}, 2, 4},         // more as it scrolls
      {version, {4, 10}, 4, 5},        // to the end
      {version, {9, 3}, 5, 5},         // past the end: none
      {"another", {3, 1}, 0, 4},       // another version held: from the start
      {std::nullopt, {0, 100}, 0, 5},  // no version held
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} from {} count {}", c.since.value_or("none"), c.part.from, c.part.count));
    auto text = transcription_history_text(c.since, c.part);
    ASSERT_TRUE(text) << text.error().display();
    const json::Value got = parsed_json(*text);
    EXPECT_EQ(json::to_text(*got.find("rows")), rows_of(c.from, c.to));
    EXPECT_EQ(got.find("from")->as_u64(), c.from);
    EXPECT_EQ(got.find("total")->as_u64(), 5u);
    EXPECT_EQ(got.find("version")->as_string().view(), version);
    EXPECT_EQ(got.find("not_ready")->is_null(), true);
  }
  EXPECT_EQ(*transcription_history_text(version, HistoryPart{0, 2}),
            R"({"ok":true,"unchanged":true,"version":")" + version + R"("})");
}

}  // namespace
}  // namespace qm::desktop
