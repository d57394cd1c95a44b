// The reply of GET /status: one record that tells a caller that a daemon
// answers, which build and process it is, which vault it serves, and what its
// workers, GPU queue, speech engine, caption breaker and vault sync are doing.
// Written in declaration order; readers (the command line's probe) accept the
// keys in any order and require only the eight that every daemon sends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "core/models/service_texts.h"
#include "core/models/vault_sync_records.h"

namespace qm::models {

// Sent with "cpu-fallback" and never otherwise.
inline constexpr std::string_view kCpuFallbackReason =
    "Transcription is running on the CPU because the GPU could not load the model \xe2\x80\x94 usually memory "
    "pressure. It is several times slower. The GPU is retried automatically; closing some apps helps it succeed "
    "sooner.";

// The version reported when the installed application's version is unknown.
inline constexpr std::string_view kFallbackAppVersion = "0.1.4";

// "rounds_blocked_why" for a folder that lies deeper than the system can
// follow.
inline constexpr std::string_view kRoundsBlockedTooDeep = "too_deep";

struct DaemonStatus {
  bool running = true;
  std::optional<VaultSyncSnapshot> vault_sync;
  bool workers_running = false;
  std::vector<std::string> worker_names;
  std::string version;
  std::optional<std::string> build;
  std::optional<std::string> git_commit;
  std::uint32_t pid = 0;
  std::optional<std::string> binary_path;
  std::optional<std::int64_t> binary_mtime;
  bool vlm_circuit_open = false;
  std::optional<std::string> declined_vault_folder;
  std::optional<std::string> vlm_circuit_reason;
  std::optional<WhisperBackend> whisper_backend;
  std::optional<std::string> whisper_backend_reason;
  std::string session_host;
  std::string agent_harness;
  std::optional<std::string> vault_path;
  bool swiftlm_warming = false;
  std::optional<std::string> startup_stage;
  std::uint64_t heartbeat_age_secs = 0;
  bool dispatch_idle = false;
  bool transcription_active = false;
  bool processing_active = false;
  std::uint64_t pending_items = 0;
  std::optional<std::string> photos_access;
  // The speech model transcriptions use; a notice when it is not the
  // configured one (the engine cannot run that).
  std::optional<std::string> speech_model;
  std::optional<std::string> speech_model_notice;
  // Why a recording would wait here without being transcribed; none when it
  // would be taken up.
  std::optional<std::string> transcription_unavailable;
  // Why no agent round starts on this computer (the agents cannot be
  // fenced); none when rounds may start.
  std::optional<std::string> rounds_paused;
  // The folder in the rounds' places that cannot be looked inside, not
  // even as its owner, for which no round starts; none when none stopped
  // the last round's start.
  std::optional<std::string> rounds_blocked;
  // Why that folder stops them, only where it is not closed to its owner:
  // kRoundsBlockedTooDeep (its path is longer than the system takes).
  std::optional<std::string> rounds_blocked_why;
  // The person's own session the daemon's watch last ended past its memory
  // ceiling, and that ceiling in bytes; none once it starts again.
  std::optional<std::string> own_session_memory_ended;
  std::optional<std::uint64_t> own_session_memory_ceiling;
  // Why the settings file cannot be used now (damaged, unreadable), with its
  // place; none while it reads.
  std::optional<std::string> settings_problem;
  // Why the daemon cannot write the vault's note folder (gone, read-only),
  // with what to do (notes_problem.h); none while it can.
  std::optional<std::string> notes_problem;
  // The disk under the vault is (nearly) full: what is free and what the
  // daemon needs to go on writing; none while there is room.
  std::optional<std::string> disk_problem;
  // How the agents' writes to the vault are kept: "keeper" (through the
  // vault's keeper, which refuses a repository's making before it exists)
  // or "direct: <why>" (written as bound, plants moved out once they
  // exist); none before any agent session started.
  std::optional<std::string> vault_keeping;
  // How many agent sessions run whose writes to the vault only the daemon's
  // watch holds (the keeper serves none of them): each is paused while no
  // daemon runs, until one runs again. None while there is none.
  std::optional<std::uint32_t> sessions_held_by_watch;
  // What the person has checked out instead of the branch vault sync keeps
  // (a branch, "detached HEAD", or git's word for its operation): nothing
  // is committed meanwhile. None while in step.
  std::optional<std::string> history_paused;
  // How many finished recordings wait to be filed (a full disk, a folder
  // that could not be written); none while none waits.
  std::optional<std::uint32_t> recordings_waiting;
  friend bool operator==(const DaemonStatus&, const DaemonStatus&) = default;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::DaemonStatus> = record<models::DaemonStatus>(
    "DaemonStatus", field(&models::DaemonStatus::running, "running"),
    field(&models::DaemonStatus::vault_sync, "vault_sync").omit_if_none(),
    field(&models::DaemonStatus::workers_running, "workers_running"),
    field(&models::DaemonStatus::worker_names, "worker_names"), field(&models::DaemonStatus::version, "version"),
    field(&models::DaemonStatus::build, "build"), field(&models::DaemonStatus::git_commit, "git_commit").defaulted(),
    field(&models::DaemonStatus::pid, "pid"), field(&models::DaemonStatus::binary_path, "binary_path").omit_if_none(),
    field(&models::DaemonStatus::binary_mtime, "binary_mtime").omit_if_none(),
    field(&models::DaemonStatus::vlm_circuit_open, "vlm_circuit_open"),
    field(&models::DaemonStatus::declined_vault_folder, "declined_vault_folder").omit_if_none(),
    field(&models::DaemonStatus::vlm_circuit_reason, "vlm_circuit_reason").omit_if_none(),
    field(&models::DaemonStatus::whisper_backend, "whisper_backend").omit_if_none(),
    field(&models::DaemonStatus::whisper_backend_reason, "whisper_backend_reason").omit_if_none(),
    field(&models::DaemonStatus::session_host, "session_host"),
    field(&models::DaemonStatus::agent_harness, "agent_harness"),
    field(&models::DaemonStatus::vault_path, "vault_path").defaulted().omit_if_none(),
    field(&models::DaemonStatus::swiftlm_warming, "swiftlm_warming").defaulted(),
    field(&models::DaemonStatus::startup_stage, "startup_stage").defaulted().omit_if_none(),
    field(&models::DaemonStatus::heartbeat_age_secs, "heartbeat_age_secs").defaulted(),
    field(&models::DaemonStatus::dispatch_idle, "dispatch_idle").defaulted(),
    field(&models::DaemonStatus::transcription_active, "transcription_active").defaulted(),
    field(&models::DaemonStatus::processing_active, "processing_active").defaulted(),
    field(&models::DaemonStatus::pending_items, "pending_items").defaulted(),
    field(&models::DaemonStatus::photos_access, "photos_access").defaulted().omit_if_none(),
    field(&models::DaemonStatus::speech_model, "speech_model").defaulted().omit_if_none(),
    field(&models::DaemonStatus::speech_model_notice, "speech_model_notice").defaulted().omit_if_none(),
    field(&models::DaemonStatus::transcription_unavailable, "transcription_unavailable").defaulted().omit_if_none(),
    field(&models::DaemonStatus::rounds_paused, "rounds_paused").defaulted().omit_if_none(),
    field(&models::DaemonStatus::rounds_blocked, "rounds_blocked").defaulted().omit_if_none(),
    field(&models::DaemonStatus::rounds_blocked_why, "rounds_blocked_why").defaulted().omit_if_none(),
    field(&models::DaemonStatus::own_session_memory_ended, "own_session_memory_ended").defaulted().omit_if_none(),
    field(&models::DaemonStatus::own_session_memory_ceiling, "own_session_memory_ceiling").defaulted().omit_if_none(),
    field(&models::DaemonStatus::settings_problem, "settings_problem").defaulted().omit_if_none(),
    field(&models::DaemonStatus::notes_problem, "notes_problem").defaulted().omit_if_none(),
    field(&models::DaemonStatus::disk_problem, "disk_problem").defaulted().omit_if_none(),
    field(&models::DaemonStatus::vault_keeping, "vault_keeping").defaulted().omit_if_none(),
    field(&models::DaemonStatus::sessions_held_by_watch, "sessions_held_by_watch").defaulted().omit_if_none(),
    field(&models::DaemonStatus::history_paused, "history_paused").defaulted().omit_if_none(),
    field(&models::DaemonStatus::recordings_waiting, "recordings_waiting").defaulted().omit_if_none());

QM_CODEC_COMPILED_ONCE(models::DaemonStatus);

}  // namespace qm::codec
