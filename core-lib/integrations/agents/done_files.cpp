#include "core-lib/integrations/agents/done_files.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "core-lib/integrations/agents/multiplexer.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/utils/log.h"
#include "core-lib/utils/rfc3339.h"
#include "platform/folders.h"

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

bool entry_exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found && !ec;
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

std::filesystem::path done_files_folder_path() { return sessions_folder_path() / "done"; }

Result<std::filesystem::path> done_files_folder() {
  auto parent = sessions_folder();
  if (!parent) return fail(parent.error());
  auto folder = *parent / "done";
  if (auto made = platform::make_private_folder(folder); !made) return fail(made.error());
  return folder;
}

std::filesystem::path session_done_marker_path(std::string_view session_name) {
  return done_files_folder_path() / (std::string(session_name) + ".done");
}

void record_ended_session(std::string_view session_name, std::string_view reason) {
  std::string at = utils::now_utc_text();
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
  std::thread([name = std::string(session_name)] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (auto killed = kill_tmux_session(name); !killed)
      log::warn(kDoneFilesLog, "delayed reap of {} failed: {} (sweeper will retry)", name, killed.error().display());
    std::error_code ec;
    std::filesystem::remove(session_done_marker_path(name), ec);
  }).detach();
}

bool session_is_done(std::string_view session_name) {
  if (entry_exists(session_done_marker_path(session_name))) return true;
  std::lock_guard lock(ended().mutex);
  for (const CompletedSession& c : ended().list)
    if (c.session == session_name) return true;
  return false;
}

bool session_completed(std::string_view session_name) {
  if (entry_exists(session_done_marker_path(session_name))) return true;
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
