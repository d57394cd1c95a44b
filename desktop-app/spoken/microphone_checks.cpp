#include "desktop-app/spoken/microphone_checks.h"

#include "codec/codec.h"

#include <fmt/format.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "desktop-app/screen_kit/app_log.h"

namespace fs = std::filesystem;

namespace qm::desktop {

MicGate mic_gate_of(const std::optional<std::uint32_t>& inputs, const std::optional<std::string>& error,
                    const MicFacts& facts) {
  if (!error && inputs && *inputs != 0) return MicGate::open;
  if (facts.policy == MicPolicy::force_deny) return MicGate::policy;
  if (facts.app_consent == MicConsent::deny) return MicGate::app_setting;
  if (facts.system_consent == MicConsent::deny) return MicGate::system_setting;
  if (facts.capture_devices && *facts.capture_devices == 0) return MicGate::no_capture_device;
  if (error && *error == "NotAllowedError") return MicGate::webview_permission;
  if (inputs && *inputs == 0) {
    return facts.capture_devices && *facts.capture_devices > 0 ? MicGate::blocked_somewhere_unseen
                                                               : MicGate::undetermined;
  }
  if (!inputs) return MicGate::undetermined;
  return MicGate::open;
}

std::string_view mic_gate_name(MicGate gate) {
  switch (gate) {
    case MicGate::open:
      return "Open";
    case MicGate::no_capture_device:
      return "NoCaptureDevice";
    case MicGate::policy:
      return "Policy";
    case MicGate::system_setting:
      return "SystemSetting";
    case MicGate::app_setting:
      return "AppSetting";
    case MicGate::webview_permission:
      return "WebviewPermission";
    case MicGate::blocked_somewhere_unseen:
      return "BlockedSomewhereUnseen";
    case MicGate::undetermined:
      return "Undetermined";
  }
  return "Undetermined";
}

std::string_view mic_gate_message(MicGate gate) {
  switch (gate) {
    case MicGate::open:
      return "";
    case MicGate::no_capture_device:
      return "This machine has no microphone.";
    case MicGate::policy:
      return "Your organisation's policy blocks microphone access. This is not a setting on this PC \u2014 your IT "
             "administrator sets it.";
    case MicGate::system_setting:
      return "Windows is blocking microphone access for desktop apps. Settings \u203a Privacy & security \u203a "
             "Microphone.";
    case MicGate::app_setting:
      return "Windows is blocking the microphone for Fennick specifically. Settings \u203a Privacy & security \u203a "
             "Microphone, then find Fennick in the list.";
    case MicGate::webview_permission:
      return "The microphone was refused for this window.";
    case MicGate::blocked_somewhere_unseen:
      return "A microphone is present and every setting I can read allows it, but none reached this window. I don't "
             "know what is blocking it.";
    case MicGate::undetermined:
      return "I could not work out whether the microphone is available.";
  }
  return "";
}

bool mic_gate_worth_retrying(MicGate gate) {
  return gate == MicGate::open || gate == MicGate::system_setting || gate == MicGate::app_setting ||
         gate == MicGate::blocked_somewhere_unseen;
}

MicFacts read_mic_facts(const fs::path& sound_folder) {
  MicFacts facts;
  std::error_code ec;
  if (!fs::exists(sound_folder, ec) && !ec) {
    facts.capture_devices = 0;
    return facts;
  }
  const fs::path list = sound_folder / "pcm";
  std::ifstream in(list);
  if (!in) {
    const int err = errno;
    facts.notes.push_back(fmt::format("could not count capture endpoints: {}: {}", list.string(), std::strerror(err)));
    return facts;
  }
  std::uint64_t count = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(": capture ") != std::string::npos) ++count;
  }
  facts.capture_devices = count;
  return facts;
}

namespace {

std::optional<std::string> policy_text(const MicFacts& facts) {
  if (!facts.policy) return std::nullopt;
  switch (*facts.policy) {
    case MicPolicy::user_in_control:
      return "UserInControl";
    case MicPolicy::force_allow:
      return "ForceAllow";
    case MicPolicy::force_deny:
      return "ForceDeny";
    case MicPolicy::unrecognised:
      return fmt::format("Unrecognised({})", facts.policy_number.value_or(0));
  }
  return std::nullopt;
}

std::optional<std::string> consent_text(const std::optional<MicConsent>& consent) {
  if (!consent) return std::nullopt;
  switch (*consent) {
    case MicConsent::allow:
      return "Allow";
    case MicConsent::deny:
      return "Deny";
    case MicConsent::unrecognised:
      return "Unrecognised";
  }
  return std::nullopt;
}

void write_log_file(const fs::path& file, std::string_view text, int mode_flags, bool mark_new) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | mode_flags, 0600);
  if (fd < 0) return;
  std::string out;
  struct stat st {};
  if (mark_new && ::fstat(fd, &st) == 0 && st.st_size == 0) out = "\xEF\xBB\xBF";
  out.append(text);
  [[maybe_unused]] const auto written = ::write(fd, out.data(), out.size());
  ::close(fd);
}

}  // namespace

MicrophoneReport microphone_report(const std::optional<std::uint32_t>& inputs, const std::optional<std::string>& error,
                                   const MicFacts& facts) {
  const MicGate gate = mic_gate_of(inputs, error, facts);
  MicrophoneReport out{.app_consent = consent_text(facts.app_consent),
                       .app_consent_key = facts.app_consent_key,
                       .gate = std::string(mic_gate_name(gate)),
                       .message = std::string(mic_gate_message(gate)),
                       .notes = facts.notes,
                       .policy = policy_text(facts),
                       .system_consent = consent_text(facts.system_consent),
                       .worth_retrying = mic_gate_worth_retrying(gate)};
  if (facts.capture_devices) out.capture_endpoints = static_cast<std::uint64_t>(*facts.capture_devices);
  return out;
}

void append_mic_log(std::string_view message) {
  write_log_file(app_logs_folder() / "mic.log", std::string(message) + "\n", O_APPEND, true);
}

void write_mic_probe_report(std::string_view report) {
  write_log_file(app_logs_folder() / "mic-probe.json", report, O_TRUNC, false);
}

bool mic_probe_enabled() {
  const char* value = std::getenv("FENNICK_MIC_PROBE");
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace qm::desktop
