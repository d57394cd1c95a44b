#include "core-lib/services/config/config_service.h"

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "core-lib/services/config/config_update.h"
#include "base/log.h"
#include "core/models/config_codec.h"
#include "platform/secret_box.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/stuck_fifo.h"
#include "platform/testing/temp_dir.h"

namespace qm::config {
namespace {

namespace fs = std::filesystem;
using models::AppConfig;
using models::ClaudeBackend;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kRequired = R"("onboarding_complete": true, "onboarding_step": 3, "selected_assets": [], )"
                                       R"("photos_permission_granted": false, "full_disk_access_granted": false)";

std::string config_text(std::string_view extra = "") {
  std::string text = "{" + std::string(kRequired);
  if (!extra.empty()) text += ", " + std::string(extra);
  return text + "}";
}

struct LogLine {
  log::Level level;
  std::string message;
};

// Isolates each test: its own configuration home, no inherited variables, an
// empty cache, and the log lines it produces.
class ConfigServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("QM_CONFIG_DIR");
    env_.unset("USERPROFILE");
    env_.set("XDG_CONFIG_HOME", (tmp_ / "xdg"));
    invalidate_config_cache();
    log::set_max_level(log::Level::debug);
    log::set_sink([this](log::Level level, std::string_view, std::string_view message) {
      std::lock_guard lock(lines_lock_);
      lines_.push_back({level, std::string(message)});
    });
  }
  void TearDown() override {
    log::set_sink({});
    log::set_max_level(log::Level::info);
  }

  // Points QM_CONFIG_DIR at a settings folder of a vault inside the temp folder.
  fs::path use_config_dir(std::string_view rel) {
    fs::path dir = tmp_ / rel;
    env_.set("QM_CONFIG_DIR", dir);
    return dir;
  }

  std::vector<std::string> messages(log::Level level) {
    std::lock_guard lock(lines_lock_);
    std::vector<std::string> out;
    for (const auto& l : lines_) {
      if (l.level == level) out.push_back(l.message);
    }
    return out;
  }
  int count_lines_starting(std::string_view prefix) {
    std::lock_guard lock(lines_lock_);
    int n = 0;
    for (const auto& l : lines_) n += l.message.starts_with(prefix) ? 1 : 0;
    return n;
  }

  qm::testing::TempDir tmp_;
  qm::testing::ScopedEnv env_;
  std::mutex lines_lock_;
  std::vector<LogLine> lines_;
};

// ---- where the file is ----

TEST_F(ConfigServiceTest, AConfigurationThatIsNoRegularFileFailsAndNamesIt) {
  const fs::path dir = use_config_dir("vault/.tallyfern");
  fs::create_directories(dir);
  {
    qm::testing::StuckFifo fifo(dir / "config.json");
    auto config = load_config();
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().display(),
              "Failed to read config file: " + fifo.path().string() + " is not a regular file");
  }
  invalidate_config_cache();
  fs::remove(dir / "config.json");
  fs::create_symlink("/dev/zero", dir / "config.json");
  EXPECT_EQ(load_config().error().display(),
            "Failed to read config file: " + (dir / "config.json").string() + " is not a regular file");
}

