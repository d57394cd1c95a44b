#include "core-lib/integrations/agents/watched_vaults.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core-lib/integrations/fence/round_freeze_guard.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "core-lib/services/config/config_service.h"
#include "decisions/language.h"
#include "platform/proc_files.h"

namespace qm::agents {
namespace {

namespace fs = std::filesystem;

using WatchGuardTest = testing::TmuxTest;

// What a direct session's launcher is given: this process as the one it
// relies on, the announcements' file, and for the person's own session
// only, the words of its status line and tmux; an announcement names this
// process as a guard reads it.
TEST_F(WatchGuardTest, TheGuardReliesOnThisProcessAndTheAnnouncementNamesIt) {
  const auto stat = platform::read_proc_stat(::getpid());
  ASSERT_TRUE(stat);
  const std::string self = std::to_string(::getpid()) + ":" + std::to_string(stat->started);
  const auto round = session_guard(watched_vault(vault_), std::nullopt);
  ASSERT_TRUE(round);
  EXPECT_EQ(round->watcher, self);
  EXPECT_EQ(round->announcement, watch_announcement_path(watched_vault(vault_)));
  EXPECT_TRUE(fs::is_directory(round->announcement.parent_path()));
  EXPECT_TRUE(round->waiting_words.empty());
  const auto persons = session_guard(watched_vault(vault_), paused_words_shown());
  ASSERT_TRUE(persons);
  // Its words in every language, beside the announcement, for the guard to
  // pick when it shows them.
  EXPECT_EQ(persons->waiting_words.parent_path(), round->announcement.parent_path());
  std::ifstream words_in(persons->waiting_words);
  const std::string words((std::istreambuf_iterator<char>(words_in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(freeze_guard::words_for(words, ""), "Paused until the app runs again");
  EXPECT_EQ(freeze_guard::words_for(words, "de"), "Angehalten, bis die App wieder läuft");
  EXPECT_EQ(persons->settings, config::config_file_path().value_or(fs::path()));
  EXPECT_FALSE(persons->tmux.empty());
  // Another vault is announced apart; the same one reached another way
  // (a link to it, its path written with a trailing slash) is the same.
  fs::create_directories(tmp_.path() / "other");
  EXPECT_NE(watch_announcement_path(watched_vault(tmp_.path() / "other")), round->announcement);
  fs::create_directory_symlink(vault_, tmp_.path() / "link");
  EXPECT_EQ(watch_announcement_path(watched_vault(tmp_.path() / "link")), round->announcement);
  EXPECT_EQ(watch_announcement_path(watched_vault(vault_.string() + "/")), round->announcement);

  // Waits for the watch to have judged, then names this process.
  announce_watch_once_settled(watched_vault(vault_));
  EXPECT_FALSE(fs::exists(round->announcement));
  note_watch_settled();
  std::ifstream in(round->announcement);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, self);
  EXPECT_EQ((fs::status(round->announcement).permissions() & fs::perms::all),
            fs::perms::owner_read | fs::perms::owner_write);
  // Written over by another since (a daemon that ended), it names this
  // process again when this process starts a session.
  std::ofstream(round->announcement) << "4194000:12\n";
  ASSERT_TRUE(session_guard(watched_vault(vault_), std::nullopt));
  std::ifstream again(round->announcement);
  std::getline(again, line);
  EXPECT_EQ(line, self);
  fs::remove(round->announcement);
}

// The status line's words fit beside tmux's own parts of an 80-column pane
// (50 columns, two for each East Asian wide letter) in every language, and
// are that language's.
TEST_F(WatchGuardTest, TheWaitingWordsFitAnEightyColumnPaneInEveryLanguage) {
  struct Forget {
    ~Forget() { config::invalidate_config_cache(); }
  } forget;
  std::string english;
  for (const std::string& language : decisions::shipped_languages()) {
    SCOPED_TRACE(language);
    std::ofstream(vault_ / ".tallyfern" / "config.json")
        << R"({"onboarding_complete":true,"onboarding_step":0,"selected_assets":[],"photos_permission_granted":false,)"
        << R"("full_disk_access_granted":false,"quillmoor_path":")" << vault_.string() << R"(","locale":")" << language
        << R"("})";
    config::invalidate_config_cache();
    ASSERT_TRUE(config::load_config());
    const std::string words = waiting_for_the_app_status_text();
    if (language == "en") english = words;
    std::size_t columns = 0;
    for (std::size_t i = 0; i < words.size();) {
      const auto byte = static_cast<unsigned char>(words[i]);
      const std::size_t n = byte < 0x80 ? 1 : byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
      columns += n == 3 && byte >= 0xe3 ? 2 : 1;
      i += n;
    }
    EXPECT_LE(columns, 50u) << words;
    EXPECT_FALSE(words.empty());
    if (language != "en") {
      EXPECT_NE(words, english) << "not said in " << language;
    }
  }
  EXPECT_EQ(english, "Paused until the app runs again");
}

// The guard picks the words of the language the settings name, read from
// the settings as they are when it shows them.
TEST(PausedWordsChoice, TheSettingsLanguageOrItsLanguageOrTheDefault) {
  const std::string words =
      "default\tBy default\nen\tIn English\nde\tAuf Deutsch\nsv-FI\tFinlandssvenska\nsv\tSvenska\n";
  struct Case {
    std::string_view setting, words;
  } cases[] = {
      {"de", "Auf Deutsch"},          {"DE", "Auf Deutsch"},        {"de-AT", "Auf Deutsch"},
      {"de_DE.UTF-8", "Auf Deutsch"}, {"sv-FI", "Finlandssvenska"}, {"sv_fi", "Finlandssvenska"},
      {"sv-SE", "Svenska"},           {"", "By default"},           {"system", "By default"},
      {"xx", "By default"},
  };
  for (const Case& c : cases) EXPECT_EQ(freeze_guard::words_for(words, c.setting), c.words) << c.setting;
  EXPECT_EQ(freeze_guard::words_for("en\tIn English\n", "fr"), "In English");
  EXPECT_EQ(freeze_guard::words_for("", "fr"), "");

  struct Settings {
    std::string_view text, locale;
  } settings[] = {
      {R"({"locale":"de"})", "de"},
      {R"({ "onboarding_step": 0, "locale" : "pt-BR", "x": 1 })", "pt-BR"},
      {R"({"note":"the \"locale\": \"fr\" of a note","locale":"sv"})", "sv"},
      {R"({"nested":{"locale":"fr"},"list":["locale", "fr"],"locale":"ja"})", "ja"},
      {R"({"nested":{"locale":"fr"}})", ""},
      {R"({"locale":null})", ""},
      {R"({"locale":"de)", ""},
      {"", ""},
  };
  for (const Settings& c : settings) EXPECT_EQ(freeze_guard::locale_setting_of(c.text), c.locale) << c.text;
}

}  // namespace
}  // namespace qm::agents
