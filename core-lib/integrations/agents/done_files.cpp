#include "core-lib/integrations/agents/done_files.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "core-lib/integrations/agents/multiplexer.h"
#include "core-lib/integrations/agents/session_names.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "platform/folders.h"
#include "core-lib/runtime/background.h"

namespace qm::agents {
namespace {

constexpr std::string_view kDoneFilesLog = "quillmoor::integrations::claude::done_files";

struct EndedSessions {
  std::mutex mutex;
  std::deque<CompletedSession> list;
};

EndedSessions& ended() {
  static EndedSessions e;
  return e;
}

// The sessions whose done file was refused, so that each is said once.
struct RefusedMarkers {
  std::mutex mutex;
  std::set<std::string> names;
};

RefusedMarkers& refused_markers() {
  static RefusedMarkers r;
  return r;
}

void say_marker_refused(std::string_view session_name, const std::filesystem::path& marker) {
  {
    std::lock_guard lock(refused_markers().mutex);
    if (!refused_markers().names.emplace(session_name).second) return;
  }
  log::warn(kDoneFilesLog, "round {}: its done file {} is not a regular file (a link, FIFO, device or folder); refused",
            session_name, marker.string());
}

}  // namespace

std::filesystem::path sessions_folder_path() { return platform::user_temp_folder_path() / "quillmoor-sessions"; }

Result<std::filesystem::path> sessions_folder() {
  auto parent = platform::user_temp_folder();
  if (!parent) return fail(parent.error());
  auto folder = *parent / "quillmoor-sessions";
  if (auto made = platform::make_private_folder(folder); !made) return fail(made.error());
  return folder;
}

std::filesystem::path sandbox_options_path(std::string_view session_name) {
  return sessions_folder_path() / (std::string(session_name) + std::string(kSandboxOptionsEnding));
}

std::filesystem::path launch_script_path(std::string_view session_name) {
  return sessions_folder_path() / (std::string(session_name) + ".launch.sh");
}

std::filesystem::path done_files_folder_path() { return sessions_folder_path() / "done"; }

Result<std::filesystem::path> done_files_folder() {
  auto parent = sessions_folder();
  if (!parent) return fail(parent.error());
  auto folder = *parent / "done";
  if (auto made = platform::make_private_folder(folder); !made) return fail(made.error());
  return folder;
}

std::filesystem::path session_done_folder_path(std::string_view session_name) {
  return done_files_folder_path() / std::string(session_name);
}

Result<std::filesystem::path> session_done_folder(std::string_view session_name) {
  auto parent = done_files_folder();
  if (!parent) return fail(parent.error());
  auto folder = *parent / std::string(session_name);
  if (auto made = platform::make_private_folder(folder); !made) return fail(made.error());
  return folder;
}

std::filesystem::path session_done_marker_path(std::string_view session_name) {
  return session_done_folder_path(session_name) / (std::string(session_name) + ".done");
}

bool done_marker_present(std::string_view session_name) {
  const std::filesystem::path marker = session_done_marker_path(session_name);
  std::error_code ec;
  const auto kind = std::filesystem::symlink_status(marker, ec).type();
  if (ec || kind == std::filesystem::file_type::not_found) return false;
  if (kind == std::filesystem::file_type::regular) return true;
  say_marker_refused(session_name, marker);
  return false;
}

void remove_done_marker(std::string_view session_name) {
  // A name that is no single folder name would lead out of the done folder.
  if (session_name.empty() || session_name == "." || session_name == ".." ||
      session_name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
    return;
  std::error_code ec;
  std::filesystem::remove_all(session_done_folder_path(session_name), ec);
}

void record_ended_session(std::string_view session_name, std::string_view reason) {
  record_ended_session(session_name, reason, base::now_utc_text());
}

void record_ended_session(std::string_view session_name, std::string_view reason, std::string at) {
  std::lock_guard lock(ended().mutex);
  auto& list = ended().list;
  for (const CompletedSession& c : list)
    if (c.session == session_name) return;
  list.push_back({std::string(session_name), std::string(reason), std::move(at)});
  while (list.size() > kEndedSessionsKept) list.pop_front();
}

std::vector<CompletedSession> ended_sessions_snapshot() {
  std::lock_guard lock(ended().mutex);
  return {ended().list.begin(), ended().list.end()};
}

void reap_signalled_run(std::string_view session_name) {
  record_ended_session(session_name, "signalled");
  log::info(kDoneFilesLog, "Run {} signalled complete (signal_run_complete) — reaping", session_name);
  runtime::start_guarded_thread("the delayed reap of a round", [name = std::string(session_name)] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (auto killed = kill_tmux_session(name); !killed)
      log::warn(kDoneFilesLog, "delayed reap of {} failed: {} (sweeper will retry)", name, killed.error().display());
    remove_done_marker(name);
  });
}

bool session_is_done(std::string_view session_name) {
  if (done_marker_present(session_name)) return true;
  std::lock_guard lock(ended().mutex);
  for (const CompletedSession& c : ended().list)
    if (c.session == session_name) return true;
  return false;
}

bool session_completed(std::string_view session_name) {
  if (done_marker_present(session_name)) return true;
  std::lock_guard lock(ended().mutex);
  for (const CompletedSession& c : ended().list)
    if (c.session == session_name && (c.reason == "sentinel" || c.reason == "signalled")) return true;
  return false;
}

std::optional<std::string> newest_live_session(const std::vector<std::string>& names) {
  std::optional<std::string> kept;
  for (const std::string& n : names) {
    if (session_is_done(n)) continue;
    if (!kept || compare_session_names(*kept, n) != NameOrder::newer) kept = n;
  }
  return kept;
}

}  // namespace qm::agents
