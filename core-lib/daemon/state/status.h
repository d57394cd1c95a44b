// GET /status and GET /health: the daemon's self-description and its cheap
// liveness probe. Both always answer 200; a source that cannot be read leaves
// its field absent, empty, false or 0.
//
//   Reply r = handle_status(source);       // DaemonStatus as JSON
//   Reply h = handle_health(source);       // {"build":...,"git_commit":...,...}
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core-lib/daemon/http/http_types.h"
#include "core-lib/daemon/state/status_source.h"
#include "core/models/config_record.h"
#include "core/models/daemon_status.h"
#include "platform/error.h"

namespace qm::daemon {

// The source revision this program was built from (nine hex digits); none
// when the build could not tell.
std::optional<std::string> daemon_git_commit();

// The installed application's version and build number from the Info.plist
// one folder above the executable's folder ("0.1.4" when missing), each read
// once per process.
std::string app_version();
std::optional<std::string> app_build();
// The value after "<key>KEY</key>" in a property list's text: the first
// <string> element after it, trimmed; none when missing or empty.
std::optional<std::string> plist_string(std::string_view text, std::string_view key);

// Computes the once-per-process values before the first request asks. The
// sandbox probe among them starts a program, whose start takes the machine
// for some milliseconds: it waits until the first status reply has been
// composed (the reply does not need it), until status_values_wanted_now is
// said, or at most kProbeWaitsForFirstAnswer.
void warm_status_values();
// Said just before warm_status_values is started on another thread: a status
// request meanwhile leaves the sandbox probe to it in place of waiting.
void status_values_warming();
// Lets a warming that waits for the first answer go on at once.
void status_values_wanted_now();
inline constexpr std::chrono::milliseconds kProbeWaitsForFirstAnswer{500};

// The backend word for an engine in the given state.
std::optional<models::WhisperBackend> whisper_backend(const EngineFacts& engine,
                                                      const Result<models::AppConfig>& config);

// Why a recording would wait in this daemon without being transcribed: the
// feature switched off, the workers held back by the set-up gate, or the
// workers running without the GPU scheduler. None while the workers are still
// starting, and when nothing stands in the way.
std::optional<std::string> transcription_unavailable_reason(const models::AppConfig& config,
                                                            std::string_view config_file, bool workers_running,
                                                            const std::vector<std::string>& worker_names,
                                                            bool setup_held);

// Why the daemon cannot write the vault's note folder, as GET /status says
// it (notes_problem.h): it is gone while the vault's registry is there, or it
// is there and this process may not write it; none otherwise (a vault not
// made yet has neither folder).
std::optional<std::string> notes_folder_problem(const models::AppConfig& config);

// What the daemon needs free on the vault's disk to go on writing it (the
// index, notes, logs); /status says so as `disk_problem` below it.
inline constexpr std::uintmax_t kDaemonSpaceBytes = 16u * 1024u * 1024u;
// The sentence of a full disk under `vault`, none while there is room (or
// the disk cannot be asked).
std::optional<std::string> disk_problem_of(const std::filesystem::path& vault);

// Whole seconds from `heartbeat` to `now`; 0 when the heartbeat lies ahead.
std::uint64_t heartbeat_age(std::uint64_t now_secs, std::uint64_t heartbeat_secs);

// The status record from the source, the configuration as loaded and the
// current time. `steps` receives the cumulative time after each timed step.
// `config_file` is where the configuration was looked for (looked up here
// when not given).
models::DaemonStatus compose_status(StatusSource& source, const Result<models::AppConfig>& config,
                                    std::uint64_t now_secs,
                                    std::vector<std::pair<std::string_view, std::chrono::nanoseconds>>* steps = nullptr,
                                    const std::optional<std::filesystem::path>* config_file = nullptr);

// "/status took 2.3s; cumulative after each step: worker_names 0.0s, ..."
std::string slow_status_text(std::chrono::nanoseconds total,
                             const std::vector<std::pair<std::string_view, std::chrono::nanoseconds>>& steps);

http::Reply handle_status(StatusSource& source);
http::Reply handle_health(StatusSource& source);

// GET /progress: every event published on the bus after the request, as a
// server-sent event whose data line is {"event":NAME,"payload":PAYLOAD}.
http::Reply handle_progress(StatusSource& source);

}  // namespace qm::daemon