// A file that cannot be looked at (here a link that leads round to itself;
// for another user, a folder it may not search) is no missing file: loads
// and updates fail, so its settings are never taken for a fresh install's
// defaults and nothing is written in its place. A folder in the file's place
// keeps its mode.
TEST_F(ConfigServiceTest, AFileThatCannotBeLookedAtFailsAndIsNeverReplaced) {
  const fs::path dir = use_config_dir("vault/.tallyfern");
  fs::create_directories(dir);
  fs::create_symlink("config.json", dir / "config.json");
  auto config = load_config();
  ASSERT_FALSE(config);
  EXPECT_THAT(config.error().display(), HasSubstr("Failed to read config file"));
  EXPECT_FALSE(update_config([](AppConfig& c) {
    c.journal_path = "changed";
    return true;
  }));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "config.json")));
  EXPECT_EQ(fs::read_symlink(dir / "config.json"), "config.json");

  fs::remove(dir / "config.json");
  fs::create_directory(dir / "config.json");
  fs::permissions(dir / "config.json", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_FALSE(load_config());
  EXPECT_EQ(fs::status(dir / "config.json").permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

TEST_F(ConfigServiceTest, MissingFileUnderSettingsFolderGivesDefaultsWithTheVaultRoot) {
  struct Case {
    std::string dir;
    std::string expected_root;
  } cases[] = {
      {"vault/.tallyfern", (tmp_ / "vault").string()},
      {"vault/settings", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    invalidate_config_cache();
    fs::path dir = use_config_dir(c.dir);
    fs::create_directories(dir);
    auto path = config_file_path();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir / "config.json");
    auto config = load_config();
    ASSERT_TRUE(config) << config.error().display();
    EXPECT_EQ(config->quillmoor_path, c.expected_root);
    EXPECT_EQ(config->life_domains.size(), 9u);
    EXPECT_FALSE(fs::exists(dir / "config.json"));
  }
}

TEST_F(ConfigServiceTest, RenamedSettingsFolderIsFollowed) {
  fs::create_directories(tmp_ / "vault/.tallyfern");
  use_config_dir("vault/.quillmoor");
  auto path = config_file_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, tmp_ / "vault/.tallyfern/config.json");
  EXPECT_FALSE(fs::exists(tmp_ / "vault/.quillmoor"));
  EXPECT_THAT(messages(log::Level::info),
              ::testing::Contains(HasSubstr("which is gone; following the vault config directory rename to")));
}

TEST_F(ConfigServiceTest, MissingConfigDirIsCreated) {
  fs::path dir = use_config_dir("somewhere/else");
  auto path = config_file_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, dir / "config.json");
  EXPECT_TRUE(fs::is_directory(dir));
}

TEST_F(ConfigServiceTest, LegacyProfileFileIsUsedUntilTheRoamingFileExists) {
  env_.set("USERPROFILE", (tmp_ / "profile"));
  fs::path legacy = tmp_.write("profile/Tallyfern/.tallyfern/config.json", config_text(R"("vlm_model": "legacy")"));
  auto path = config_file_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, legacy);
  EXPECT_FALSE(fs::exists(tmp_ / "xdg"));

  auto config = load_config();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->vlm_model, "legacy");
  ASSERT_TRUE(save_config(*config));
  // The save's lock may make the private folder there, never the file.
  EXPECT_FALSE(fs::exists(tmp_ / "xdg/Tallyfern/config.json"));

  fs::path roaming = tmp_.write("xdg/Tallyfern/config.json", config_text(R"("vlm_model": "roaming")"));
  EXPECT_EQ(*config_file_path(), roaming);
}

TEST_F(ConfigServiceTest, WithoutLegacyVariableTheRoamingFolderIsMade) {
  tmp_.write("profile/Tallyfern/.tallyfern/config.json", config_text());
  auto path = config_file_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, tmp_ / "xdg/Tallyfern/config.json");
  EXPECT_TRUE(fs::is_directory(tmp_ / "xdg/Tallyfern"));
}

// ---- the cache ----

TEST_F(ConfigServiceTest, FileIsReadAgainOnlyWhenItsTimeChanges) {
  fs::path dir = use_config_dir("vault/.tallyfern");
  fs::path file = tmp_.write("vault/.tallyfern/config.json", config_text(R"("active_tab": "first")"));
  const auto stamp = fs::last_write_time(file);

  auto a = load_config();
  auto b = load_config();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->active_tab, "first");
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(count_lines_starting("Loaded config from"), 1);

  // Same time, new bytes: the cache answers.
  tmp_.write("vault/.tallyfern/config.json", config_text(R"("active_tab": "second")"));
  fs::last_write_time(file, stamp);
  EXPECT_EQ(load_config()->active_tab, "first");

  // Another process's write moves the time: the file is read.
  fs::last_write_time(file, stamp + std::chrono::seconds(1));
  EXPECT_EQ(load_config()->active_tab, "second");

  // The cache is emptied on request.
  tmp_.write("vault/.tallyfern/config.json", config_text(R"("active_tab": "third")"));
  fs::last_write_time(file, stamp + std::chrono::seconds(1));
  invalidate_config_cache();
  EXPECT_EQ(load_config()->active_tab, "third");

  // A file whose time cannot be read keeps the cached record in force.
  fs::remove(file);
  EXPECT_EQ(load_config()->active_tab, "third");
  (void)dir;
}

