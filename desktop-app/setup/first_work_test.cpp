#include "desktop-app/setup/first_work.h"

#include <gtest/gtest.h>

#include <fstream>

#include "codec/codec.h"

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "desktop-app/testing/reply_corpus.h"
#include "desktop-app/testing/served_vault_test_support.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

TEST(FirstWorkRules, RecordingTypesAndTheirRefusals) {
  struct Case {
    std::string mime;
    std::optional<std::string> ext;
  } cases[] = {{"audio/webm;codecs=opus", "webm"},
               {" Audio/MP4 ", "m4a"},
               {"video/webm", "webm"},
               {"audio/opus", "ogg"},
               {"audio/x-wav", "wav"},
               {"audio/mpeg", "mp3"},
               {"audio/flac", std::nullopt},
               {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(audio_extension_for_mime(c.mime), c.ext) << c.mime;
  EXPECT_EQ(unsupported_recording_message("  "),
            "This machine's recorder produced an unnamed format, which I don't know how to file. The clip is kept "
            "\u2014 nothing has been thrown away.");
  EXPECT_EQ(submit_clip("", "audio/flac", false).error().display(), "nothing was recorded");
  EXPECT_EQ(submit_clip("x", "audio/flac", false).error().display(), unsupported_recording_message("audio/flac"));
}

TEST(FirstWorkRules, TheEngineGate) {
  auto gate = [](const char* state, const char* tools) {
    std::optional<json::Value> s, t;
    if (state) s = *json::parse(state);
    if (tools) t = *json::parse(tools);
    return json::to_text(codec::to_json_value(engine_gate_of(s, t)));
  };
  const char* ready = R"({"file_present":true,"onboarding_complete":true,"oauth_present":true})";
  EXPECT_EQ(gate(nullptr, nullptr), R"({"can_run":false,"line":null,"needs_signin":false})");
  EXPECT_EQ(gate(R"({"file_present":true,"onboarding_complete":"yes","oauth_present":true})", nullptr),
            R"({"can_run":false,"line":null,"needs_signin":false})");
  EXPECT_EQ(gate(ready, R"({"tools":[{"id":"x","status":"missing"}]})"),
            R"({"can_run":true,"line":null,"needs_signin":false})");
  EXPECT_EQ(gate(ready, R"({"tools":[{"status":"missing","install_hint":"a"},{"status":"ok","install_hint":"z"},)"
                        R"({"status":"missing","install_hint":"  b "}]})"),
            R"({"can_run":false,"install_command":"a; b","line":"Claude Code is not installed on this PC, so a close )"
            R"(cannot start.","needs_signin":false})");
  EXPECT_EQ(
      gate(R"({"file_present":false,"onboarding_complete":false,"oauth_present":false})", nullptr),
      R"({"can_run":false,"line":"Claude Code has not run on this PC yet, so a close cannot start.","needs_signin":true})");
  EXPECT_EQ(gate(R"({"file_present":true,"onboarding_complete":false,"oauth_present":false})", nullptr),
            R"({"can_run":false,"line":"Claude Code has not finished its own setup, so a close cannot start.",)"
            R"("needs_signin":true})");
  EXPECT_EQ(gate(R"({"file_present":true,"onboarding_complete":true,"oauth_present":false})", nullptr),
            R"({"can_run":false,"line":"Claude Code is not signed in, so a close cannot start.","needs_signin":true})");
  // The daemon stopped: nothing to draw.
  EXPECT_EQ(json::to_text(codec::to_json_value(engine_gate())),
            R"({"can_run":false,"line":null,"needs_signin":false})");
}

TEST(FirstWorkRules, TheInstallersDownloadIsItsLargestPlainFile) {
  const fs::path downloads = app_home_dir() / ".claude/downloads";
  fs::remove_all(downloads);
  EXPECT_EQ(engine_download_bytes(), std::nullopt);
  fs::create_directories(downloads / "sub");
  EXPECT_EQ(engine_download_bytes(), std::nullopt) << "folders only";
  std::ofstream(downloads / "a.part") << std::string(10, 'x');
  std::ofstream(downloads / "b.part") << std::string(30, 'x');
  std::ofstream(downloads / "sub/c.part") << std::string(99, 'x');
  fs::create_symlink(downloads / "sub/c.part", downloads / "link");
  EXPECT_EQ(engine_download_bytes(), 30u);
  fs::remove_all(downloads);
}

class FirstWorkDaemon : public ServedVault {};

TEST_F(FirstWorkDaemon, UploadsTheFirstRoundAndTheSessionsFacts) {
  auto clip = submit_clip(std::string(64, '\0'), "audio/webm", false);
  ASSERT_TRUE(clip) << clip.error().display();
  EXPECT_EQ(clip->ext, "webm");
  EXPECT_TRUE(clip->ok);
  ASSERT_TRUE(clip->file_path);
  EXPECT_TRUE(fs::exists(*clip->file_path));

  EXPECT_EQ(change_agent_engine("gemini").error().display(), "Unknown AI engine");
  EXPECT_EQ(attach_file("setup-business", "C:\\Users\\ada\\empty.pdf", "", "en").error().display(),
            "empty.pdf is empty, so it was not attached.");
  // NOLINTNEXTLINE(bugprone-string-constructor): one byte over the 25 MB limit
  const std::string over_limit(26'214'401, 'x');
  EXPECT_EQ(attach_file("setup-business", "/home/ada/big.pdf", over_limit, "en").error().display(),
            "big.pdf is over 25 MB, so it was not attached.");

  json::Value page = codec::to_json_value(sessions_page());
  EXPECT_EQ(page["agent_harness"].as_string(), "claude");
  EXPECT_EQ(page["vault"].as_string(), vault_.string());
  EXPECT_EQ(page["mcp_path"].as_string(), vault_.string());
  EXPECT_TRUE(page["last_close"].is_null());
  EXPECT_TRUE(page["plugin"].is_null()) << "no marketplace is set";
  env_.set("QM_PLUGIN_MARKETPLACE_OWNER", "maker");
  EXPECT_EQ(json::to_text(codec::to_json_value(sessions_page())["plugin"]),
            R"(["/plugin marketplace add maker/plugins","/plugin install tallyfern@maker"])");

  {
    fakes::ReplyCorpus corpus;
    const fs::path daemon = vault_ / "quillmoor_daemon";
    std::ofstream(daemon) << "#!/bin/sh\n";
    env_.set("FENNICK_DAEMON", daemon.string());
    corpus.add("sessions_page, a daemon and a marketplace", codec::to_json_value(sessions_page()));
    env_.unset("QM_PLUGIN_MARKETPLACE_OWNER");
    corpus.add("sessions_page, a daemon", codec::to_json_value(sessions_page()));
    corpus.replace(vault_.string(), "<vault>");
    corpus.expect_captured("setup_sessions");
  }

  std::filesystem::remove(port_file_);
  EXPECT_EQ(submit_clip("x", "audio/webm", true).error().display(), "no daemon port file");
  EXPECT_EQ(start_first_work().error().display(), "no daemon port file");
}

}  // namespace
}  // namespace qm::desktop
