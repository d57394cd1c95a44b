// A shell without windows for unit tests: jobs run at once on the caller's
// thread, events are kept in order for the test to read, and a quit is
// recorded.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop-app/shell/shell.h"

namespace qm::desktop {

class NullShell : public Shell {
 public:
  struct Event {
    std::string name;
    std::string payload_json;
    std::optional<std::string> window;
  };

  void post(std::function<void()> job) override { job(); }
  void emit(std::string_view name, std::string payload_json, std::optional<std::string> window = std::nullopt) override;
  void quit(int code) override;

  std::vector<Event> events() const;
  std::optional<int> quit_code() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::optional<int> quit_code_;
};

}  // namespace qm::desktop