TEST_F(ConfigServiceTest, AnotherSettingsFolderWithoutAFileNeverGetsTheCachedRecord) {
  use_config_dir("first/.tallyfern");
  tmp_.write("first/.tallyfern/config.json", config_text(R"("active_tab": "first")"));
  ASSERT_EQ(load_config()->active_tab, "first");

  // The folder changes to one without a file: its defaults, not the first
  // folder's record, which may be another person's or a test's.
  use_config_dir("second/.tallyfern");
  auto second = load_config();
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_NE(second->active_tab, "first");
  EXPECT_EQ(*second, *load_config());
}

TEST_F(ConfigServiceTest, ThrottledLookSeesOtherWritersLateAndThisProcessAtOnce) {
  fs::path file = tmp_.write("vault/.tallyfern/config.json", config_text(R"("active_tab": "first")"));
  fs::path dir = use_config_dir("vault/.tallyfern");
  const auto stamp = fs::last_write_time(file);
  constexpr auto kLong = std::chrono::hours(1);

  ConfigLook look = load_config_at_most_every(kLong);
  ASSERT_TRUE(look.config);
  EXPECT_EQ(look.config->active_tab, "first");
  EXPECT_EQ(look.file, dir / "config.json");

  // Another process's write is seen at the next look, not before it.
  tmp_.write("vault/.tallyfern/config.json", config_text(R"("active_tab": "second")"));
  fs::last_write_time(file, stamp + std::chrono::seconds(1));
  EXPECT_EQ(load_config_at_most_every(kLong).config->active_tab, "first");
  EXPECT_EQ(load_config_at_most_every(std::chrono::seconds(0)).config->active_tab, "second");

  // A save of this process, an invalidation and another settings folder are seen at once.
  AppConfig config = models::default_app_config();
  config.active_tab = "saved here";
  ASSERT_TRUE(save_config_and_refresh_cache(config));
  EXPECT_EQ(load_config_at_most_every(kLong).config->active_tab, "saved here");
  tmp_.write("vault/.tallyfern/config.json", config_text(R"("active_tab": "third")"));
  invalidate_config_cache();
  EXPECT_EQ(load_config_at_most_every(kLong).config->active_tab, "third");
  fs::path other = use_config_dir("other/.tallyfern");
  fs::last_write_time(tmp_.write("other/.tallyfern/config.json", config_text(R"("active_tab": "other")")),
                      stamp + std::chrono::seconds(5));
  look = load_config_at_most_every(kLong);
  EXPECT_EQ(look.config->active_tab, "other");
  EXPECT_EQ(look.file, other / "config.json");
}

TEST_F(ConfigServiceTest, RefreshedCacheAnswersWithoutReadingAndCopiesAreIndependent) {
  use_config_dir("vault/.tallyfern");
  AppConfig config = models::default_app_config();
  config.active_tab = "saved";
  ASSERT_TRUE(save_config_and_refresh_cache(config));
  EXPECT_EQ(count_lines_starting("Config saved to"), 1);

  auto loaded = load_config();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, config);
  EXPECT_EQ(count_lines_starting("Loaded config from"), 0);
  loaded->active_tab = "changed by a caller";
  EXPECT_EQ(load_config()->active_tab, "saved");

  // save_config alone leaves the cache; the file's new time makes the next
  // load read it.
  config.active_tab = "plain save";
  ASSERT_TRUE(save_config(config));
  EXPECT_EQ(load_config()->active_tab, "plain save");
}

TEST_F(ConfigServiceTest, FailedLoadKeepsTheCacheAndReportsTheCause) {
  struct Case {
    std::string bytes;
    std::string expected_prefix;
  } cases[] = {
      {"\xEF\xBB\xBF" + config_text(), "Failed to parse config file: expected value at line 1 column 1"},
      {"", "Failed to parse config file: EOF while parsing a value at line 1 column 0"},
      {config_text() + " {}", "Failed to parse config file: trailing characters at line 1 column"},
      {"{}", "Failed to parse config file: missing field `onboarding_complete` at line 1 column 2"},
      {config_text("\"vault_path\": \"\xff\""), "Failed to read config file: stream did not contain valid UTF-8"},
  };
  use_config_dir("vault/.tallyfern");
  fs::path file = tmp_.write("vault/.tallyfern/config.json", config_text(R"("active_tab": "good")"));
  ASSERT_TRUE(load_config());
  auto stamp = fs::last_write_time(file);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected_prefix);
    tmp_.write("vault/.tallyfern/config.json", c.bytes);
    stamp += std::chrono::seconds(1);
    fs::last_write_time(file, stamp);
    auto config = load_config();
    ASSERT_FALSE(config);
    EXPECT_TRUE(config.error().display().starts_with(c.expected_prefix)) << config.error().display();
  }
  // The good record is still cached for a caller that finds no file.
  fs::remove(file);
  EXPECT_EQ(load_config()->active_tab, "good");
}

