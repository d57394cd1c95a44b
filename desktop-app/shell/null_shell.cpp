#include "desktop-app/shell/null_shell.h"

namespace qm::desktop {

void NullShell::emit(std::string_view name, std::string payload_json, std::optional<std::string> window) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(name), std::move(payload_json), std::move(window)});
}

void NullShell::quit(int code) {
  std::lock_guard lock(mutex_);
  quit_code_ = code;
}

std::vector<NullShell::Event> NullShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::optional<int> NullShell::quit_code() const {
  std::lock_guard lock(mutex_);
  return quit_code_;
}

}  // namespace qm::desktop
