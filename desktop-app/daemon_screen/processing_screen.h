// The processing screen: the vault's daemon (does it answer, who started
// it), the counts of pending and failed work read from the index, the
// screen's actions posted to the daemon, and the GPU scheduler's state with
// the few display fields its panel needs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "desktop-app/daemon_link/index_reader.h"
#include "desktop-app/daemon_screen/daemon_screen_replies.h"
#include "platform/error.h"

namespace qm::desktop {

namespace daemon {
struct Owned;
}

// COUNT(*) of `sql` with its parameters bound in order, through the
// connection's statement cache; NULL counts 0. "<database error> — <sql>".
qm::Result<std::int64_t> index_count(IndexReader& reader, std::string_view sql,
                                     const std::vector<std::int64_t>& params = {});

struct ProcessingDaemon {
  std::optional<std::uint16_t> port;
  bool online = false;
  bool own_running = false;
  std::uint32_t own_pid = 0;
  // The daemon's `notes_problem`, `history_paused` and `recordings_waiting`
  // as its /status said them.
  std::optional<std::string> notes_problem;
  std::optional<std::string> history_paused;
  std::optional<std::uint32_t> recordings_waiting;
};
ProcessingDaemonPart processing_daemon_part(const ProcessingDaemon& facts);
ProcessingDaemon read_processing_daemon(daemon::Owned& owned);
// The daemon's sentence read into its kind and place (notes_problem.h); one
// of no known form is passed on with kind "other" and no place.
NotesProblemPart notes_problem_part(const std::string& said);

// `moved` lists what rounds planted in the note folders and the daemon
// moved out (newest first, each with a `line` saying where it went).
std::vector<MovedOutRow> moved_out_part(const std::filesystem::path& vault);
// Puts the entry moved to `moved_to` back where it was in this vault (one of
// the rows' entries the person may put back).
qm::Result<void> put_back_moved(const std::string& moved_to);
qm::Result<ProcessingScreenReply> processing_screen(const ProcessingDaemon& facts, std::int64_t now_secs);
DaemonStateLine daemon_state_line(const ProcessingDaemon& facts);
// Only "/retry", "/generate-entities" and "/index/rebuild" are posted: the
// retry's message, or the job's start as the daemon answered it.
qm::Result<ProcessingPostAnswer> processing_post(const std::string& path, const json::Value& body);

// "59s", "1m", "1h", "1h5m".
std::string gpu_wait_text(const json::Value& ago_ms);
// The scheduler's reply with `name`, `wait`, `more`, `queue_label` and
// `current_name` added; one that is no object as it came.
GpuScreenAnswer gpu_screen_answer(json::Value reply);
// The scheduler asked, its reply as the panel shows it; GpuNotAsked when
// it could not be asked.
qm::Result<GpuScreenAnswer> gpu_screen();

}  // namespace qm::desktop
