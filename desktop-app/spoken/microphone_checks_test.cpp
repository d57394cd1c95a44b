#include "desktop-app/spoken/microphone_checks.h"

#include <gtest/gtest.h>

#include <fstream>

#include "codec/json_writer.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/testing/reply_corpus.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

TEST(MicrophoneGate, TheFirstRuleThatHoldsDecides) {
  MicFacts allowing;
  allowing.capture_devices = 2;
  allowing.policy = MicPolicy::user_in_control;
  allowing.system_consent = MicConsent::allow;
  allowing.app_consent = MicConsent::allow;
  MicFacts denied_policy = allowing;
  denied_policy.policy = MicPolicy::force_deny;
  MicFacts app_denied = allowing;
  app_denied.app_consent = MicConsent::deny;
  MicFacts system_denied = allowing;
  system_denied.system_consent = MicConsent::deny;
  MicFacts no_device;
  no_device.capture_devices = 0;
  MicFacts unknown_count{};
  struct Case {
    std::optional<std::uint32_t> inputs;
    std::optional<std::string> error;
    const MicFacts* facts;
    MicGate gate;
  } cases[] = {
      {1, std::nullopt, &denied_policy, MicGate::open},
      {0, std::nullopt, &allowing, MicGate::blocked_somewhere_unseen},
      {0, std::nullopt, &unknown_count, MicGate::undetermined},
      {1, "NotAllowedError", &allowing, MicGate::webview_permission},
      {0, "NotFoundError", &no_device, MicGate::no_capture_device},
      {0, std::nullopt, &denied_policy, MicGate::policy},
      {0, std::nullopt, &app_denied, MicGate::app_setting},
      {0, std::nullopt, &system_denied, MicGate::system_setting},
      {std::nullopt, std::nullopt, &allowing, MicGate::undetermined},
      {std::nullopt, std::nullopt, &system_denied, MicGate::system_setting},
      {2, "AbortError", &allowing, MicGate::open},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mic_gate_name(mic_gate_of(c.inputs, c.error, *c.facts)), mic_gate_name(c.gate))
        << c.inputs.value_or(99) << " " << c.error.value_or("-");
  }
}

TEST(MicrophoneGate, TheReportOfThisMachine) {
  qm::testing::TempDir tmp;
  // No sound folder: no sound card, so no microphone.
  MicFacts none = read_mic_facts(tmp.path() / "asound");
  EXPECT_EQ(json::to_text(fakes::as_json(microphone_report(0, std::string("NotFoundError"), none))),
            R"({"app_consent":null,"app_consent_key":null,"capture_endpoints":0,"gate":"NoCaptureDevice",)"
            R"("message":"This machine has no microphone.","notes":[],"policy":null,"system_consent":null,)"
            R"("worth_retrying":false})");

  fs::create_directories(tmp.path() / "asound");
  MicFacts unread = read_mic_facts(tmp.path() / "asound");
  EXPECT_EQ(unread.capture_devices, std::nullopt);
  ASSERT_EQ(unread.notes.size(), 1u);
  EXPECT_TRUE(unread.notes[0].starts_with("could not count capture endpoints: ")) << unread.notes[0];

  std::ofstream(tmp.path() / "asound/pcm") << "00-00: ALC : ALC : playback 1 : capture 1\n"
                                              "00-03: HDMI 0 : HDMI 0 : playback 1\n"
                                              "01-00: USB Audio : USB Audio : capture 1\n";
  MicFacts two = read_mic_facts(tmp.path() / "asound");
  EXPECT_EQ(two.capture_devices, 2u);
  json::Value report = fakes::as_json(microphone_report(0, std::nullopt, two));
  EXPECT_EQ(json::to_text(report["gate"]), R"("BlockedSomewhereUnseen")");
  EXPECT_TRUE(report["worth_retrying"].as_bool());

  MicFacts odd;
  odd.policy = MicPolicy::unrecognised;
  odd.policy_number = 7;
  EXPECT_EQ(json::to_text(fakes::as_json(microphone_report(std::nullopt, std::nullopt, odd))["policy"]),
            R"x("Unrecognised(7)")x");
  fakes::ReplyCorpus corpus;
  corpus.add("no sound card", fakes::as_json(microphone_report(0, std::string("NotFoundError"), none)));
  corpus.add("unread", fakes::as_json(microphone_report(std::nullopt, std::string("NotAllowedError"), unread)));
  corpus.add("two devices", report);
  corpus.add("odd policy", fakes::as_json(microphone_report(std::nullopt, std::nullopt, odd)));
  corpus.replace(tmp.path().string(), "<tmp>");
  corpus.expect_captured("spoken_microphone");
}

TEST(MicrophoneGate, TheLogTheProbeAndItsSwitch) {
  const fs::path log = app_logs_folder() / "mic.log";
  const fs::path probe = app_logs_folder() / "mic-probe.json";
  std::error_code ec;
  fs::remove(log, ec);
  append_mic_log("microphone permission handler attached");
  append_mic_log("second");
  EXPECT_EQ(qm::testing::TempDir::read(log), "\xEF\xBB\xBFmicrophone permission handler attached\nsecond\n");
  write_mic_probe_report(R"({"ua":"x","steps":[]})");
  write_mic_probe_report("");
  EXPECT_TRUE(fs::exists(probe));
  EXPECT_EQ(qm::testing::TempDir::read(probe), "");
  fs::remove(log, ec);
  fs::remove(probe, ec);

  qm::testing::ScopedEnv env;
  const std::pair<const char*, bool> values[] = {{"1", true}, {"1 ", false}, {"true", false}, {"01", false}};
  for (const auto& [value, on] : values) {
    env.set("FENNICK_MIC_PROBE", value);
    EXPECT_EQ(mic_probe_enabled(), on) << value;
  }
  env.unset("FENNICK_MIC_PROBE");
  EXPECT_FALSE(mic_probe_enabled());
}

}  // namespace
}  // namespace qm::desktop