// ---- legacy repairs ----

TEST_F(ConfigServiceTest, LegacyValuesAreRepairedAndWrittenBack) {
  struct Case {
    std::string name;
    std::string stored;
    ClaudeBackend backend;
    std::string ollama_model;
    std::string vlm_model;
    bool rewritten;
  } cases[] = {
      {"local flag with cloud model", R"("use_local_claude": true, "claude_ollama_model": "gpt-oss:120b-cloud")",
       ClaudeBackend::ollama_cloud, "gpt-oss:120b-cloud", "openbmb/minicpm-v4.5", true},
      {"local flag with local model", R"("use_local_claude": true, "claude_ollama_model": "llama3:8b")",
       ClaudeBackend::ollama_local, "llama3:8b", "openbmb/minicpm-v4.5", true},
      {"local flag beside a chosen back-end",
       R"("use_local_claude": true, "claude_backend": "swiftlm_local", "claude_ollama_model": "x:1b")",
       ClaudeBackend::swiftlm_local, "x:1b", "openbmb/minicpm-v4.5", false},
      {"local back-end with a cloud model",
       R"("claude_backend": "ollama_local", "claude_ollama_model": "gpt-oss:120b-cloud")", ClaudeBackend::ollama_local,
       "", "openbmb/minicpm-v4.5", true},
      {"local back-end with a blank model", R"("claude_backend": "ollama_local", "claude_ollama_model": "  ")",
       ClaudeBackend::ollama_local, "  ", "openbmb/minicpm-v4.5", false},
      {"old caption model", R"("vlm_model": "openbmb/minicpm-o4.5:latest")", ClaudeBackend::anthropic,
       "gpt-oss:120b-cloud", "openbmb/minicpm-v4.5", true},
      {"old caption model, exact", R"("vlm_model": "openbmb/minicpm-o4.5")", ClaudeBackend::anthropic,
       "gpt-oss:120b-cloud", "openbmb/minicpm-v4.5", true},
      {"caption model that only begins like the old one", R"("vlm_model": "openbmb/minicpm-o4.5-q8")",
       ClaudeBackend::anthropic, "gpt-oss:120b-cloud", "openbmb/minicpm-o4.5-q8", false},
  };
  use_config_dir("vault/.tallyfern");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    invalidate_config_cache();
    const std::string stored = config_text(R"("install_id": "fixed", )" + c.stored);
    fs::path file = tmp_.write("vault/.tallyfern/config.json", stored);
    auto config = load_config();
    ASSERT_TRUE(config) << config.error().display();
    EXPECT_EQ(config->claude_backend, c.backend);
    EXPECT_EQ(config->claude_ollama_model, c.ollama_model);
    EXPECT_EQ(config->vlm_model, c.vlm_model);
    EXPECT_FALSE(config->use_local_claude && c.rewritten);
    const std::string now = qm::testing::TempDir::read(file);
    EXPECT_EQ(now != stored, c.rewritten);
    if (c.rewritten) {
      EXPECT_EQ(now.find("use_local_claude"), std::string::npos);
      // The written record is the repaired one, and nothing is left to repair.
      invalidate_config_cache();
      EXPECT_EQ(*load_config(), *config);
      EXPECT_EQ(qm::testing::TempDir::read(file), now);
    }
  }
  EXPECT_THAT(messages(log::Level::info),
              ::testing::Contains("Migrating legacy use_local_claude=true (model=gpt-oss:120b-cloud) \u2192 "
                                  "claude_backend=OllamaCloud"));
  EXPECT_THAT(messages(log::Level::info),
              ::testing::Contains("Rolling back vlm_model openbmb/minicpm-o4.5:latest \u2192 openbmb/minicpm-v4.5"));
  auto errors = messages(log::Level::error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("claude_backend=ollama_local paired with gpt-oss:120b-cloud, which runs on "
                                   "Ollama's cloud"));
  EXPECT_THAT(errors[0], HasSubstr(" GB, Intel) \u2014 clearing it"));
}

