#include "core-lib/runtime/event_bus.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qm::runtime {
namespace {

json::Value count_payload(int n) {
  json::Object o;
  o["count"] = n;
  return json::Value(std::move(o));
}

TEST(DaemonEvent, JsonFormHasEventThenPayload) {
  EXPECT_EQ(event_json({"incremental-update", count_payload(3)}),
            R"({"event":"incremental-update","payload":{"count":3}})");
  EXPECT_EQ(event_json({"registry-updated", json::Value::object()}), R"({"event":"registry-updated","payload":{}})");
}

TEST(EventEmitter, PublishesOnItsOwnBus) {
  EventBus bus = new_event_bus();
  EventEmitter emitter(bus);
  emitter.emit("dropped", json::Value::object());  // no receiver yet
  auto rx = bus.subscribe();
  emitter.emit("daemon-workers-starting", json::Value::object());
  auto r = rx.try_recv();
  ASSERT_EQ(r.kind, Received<EventPtr>::item);
  EXPECT_EQ((*r.value)->event, "daemon-workers-starting");
  EXPECT_EQ(rx.try_recv().kind, Received<EventPtr>::empty);
}

// The process-wide bus is set once per process, so this runs in a fresh one.
TEST(EmitEventDeathTest, DropsWithoutABusAndTheFirstInstalledBusWins) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        EventBus first = new_event_bus();
        EventBus second = new_event_bus();
        auto rx1 = first.subscribe();
        auto rx2 = second.subscribe();
        emit_event("before-any-bus", json::Value::object());  // dropped quietly
        install_event_bus(first);
        install_event_bus(second);  // changes nothing
        emit_event("listen-progress", count_payload(1));
        auto r = rx1.try_recv();
        const bool ok = r.kind == Received<EventPtr>::item && (*r.value)->event == "listen-progress" &&
                        rx1.try_recv().kind == Received<EventPtr>::empty &&
                        rx2.try_recv().kind == Received<EventPtr>::empty;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qm::runtime
