// The replies of the daemon's self-description reads: its liveness probe,
// the tools it looks for, the notes plug-in's state, the speech model's
// download and the browser check's progress. A key the daemon writes as null
// is an optional without omit_if_none; one it leaves out is omit_if_none.
//
//   HealthReply h{.git_commit = "1a2b3c4d5", .status = "ok", .version = "0.1.4"};
//   codec::to_json_value(h);  // {"build":null,"git_commit":"1a2b3c4d5",...}
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "core/models/sent_value.h"

namespace qm::models {

// GET /health. `status` is "ok" or "stalled".
struct HealthReply {
  std::optional<std::string> build{};
  std::string git_commit{};
  std::uint64_t heartbeat_age_secs = 0;
  std::uint64_t pending_items = 0;
  std::string status{};
  bool transcription_active = false;
  std::string version{};
};

// One looked-for tool of GET /prerequisites; `status` is "installed",
// "missing" or "unknown".
struct PrerequisiteTool {
  std::string id{};
  std::string install_hint{};
  std::string install_note{};
  std::string install_url{};
  std::string label{};
  std::optional<std::string> path{};
  std::string status{};
};

struct PrerequisitesReply {
  std::vector<PrerequisiteTool> tools{};
};

// GET /obsidian/status. The daemon writes every key, a version it cannot
// tell as null; the settings page gets the reply as it came, so a key left
// out stays out and keys of another build are kept.
struct ObsidianStatusReply {
  std::optional<bool> installed{};
  std::optional<std::string> plugin_dir{};
  SentValue bundled_version{};
  SentValue installed_version{};
  json::Object rest{};
};

// POST /obsidian/install: the install's facts, or `error` when it failed
// (`ok` false, and `message` says so too). The daemon always writes
// `message`; the page gets the reply as it came, other keys kept.
struct ObsidianInstallReply {
  bool ok = false;
  std::optional<std::string> message{};
  std::optional<std::string> plugin_dir{};
  std::optional<bool> freshly_installed{};
  std::optional<bool> preserved_user_settings{};
  std::optional<std::string> bundled_version{};
  std::optional<std::string> error{};
  json::Object rest{};
};

// What the desktop reads of GET /status (whose record is DaemonStatus) to
// hold the daemon it found and to show what it is doing. Lenient, so that a
// daemon of another build is still understood: a missing key reads as its
// default and a reply that does not read tells nothing. The numbers are
// signed so the reader clamps them: a pid outside 0..2^32-1 is none, a
// negative count is nothing pending.
struct StatusGlance {
  std::optional<std::int64_t> pid{};
  std::int64_t pending_items = 0;
  bool processing_active = false;
};

// GET /models/whisper/status and POST /models/whisper/prefetch (which adds
// `started`). `configured_model` and `notice` come when the configured model
// is not the one used.
struct WhisperModelReply {
  std::optional<std::uint64_t> bytes_expected{};
  std::uint64_t bytes_present = 0;
  std::optional<std::string> configured_model{};
  std::string model{};
  std::optional<std::string> notice{};
  bool ok = true;
  bool ready = false;
  std::optional<bool> started{};
};

// GET /verify/browser/progress. `args` fill the stage text's placeholders
// (none when it has none); keys a caller does not know are kept as they came.
struct BrowserProgressReply {
  std::string stage{};
  std::optional<std::string> stage_key{};
  std::optional<std::string> session{};
  std::optional<std::string> last_line{};
  std::optional<bool> running{};
  std::optional<std::map<std::string, std::string>> args{};
  json::Object rest{};
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::HealthReply> =
    record<models::HealthReply>("HealthReply", field(&models::HealthReply::build, "build"),
                                field(&models::HealthReply::git_commit, "git_commit").defaulted(),
                                field(&models::HealthReply::heartbeat_age_secs, "heartbeat_age_secs").defaulted(),
                                field(&models::HealthReply::pending_items, "pending_items").defaulted(),
                                field(&models::HealthReply::status, "status"),
                                field(&models::HealthReply::transcription_active, "transcription_active").defaulted(),
                                field(&models::HealthReply::version, "version").defaulted());

template <>
inline constexpr auto describe<models::PrerequisiteTool> = record<models::PrerequisiteTool>(
    "PrerequisiteTool", field(&models::PrerequisiteTool::id, "id").defaulted(),
    field(&models::PrerequisiteTool::install_hint, "install_hint").defaulted(),
    field(&models::PrerequisiteTool::install_note, "install_note").defaulted(),
    field(&models::PrerequisiteTool::install_url, "install_url").defaulted(),
    field(&models::PrerequisiteTool::label, "label").defaulted(), field(&models::PrerequisiteTool::path, "path"),
    field(&models::PrerequisiteTool::status, "status").defaulted());

template <>
inline constexpr auto describe<models::PrerequisitesReply> =
    record<models::PrerequisitesReply>("PrerequisitesReply", field(&models::PrerequisitesReply::tools, "tools"));

template <>
inline constexpr auto describe<models::ObsidianStatusReply> =
    record<models::ObsidianStatusReply>(
        "ObsidianStatusReply", field(&models::ObsidianStatusReply::installed, "installed").omit_if_none(),
        field(&models::ObsidianStatusReply::plugin_dir, "plugin_dir").omit_if_none(),
        field(&models::ObsidianStatusReply::bundled_version, "bundled_version").defaulted().omit_if(models::not_sent),
        field(&models::ObsidianStatusReply::installed_version, "installed_version")
            .defaulted()
            .omit_if(models::not_sent))
        .capture(&models::ObsidianStatusReply::rest);

template <>
inline constexpr auto describe<models::ObsidianInstallReply> =
    record<models::ObsidianInstallReply>(
        "ObsidianInstallReply", field(&models::ObsidianInstallReply::ok, "ok"),
        field(&models::ObsidianInstallReply::message, "message").omit_if_none(),
        field(&models::ObsidianInstallReply::plugin_dir, "plugin_dir").omit_if_none(),
        field(&models::ObsidianInstallReply::freshly_installed, "freshly_installed").omit_if_none(),
        field(&models::ObsidianInstallReply::preserved_user_settings, "preserved_user_settings").omit_if_none(),
        field(&models::ObsidianInstallReply::bundled_version, "bundled_version").omit_if_none(),
        field(&models::ObsidianInstallReply::error, "error").omit_if_none())
        .capture(&models::ObsidianInstallReply::rest);

template <>
inline constexpr auto describe<models::StatusGlance> =
    record<models::StatusGlance>("StatusGlance", field(&models::StatusGlance::pid, "pid"),
                                 field(&models::StatusGlance::pending_items, "pending_items").defaulted(),
                                 field(&models::StatusGlance::processing_active, "processing_active").defaulted());

template <>
inline constexpr auto describe<models::WhisperModelReply> = record<models::WhisperModelReply>(
    "WhisperModelReply", field(&models::WhisperModelReply::bytes_expected, "bytes_expected"),
    field(&models::WhisperModelReply::bytes_present, "bytes_present").defaulted(),
    field(&models::WhisperModelReply::configured_model, "configured_model").omit_if_none(),
    field(&models::WhisperModelReply::model, "model").defaulted(),
    field(&models::WhisperModelReply::notice, "notice").omit_if_none(),
    field(&models::WhisperModelReply::ok, "ok").defaulted([] { return true; }),
    field(&models::WhisperModelReply::ready, "ready"),
    field(&models::WhisperModelReply::started, "started").omit_if_none());

template <>
inline constexpr auto describe<models::BrowserProgressReply> =
    record<models::BrowserProgressReply>("BrowserProgressReply",
                                         field(&models::BrowserProgressReply::stage, "stage").defaulted(),
                                         field(&models::BrowserProgressReply::stage_key, "stage_key").omit_if_none(),
                                         field(&models::BrowserProgressReply::session, "session").omit_if_none(),
                                         field(&models::BrowserProgressReply::last_line, "last_line").omit_if_none(),
                                         field(&models::BrowserProgressReply::running, "running").omit_if_none(),
                                         field(&models::BrowserProgressReply::args, "args").omit_if_none())
        .capture(&models::BrowserProgressReply::rest);

}  // namespace qm::codec