// ---- saving ----

TEST_F(ConfigServiceTest, SavedFileIsThePrettyRecordAndSecretsAreSealed) {
  env_.set("XDG_CONFIG_HOME", (tmp_ / "keys-home"));
  fs::path dir = use_config_dir("vault/.tallyfern");
  AppConfig config = models::default_app_config();
  config.current_account_token = "current-secret";
  config.known_accounts.push_back({"a1", "Ann", "", "account-secret", "login", "t0", "t1"});
  models::CloudSource cloud{"c1", "me", "dropbox", "Box", "cloud-secret", {"old-secret"}, {"photos"}, "t0", "t1"};
  config.cloud_sources.push_back(cloud);
  config.breadcrumb_sources.push_back(
      {"b1", "me", "", true, models::breadcrumb::SlackApi{"slack-secret", {"general"}}, "Slack", std::nullopt});
  ASSERT_TRUE(save_config(config));

  const std::string text = qm::testing::TempDir::read(dir / "config.json");
  EXPECT_TRUE(text.starts_with("{\n  \"onboarding_complete\": false,\n"));
  EXPECT_TRUE(text.ends_with("\n}"));
  for (const char* secret : {"current-secret", "account-secret", "cloud-secret", "old-secret", "slack-secret"}) {
    EXPECT_THAT(text, Not(HasSubstr(secret)));
  }
  EXPECT_THAT(text, HasSubstr(platform::kSealedPrefix));
  // The key is the user's, never in the vault.
  EXPECT_TRUE(fs::exists(tmp_ / "keys-home/Tallyfern/private/secrets.key"));
  for (const auto& e : fs::recursive_directory_iterator(tmp_ / "vault")) {
    EXPECT_THAT(e.path().string(), Not(HasSubstr("key"))) << e.path();
  }

  invalidate_config_cache();
  auto loaded = load_config();
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(*loaded, config);
}

