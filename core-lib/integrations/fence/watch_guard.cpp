#include "core-lib/integrations/fence/watch_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <map>
#include <vector>

#include <fmt/core.h>

#include "core-lib/integrations/fence/round_freeze_guard.h"
#include "base/log.h"
#include "decisions/text_tables.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/proc_files.h"

namespace qm::agents {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWatchGuardLog = "quillmoor::integrations::agents::watch_guard";
// Below the daemon's private folder, which no sandbox sees: nothing inside
// one can say a watch runs.
constexpr std::string_view kAnnouncementsFolder = "watching";

std::optional<fs::path> announcements_folder() {
  auto folder = platform::daemon_private_folder();
  if (!folder) return std::nullopt;
  return *folder / std::string(kAnnouncementsFolder);
}

struct Pending {
  std::mutex lock;
  std::vector<WatchedVault> vaults;
  // The announcements this process made (the file, its vault): where one
  // names another process that no longer runs (one that announced the vault
  // after this one and has ended since), this process says it again.
  std::map<fs::path, WatchedVault> made;
};
Pending& pending() {
  static Pending p;
  return p;
}

}  // namespace

std::string watched_folder_identity(const fs::path& vault) {
  struct stat st {};
  if (::stat(vault.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return fmt::format("folder {}:{}", static_cast<unsigned long long>(st.st_dev),
                       static_cast<unsigned long long>(st.st_ino));
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(vault, ec);
  return (ec ? vault.lexically_normal() : root).string();
}

std::optional<fs::path> watch_announcement_path(const WatchedVault& vault) {
  auto folder = announcements_folder();
  if (!folder) return std::nullopt;
  return *folder / vault.tag;
}

std::optional<std::string> watcher_of_this_process() {
  static const std::optional<std::string> self = []() -> std::optional<std::string> {
    const auto stat = platform::read_proc_stat(::getpid());
    if (!stat || stat->started == 0) return std::nullopt;
    return fmt::format("{}:{}", ::getpid(), stat->started);
  }();
  return self;
}

void announce_watch(const WatchedVault& vault) {
  const auto file = watch_announcement_path(vault);
  const auto self = watcher_of_this_process();
  if (!file || !self) return;
  if (auto made = platform::make_private_folders(file->parent_path()); !made) {
    log::warn(kWatchGuardLog, "the sessions paused while no daemon ran are not told that the watch runs: {}",
              made.error().display());
    return;
  }
  const fs::path part = file->string() + ".part";
  std::error_code ec;
  fs::remove(part, ec);
  auto written = platform::write_new_private_file(part, *self + "\n");
  if (written) written = platform::rename_path(part, *file);
  if (!written) {
    fs::remove(part, ec);
    log::warn(kWatchGuardLog, "the sessions paused while no daemon ran are not told that the watch runs: {}",
              written.error().display());
    return;
  }
  {
    Pending& p = pending();
    std::lock_guard hold(p.lock);
    p.made.insert_or_assign(*file, vault);
  }
  log::info(kWatchGuardLog, "the watch of {} runs in this process: the sessions paused while none ran go on",
            vault.folder.string());
}

void announce_watch_once_settled(const WatchedVault& vault) {
  if (vault.folder.empty()) return;
  Pending& p = pending();
  std::lock_guard hold(p.lock);
  p.vaults.push_back(vault);
}

namespace {

// Whether `file` names a process that runs now (its start time checked).
bool names_a_live_process(const fs::path& file) {
  const auto text = platform::read_regular_file(file, 64);
  if (!text || text->empty() || text->back() != '\n') return false;
  const auto named = freeze_guard::parse_watcher(std::string_view(*text).substr(0, text->size() - 1));
  if (!named) return false;
  const auto stat = platform::read_proc_stat(named->pid);
  return stat && stat->started == named->started && stat->state != 'Z' && stat->state != 'X';
}

// This process's announcements that another process wrote over and that
// name no running process now are made again.
void announce_again_where_lost() {
  std::vector<WatchedVault> lost;
  {
    Pending& p = pending();
    std::lock_guard hold(p.lock);
    for (const auto& [file, vault] : p.made)
      if (!names_a_live_process(file)) lost.push_back(vault);
  }
  for (const WatchedVault& vault : lost) announce_watch(vault);
}

}  // namespace

void note_watch_settled() {
  std::vector<WatchedVault> vaults;
  {
    Pending& p = pending();
    std::lock_guard hold(p.lock);
    vaults.swap(p.vaults);
  }
  for (const WatchedVault& vault : vaults) announce_watch(vault);
  announce_again_where_lost();
}

std::string waiting_words_in(const decisions::TextLocale& locale) {
  const std::string words(decisions::lookup_text("sessions", "own_session_waits_status", locale)
                              .value_or("Paused until the app runs again"));
  std::string out;
  for (char c : words) {
    if (c == '\n' || c == '\t') continue;
    out += c == '#' ? std::string("##") : std::string(1, c);
  }
  return out;
}

std::string waiting_words_file_text(const decisions::TextLocale& now) {
  std::string out = "default\t" + waiting_words_in(now) + "\n";
  for (const std::string& tag : decisions::text_table_locales("sessions")) {
    const std::size_t dash = tag.find('-');
    decisions::TextLocale locale{tag.substr(0, dash), std::nullopt};
    if (dash != std::string::npos) locale.region = tag.substr(dash + 1);
    out += tag + "\t" + waiting_words_in(locale) + "\n";
  }
  return out;
}

std::optional<RoundLimits::Guard> session_guard(const WatchedVault& vault,
                                                const std::optional<PausedWordsShown>& shown) {
  const auto file = watch_announcement_path(vault);
  const auto self = watcher_of_this_process();
  if (!file || !self) return std::nullopt;
  // The guard watches the folder for an announcement: it must be there.
  if (auto made = platform::make_private_folders(file->parent_path()); !made) {
    log::warn(kWatchGuardLog, "{}: no folder for the watch's announcements ({}): it is not paused while no daemon runs",
              vault.folder.string(), made.error().display());
    return std::nullopt;
  }
  // Announced once already, this process says so again where another has
  // written over it since and ended: the guards follow the announcement.
  announce_again_where_lost();
  RoundLimits::Guard guard{*file, *self, {}, {}, {}};
  if (shown) {
    // Its words in every language, read by the guard when it shows them,
    // in the language the person's settings name then.
    const fs::path words = file->string() + ".words";
    const fs::path part = words.string() + ".part";
    std::error_code ec;
    fs::remove(part, ec);
    auto written = platform::write_new_private_file(part, waiting_words_file_text(shown->locale));
    if (written) written = platform::rename_path(part, words);
    if (written) {
      guard.tmux = shown->tmux;
      guard.waiting_words = words;
      guard.settings = shown->settings;
    } else {
      fs::remove(part, ec);
      log::warn(kWatchGuardLog, "{}: the words of a paused session could not be written ({}): none are shown",
                vault.folder.string(), written.error().display());
    }
  }
  return guard;
}

}  // namespace qm::agents
