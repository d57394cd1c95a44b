// The daemon's event bus: a broadcast channel of DaemonEvent values that the
// event stream relays to clients, and the process-wide publisher for code that
// holds neither the daemon state nor a worker context.
//
//   EventBus bus = new_event_bus();            // room for 1024 events, no receiver
//   EventReceiver rx = bus.subscribe();
//   EventEmitter emitter(bus);
//   emitter.emit("registry-updated", json::Value::object());
//   install_event_bus(bus);                    // first call in the process wins
//   emit_event("model-download-progress", payload);  // no bus installed: dropped
//
// Publishing never waits and never fails: no bus, no receiver and a receiver
// that fell behind are all silent for the publisher.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "codec/codec.h"
#include "codec/json_value.h"
#include "core-lib/runtime/broadcast.h"

namespace qm::runtime {

// One event: its name in kebab case and its payload (an object; empty for an
// event without data).
struct DaemonEvent {
  std::string event;
  json::Value payload;
  friend bool operator==(const DaemonEvent&, const DaemonEvent&) = default;
};

inline constexpr std::size_t kEventBusCapacity = 1024;

// Events travel as shared immutable records, so a send to many receivers
// copies a pointer per receiver, not the payload.
using EventPtr = std::shared_ptr<const DaemonEvent>;
using EventBus = Sender<EventPtr>;
using EventReceiver = Receiver<EventPtr>;

// A new bus with room for kEventBusCapacity events and no receiver.
EventBus new_event_bus();

// The compact JSON form clients see: {"event":"…","payload":{…}}.
std::string event_json(const DaemonEvent& event);

// Publishes on one bus.
class EventEmitter {
 public:
  explicit EventEmitter(EventBus bus) : bus_(std::move(bus)) {}
  void emit(std::string_view name, json::Value payload) const;

 private:
  EventBus bus_;
};

// Stores a copy of `bus` as the process-wide bus; a later call changes nothing.
void install_event_bus(const EventBus& bus);

// Publishes on the process-wide bus; without one the event is dropped.
void emit_event(std::string_view name, json::Value payload);

// The process-wide bus; none before install_event_bus.
std::optional<EventBus> installed_event_bus();

}  // namespace qm::runtime

namespace qm::codec {
template <>
inline constexpr auto describe<runtime::DaemonEvent> = record<runtime::DaemonEvent>(
    "DaemonEvent", field(&runtime::DaemonEvent::event, "event"), field(&runtime::DaemonEvent::payload, "payload"));
}  // namespace qm::codec