// Credentials in the clear (a file of an older build, or edited by hand) are
// read as they are and sealed by writing the file back at once; the file and
// its folder become this user's alone.
TEST_F(ConfigServiceTest, ClearSecretsReadAndAreSealedByTheLoadThatFindsThem) {
  for (const bool roaming : {false, true}) {
    SCOPED_TRACE(roaming ? "roaming folder" : "QM_CONFIG_DIR");
    invalidate_config_cache();
    fs::path dir;
    if (roaming) {
      env_.unset("QM_CONFIG_DIR");
      dir = tmp_ / "xdg/Tallyfern";
    } else {
      dir = use_config_dir("vault/.tallyfern");
    }
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    tmp_.write(fs::relative(dir / "config.json", tmp_.path()).string(),
               config_text(R"("current_account_token": "plain-token", "known_accounts": [{"id": "a", "name": "n", )"
                           R"("token": "plain-account", "token_source": "s", "first_seen": "f", "last_seen": "l"}], )"
                           R"("cloud_sources": [{"id": "c", "identity_id": "i", "provider": "p", "label": "l", )"
                           R"("auth_token": "plain-auth", "known_tokens": ["plain-old"], "created_at": "t", )"
                           R"("last_seen": "t"}], "breadcrumb_sources": [{"id": "b", "enabled": true, )"
                           R"("source_type": {"type": "SlackApi", "token": "plain-slack"}, "label": "Slack"}])"));
    fs::permissions(dir / "config.json",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    auto config = load_config();
    ASSERT_TRUE(config) << config.error().display();
    EXPECT_EQ(config->current_account_token, "plain-token");
    EXPECT_EQ(config->known_accounts.at(0).token, "plain-account");
    EXPECT_EQ(config->cloud_sources.at(0).auth_token, "plain-auth");
    EXPECT_EQ(config->cloud_sources.at(0).known_tokens, std::vector<std::string>{"plain-old"});

    const std::string text = qm::testing::TempDir::read(dir / "config.json");
    EXPECT_THAT(text, Not(HasSubstr("plain-")));
    EXPECT_THAT(text, HasSubstr(platform::kSealedPrefix));
    EXPECT_EQ(fs::status(dir / "config.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    invalidate_config_cache();
    auto again = load_config();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *config);
  }
}

// A file and folder made by a save are private from the start; a folder the
// save creates above the settings folder is too.
TEST_F(ConfigServiceTest, SavedFileAndItsFolderAreTheUsersAlone) {
  fs::path dir = use_config_dir("new-vault/.tallyfern");
  ASSERT_TRUE(save_config(models::default_app_config()));
  EXPECT_EQ(fs::status(dir / "config.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(dir.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  // A file loosened by someone else since is private again after the next save.
  fs::permissions(dir / "config.json", fs::perms::others_read, std::filesystem::perm_options::add);
  ASSERT_TRUE(save_config(models::default_app_config()));
  EXPECT_EQ(fs::status(dir / "config.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// Credentials sealed with a key that is not there read as no credential; the
// file keeps them for the day the key comes back, until a new credential
// needs a new key: then they are kept aside.
TEST_F(ConfigServiceTest, UnopenableCredentialsReadAsNoneAndAreKeptThroughAKeyLoss) {
  fs::path dir = use_config_dir("vault/.tallyfern");
  const std::string unopenable = std::string(platform::kSealedPrefix) + "c29tZW9uZSBlbHNlJ3Mgc2VjcmV0IGJ5dGVz";
  tmp_.write("vault/.tallyfern/config.json",
             config_text(R"("current_account_token": ")" + unopenable +
                         R"(", "known_accounts": [{"id": "a", "name": "n", "token": ")" + unopenable +
                         R"(", "token_source": "s", "first_seen": "f", "last_seen": "l"}])"));
  auto config = load_config();
  ASSERT_TRUE(config) << config.error().display();
  EXPECT_EQ(config->current_account_token, std::nullopt);
  EXPECT_EQ(config->known_accounts.at(0).token, "");
  const std::string key_path = (tmp_ / "xdg/Tallyfern/private/secrets.key").string();
  EXPECT_THAT(messages(log::Level::warn),
              ::testing::Contains("2 stored credential(s) cannot be opened with the secret key \"" + key_path +
                                  "\"; they read as absent until that key file is restored"));

  // A save that needs no key keeps the sealed texts as they are.
  config->onboarding_step = 4;
  ASSERT_TRUE(save_config(*config));
  std::string text = qm::testing::TempDir::read(dir / "config.json");
  EXPECT_THAT(text, HasSubstr("\"current_account_token\": \"" + unopenable + "\""));
  EXPECT_THAT(text, HasSubstr("\"token\": \"" + unopenable + "\""));
  EXPECT_FALSE(fs::exists(key_path));

  // A new credential after the key loss: a new key seals it, and what the
  // lost key sealed goes aside, named in the warning, to open again the day
  // that key file is restored.
  config->known_accounts.at(0).token = "fresh";
  auto saved = save_config(*config);
  ASSERT_TRUE(saved) << saved.error().display();
  ASSERT_TRUE(fs::exists(key_path));
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(fs::path(key_path).parent_path()))
    if (e.path().filename().string().starts_with("unopened-credentials-")) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  const std::string kept = qm::testing::TempDir::read(aside[0]);
  EXPECT_THAT(kept, HasSubstr("\"current_account_token\": \"" + unopenable + "\""));
  EXPECT_THAT(kept, HasSubstr("\"known_accounts/a\": \"" + unopenable + "\""));
  EXPECT_THAT(messages(log::Level::warn),
              ::testing::Contains("The secret key \"" + key_path +
                                  "\" is lost: 2 stored credential(s) it sealed (current_account_token, "
                                  "known_accounts/a) were kept aside in \"" +
                                  aside[0].string() +
                                  "\" and a new key seals the credentials saved now; restore the lost key file to "
                                  "open them again"));
  text = qm::testing::TempDir::read(dir / "config.json");
  EXPECT_THAT(text, Not(HasSubstr(unopenable)));
  EXPECT_THAT(text, Not(HasSubstr("fresh")));
  invalidate_config_cache();
  auto loaded = load_config();
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(loaded->known_accounts.at(0).token, "fresh");
  EXPECT_EQ(loaded->current_account_token, std::nullopt);
}

TEST_F(ConfigServiceTest, SavingAnUnchangedRecordLeavesTheFileAsItWas) {
  fs::path dir = use_config_dir("vault/.tallyfern");
  AppConfig config = models::default_app_config();
  config.current_account_token = "tok";
  config.known_accounts.push_back({"a1", "Ann", "", "account-secret", "login", "t0", "t1"});
  ASSERT_TRUE(save_config(config));
  const std::string first = qm::testing::TempDir::read(dir / "config.json");
  invalidate_config_cache();
  auto loaded = load_config();
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(save_config(*loaded));
  EXPECT_EQ(qm::testing::TempDir::read(dir / "config.json"), first);
  // A changed credential changes only its own sealed text.
  loaded->current_account_token = "tok2";
  ASSERT_TRUE(save_config(*loaded));
  const std::string second = qm::testing::TempDir::read(dir / "config.json");
  EXPECT_NE(second, first);
  auto token_line = [](const std::string& t) { return t.substr(t.find("\"token\": ")).substr(0, 80); };
  EXPECT_EQ(token_line(second), token_line(first));
}

TEST_F(ConfigServiceTest, AKeyFileDeletedWhileRunningIsWrittenBackAtTheNextSave) {
  fs::path dir = use_config_dir("vault/.tallyfern");
  AppConfig config = models::default_app_config();
  config.current_account_token = "tok";
  ASSERT_TRUE(save_config(config));
  const fs::path key = tmp_ / "xdg/Tallyfern/private/secrets.key";
  const std::string key_bytes = qm::testing::TempDir::read(key);
  fs::remove(key);

  config.known_accounts.push_back({"a1", "Ann", "", "new-secret", "login", "t0", "t1"});
  ASSERT_TRUE(save_config(config));
  ASSERT_TRUE(fs::exists(key));
  EXPECT_EQ(qm::testing::TempDir::read(key), key_bytes);
  EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  invalidate_config_cache();
  auto loaded = load_config();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->current_account_token, "tok");
  EXPECT_EQ(loaded->known_accounts.at(0).token, "new-secret");
}

TEST_F(ConfigServiceTest, AKeyFileEmptiedWhileRunningIsWrittenBackAtTheNextSave) {
  use_config_dir("vault/.tallyfern");
  AppConfig config = models::default_app_config();
  config.current_account_token = "tok";
  ASSERT_TRUE(save_config(config));
  const fs::path key = tmp_ / "xdg/Tallyfern/private/secrets.key";
  const std::string key_bytes = qm::testing::TempDir::read(key);
  fs::resize_file(key, 0);

  config.known_accounts.push_back({"a1", "Ann", "", "new-secret", "login", "t0", "t1"});
  ASSERT_TRUE(save_config(config));
  EXPECT_EQ(qm::testing::TempDir::read(key), key_bytes);
  invalidate_config_cache();
  auto loaded = load_config();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->current_account_token, "tok");
  EXPECT_EQ(loaded->known_accounts.at(0).token, "new-secret");
}

TEST_F(ConfigServiceTest, SavingKeepsThePrivateModeAndTheLink) {
  fs::path real = tmp_.write("synced/config.json", config_text());
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  fs::path dir = use_config_dir("vault/.tallyfern");
  fs::create_directories(dir);
  fs::create_symlink(real, dir / "config.json");
  auto config = load_config();
  ASSERT_TRUE(config) << config.error().display();
  config->onboarding_step = 9;
  ASSERT_TRUE(save_config(*config));
  EXPECT_TRUE(fs::is_symlink(dir / "config.json"));
  EXPECT_THAT(qm::testing::TempDir::read(real), HasSubstr("\"onboarding_step\": 9"));
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ConfigServiceTest, ANulInAnyPathSettingIsRefused) {
  use_config_dir("vault/.tallyfern");
  const struct {
    std::string_view extra, key, value;
  } cases[] = {
      {R"("quillmoor_path": "/vault\u0000/elsewhere")", "quillmoor_path", "/vault\\0/elsewhere"},
      {R"("media_folders": ["/photos", "/\u0000home"])", "media_folders[1]", "/\\0home"},
      {R"("identities": [{"id": "p", "display_name": "P", "created_at": "t", "demo_dataset_root": "/d\u0000"}])",
       "identities[0].demo_dataset_root", "/d\\0"},
      {R"("breadcrumb_sources": [{"id": "b", "identity_id": "p", "account_id": "", "enabled": true, "label": "", )"
       R"("source_type": {"type": "GitRepo", "path": "/r\u0000"}}])",
       "breadcrumb_sources[0].path", "/r\\0"},
      {R"("breadcrumb_sources": [{"id": "b", "identity_id": "p", "account_id": "", "enabled": true, "label": "", )"
       R"("source_type": {"type": "WhatsApp", "store_path": "\u0000"}}])",
       "breadcrumb_sources[0].store_path", "\\0"},
  };
  for (const auto& c : cases) {
    tmp_.write("vault/.tallyfern/config.json", config_text(c.extra));
    invalidate_config_cache();
    auto config = load_config();
    ASSERT_FALSE(config) << c.key;
    EXPECT_EQ(config.error().display(), fmt::format("Failed to parse config file: {}: invalid value: string \"{}\", "
                                                    "expected a path without NUL characters",
                                                    c.key, c.value));
  }
  // Nor is such a setting ever stored.
  AppConfig config = models::default_app_config();
  config.quillmoor_path = (tmp_ / "vault").string();
  config.media_folders = std::vector<std::string>{std::string("/\0x", 3)};
  auto saved = save_config(config);
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().display(), HasSubstr("media_folders[0]"));
}

// A trailing separator or "." names the same folder; an empty value is no value.
TEST_F(ConfigServiceTest, SettingsFolderVariableForms) {
  fs::create_directories(tmp_ / "vault/.tallyfern");
  for (const char* form : {"vault/.quillmoor/", "vault/.quillmoor/.", "vault/.quillmoor/./", "vault/.quillmoor//."}) {
    env_.set("QM_CONFIG_DIR", (tmp_ / form).string());
    invalidate_config_cache();
    EXPECT_EQ(config_file_path().value(), tmp_ / "vault/.tallyfern/config.json") << form;
    EXPECT_FALSE(fs::exists(tmp_ / "vault/.quillmoor")) << form;
    auto config = load_config();
    ASSERT_TRUE(config) << config.error().display();
    EXPECT_EQ(config->quillmoor_path, (tmp_ / "vault").string()) << form;
  }

  env_.set("QM_CONFIG_DIR", "");
  invalidate_config_cache();
  EXPECT_EQ(config_file_path().value(), tmp_ / "xdg/Tallyfern/config.json");
  EXPECT_TRUE(load_config());
}

TEST_F(ConfigServiceTest, ThreadsSavingAtOnceLeaveTheLastRecordCached) {
  use_config_dir("vault/.tallyfern");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      AppConfig config = models::default_app_config();
      for (int i = 0; i < 25; ++i) {
        config.onboarding_step = t * 1000 + i;
        ASSERT_TRUE(save_config_and_refresh_cache(config));
      }
    });
  }
  for (auto& t : threads) t.join();
  auto cached = load_config();
  invalidate_config_cache();
  auto from_file = load_config();
  ASSERT_TRUE(cached && from_file);
  EXPECT_EQ(cached->onboarding_step, from_file->onboarding_step);
}

