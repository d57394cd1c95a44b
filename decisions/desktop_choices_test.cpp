#include "decisions/desktop_choices.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "decisions/text_tables.h"

namespace qm::decisions {
namespace {

TEST(SessionFolderCheck, RefusesNoFolderTheHomeFolderAndForeignVaults) {
  const std::string no_folder =
      "No folder resolved, so there is nowhere safe to start a session. Nothing was spawned — a session with no folder "
      "of its own opens in whatever directory the app was launched from.";
  const std::string home =
      "Refusing to start a session in /home/ann/: that is the home folder, not a folder of "
      "ours. Nothing was spawned.";
  const std::pair<SessionFolderFacts, std::string> cases[] = {
      // The agent working folder is never checked for the vault facts.
      {{false, "/v", " /home/ann/agent ", "/home/ann", false, false}, "/home/ann/agent"},
      {{true, " /v ", "", "/home/ann", true, true}, "/v"},
      {{true, "  ", "/a", "/home/ann", true, true}, no_folder},
      {{false, "/v", "", "/home/ann", true, true}, no_folder},
      {{true, "/home/ann/", "", "/home/ann", true, true}, home},
      // Letter case counts: another folder.
      {{true, "/Home/Ann/", "", "/home/ann", true, true}, "/Home/Ann/"},
      {{true, "\\home\\ann", "", "/home/ann/", true, true},
       "Refusing to start a session in \\home\\ann: that is the home folder, not a folder of ours. Nothing was "
       "spawned."},
      {{true, "/home/ann", "", "  ", true, true}, "/home/ann"},
      {{true, "/v", "", "/home/ann", false, false},
       "The vault folder is not there yet: /v. Nothing was spawned — finish setting up your books first."},
      {{true, "/v", "", "/home/ann", true, false},
       "/v exists but is not one of ours, so I will not open a session in it. Nothing was spawned."},
  };
  for (const auto& [facts, want] : cases) {
    const auto got = session_folder_check(facts);
    EXPECT_EQ(got ? *got : got.error().message(), want) << facts.vault << " | " << facts.agent_folder;
  }
  EXPECT_EQ(normalise_folder_path(" C:\\Users\\Ann\\\\/ "), "C:/Users/Ann");
}

TEST(IsOlderBuild, ComparesNumbersFromTheLeft) {
  const std::pair<std::optional<std::string_view>, bool> cases[] = {
      {"2026.11.21.1229", true},
      {"2026.11.21", true},
      {" 2025.12.31.9999 ", true},
      {"2026.11.21.1230", false},
      {"2026.12", false},
      {"2027", false},
      {"2026.11.2a.1", false},
      {"2026..21", false},
      {"", false},
      {std::nullopt, false},
      {"2026.11.21.1230.0", false},
      {"2026.11.21.1229.99999999999999999999", false},  // a number past 64 bits does not read
      {"+2026.11", false},
  };
  for (const auto& [stamp, older] : cases) EXPECT_EQ(is_older_build(stamp), older) << stamp.value_or("(none)");
}

TEST(DesktopChoices, MenuSessionNamesAndRowActions) {
  EXPECT_EQ(update_menu_item(true), (MenuItem{"Check for updates…", true}));
  EXPECT_EQ(update_menu_item(false),
            (MenuItem{"This build cannot update itself. Download the latest from https://tallyfern.app.", false}));
  EXPECT_EQ(setup_session_name(SetupSessionStep::install), "tallyfern-install");
  EXPECT_EQ(setup_session_name(SetupSessionStep::sign_in), "tallyfern-signin");
  EXPECT_EQ(setup_session_name(SetupSessionStep::claude_first_run), "tallyfern-claude-firstrun");
  EXPECT_EQ(row_action("delete_source", "Delete the source"),
            (RowAction{"delete_source", "Delete the source", {}, false, false}));
}

TEST(TextGroupKeys, EnglishKeysInByteOrder) {
  const auto keys = text_group_keys("app");
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_NE(std::find(keys.begin(), keys.end(), "attach_empty"), keys.end());
  EXPECT_EQ(keys.size(), text_table_keys("en", "app").size());
  EXPECT_TRUE(text_group_keys("no_such_group").empty());
  // A group that only other languages have gives no keys.
  for (const auto& group : {"app", "shell", "map", "sessions", "firstrun"}) {
    for (const auto& locale : text_table_locales(group)) {
      if (locale != "en" && text_table_keys("en", group).empty()) {
        EXPECT_TRUE(text_group_keys(group).empty());
      }
    }
  }
}

TEST(TranscriptionStageLabel, StatusThenStage) {
  const std::pair<TranscriptionProgress, std::string> cases[] = {
      {{"done", "segment_3", 50.0}, "Done"},
      {{"failed", std::nullopt, std::nullopt}, "Failed"},
      {{"processing", std::nullopt, std::nullopt}, "Processing"},
      {{"QUEUED", std::nullopt, std::nullopt}, "Queued"},
      {{"processing", "picked_up", std::nullopt}, "Queued"},
      {{"processing", "completed", std::nullopt}, "Done"},
      {{"processing", "loading_model", std::nullopt}, "Loading model"},
      {{"processing", "converting_audio", std::nullopt}, "Converting audio"},
      {{"processing", "transcription_started", std::nullopt}, "Transcribing…"},
      {{"processing", "segment_12", 42.0}, "Transcribing 42.0%"},
      {{"processing", "segment_12", 99.96}, "Transcribing 100.0%"},
      {{"processing", "segment_12", std::nullopt}, "Transcribing…"},
      {{"processing", "warming_up", std::nullopt}, "Processing"},
      {{"", std::nullopt, std::nullopt}, ""},
  };
  for (const auto& [progress, want] : cases) EXPECT_EQ(transcription_stage_label(progress), want) << want;
}

}  // namespace
}  // namespace qm::decisions
