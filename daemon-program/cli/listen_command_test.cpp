#include "daemon-program/cli/listen_command.h"

#include <gtest/gtest.h>

#include <deque>

#include "codec/codec.h"
#include "platform/testing/temp_dir.h"

namespace qm::cli {
namespace {

using namespace std::chrono_literals;
using models::ListenRequest;
using models::ListenState;

std::string reply_with(ListenState state, std::uint64_t ahead = 0, std::optional<std::string> reason = {}) {
  ListenRequest r;
  r.id = "l1";
  r.state = state;
  r.reason = std::move(reason);
  return codec::to_json_text(models::listen::Reply{true, {}, r, ahead});
}

// A scripted daemon on a fake clock: each GET takes the next answer; the
// clock moves by `step` per request and by the sleep asked for.
struct Script {
  std::deque<Result<std::string>> gets;
  std::vector<std::string> queries;
  std::vector<std::string> posts;
  std::chrono::steady_clock::time_point clock{};
  std::chrono::steady_clock::duration step = 5s;
  ListenHttp http() {
    return {[this](const std::string& path, const std::string& query) -> Result<std::string> {
              posts.push_back(path + "?" + query);
              return reply_with(ListenState::cancelled, 0, std::string(kPanelNotOpened));
            },
            [this](const std::string&, const std::string& query) -> Result<std::string> {
              queries.push_back(query);
              clock += step;
              if (gets.empty()) return fail("connection refused");
              auto next = gets.front();
              gets.pop_front();
              return next;
            }};
  }
  ListenTimers timers() {
    ListenTimers t;
    t.now = [this] { return clock; };
    t.sleep = [this](std::chrono::steady_clock::duration d) { clock += d; };
    return t;
  }
};

TEST(ListenCommand, WaitsUntilTheEndWithLongerPollsLater) {
  Script s;
  for (int i = 0; i < 8; ++i) s.gets.push_back(reply_with(ListenState::recording));
  s.gets.push_back(reply_with(ListenState::done));
  auto r = wait_for_answer(s.http(), "l1", s.timers());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->state, ListenState::done);
  EXPECT_EQ(s.queries.front(), "wait=10");
  EXPECT_EQ(s.queries.back(), "wait=50");
  EXPECT_TRUE(s.posts.empty());
}

TEST(ListenCommand, PanelNeverOpensUnlessOthersAreAhead) {
  Script s;
  for (int i = 0; i < 10; ++i) s.gets.push_back(reply_with(ListenState::waiting, 1));
  for (int i = 0; i < 10; ++i) s.gets.push_back(reply_with(ListenState::waiting));
  auto r = wait_for_answer(s.http(), "l1", s.timers());
  ASSERT_TRUE(r);
  ASSERT_EQ(s.posts.size(), 1u);
  EXPECT_EQ(s.posts[0], "/listen/l1/cancel?reason=the+app+did+not+open+its+recording+panel+%28it+may+need+updating%29");
  EXPECT_EQ(s.queries.size(), 17u);  // 10 with others ahead, then 35 s more at 5 s a poll
  EXPECT_EQ(r->state, ListenState::cancelled);
  EXPECT_EQ(listen_outcome(*r, false, "/tmp")->exit_code, 1);
}

TEST(ListenCommand, LostForgottenAndUnreadable) {
  Script s;
  s.step = 0s;
  auto lost = wait_for_answer(s.http(), "l1", s.timers());
  EXPECT_EQ(lost.error().message(), "it has not answered for two minutes (connection refused)");
  EXPECT_EQ(s.queries.size(), 62u);  // every 2 s until more than 120 s

  Script forgot;
  forgot.gets.push_back(std::string(R"({"ok":false,"error":"no such request"})"));
  EXPECT_EQ(wait_for_answer(forgot.http(), "l1", forgot.timers()).error().message(),
            "it no longer knows this request (no such request); it may have restarted");
  Script garbled;
  garbled.gets.push_back(std::string("<html>"));
  EXPECT_TRUE(
      wait_for_answer(garbled.http(), "l1", garbled.timers()).error().message().starts_with("an unreadable reply ("));
}

TEST(ListenCommand, OutcomeTextsAndLongAnswers) {
  qm::testing::TempDir dir;
  ListenRequest r;
  r.id = "l9";
  r.state = ListenState::done;
  r.duration_secs = 3;
  r.text = std::string(20000 - std::string("Voice answer, 3 s:\n\n").size(), 'a');
  auto whole = listen_outcome(r, false, dir.path());
  EXPECT_EQ(whole->exit_code, 0);
  EXPECT_EQ(whole->out.size(), 20001u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "listen-l9.txt"));
  *r.text += "b";
  auto cut = listen_outcome(r, false, dir.path());
  auto file = dir.path() / "listen-l9.txt";
  EXPECT_TRUE(cut->out.ends_with("a\n\n[The answer is longer than this. Read all of it from " + file.string() + "]\n"));
  EXPECT_EQ(qm::testing::TempDir::read(file).size(), 20001u);

  r.id = "../../x";
  EXPECT_TRUE(listen_outcome(r, false, dir.path())->out.find(dir.path().string() + "/listen-______x.txt") !=
              std::string::npos);

  r.state = ListenState::failed;
  r.reason = "the recording was empty";
  auto failed = listen_outcome(r, true, dir.path());
  EXPECT_EQ(failed->exit_code, 2);
  EXPECT_TRUE(failed->out.starts_with("{\n  \"id\": \"../../x\",\n"));
}

}  // namespace
}  // namespace qm::cli