// A saver killed at any moment leaves a whole configuration behind, and a
// reader never meets a half-written one, also while two processes save.
TEST_F(ConfigServiceTest, KilledSaverNeverLeavesAPartialFile) {
  fs::path dir = use_config_dir("vault/.tallyfern");
  const fs::path file = dir / "config.json";
  AppConfig base = models::default_app_config();
  base.selected_assets.assign(400, std::string(64, 'a'));  // big enough that a write takes a while
  base.current_account_token = "survives";
  ASSERT_TRUE(save_config(base));

  auto spawn_saver = [&](int id) {
    pid_t pid = ::fork();
    if (pid == 0) {
      AppConfig config = base;
      for (int i = 0;; ++i) {
        config.onboarding_step = id * 1'000'000 + i;
        if (!save_config(config)) ::_exit(3);
      }
    }
    return pid;
  };

  auto check_whole = [&] {
    auto bytes = qm::testing::TempDir::read(file);
    auto config = models::app_config_from_json_text(bytes);
    ASSERT_TRUE(config) << config.error().display() << " in a file of " << bytes.size() << " bytes";
    EXPECT_EQ(config->selected_assets.size(), 400u);
    EXPECT_EQ(config->current_account_token, "survives");
  };

  for (int round = 0; round < 12; ++round) {
    pid_t a = spawn_saver(1);
    pid_t b = spawn_saver(2);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20 + 7 * round);
    while (std::chrono::steady_clock::now() < until) check_whole();
    ::kill(a, SIGKILL);
    ::kill(b, SIGKILL);
    for (pid_t pid : {a, b}) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(status)) << "saver stopped by itself with " << status;
    }
    check_whole();
  }
}

}  // namespace
}  // namespace qm::config
