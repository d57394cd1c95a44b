#include "core-lib/services/transcription/listen_registry.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core-lib/runtime/event_bus.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

using S = ListenState;

// Every test starts from an empty, usable registry with a receiver on the
// process-wide bus (installing one when no other test has).
class ListenRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_listen_registry();
    runtime::install_event_bus(runtime::new_event_bus());
    rx_.emplace(runtime::installed_event_bus()->subscribe());
  }
  void TearDown() override { reset_listen_registry(); }

  std::vector<runtime::DaemonEvent> events(std::string_view prefix = "listen-") {
    std::vector<runtime::DaemonEvent> out;
    for (;;) {
      auto r = rx_->try_recv();
      if (r.kind != decltype(r)::item) break;
      if ((*r.value)->event.starts_with(prefix)) out.push_back(**r.value);
    }
    return out;
  }

  std::optional<runtime::EventReceiver> rx_;
};

TEST_F(ListenRegistryTest, StateChangesNotifyAndCloseOnce) {
  auto req = create_listen_request({});
  auto created = events();
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].event, "listen-requested");
  EXPECT_EQ(created[0].payload.as_object().at("state"), json::Value("waiting"));
  EXPECT_EQ(created[0].payload.as_object().at("prompt"), json::Value());

  auto waiter = listen_notifier().subscribe();
  auto r = set_listen_state(req.id, S::transcribing, ListenUpdate::with_duration(12.5));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->duration_secs, 12.5);
  EXPECT_TRUE(waiter->try_take());   // woken once
  EXPECT_FALSE(waiter->try_take());  // and not registered any more
  EXPECT_TRUE(events().empty());     // no close event for an open state

  auto late = listen_notifier().subscribe();
  r = set_listen_state(req.id, S::waiting, ListenUpdate::none());
  EXPECT_EQ(r.error().message(), "cannot go from Transcribing to Waiting");
  EXPECT_FALSE(late->try_take());  // a refused change notifies nobody

  r = set_listen_state(req.id, S::done, ListenUpdate::with_text("pasta"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "pasta");
  EXPECT_EQ(r->duration_secs, 12.5);
  auto closed = events();
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(codec::to_json_text(closed[0]),
            R"({"event":"listen-closed","payload":{"id":")" + req.id + R"(","state":"done"}})");

  r = set_listen_state(req.id, S::cancelled, ListenUpdate::with_reason("no"));
  EXPECT_EQ(r.error().message(), "the request is already Done");
  EXPECT_EQ(look_up_listen_request(req.id)->request.reason, std::nullopt);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(set_listen_state("l0", S::failed, {}).error().message(), "no such request");
}

TEST_F(ListenRegistryTest, PendingAheadAndPoisoned) {
  auto a = create_listen_request({});
  auto b = create_listen_request({{}, "agent-7", {}, true, {}});
  auto c = create_listen_request({});
  ASSERT_TRUE(set_listen_state(b.id, S::cancelled, ListenUpdate::with_reason("cancelled")));
  auto pending = pending_listen_requests();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].id, a.id);
  EXPECT_EQ(look_up_listen_request(a.id)->ahead, 0u);
  EXPECT_EQ(look_up_listen_request(c.id)->ahead, 1u);
  EXPECT_EQ(look_up_listen_request(b.id)->request.state, S::cancelled);

  set_listen_file_path(a.id, "/v/a.md");
  EXPECT_EQ(look_up_listen_request(a.id)->request.file_path, "/v/a.md");

  set_listen_registry_poisoned(true);
  events();
  auto d = create_listen_request({});
  EXPECT_EQ(events().size(), 1u);  // still announced
  EXPECT_EQ(set_listen_state(a.id, S::cancelled, {}).error().message(), "registry poisoned");
  EXPECT_TRUE(pending_listen_requests().empty());
  EXPECT_EQ(look_up_listen_request(a.id), std::nullopt);
  set_listen_registry_poisoned(false);
  EXPECT_EQ(look_up_listen_request(d.id), std::nullopt);  // stored nothing
}

TEST(ListenTranscript, FromNote) {
  qm::testing::TempDir dir;
  auto write = [&](std::string name, std::string text) {
    std::ofstream(dir.path() / name) << text;
    return dir.path() / name;
  };
  auto done = write("done.md", "---\nstatus: done\naudio_status: done\ntranscription: Hello there\n---\n\nbody\n");
  auto body = write("body.md", "---\nstatus: done\naudio_status: done\n---\n\n## Transcription\n\nFrom body\n");
  auto busy = write("busy.md", "---\nstatus: pending\naudio_status: processing\ntranscription: Hel\n---\n");
  auto bare = write("bare.md", "Just text\n");
  EXPECT_EQ(done_transcript_from_note(done), "Hello there");
  EXPECT_EQ(done_transcript_from_note(body), "From body");
  EXPECT_EQ(done_transcript_from_note(busy), std::nullopt);
  EXPECT_EQ(done_transcript_from_note(bare), std::nullopt);
  EXPECT_EQ(done_transcript_from_note(dir.path() / "missing.md"), std::nullopt);
}

TEST(DeclinedVaultFolder, KeepsTheLast) {
  // Process-wide: this is the only test that writes it.
  EXPECT_EQ(read_declined_vault_folder(), std::nullopt);
  record_declined_vault_folder("/home/a/Tallyfern");
  record_declined_vault_folder("/home/a/Tallyfern 2");
  EXPECT_EQ(read_declined_vault_folder(), "/home/a/Tallyfern 2");
}

}  // namespace
}  // namespace qm::services
