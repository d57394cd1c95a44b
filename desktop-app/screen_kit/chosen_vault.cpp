#include "desktop-app/screen_kit/chosen_vault.h"

#include <mutex>
#include <string>
#include <string_view>

#include "base/text.h"

namespace fs = std::filesystem;

namespace qm::desktop {

namespace {

// One copy of the application serves one vault for its whole run: the
// vault is chosen from the command line before any window, shell or thread
// exists, and every part reads it (the log, the daemon link, the shells'
// windows and single-copy gate), most of them outside any command.
std::mutex g_vault_lock;
std::optional<fs::path> g_chosen_vault;

// The vault argument's folder, or none (also for an empty or blank one).
std::optional<std::string> vault_argument(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--vault") {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[i + 1]);
    }
    if (arg.starts_with("--vault=")) return std::string(arg.substr(8));
  }
  return std::nullopt;
}

}  // namespace

void choose_vault_from_args(int argc, const char* const* argv) {
  auto folder = vault_argument(argc, argv);
  std::lock_guard lock(g_vault_lock);
  if (folder && !base::trim(*folder).empty()) {
    // Made absolute now: the process later moves into a working folder of
    // its own, and a relative vault would then name another folder.
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::path(*folder), ec);
    std::string text = ec ? *folder : absolute.string();
    while (text.size() > 1 && text.ends_with('/')) text.pop_back();
    g_chosen_vault = fs::path(text);
  } else {
    g_chosen_vault.reset();
  }
}

std::optional<fs::path> chosen_vault() {
  std::lock_guard lock(g_vault_lock);
  return g_chosen_vault;
}

void choose_vault(const std::optional<fs::path>& folder) {
  std::lock_guard lock(g_vault_lock);
  g_chosen_vault = folder;
}

bool has_vault_argument(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--vault" || arg.starts_with("--vault=")) return true;
  }
  return false;
}

}  // namespace qm::desktop
