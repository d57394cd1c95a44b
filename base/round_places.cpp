#include "base/round_places.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "base/log.h"
#include "base/paths.h"
#include "platform/files.h"
#include "platform/sandbox.h"

namespace qm::base {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRoundPlacesLog = "quillmoor::base::round_places";
constexpr auto kRoundFolderKept = std::chrono::hours(48);
// A round's folder changed this recently may belong to one that is starting,
// not yet listed as live.
constexpr auto kRecentRoundFolder = std::chrono::minutes(10);

std::string_view entry_kind_name(fs::file_type kind) {
  switch (kind) {
    case fs::file_type::symlink:
      return "a link";
    case fs::file_type::fifo:
      return "a FIFO";
    case fs::file_type::block:
    case fs::file_type::character:
      return "a device";
    case fs::file_type::directory:
      return "a folder";
    case fs::file_type::socket:
      return "a socket";
    default:
      return "no regular file";
  }
}

void refuse_entry(const fs::path& path, std::string_view round, fs::file_type kind) {
  std::error_code ec;
  // remove_all takes a link itself away, never what it leads to.
  fs::remove_all(path, ec);
  log::warn(kRoundPlacesLog, "round {}: {} is {}, not a regular file; refused and removed{}", round, path.string(),
            entry_kind_name(kind), ec ? " (the removal failed: " + ec.message() + ")" : std::string());
}

}  // namespace

std::optional<fs::path> round_own_folder(std::string_view variable) {
  if (!platform::inside_sandbox()) return std::nullopt;
  const char* value = std::getenv(std::string(variable).c_str());
  if (value == nullptr || *value != '/') return std::nullopt;
  return fs::path(value);
}

fs::path program_log_path() {
  if (auto own = round_own_folder(kRoundLogsVariable)) return *own / kProgramLogFileName;
  return app_logs_dir() / kProgramLogFileName;
}

std::vector<RoundFolder> round_folders(const fs::path& parent) {
  std::vector<RoundFolder> out;
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind_ec;
    const auto kind = it->symlink_status(kind_ec).type();
    if (kind_ec) continue;
    if (kind != fs::file_type::directory) continue;
    out.push_back({it->path().filename().string(), it->path()});
  }
  return out;
}

bool round_entry_is_regular(const fs::path& path, std::string_view round) {
  std::error_code ec;
  const auto kind = fs::symlink_status(path, ec).type();
  if (ec || kind == fs::file_type::not_found) return false;
  if (kind == fs::file_type::regular) return true;
  refuse_entry(path, round, kind);
  return false;
}

std::optional<std::string> read_round_control_file(const fs::path& path, std::string_view round,
                                                   std::uint64_t max_bytes) {
  auto text = platform::read_regular_file_not_through_link(path, max_bytes);
  if (text) return std::move(*text);
  if (text.error().os_error() == ENOENT) return std::nullopt;
  std::error_code ec;
  const auto kind = fs::symlink_status(path, ec).type();
  if (!ec && kind != fs::file_type::regular && kind != fs::file_type::not_found) {
    refuse_entry(path, round, kind);
  } else {
    log::warn(kRoundPlacesLog, "round {}: {} was refused: {}", round, path.string(), text.error().display());
  }
  return std::nullopt;
}

void remove_round_folder_when_done(const fs::path& folder) {
  std::error_code ec;
  const auto changed = fs::last_write_time(folder, ec);
  if (ec || fs::file_time_type::clock::now() - changed < kRoundFolderKept) return;
  // Only an empty folder goes: rmdir refuses any other.
  (void)::rmdir(folder.c_str());
}

fs::path rounds_logs_folder_path() { return app_logs_dir() / "rounds"; }

void prune_ended_round_logs(const std::function<bool(const std::string&)>& is_live, std::size_t keep) {
  struct Ended {
    fs::path folder;
    std::int64_t changed = 0;
  };
  std::vector<Ended> ended;
  const auto now = std::chrono::system_clock::now();
  std::error_code ec;
  for (fs::directory_iterator it(rounds_logs_folder_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || is_live(name)) continue;
    const auto changed = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
    if (now - changed <= kRecentRoundFolder) continue;
    if (!S_ISDIR(st.st_mode)) {
      std::error_code rec;
      fs::remove(it->path(), rec);
      continue;
    }
    ended.push_back({it->path(), static_cast<std::int64_t>(st.st_mtim.tv_sec)});
  }
  if (ended.size() <= keep) return;
  std::sort(ended.begin(), ended.end(), [](const Ended& a, const Ended& b) { return a.changed > b.changed; });
  for (std::size_t i = keep; i < ended.size(); ++i) {
    std::error_code rec;
    fs::remove_all(ended[i].folder, rec);
    if (rec)
      log::warn(kRoundPlacesLog, "round {}: its log folder could not be removed: {}",
                ended[i].folder.filename().string(), rec.message());
  }
}

}  // namespace qm::base
