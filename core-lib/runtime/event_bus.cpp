#include "core-lib/runtime/event_bus.h"

#include <atomic>

namespace qm::runtime {
namespace {

// Set once, never freed: the bus outlives every thread that may publish.
std::atomic<EventBus*> g_installed{nullptr};

void send(const EventBus& bus, std::string_view name, json::Value payload) {
  if (bus.receiver_count() == 0) return;  // nobody listens: skip building the record
  bus.send(std::make_shared<const DaemonEvent>(DaemonEvent{std::string(name), std::move(payload)}));
}

}  // namespace

EventBus new_event_bus() { return EventBus(kEventBusCapacity); }

std::string event_json(const DaemonEvent& event) { return codec::to_json_text(event); }

void EventEmitter::emit(std::string_view name, json::Value payload) const { send(bus_, name, std::move(payload)); }

void install_event_bus(const EventBus& bus) {
  if (g_installed.load(std::memory_order_acquire) != nullptr) return;
  auto* copy = new EventBus(bus);
  EventBus* expected = nullptr;
  if (!g_installed.compare_exchange_strong(expected, copy, std::memory_order_acq_rel)) delete copy;
}

std::optional<EventBus> installed_event_bus() {
  if (EventBus* bus = g_installed.load(std::memory_order_acquire)) return *bus;
  return std::nullopt;
}

void emit_event(std::string_view name, json::Value payload) {
  if (EventBus* bus = g_installed.load(std::memory_order_acquire)) send(*bus, name, std::move(payload));
}

}  // namespace qm::runtime
