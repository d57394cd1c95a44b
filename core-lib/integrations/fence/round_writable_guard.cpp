#include "core-lib/integrations/fence/round_writable_guard.h"

#include <chrono>
#include <mutex>
#include <string>

#include "base/log.h"
#include "base/log_rate.h"
#include "platform/program_guard.h"

namespace qm::agents {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRoundWritableGuardLog = "quillmoor::integrations::agents::round_writable_guard";
// The fence's folders follow the settings (moved note folders): read again this often.
constexpr auto kRootsKept = std::chrono::seconds(10);

// The folders as compared: lexically normal, with no slash at the end but
// the root's own. Made once for each reading of the folders, since every
// program start compares many paths with every one of them.
std::vector<std::string> compared_forms(const std::vector<fs::path>& roots) {
  std::vector<std::string> out;
  out.reserve(roots.size());
  for (const fs::path& root : roots) {
    std::string r = root.lexically_normal().string();
    while (r.size() > 1 && r.ends_with('/')) r.pop_back();
    out.push_back(std::move(r));
  }
  return out;
}

bool at_or_under(const std::string& p, const std::string& r) {
  return p == r || (p.size() > r.size() && p.starts_with(r) && (r == "/" || p[r.size()] == '/'));
}

struct Roots {
  std::mutex mutex;
  std::string vault;
  // Shared, not copied, with each check: every program start asks for many
  // folders, and a check keeps the list it took while it is read again.
  std::shared_ptr<const std::vector<std::string>> roots = std::make_shared<const std::vector<std::string>>();
  std::chrono::steady_clock::time_point read{};
  bool ever = false;
  RoundWritable writable;
};

Roots& roots_kept() {
  static Roots state;
  return state;
}

// Whether a round of the configured vault can write `path` as given (the
// guard itself follows links and asks for every folder above): the fence's
// writable folders, kept for a few seconds since every program start asks.
// Reading them starts no program; a start made while they are read (there
// is none) would be judged by the folders read before.
bool configured_round_can_write(const fs::path& path) {
  Roots& state = roots_kept();
  thread_local bool reading = false;
  std::shared_ptr<const std::vector<std::string>> roots;
  {
    std::lock_guard lock(state.mutex);
    if (!reading) {
      reading = true;
      const std::string vault = state.writable.configured_vault();
      const auto now = std::chrono::steady_clock::now();
      if (!state.ever || vault != state.vault || now - state.read > kRootsKept) {
        state.roots = std::make_shared<const std::vector<std::string>>(
            vault.empty() ? std::vector<std::string>{} : compared_forms(state.writable.folders(vault)));
        state.vault = vault;
        state.read = now;
        state.ever = true;
      }
      reading = false;
    }
    roots = state.roots;
  }
  if (roots->empty()) return false;
  const std::string p = path.lexically_normal().string();
  for (const std::string& root : *roots) {
    if (at_or_under(p, root)) return true;
  }
  return false;
}

}  // namespace

void install_round_writable_guard(RoundWritable writable) {
  {
    Roots& state = roots_kept();
    std::lock_guard lock(state.mutex);
    state.ever = false;
    state.writable = std::move(writable);
  }
  // A planted program is met again at every lookup: each refusal is logged
  // once in a quiet period.
  platform::set_round_writable(configured_round_can_write, [](std::string_view why) {
    if (base::should_log_again(why, why)) log::warn(kRoundWritableGuardLog, "{}", why);
  });
}

}  // namespace qm::agents
