#include "decisions/listen_rules.h"

#include <gtest/gtest.h>

#include <limits>

namespace qm::decisions {
namespace {

using S = ListenState;

ListenRequest req(std::string id, std::int64_t created, S state) {
  ListenRequest r;
  r.id = std::move(id);
  r.created_at = base::UtcTime{created, 0};
  r.state = state;
  return r;
}

TEST(ListenRules, Transitions) {
  const S all[] = {S::waiting, S::recording, S::transcribing, S::done, S::cancelled, S::failed};
  for (S to : all) {
    EXPECT_EQ(check_listen_transition(S::done, to), "the request is already Done");
    EXPECT_EQ(check_listen_transition(S::cancelled, to), "the request is already Cancelled");
    EXPECT_EQ(check_listen_transition(S::failed, to), "the request is already Failed");
  }
  EXPECT_EQ(check_listen_transition(S::waiting, S::done), "cannot go from Waiting to Done");
  EXPECT_EQ(check_listen_transition(S::recording, S::recording), "cannot go from Recording to Recording");
  EXPECT_EQ(check_listen_transition(S::transcribing, S::transcribing), "cannot go from Transcribing to Transcribing");
  EXPECT_EQ(check_listen_transition(S::recording, S::waiting), "cannot go from Recording to Waiting");
  EXPECT_EQ(check_listen_transition(S::waiting, S::transcribing), std::nullopt);
  EXPECT_EQ(check_listen_transition(S::waiting, S::recording), std::nullopt);
  EXPECT_EQ(check_listen_transition(S::recording, S::failed), std::nullopt);
  EXPECT_EQ(check_listen_transition(S::transcribing, S::done), std::nullopt);
  EXPECT_EQ(check_listen_transition(S::transcribing, S::cancelled), std::nullopt);
}

TEST(ListenRules, Id) {
  unsigned __int128 n = 0x18867251f555ccbcULL;
  EXPECT_EQ(format_listen_id(n, 0x1092), "l18867251f555ccbc1092");
  EXPECT_EQ(format_listen_id(n, 0x12345), "l18867251f555ccbc2345");
  EXPECT_EQ(format_listen_id(0, 7), "l00007");
  EXPECT_NE(new_listen_id(), "");
  EXPECT_EQ(new_listen_id().front(), 'l');
}

TEST(ListenRules, BuildRequest) {
  auto r = build_listen_request({}, base::UtcTime{100, 5}, "l1");
  EXPECT_EQ(r.state, S::waiting);
  EXPECT_TRUE(r.keep);
  EXPECT_FALSE(r.prompt || r.session || r.language || r.max_secs || r.text || r.reason);

  models::listen::CreateBody b{"  Why? ", "   ", "auto", false, 0};
  r = build_listen_request(b, {}, "l2");
  EXPECT_EQ(r.prompt, "  Why? ");
  EXPECT_EQ(r.session, std::nullopt);
  EXPECT_EQ(r.language, std::nullopt);
  EXPECT_FALSE(r.keep);
  EXPECT_EQ(r.max_secs, std::nullopt);
  b.language = " auto";
  b.max_minutes = 3;
  r = build_listen_request(b, {}, "l3");
  EXPECT_EQ(r.language, " auto");
  EXPECT_EQ(r.max_secs, 180u);
  // Too long to count in seconds: the longest limit, never a short one.
  for (const std::uint64_t minutes : {std::uint64_t{307445734561825861}, std::numeric_limits<std::uint64_t>::max()}) {
    b.max_minutes = minutes;
    EXPECT_EQ(build_listen_request(b, {}, "l4").max_secs, std::numeric_limits<std::uint64_t>::max()) << minutes;
  }
}

TEST(ListenRules, PruneOpenAndAhead) {
  const std::int64_t now = 1'000'000;
  std::vector<ListenRequest> list{req("a", now - 3599, S::done), req("b", now - 3600, S::cancelled),
                                  req("c", now - 5 * 86400, S::waiting), req("d", now - 4000, S::failed)};
  list[0].created_at.nanos = 1;  // 3598.99... s old
  prune_listen_registry(list, base::UtcTime{now, 0});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "a");
  EXPECT_EQ(list[1].id, "c");

  std::vector<ListenRequest> q{req("x", 30, S::waiting), req("y", 10, S::recording), req("z", 10, S::transcribing),
                               req("e", 5, S::done), req("w", 40, S::waiting)};
  auto open = open_listen_requests(q);
  ASSERT_EQ(open.size(), 4u);
  EXPECT_EQ(open[0].id, "y");
  EXPECT_EQ(open[1].id, "z");
  EXPECT_EQ(open[2].id, "x");
  EXPECT_EQ(count_listen_requests_ahead(q, q[1]), 1u);  // z, same time
  EXPECT_EQ(count_listen_requests_ahead(q, q[0]), 2u);
  EXPECT_EQ(count_listen_requests_ahead(q, q[4]), 3u);
  EXPECT_EQ(find_listen_request(q, "w"), &q[4]);
  EXPECT_EQ(find_listen_request(q, "W"), nullptr);
}

TEST(ListenRules, Outcome) {
  auto done = [](std::optional<double> secs, std::optional<std::string> text) {
    ListenRequest r;
    r.state = S::done;
    r.duration_secs = secs;
    r.text = std::move(text);
    return format_listen_outcome(r);
  };
  EXPECT_EQ(done(42.4, "Pasta, I think.\n"), "Voice answer, 42 s:\n\nPasta, I think.");
  EXPECT_EQ(done(59.5, "x"), "Voice answer, 1 min:\n\nx");
  EXPECT_EQ(done(125, "x"), "Voice answer, 2 min 5 s:\n\nx");
  EXPECT_EQ(done(0.3, "x"), "Voice answer, 0 s:\n\nx");
  EXPECT_EQ(done(-4, "x"), "Voice answer, 0 s:\n\nx");
  EXPECT_EQ(done(std::nullopt, "   "), "Voice answer: (nothing was heard)");
  EXPECT_EQ(done(std::nullopt, std::nullopt), "Voice answer: (nothing was heard)");

  ListenRequest r;
  r.state = S::cancelled;
  EXPECT_EQ(format_listen_outcome(r), "Cancelled: the person cancelled, so nothing was said.");
  r.reason = " later ";
  EXPECT_EQ(format_listen_outcome(r), "Cancelled:  later , so nothing was said.");
  r.state = S::failed;
  r.reason.reset();
  EXPECT_EQ(format_listen_outcome(r), "Not transcribed: it failed.");
  r.state = S::transcribing;
  r.reason = "the recording was empty";
  EXPECT_EQ(format_listen_outcome(r), "Not transcribed: the recording was empty.");
}

}  // namespace
}  // namespace qm::decisions
