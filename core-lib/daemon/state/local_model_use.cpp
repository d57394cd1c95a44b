#include "core-lib/daemon/state/local_model_use.h"

#include <string>

namespace qm::daemon {

bool set_value_clear_flag(LocalModelUse& use, std::uint64_t now) {
  const bool was = use.unloaded.exchange(false);
  use.last_ready_at.store(now);
  return was;
}

void record_local_model_unload(LocalModelUse& use, std::uint64_t at, std::string_view reason) {
  use.unloaded.store(true);
  use.unload_note.set(UnloadNote{at, std::string(reason)});
}

std::optional<UnloadNote> last_local_model_unload(const LocalModelUse& use) { return use.unload_note.get(); }

bool local_model_unloaded_by_daemon(const LocalModelUse& use) { return use.unloaded.load(); }

std::uint64_t local_model_idle_secs(const LocalModelUse& use, std::uint64_t now) {
  const std::uint64_t last = use.last_ready_at.load();
  return now > last ? now - last : 0;
}

std::uint64_t local_model_held_secs(const LocalModelUse& use, std::uint64_t now) {
  const std::uint64_t held = use.held_until.load();
  return held > now ? held - now : 0;
}

}  // namespace qm::daemon
