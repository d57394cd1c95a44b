#include "core-lib/integrations/fence/quarantines.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/log.h"
#include "base/paths.h"
#include "platform/entry_move.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace qm::agents {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kQuarantinesLog = "quillmoor::integrations::agents::quarantines";
// The mode of a quarantine's top folder but while the daemon reads or
// moves into it: nothing in it can be reached, so no repository in it is
// ever found (git as root aside, whom no mode stops).
constexpr unsigned kQuarantineClosed = 0;
constexpr unsigned kQuarantineOpen = 0700;

}  // namespace

std::optional<fs::path> private_quarantine(const QuarantinePlaces& places) {
  auto folder = platform::daemon_private_folder();
  if (!folder) return std::nullopt;
  return *folder / "quarantine" / places.key;
}

std::optional<fs::path> moved_list(const QuarantinePlaces& places) {
  auto top = private_quarantine(places);
  if (!top) return std::nullopt;
  return top->parent_path() / (top->filename().string() + ".jsonl");
}

namespace {

std::mutex& quarantine_modes_lock() {
  static std::mutex lock;
  return lock;
}

int open_quarantines_lock() {
  const auto file = quarantines_lock_file();
  if (!file || !platform::make_private_folders(file->parent_path())) return -1;
  return ::open(file->c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

std::optional<fs::path> quarantines_lock_file() {
  const auto place = platform::daemon_private_folder();
  if (!place) return std::nullopt;
  return *place / "quarantines.lock";
}

QuarantinesHeld::QuarantinesHeld() : hold_(quarantine_modes_lock()), fd_(open_quarantines_lock()) {
  if (fd_ < 0) {
    log::warn(kQuarantinesLog, "quarantine: no lock shared with the other processes could be opened: {}",
              std::strerror(errno));
    return;
  }
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    log::warn(kQuarantinesLog, "quarantine: the lock shared with the other processes could not be taken: {}",
              std::strerror(errno));
    break;
  }
}

QuarantinesHeld::~QuarantinesHeld() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor lets the lock go
}

OpenQuarantine::OpenQuarantine(fs::path top) : top_(std::move(top)) {
  opened_ = platform::set_folder_mode(top_, kQuarantineOpen).has_value();
}

OpenQuarantine::~OpenQuarantine() {
  if (opened_) (void)platform::set_folder_mode(top_, kQuarantineClosed);
}

void take_in_older_list(const QuarantinePlaces& places) {
  const auto top = private_quarantine(places);
  const auto list_path = moved_list(places);
  if (!top || !list_path) return;
  const fs::path older = *top / kOlderMovedList;
  auto text = platform::read_regular_file(older, kMovedListLimit);
  if (!text) return;
  auto list = platform::AppendFile::open(*list_path);
  std::error_code ec;
  if (list && list->append(*text)) fs::remove(older, ec);
}

Result<void> make_quarantine(const QuarantinePlaces& places, const fs::path& top) {
  std::error_code ec;
  const auto there = fs::symlink_status(top, ec);
  if (fs::is_directory(there) && (there.permissions() & fs::perms::all) == fs::perms::none) return {};
  QuarantinesHeld hold;
  if (!fs::is_directory(there))
    if (auto made = platform::make_private_folders(top); !made) return made;
  if (top == private_quarantine(places)) take_in_older_list(places);
  return platform::set_folder_mode(top, kQuarantineClosed);
}

std::vector<fs::path> quarantine_folders(const QuarantinePlaces& places) {
  std::vector<fs::path> out{base::vault_config_dir(places.vault) / "quarantine"};
  if (auto own = private_quarantine(places)) out.push_back(*own);
  out.push_back(places.sessions_folder / "quarantine" / places.key);
  return out;
}

std::vector<fs::path> prepared_quarantine_folders(const QuarantinePlaces& places) {
  std::vector<fs::path> out;
  for (const fs::path& top : quarantine_folders(places)) {
    if (auto made = make_quarantine(places, top); !made) {
      log::warn(kQuarantinesLog, "quarantine: the quarantine {} could not be made: {}", top.string(),
                made.error().display());
      continue;
    }
    out.push_back(top);
  }
  return out;
}

}  // namespace qm::agents
