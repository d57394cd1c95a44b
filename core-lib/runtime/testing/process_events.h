// Test support: receives what emit_event publishes on the process-wide bus
// while it is alive (installing a bus first when the process has none).
#pragma once

#include <string>
#include <vector>

#include "codec/json_writer.h"
#include "core-lib/runtime/event_bus.h"

namespace qm::testing {

// The events waiting on a receiver of a bus of the test's own.
inline std::vector<runtime::DaemonEvent> drain_events(runtime::EventReceiver& rx) {
  std::vector<runtime::DaemonEvent> out;
  for (;;) {
    auto r = rx.try_recv();
    if (r.kind == runtime::Received<runtime::EventPtr>::item)
      out.push_back(**r.value);
    else if (r.kind != runtime::Received<runtime::EventPtr>::lagged)
      return out;
  }
}

class ProcessEvents {
 public:
  ProcessEvents() {
    runtime::install_event_bus(runtime::new_event_bus());  // no-op when one is installed
    receiver_.emplace(runtime::installed_event_bus()->subscribe());
  }

  // The events received since the last call, as "name {payload}" texts.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    for (;;) {
      auto r = receiver_->try_recv();
      if (r.kind == runtime::Received<runtime::EventPtr>::item)
        out.push_back((*r.value)->event + " " + json::to_text((*r.value)->payload));
      else if (r.kind != runtime::Received<runtime::EventPtr>::lagged)
        return out;
    }
  }

 private:
  std::optional<runtime::EventReceiver> receiver_;
};

}  // namespace qm::testing
