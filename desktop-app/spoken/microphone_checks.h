// Why a page cannot record from the microphone: what the page saw (the
// inputs its web view listed, its media request's error) with what this
// machine says (its capture devices) decides one verdict with a sentence
// for the person. Also the microphone's own diagnosis log and the page's
// probe report.
//
// This machine has no per-user or per-application microphone consent nor an
// organisation's microphone policy to read: those facts answer null, and the
// verdicts that need them never come up from a reading here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "desktop-app/spoken/spoken_replies.h"

namespace qm::desktop {

enum class MicPolicy { user_in_control, force_allow, force_deny, unrecognised };
enum class MicConsent { allow, deny, unrecognised };

struct MicFacts {
  std::optional<std::uint64_t> capture_devices;
  std::optional<MicPolicy> policy;
  std::optional<std::uint32_t> policy_number;  // the number of an unrecognised policy
  std::optional<MicConsent> system_consent;
  std::optional<MicConsent> app_consent;
  std::optional<std::string> app_consent_key;
  std::vector<std::string> notes;
};

enum class MicGate {
  open,
  no_capture_device,
  policy,
  system_setting,
  app_setting,
  webview_permission,
  blocked_somewhere_unseen,
  undetermined
};

MicGate mic_gate_of(const std::optional<std::uint32_t>& webview_inputs, const std::optional<std::string>& media_error,
                    const MicFacts& facts);
std::string_view mic_gate_name(MicGate gate);
std::string_view mic_gate_message(MicGate gate);
bool mic_gate_worth_retrying(MicGate gate);

// The capture devices of the sound cards listed in `pcm_list` (the
// kernel's list of sound devices, one line each, "... : capture N" for a
// device that records). No sound folder at all means no sound card, so no
// microphone; a list that cannot be read leaves the count unknown with a
// note.
MicFacts read_mic_facts(const std::filesystem::path& sound_folder = "/proc/asound");

// The report the page shows: the facts, the gate, its message and whether
// trying again can help, with the notes.
MicrophoneReport microphone_report(const std::optional<std::uint32_t>& webview_inputs,
                                   const std::optional<std::string>& media_error, const MicFacts& facts);

// One line of mic.log in the logs folder (a new file starts with the UTF-8
// byte-order mark); never fails.
void append_mic_log(std::string_view message);
// Replaces mic-probe.json in the logs folder with `report`; failures ignored.
void write_mic_probe_report(std::string_view report);
// FENNICK_MIC_PROBE is exactly "1".
bool mic_probe_enabled();

}  // namespace qm::desktop
