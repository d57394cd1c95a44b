#include "desktop-app/spoken/listen_window.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>
#include <thread>
#include <vector>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/setup/first_work.h"
#include "desktop-app/spoken/progress_relay.h"
#include "desktop-app/testing/served_vault_test_support.h"
#include "desktop-app/testing/reply_corpus.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/testing_vault_daemon.h"
#include "desktop-app/shell/null_shell.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

// A stand-in window shell: posted jobs wait until the test runs them, and
// every window operation is counted.
struct ListenShellStandIn {
  std::mutex lock;
  std::vector<std::function<void()>> jobs;
  int builds = 0;
  int closes = 0;
  int posts = 0;
  bool old_window_stays = false;
  // Long unless a test waits for a window that cannot record to close.
  std::chrono::milliseconds reading_wait = std::chrono::hours(1);

  ListenWindowOps ops() {
    ListenWindowOps o;
    o.exists = [this] { return old_window_stays; };
    o.close = [this] { ++closes; };
    o.build = [this] {
      ++builds;
      return true;
    };
    o.post = [this](std::function<void()> job) {
      std::lock_guard held(lock);
      ++posts;
      jobs.push_back(std::move(job));
    };
    o.retry_wait = std::chrono::milliseconds(1);
    o.reading_wait = reading_wait;
    return o;
  }
  // Runs posted jobs (and the jobs they post) until `until` holds or the
  // time is up.
  template <class F>
  void pump(F until, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!until() && std::chrono::steady_clock::now() < end) {
      std::vector<std::function<void()>> now;
      {
        std::lock_guard held(lock);
        now.swap(jobs);
      }
      for (auto& job : now) job();
      if (now.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

void empty_listen_queue() {
  auto held = listen_state().lock();
  held->waiting.clear();
  held->current.reset();
  held->kept.reset();
}

json::Value listen_request_of(std::string_view text) { return *json::parse(text); }

std::optional<std::string> shown_request_id() {
  auto held = listen_state().lock();
  if (!held->current) return std::nullopt;
  return std::string(held->current->find("id")->as_string().view());
}

class ListenQueueRules : public ::testing::Test {
 protected:
  ListenQueueRules() { empty_listen_queue(); }
  ~ListenQueueRules() override { empty_listen_queue(); }
};

TEST_F(ListenQueueRules, FolderNamesAndSecondsAndRoutes) {
  const std::pair<const char*, const char*> folders[] = {{R"("D:\\Users\\me\\Vault\\")", "Vault"},
                                                         {R"("a/b/c")", "c"},
                                                         {R"("")", ""},
                                                         {R"("//")", ""},
                                                         {R"("plain")", "plain"},
                                                         {"7", ""},
                                                         {"null", ""}};
  for (const auto& [session, folder] : folders) EXPECT_EQ(listen_folder_of(*json::parse(session)), folder) << session;
  const std::pair<double, const char*> seconds[] = {{3, "3.0"}, {12.345, "12.3"}, {3.04, "3.0"}, {0, "0.0"}};
  for (const auto& [value, text] : seconds) EXPECT_EQ(one_decimal_seconds(value), text);
  EXPECT_EQ(listen_route(models::routes::kListenStarted, "ab12"), "/listen/ab12/started");
  // An id cannot reach another route or add a query.
  EXPECT_EQ(listen_route(models::routes::kListenCancel, "../x?y=1"), "/listen/..%2Fx%3Fy%3D1/cancel");
}

TEST_F(ListenQueueRules, TheShownRequestAndTheWaitingCount) {
  ListenShellStandIn shell;
  const ListenWindowOps ops = shell.ops();
  {
    auto held = listen_state().lock();
    held->waiting.push_back(listen_request_of(R"({"id":"w"})"));
  }
  // Nothing shown: null, whatever waits.
  EXPECT_EQ(json::to_text(*fakes::as_json(listen_current_reply())), "null");
  empty_listen_queue();

  take_listen_request(ops,
                      listen_request_of(R"({"id":"one","prompt":"Why?","session":"/home/me/Vault/","max_secs":300})"));
  take_listen_request(ops, listen_request_of(R"({"id":"two"})"));
  take_listen_request(ops, listen_request_of(R"({"id":"three"})"));
  shell.pump([&] { return shell.builds == 1; });
  fakes::ReplyCorpus corpus;
  corpus.add("shown, two waiting", fakes::as_json(listen_current_reply()));
  EXPECT_EQ(json::to_text(*fakes::as_json(listen_current_reply())),
            R"({"folder":"Vault","id":"one","max_secs":300,"prompt":"Why?","waiting":2})");

  // Ending it brings the next one up in a window of its own; only one shows.
  finish_listen(ops);
  shell.pump([&] { return shell.builds == 2; });
  EXPECT_EQ(shown_request_id(), "two");
  EXPECT_EQ(json::to_text(*fakes::as_json(listen_current_reply())),
            R"({"folder":"","id":"two","max_secs":null,"prompt":null,"waiting":1})");
  corpus.add("shown, plain", fakes::as_json(listen_current_reply()));
  corpus.expect_captured("spoken_listen_current");
  shell.pump([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(shell.builds, 2);
}

TEST_F(ListenQueueRules, TheDaemonsAnnouncementsComeOnceAndItsEndsCloseTheWindow) {
  // The shell the relay speaks to: its windows and its held keys.
  struct WindowShell : NullShell {
    std::vector<std::string> steps;
    bool create_window(std::string_view label, std::string_view page, int, int) override {
      steps.push_back(fmt::format("create {} {}", label, page));
      return true;
    }
    bool show_window(std::string_view) override { return true; }
    bool hide_window(std::string_view label) override {
      steps.push_back(fmt::format("hide {}", label));
      return true;
    }
    bool hold_hot_key(std::string_view key, std::function<void()> pressed) override {
      steps.push_back(fmt::format("hold {}", key));
      pressed();
      return true;
    }
    void release_hot_key(std::string_view key) override { steps.push_back(fmt::format("release {}", key)); }
  } shell;
  const auto line = [](std::string_view event, std::string_view payload) {
    return fmt::format(R"(data: {{"event":"{}","payload":{}}})", event, payload);
  };
  relay_progress_line(line("listen-requested", R"({"id":"a","prompt":"Which?"})"), shell);
  // The same request from the list of open ones, and a second request.
  relay_progress_line(line("listen-requested", R"({"id":"a","prompt":"Which?"})"), shell);
  relay_progress_line(line("listen-requested", R"({"id":"b"})"), shell);
  EXPECT_EQ(shown_request_id(), "a");
  EXPECT_EQ(fakes::as_json(listen_current_reply())->find("waiting")->as_u64(), 1u);
  EXPECT_EQ(shell.steps, (std::vector<std::string>{"create listen listen.html", "hold <Ctrl><Alt>Return"}));
  ASSERT_EQ(shell.events().size(), 1u);
  EXPECT_EQ(shell.events()[0].name, "listen:done-key");
  EXPECT_EQ(shell.events()[0].window, "listen");

  // The daemon ended the shown one (the asker gave up): its window goes and
  // the next one comes up; an end of a request never shown changes nothing.
  relay_progress_line(line("listen-closed", R"({"id":"zzz","state":"cancelled"})"), shell);
  EXPECT_EQ(shown_request_id(), "a");
  relay_progress_line(line("listen-closed", R"({"id":"a","state":"cancelled"})"), shell);
  EXPECT_EQ(shown_request_id(), "b");
  EXPECT_EQ(shell.steps, (std::vector<std::string>{"create listen listen.html", "hold <Ctrl><Alt>Return",
                                                   "release <Ctrl><Alt>Return", "hide listen",
                                                   "create listen listen.html", "hold <Ctrl><Alt>Return"}));
  finish_listen(shell_listen_ops(shell));
  EXPECT_EQ(shown_request_id(), std::nullopt);
  EXPECT_EQ(shell.steps.back(), "hide listen");
}

TEST_F(ListenQueueRules, AnOldWindowThatStaysIsOutwaitedFortyTimes) {
  ListenShellStandIn shell;
  shell.old_window_stays = true;
  take_listen_request(shell.ops(), listen_request_of(R"({"id":"one"})"));
  shell.pump([&] { return shell.builds == 1; });
  EXPECT_EQ(shell.builds, 1);
  // One close from the next-request step, then one per attempt 0 to 40.
  EXPECT_EQ(shell.closes, 1 + 41);
}

TEST_F(ListenQueueRules, TheWindowsWords) {
  const std::string locale = "en";
  json::Value words = fakes::as_json(listen_words_reply(2, std::string("Vault"), locale));
  EXPECT_EQ(
      json::to_text(words),
      R"({"cancel":"Cancel","default_prompt":"Talk for as long as you need, then press Done.","done":"Done",)"
      R"("from":"Asked by the session in Vault","mic_failed":"The microphone did not start: {error}",)"
      R"("more_waiting":"2 more waiting","privacy":"What you say goes to the session that asked, and so to its AI )"
      R"(provider.","send_failed":"The recording could not be handed over. Press Done to try again, or Cancel.",)"
      R"("sending":"Sending it to be transcribed…","shortcut":"Ctrl+Alt+Enter finishes from any app.",)"
      R"("title":"Answer by voice"})");
  json::Value plain = fakes::as_json(listen_words_reply(0, std::string(), locale));
  EXPECT_TRUE(plain["from"].is_null());
  EXPECT_TRUE(plain["more_waiting"].is_null());
  fakes::ReplyCorpus corpus;
  corpus.add("words, two waiting", words);
  corpus.add("words, plain", plain);
  corpus.expect_captured("spoken_listen_words");
}

TEST_F(ListenQueueRules, WithoutADaemonNothingIsSent) {
  fakes::ChosenVault vault;
  ListenShellStandIn shell;
  EXPECT_EQ(listen_started_body("x").error().display(), "no daemon port file");
  EXPECT_EQ(listen_audio_body(shell.ops(), "x", "", "audio/webm", 1).error().display(), "nothing was recorded");
  EXPECT_EQ(listen_audio_body(shell.ops(), "x", "abc", "", 1).error().display(), unsupported_recording_message(""));
  EXPECT_EQ(listen_audio_body(shell.ops(), "x", "abc", "audio/webm", 1).error().display(), "no daemon port file");
  {
    auto held = listen_state().lock();
    held->current = listen_request_of(R"({"id":"x"})");
  }
  // A cancel that reaches no daemon still ends the request.
  EXPECT_EQ(listen_cancel_body(shell.ops(), "x").error().display(), "no daemon port file");
  EXPECT_EQ(shown_request_id(), std::nullopt);
}

// A daemon whose recording route answers `reply` and keeps the query it got.
struct AudioRouteStandIn {
  std::shared_ptr<std::string> query = std::make_shared<std::string>();
  http::Router router(std::string reply) {
    http::Router r;
    auto seen = query;
    auto added = r.add(http::Method::post, "/listen/:id/audio", {[reply, seen](http::Request& req) {
                         *seen = req.query;
                         return http::Reply::json(reply);
                       }});
    EXPECT_TRUE(added);
    return r;
  }
};

TEST_F(ListenQueueRules, OnlyAnOkTrueRecordingEndsTheRequest) {
  fakes::ChosenVault vault;
  const std::pair<const char*, std::optional<const char*>> replies[] = {
      {R"({"ok":false,"error":"too long"})", "too long"},
      {R"({"ok":false})", "the daemon refused it"},
      {R"({"ok":"true"})", "the daemon refused it"},
      {R"([1])", "the daemon refused it"},
      {R"({"ok":true})", std::nullopt},
  };
  for (const auto& [reply, error] : replies) {
    {
      auto held = listen_state().lock();
      held->current = listen_request_of(R"({"id":"r1"})");
    }
    AudioRouteStandIn stand_in;
    testing::VaultDaemon daemon(vault.root(), stand_in.router(reply));
    ListenShellStandIn shell;
    auto sent = listen_audio_body(shell.ops(), "r1", "RIFF", "audio/webm;codecs=opus", 12.345);
    EXPECT_EQ(*stand_in.query, "ext=webm&duration=12.3");
    // A step the daemon answers with an error status fails with it.
    auto started = listen_started_body("r1");
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().display().find("status code 404"), std::string::npos) << started.error().display();
    if (error) {
      ASSERT_FALSE(sent) << reply;
      EXPECT_EQ(sent.error().display(), *error);
      EXPECT_EQ(shown_request_id(), "r1") << reply;
    } else {
      EXPECT_TRUE(sent) << reply;
      EXPECT_EQ(shown_request_id(), std::nullopt);
    }
  }
}

// The real daemon's listen routes.
class ListenDaemon : public ServedVault {
 protected:
  ListenDaemon() { empty_listen_queue(); }
  ~ListenDaemon() override { empty_listen_queue(); }

  std::string ask() {
    // A round's own ask, as it sends it.
    auto reply = daemon_post_record_reply(std::nullopt, "/listen", R"({"prompt":"Say it","session":"/tmp/s/Vault"})",
                                          models::kRecordPostLimit);
    EXPECT_TRUE(reply) << reply.error().display();
    auto value = json::parse(*reply);
    return std::string(value->find("request")->find("id")->as_string().view());
  }
  std::string state_of(const std::string& id) {
    auto text = get_from_daemon("/listen/" + id);
    EXPECT_TRUE(text) << text.error().display();
    auto value = json::parse(*text);
    const json::Value* request = value->find("request");
    if (request == nullptr) request = &*value;
    const json::Value* state = request->find("state");
    return state != nullptr && state->is_string() ? std::string(state->as_string().view()) : json::to_text(*value);
  }
};

TEST_F(ListenDaemon, StartedAudioAndCancelMoveTheDaemonsRequests) {
  ListenShellStandIn shell;
  const std::string id = ask();
  take_listen_request(shell.ops(), listen_request_of(R"({"id":")" + id + R"("})"));
  shell.pump([&] { return shell.builds == 1; });

  ASSERT_TRUE(listen_started_body(id));
  EXPECT_EQ(state_of(id), "recording");
  EXPECT_EQ(shown_request_id(), id);

  // The daemon takes the recording: the request ends here and moves on there.
  auto sent = listen_audio_body(shell.ops(), id, "RIFF", "audio/webm;codecs=opus", 2);
  ASSERT_TRUE(sent) << sent.error().display();
  EXPECT_EQ(shown_request_id(), std::nullopt);
  EXPECT_NE(state_of(id), "recording");

  const std::string next = ask();
  take_listen_request(shell.ops(), listen_request_of(R"({"id":")" + next + R"("})"));
  shell.pump([&] { return shell.builds == 2; });
  ASSERT_TRUE(listen_cancel_body(shell.ops(), next));
  EXPECT_EQ(state_of(next), "cancelled");
  EXPECT_EQ(shown_request_id(), std::nullopt);
}

TEST_F(ListenDaemon, ClosingTheWindowCancelsWithItsOwnReason) {
  ListenShellStandIn shell;
  const std::string id = ask();
  take_listen_request(shell.ops(), listen_request_of(R"({"id":")" + id + R"("})"));
  shell.pump([&] { return shell.builds == 1; });
  const int posted = shell.posts;
  cancel_listen_on_close(shell.ops());
  // Until the closing thread has handed its last step over.
  shell.pump([&] {
    std::lock_guard held(shell.lock);
    return shell.posts > posted;
  });
  EXPECT_EQ(shown_request_id(), std::nullopt);
  EXPECT_EQ(state_of(id), "cancelled");
  auto text = get_from_daemon("/listen/" + id);
  EXPECT_NE(text->find("the person closed the panel"), std::string::npos) << *text;
}

TEST_F(ListenDaemon, AWindowThatCannotRecordSaysWhyAtOnceThenCloses) {
  ListenShellStandIn shell;
  const std::string id = ask();
  take_listen_request(shell.ops(), listen_request_of(R"({"id":")" + id + R"("})"));
  shell.pump([&] { return shell.builds == 1; });

  ASSERT_TRUE(listen_unable_body(shell.ops(), id, "This machine has no microphone."));
  EXPECT_EQ(state_of(id), "cancelled");
  auto text = get_from_daemon("/listen/" + id);
  EXPECT_NE(text->find(R"("reason":"this machine has no microphone")"), std::string::npos) << *text;
  // The daemon's end of the request leaves the window up, saying why, for
  // its reading wait.
  drop_listen_request(shell.ops(), id);
  EXPECT_EQ(shown_request_id(), id);
  // Done ends it sooner; the daemon's refusal of a second cancel changes nothing.
  ASSERT_TRUE(listen_cancel_body(shell.ops(), id));
  EXPECT_EQ(shown_request_id(), std::nullopt);
  EXPECT_NE(get_from_daemon("/listen/" + id)->find("this machine has no microphone"), std::string::npos);

  // Another request, shown after it, closes as before when the daemon ends it.
  const std::string next = ask();
  take_listen_request(shell.ops(), listen_request_of(R"({"id":")" + next + R"("})"));
  shell.pump([&] { return shell.builds == 2; });
  drop_listen_request(shell.ops(), next);
  EXPECT_EQ(shown_request_id(), std::nullopt);

  // Left alone, a window that cannot record closes once its reading wait is
  // over: the request ends on this side too and the next one comes up.
  shell.reading_wait = std::chrono::milliseconds(20);
  const std::string alone = ask();
  const std::string after = ask();
  take_listen_request(shell.ops(), listen_request_of(R"({"id":")" + alone + R"("})"));
  take_listen_request(shell.ops(), listen_request_of(R"({"id":")" + after + R"("})"));
  shell.pump([&] { return shell.builds == 3; });
  ASSERT_EQ(shown_request_id(), alone);
  ASSERT_TRUE(listen_unable_body(shell.ops(), alone, "This machine has no microphone."));
  drop_listen_request(shell.ops(), alone);
  shell.pump([&] { return shell.builds == 4; });
  EXPECT_EQ(shown_request_id(), after);
  EXPECT_EQ(state_of(alone), "cancelled");
}

TEST(ListenCancelReason, TheMicrophonesWordsAsAReason) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"This machine has no microphone.", "this machine has no microphone"},
      {"The microphone was refused for this window.", "the microphone was refused for this window"},
      {"I could not work out whether the microphone is available.",
       "I could not work out whether the microphone is available"},
      {"Windows is blocking microphone access for desktop apps.",
       "Windows is blocking microphone access for desktop apps"},
      {"  ", "the microphone did not start"},
      {"", "the microphone did not start"},
      {"NotFoundError", "NotFoundError"},
  };
  for (const auto& [said, reason] : cases) EXPECT_EQ(listen_cancel_reason(said), reason) << said;
}

}  // namespace
}  // namespace qm::desktop
