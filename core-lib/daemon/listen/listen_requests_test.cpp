#include "core-lib/daemon/listen/listen_requests.h"

#include <gtest/gtest.h>

#include <thread>

#include "codec/codec.h"
#include "codec/json_writer.h"

namespace qm::daemon {
namespace {

using namespace std::chrono_literals;

class ListenRoutes : public ::testing::Test {
 protected:
  void SetUp() override { services::reset_listen_registry(); }
  void TearDown() override { services::reset_listen_registry(); }
  static std::string text(const json::Value& v) { return json::to_text(v); }
  static std::string create(models::listen::CreateBody body = {}) {
    auto reply = handle_listen(body);
    return reply.as_object().at("request").as_object().at("id").as_string();
  }
  static std::string state_of(const json::Value& reply) {
    return reply.as_object().at("request").as_object().at("state").as_string();
  }
};

TEST_F(ListenRoutes, CreateFromEmptyBody) {
  auto reply = handle_listen(*codec::read_from_text<models::listen::CreateBody>("{}"));
  auto& req = reply.as_object().at("request").as_object();
  EXPECT_EQ(reply.as_object().at("ok"), json::Value(true));
  EXPECT_EQ(req.at("state"), json::Value("waiting"));
  EXPECT_EQ(req.at("keep"), json::Value(true));
  for (auto key : {"prompt", "session", "language", "max_secs", "text", "duration_secs", "file_path", "reason"})
    EXPECT_EQ(req.at(key), json::Value()) << key;
  EXPECT_EQ(req.size(), 12u);
}

TEST_F(ListenRoutes, StartedCancelAndPending) {
  auto a = create();
  auto b = create();
  EXPECT_EQ(state_of(handle_listen_started(a)), "recording");
  EXPECT_EQ(text(handle_listen_started(a)), R"({"error":"cannot go from Recording to Recording","ok":false})");
  auto cancelled = handle_listen_cancel(b, {std::string()});
  EXPECT_EQ(cancelled.as_object().at("request").as_object().at("reason"), json::Value("cancelled"));
  EXPECT_EQ(text(handle_listen_cancel(b, {"later"})), R"({"error":"the request is already Cancelled","ok":false})");
  EXPECT_EQ(text(handle_listen_started("nope")), R"({"error":"no such request","ok":false})");
  EXPECT_EQ(text(handle_listen_status("nope", {})), R"({"error":"no such request","ok":false})");

  auto pending = handle_listen_pending().as_object().at("pending").as_array();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].as_object().at("id").as_string(), a);
  auto status = handle_listen_status(b, {});
  EXPECT_EQ(state_of(status), "cancelled");
  EXPECT_EQ(status.as_object().at("ahead"), json::Value(1u));  // a, still open
}

TEST_F(ListenRoutes, AheadCountsOlderOpenRequests) {
  auto a = create();
  auto b = create();
  auto c = create();
  EXPECT_EQ(handle_listen_status(a, {}).as_object().at("ahead"), json::Value(0u));
  EXPECT_EQ(handle_listen_status(c, {}).as_object().at("ahead"), json::Value(2u));
  handle_listen_cancel(a, {});
  EXPECT_EQ(handle_listen_status(c, {}).as_object().at("ahead"), json::Value(1u));
  (void)b;
}

TEST_F(ListenRoutes, LongPollEndsAtTheCapOrAtTheEnd) {
  auto a = create();
  // Nothing changes: the poll answers at the (shortened) cap, still open.
  auto reply = handle_listen_status(a, {600}, 50ms);
  EXPECT_EQ(state_of(reply), "waiting");

  // A change that is not an end wakes the poll, which waits on; the end
  // answers it.
  std::jthread mover([&] {
    std::this_thread::sleep_for(30ms);
    handle_listen_started(a);
    std::this_thread::sleep_for(30ms);
    handle_listen_cancel(a, {"the session stopped waiting"});
  });
  reply = handle_listen_status(a, {60}, 30s);
  EXPECT_EQ(state_of(reply), "cancelled");
  EXPECT_EQ(reply.as_object().at("request").as_object().at("reason"), json::Value("the session stopped waiting"));
}

}  // namespace
}  // namespace qm::daemon
