// What the fence's parts on the daemon's side ask of the host of the
// agents' sessions, handed in by it (agents_fence_host, on the agents'
// side): the panes of this vault's sessions, ending one, its status line,
// the sessions list's record of an end, the daemon's events and the
// person's language. The keepers' tending and the sandboxes' ends keep the
// host last handed in for their threads.
//
//   tend_vault_keepers(vault, folders, agents_fence_host());
//   follow_sandbox_end(session, agents_fence_host(), pane_pid);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "decisions/text_tables.h"
#include "platform/error.h"

namespace qm::agents {

// A pane of one of this vault's sessions: its session and its process.
struct SessionPane {
  std::string session;
  std::int64_t pid = 0;
};

// Why a session the fence ended, or found ended, is listed as ended: its
// keeper went, its sandbox went with the computer's restart, or it ended
// while no daemon followed it.
enum class SessionEndedBy { keeper_gone, restart, unwatched };

struct FenceHost {
  // The panes of this vault's sessions, as the multiplexer lists them.
  std::function<Result<std::vector<SessionPane>>()> session_panes;
  // The process of the session's only pane; none where it has more, or
  // none, or the multiplexer cannot say.
  std::function<std::optional<std::int64_t>(const std::string& session)> only_pane_process;
  // Whether `session` is a name the system makes; with `of_this_vault`,
  // whether it is one of this vault's too.
  std::function<bool(std::string_view session)> own_session;
  std::function<bool(std::string_view session)> of_this_vault;
  std::function<Result<void>(const std::string& session)> end_session;
  // Lists `session` as ended, with the time it ended by (RFC 3339) where
  // it is seen later.
  std::function<void(std::string_view session, SessionEndedBy why, std::optional<std::string> at)> record_ended;
  // Shows `words` in the session's status line; none: tmux's own again.
  std::function<void(const std::string& session, const std::string& words)> show_in_status_line;
  // Tells the daemon's event stream.
  std::function<void(std::string_view name, json::Value told)> tell;
  // The language the person's settings name now.
  std::function<decisions::TextLocale()> locale;
  // The agents' sessions folder: its path, and the same made where it is
  // not (none where it cannot be).
  std::function<std::filesystem::path()> sessions_folder_path;
  std::function<std::optional<std::filesystem::path>()> sessions_folder;
};

}  // namespace qm::agents
