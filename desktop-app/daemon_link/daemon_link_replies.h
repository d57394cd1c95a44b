// The daemon link's replies as records: the banner over every screen, the
// vault's general settings and the local model's download. The codec writes
// them; fields are declared in the byte order of their keys, the order the
// page has always received them in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "desktop-app/screen_kit/reply_record.h"

namespace qm::desktop {

// The banner the page shows over every screen while the daemon is in
// trouble.
struct DaemonBanner {
  std::string action;  // "restart" or "none"
  std::string detail, level;
  bool report = false, reveal_log = false;
  std::string title;
};

// The general settings screen: models, speech, automatic deletion, engine.
struct GeneralSettings {
  std::string agent_harness;
  bool auto_delete = false;
  std::string claude_backend;
  json::Value models;
  std::string ollama_model;
  std::uint16_t ollama_port = 0;
  bool transcribe_audio = true;
  std::string vlm_model, whisper_language, whisper_model;
};

// The download of a model into the local model server, as far as it went.
struct OllamaPullStatus {
  bool done = false;
  std::optional<std::string> error;
  std::string name;
  bool running = false;
  std::vector<json::Value> statuses;
};

}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::DaemonBanner> = record<desktop::DaemonBanner>(
    "DaemonBanner", QM_REPLY_FIELD(desktop::DaemonBanner, action), QM_REPLY_FIELD(desktop::DaemonBanner, detail),
    QM_REPLY_FIELD(desktop::DaemonBanner, level), QM_REPLY_FIELD(desktop::DaemonBanner, report),
    QM_REPLY_FIELD(desktop::DaemonBanner, reveal_log), QM_REPLY_FIELD(desktop::DaemonBanner, title));
template <>
inline constexpr auto describe<desktop::GeneralSettings> = record<desktop::GeneralSettings>(
    "GeneralSettings", QM_REPLY_FIELD(desktop::GeneralSettings, agent_harness),
    QM_REPLY_FIELD(desktop::GeneralSettings, auto_delete), QM_REPLY_FIELD(desktop::GeneralSettings, claude_backend),
    QM_REPLY_FIELD(desktop::GeneralSettings, models), QM_REPLY_FIELD(desktop::GeneralSettings, ollama_model),
    QM_REPLY_FIELD(desktop::GeneralSettings, ollama_port), QM_REPLY_FIELD(desktop::GeneralSettings, transcribe_audio),
    QM_REPLY_FIELD(desktop::GeneralSettings, vlm_model), QM_REPLY_FIELD(desktop::GeneralSettings, whisper_language),
    QM_REPLY_FIELD(desktop::GeneralSettings, whisper_model));
template <>
inline constexpr auto describe<desktop::OllamaPullStatus> = record<desktop::OllamaPullStatus>(
    "OllamaPullStatus", QM_REPLY_FIELD(desktop::OllamaPullStatus, done),
    QM_REPLY_FIELD(desktop::OllamaPullStatus, error), QM_REPLY_FIELD(desktop::OllamaPullStatus, name),
    QM_REPLY_FIELD(desktop::OllamaPullStatus, running), QM_REPLY_FIELD(desktop::OllamaPullStatus, statuses));
}  // namespace qm::codec
