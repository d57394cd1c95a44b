// The configuration, identity and source tools on a real configuration file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core-lib/daemon/port_file.h"
#include "core-lib/daemon/routes/served_daemon.h"
#include "core-lib/mcp/handlers/areas_tools.h"
#include "core-lib/mcp/handlers/book_set_tools.h"
#include "core-lib/mcp/handlers/configuration.h"
#include "core-lib/mcp/handlers/identities.h"
#include "core-lib/mcp/handlers/round_tools.h"
#include "core-lib/mcp/handlers/source_slug.h"
#include "core-lib/mcp/handlers/support.h"
#include "core-lib/mcp/handlers/support_tools.h"
#include "core-lib/mcp/handlers/testing_answers.h"
#include "base/unicode.h"
#include "core/models/config_codec.h"
#include "platform/testing/loopback_listener.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"
#include "decisions/language.h"
#include "decisions/permission_card.h"

namespace qm::mcp::handlers {
namespace {

namespace fs = std::filesystem;
using testing::is_error;
using testing::text;

class SettingsTools : public ::testing::Test {
 protected:
  SettingsTools() {
    env.unset("QM_UNATTENDED_SESSION");
    fs::create_directories(dir / "vault" / "Registry");
    server.registry_dir = dir / "vault" / "Registry";
    server.config_path = dir / "config.json";
    server.log_path = dir / "logs" / "Tallyfern.log";
    models::AppConfig config = models::default_app_config();
    config.quillmoor_path = (dir / "vault").string();
    save(config);
  }
  void save(const models::AppConfig& config) { ASSERT_TRUE(save_app_config(server.config_path, config)); }
  models::AppConfig stored() { return load_app_config(server.config_path).value(); }
  std::string file() { return qm::testing::TempDir::read(server.config_path); }

  qm::testing::ScopedEnv env;
  qm::testing::TempDir dir;
  ToolServer server;
};

TEST_F(SettingsTools, ConfigurationReadsFailAsInternalErrorsAndGetConfigMasksCredentials) {
  fs::remove(server.config_path);
  EXPECT_EQ(text(get_config(server)), "Config file not found at: " + server.config_path.string());

  std::ofstream(server.config_path)
      << R"({"cloud_sources":[{"auth_token":"s3cret","known_tokens":["old1","old2"],"label":"x"}],)"
         R"("current_account_token":"tok","quillmoor_path":""})";
  const std::string shown = text(get_config(server));
  EXPECT_EQ(shown.find("s3cret"), std::string::npos);
  EXPECT_EQ(shown.find("old1"), std::string::npos);
  EXPECT_EQ(shown.find("tok\""), std::string::npos);
  EXPECT_NE(shown.find("\"label\": \"x\""), std::string::npos) << shown;
  EXPECT_TRUE(shown.starts_with("## App Config\nPath: ")) << shown;
  save(models::default_app_config());
  auto root = configured_vault_root(server);
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().message, "No data folder configured (quillmoor_path is empty)");

  // Not JSON: the raw text, credentials after their keys masked, lists too.
  std::ofstream(server.config_path) << R"({"token" : "abc", "known_tokens": ["a\"b", "c"], "token":)";
  EXPECT_EQ(text(get_config(server)), "## App Config (raw)\nPath: " + server.config_path.string() +
                                          R"(

{"token" : "********", "known_tokens": "********", "token":)");
}

// One rule finds the vault: the configured folder, also for a registry moved
// out of it; the registry's parent only where no configuration names one.
TEST_F(SettingsTools, TheVaultIsTheConfiguredFolderWhereverTheRegistryLies) {
  server.registry_dir = dir / "elsewhere" / "Registry";
  EXPECT_EQ(configured_vault_root(server).value(), dir / "vault");
  EXPECT_EQ(server_vault_root(server), dir / "vault");
  save(models::default_app_config());
  EXPECT_EQ(server_vault_root(server), dir / "elsewhere");
  fs::remove(server.config_path);
  EXPECT_EQ(server_vault_root(server), dir / "elsewhere");
}

// The tools that change the configuration ask the vault's daemon, served
// here on a loopback port: the tool server never writes config.json itself.
class SettingsThroughTheDaemon : public qm::testing::ServedDaemon {
 protected:
  SettingsThroughTheDaemon() {
    server.registry_dir = vault_ / "Registry";
    server.config_path = vault_ / ".tallyfern" / "config.json";
    fs::create_directories(server.registry_dir);
    models::AppConfig config = models::default_app_config();
    config.quillmoor_path = vault_.string();
    EXPECT_TRUE(save_app_config(server.config_path, config));
    config::invalidate_config_cache();
    EXPECT_TRUE(daemon::write_daemon_port_file(port_));
  }
  models::AppConfig stored() { return load_app_config(server.config_path).value(); }
  std::string file() { return qm::testing::TempDir::read(server.config_path); }

  ToolServer server;
};

TEST_F(SettingsThroughTheDaemon, UpdateConfigChangesOnlyAgentSettableKeysAndKeepsTheRest) {
  const models::AppConfig before = stored();
  const std::string before_text = file();
  struct Refused {
    std::string updates;
    std::string text;
  };
  for (const Refused& r : std::vector<Refused>{
           {R"(["locale"])", "updates must be a JSON object"},
           {"null", "updates must be a JSON object"},
           {R"({"locale":"fi","quillmoor_path":"/x"})", "`quillmoor_path` cannot be changed"},
           {R"({"dreamer_permission_mode":"bypassPermissions"})", "`dreamer_permission_mode` cannot be changed"},
           {R"({"current_account_token":"t"})", "`current_account_token` cannot be changed"},
           {R"({"identities":[]})", "`identities` cannot be changed"},
           {R"({"completed_migrations":[]})", "`completed_migrations` cannot be changed"},
           {R"({"agent_harness":"codex"})", "`agent_harness` cannot be changed"},
           // The person's own settings, changed through the person's channel only.
           {R"({"media_folders":["/"]})",
            "`media_folders` cannot be changed with update_config: only the person can change this, from the app or "
            "`app` on this computer. Nothing was changed."},
           {R"({"vault_sync_push":true})", "`vault_sync_push` cannot be changed"},
           // Neither the app nor `app` sets it: the refusal names the way there is.
           {R"({"vault_sync_commit":false})",
            "`vault_sync_commit` cannot be changed with update_config: only the person can change this, by editing "
            "config.json in the vault's settings folder on this computer. Nothing was changed."},
           // Keys the configuration does not have, all named, with the likely meant key.
           {R"({"Media_Folders":["/m"],"claude_schedule_hour":4,"no_such_key":1,"vault-sync-push":true})",
            "Unknown config key(s): `Media_Folders` (did you mean `media_folders`?), `no_such_key`, "
            "`vault-sync-push` (did you mean `vault_sync_push`?). Keys are case-sensitive; get_config shows the keys "
            "the configuration has. Nothing was changed."},
       }) {
    ToolAnswer answer = update_config(server, {json::parse(r.updates).value()});
    EXPECT_TRUE(is_error(answer)) << r.updates;
    EXPECT_TRUE(text(answer).starts_with(r.text)) << text(answer);
  }
  EXPECT_EQ(file(), before_text);

  ToolAnswer wrong_type = update_config(server, {json::parse(R"({"claude_schedule_hour":"late"})").value()});
  ASSERT_FALSE(wrong_type);
  EXPECT_EQ(wrong_type.error().code, kInternalError);
  EXPECT_TRUE(wrong_type.error().message.starts_with("Invalid config after merge: ")) << wrong_type.error().message;
  EXPECT_EQ(file(), before_text);

  ASSERT_EQ(text(update_config(server, {json::parse(R"({"locale":"fi|FI","claude_schedule_hour":4})").value()})),
            "Config updated successfully. Use get_config to verify.");
  models::AppConfig expected = before;
  expected.locale = "fi|FI";
  expected.claude_schedule_hour = 4;
  EXPECT_EQ(stored(), expected);
  ASSERT_FALSE(is_error(update_config(server, {json::parse(R"({"locale":null})").value()})));
  EXPECT_FALSE(stored().locale);
  // No temporary file is left beside it.
  for (const auto& entry : fs::directory_iterator(server.config_path.parent_path()))
    EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
}

// One HTTP message read whole from `fd` (its head, and a body as long as
// its Content-Length says); empty when the peer closed first.
std::string read_message(int fd) {
  std::string got;
  char buffer[4096];
  std::size_t want = std::string::npos;
  while (want == std::string::npos || got.size() < want) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return want == std::string::npos ? std::string() : got;
    got.append(buffer, static_cast<std::size_t>(n));
    const std::size_t head = got.find("\r\n\r\n");
    if (want == std::string::npos && head != std::string::npos) {
      const std::string lower = base::ascii_lower(got.substr(0, head));
      const std::size_t length = lower.find("content-length:");
      want = head + 4 + (length == std::string::npos ? 0 : std::stoul(lower.substr(length + 15)));
    }
  }
  return got;
}

// A daemon that takes the change and goes before it answers (its reply cut
// off): the tool asks the file, and tells a change that landed as done, one
// that did not as the failure it was. A loopback stand-in passes the
// daemon's status on, and the change either to the daemon with its reply
// dropped, or nowhere.
TEST_F(SettingsThroughTheDaemon, AChangeWhoseReplyWasCutOffIsSettledByTheFile) {
  for (const bool lands : {true, false}) {
    SCOPED_TRACE(lands ? "landed" : "not landed");
    const qm::testing::LoopbackListener listening = qm::testing::listen_on_loopback();
    ASSERT_GE(listening.fd, 0);
    const int listener = listening.fd;
    ASSERT_TRUE(daemon::write_daemon_port_file(listening.port));
    std::thread stand_in([&, port = port_] {
      for (;;) {
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0) return;
        const std::string request = read_message(peer);
        const bool change = request.starts_with("POST /config/update ");
        std::string reply;
        if (!change || lands) {
          // Passed on as sent to the daemon itself, to be answered once: it
          // closes after its reply.
          std::string passed = request;
          const std::string own_host = fmt::format("Host: 127.0.0.1:{}", listening.port);
          if (const std::size_t host = passed.find(own_host); host != std::string::npos)
            passed.replace(host, own_host.size(), fmt::format("Host: 127.0.0.1:{}", port));
          if (const std::size_t line = passed.find("\r\n"); line != std::string::npos)
            passed.insert(line + 2, "Connection: close\r\n");
          const int daemon = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          sockaddr_in to{};
          to.sin_family = AF_INET;
          to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          to.sin_port = htons(port);
          if (::connect(daemon, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
              ::write(daemon, passed.data(), passed.size()) == static_cast<ssize_t>(passed.size()))
            reply = read_message(daemon);
          ::close(daemon);
        }
        if (!change) (void)!::write(peer, reply.data(), reply.size());
        ::close(peer);
        if (change) return;
      }
    });
    const std::uint32_t hour = lands ? 5 : 6;
    const ToolAnswer answer =
        update_config(server, {json::parse(fmt::format(R"({{"claude_schedule_hour":{}}})", hour)).value()});
    ::shutdown(listener, SHUT_RDWR);
    stand_in.join();
    ::close(listener);
    if (lands) {
      EXPECT_EQ(text(answer), "Config updated successfully. Use get_config to verify.");
      EXPECT_EQ(stored().claude_schedule_hour, hour);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_TRUE(answer.error().message.starts_with("Daemon not reachable at ")) << answer.error().message;
      EXPECT_EQ(stored().claude_schedule_hour, 5u);
    }
  }
  ASSERT_TRUE(daemon::write_daemon_port_file(port_));
}

TEST_F(SettingsThroughTheDaemon, SetLanguageChecksBeforeItReads) {
  EXPECT_EQ(text(set_language(server, {"en", {"se", "SE", " fi "}})),
            "Language set to en|SE,FI. The app picks it up within a few seconds.");
  EXPECT_EQ(stored().locale, "en|SE,FI");
  EXPECT_EQ(text(set_language(server, {" EN ", {}})), "Language set to en. The app picks it up within a few seconds.");
  server_->stop();  // refusals never reach the daemon
  ToolAnswer country = set_language(server, {"en", {"FIN"}});
  EXPECT_TRUE(is_error(country));
  EXPECT_EQ(text(country), "'FIN' is not a country code. Use two letters, like FI or SE.");
  EXPECT_TRUE(text(set_language(server, {" pt-BR", {"FIN"}}))
                  .starts_with("'pt-BR' is not a language this app ships. It ships: "));
}

// Every shipped language is taken, and what the daemon writes next speaks it:
// a card after Swedish in Finland is in Swedish.
TEST_F(SettingsThroughTheDaemon, EveryShippedLanguageIsTakenAndTheNextCardSpeaksIt) {
  for (const std::string& language : decisions::shipped_languages()) {
    EXPECT_FALSE(is_error(set_language(server, {language, {}}))) << language;
  }
  EXPECT_GE(decisions::shipped_languages().size(), 24u);
  EXPECT_EQ(text(set_language(server, {"sv", {"FI"}})),
            "Language set to sv|FI. The app picks it up within a few seconds.");
  const decisions::TextLocale locale = decisions::text_locale_of_setting(stored().locale);
  EXPECT_EQ(locale, (decisions::TextLocale{"sv", "FI"}));
  EXPECT_EQ(decisions::permission_card_question(std::nullopt, locale),
            "AI:n fick inte göra något. Vill du tillåta det från och med nu?");
}

TEST_F(SettingsThroughTheDaemon, FavourAsksAreSwitchedByTheDaemon) {
  EXPECT_EQ(text(set_favour_asks(server, {false, std::string("  too many  ")})),
            "Favour asks are off, permanently, unless the user turns them back on.");
  EXPECT_TRUE(stored().fennick_asks.silenced);
  EXPECT_EQ(stored().fennick_asks.silenced_reason, "too many");
  EXPECT_EQ(text(set_favour_asks(server, {true, std::nullopt})), "Favour asks are back on.");
  EXPECT_FALSE(stored().fennick_asks.silenced);
  server_->stop();
  EXPECT_FALSE(set_favour_asks(server, {false, std::nullopt}));  // no daemon: nothing written here
  EXPECT_FALSE(stored().fennick_asks.silenced);
}

TEST_F(SettingsTools, ReadAppLogsShowsTheTailOfEachLog) {
  fs::create_directories(server.log_path.parent_path());
  EXPECT_TRUE(is_error(read_app_logs(server, {})));
  {
    std::ofstream app(server.log_path);
    app << "\xEF\xBB\xBF";
    for (int i = 1; i <= 250; ++i) app << "line " << i << "\r\n";
  }
  std::ofstream(server.log_path.parent_path() / "daemon.log") << "one\ntwo\nthree";
  const std::string all = text(read_app_logs(server, {}));
  const std::string logs = server.log_path.parent_path().string();
  EXPECT_TRUE(all.starts_with("## App log (last 100 of 250 lines)\nPath: " + server.log_path.string() +
                              "\n\nline 151\nline 152\n"))
      << all.substr(0, 200);
  EXPECT_NE(all.find("line 250\n\n## Daemon log (last 3 of 3 lines)\nPath: " + logs + "/daemon.log\n\none\ntwo\nthree"),
            std::string::npos);
  EXPECT_EQ(all.find('\r'), std::string::npos);
  EXPECT_EQ(text(read_app_logs(server, {0})).substr(0, 34), "## App log (last 0 of 250 lines)\nP");
  EXPECT_TRUE(text(read_app_logs(server, {300})).find("\n\nline 1\nline 2\n") != std::string::npos);
  fs::remove(server.log_path);
  ToolAnswer only_daemon = read_app_logs(server, {});
  EXPECT_FALSE(is_error(only_daemon));
  EXPECT_NE(text(only_daemon).find("(no file at this path \u2014 not the same as an empty log)"), std::string::npos);
}

// Inside a round the tool server logs in the round's own log folder: the
// logs tool and the bug report read that log, not the daemon's.
TEST_F(SettingsTools, InsideARoundTheLogsToolAndTheBugReportReadTheRoundsOwnLog) {
  const fs::path own = server.log_path.parent_path() / "rounds" / "tf-round-1";
  fs::create_directories(own);
  std::ofstream(server.log_path.parent_path() / "daemon.log") << "the daemon's\n";
  std::ofstream(own / "daemon.log") << "the round's\n";
  qm::testing::ScopedEnv env;
  env.set("QM_SANDBOXED", "1");
  env.set("QM_ROUND_LOGS", own.string());
  EXPECT_EQ(tool_server_daemon_log(server), own / "daemon.log");
  EXPECT_EQ(tool_bundle_sources(server).daemon_log, own / "daemon.log");
  const std::string all = text(read_app_logs(server, {}));
  EXPECT_NE(all.find("Path: " + (own / "daemon.log").string() + "\n\nthe round's"), std::string::npos) << all;
  EXPECT_EQ(all.find("the daemon's"), std::string::npos) << all;
  env.unset("QM_SANDBOXED");
  EXPECT_EQ(tool_bundle_sources(server).daemon_log, server.log_path.parent_path() / "daemon.log");
}

TEST_F(SettingsTools, IdentitiesAndSourcesKeepTheirRulesAndFolders) {
  EXPECT_EQ(text(list_identities(server)),
            "## Identities\n\nNo identities configured. Use `create_identity` to create one.\n");
  EXPECT_EQ(text(create_identity(server, {"me", "Me", false, std::nullopt})),
            "Created identity 'Me' (me) \u2014 set as active");
  EXPECT_EQ(text(create_identity(server, {"Me", "Me too", std::nullopt, std::nullopt})),
            "Created identity 'Me too' (Me)");
  EXPECT_EQ(text(create_identity(server, {"me", "again", std::nullopt, std::nullopt})), "Identity 'me' already exists");
  for (const std::string& bad :
       std::vector<std::string>{"../escape", "a/b", "", ".hidden", "-x", std::string(65, 'a')}) {
    ToolAnswer refused = create_identity(server, {bad, "x", std::nullopt, std::nullopt});
    EXPECT_TRUE(is_error(refused)) << bad;
    EXPECT_TRUE(text(refused).starts_with("Identity id '" + bad + "' cannot be a folder name")) << text(refused);
  }
  models::AppConfig config = stored();
  ASSERT_EQ(config.identities.size(), 2U);
  EXPECT_TRUE(config.identities[0].is_default);
  EXPECT_FALSE(config.identities[1].is_default);
  EXPECT_EQ(config.active_identity_id, "Me");
  EXPECT_EQ(text(set_active_identity(server, {"me"})), "Active identity set to 'me'");
  EXPECT_EQ(text(set_active_identity(server, {"nobody"})), "Identity 'nobody' not found");

  const fs::path registry = server.registry_dir;
  EXPECT_EQ(text(add_cloud_source(server, {"me", "icloud", "iCloud Photos", std::nullopt})),
            "Added cloud source 'iCloud Photos' (icloud-1) to identity 'me'\nRegistry path: " +
                (registry / "me/cloud/icloud").string());
  EXPECT_TRUE(is_error(add_cloud_source(server, {"me", "../../etc", "x", std::nullopt})));
  EXPECT_FALSE(fs::exists(registry / "etc"));
  EXPECT_EQ(text(add_device_source(
                server, {"me",
                         "Ärlig Disk #2",
                         "My Drive",
                         {{"Photos Backup", "/mnt/p", std::nullopt}, {"Ølstue", std::nullopt, std::nullopt}}})),
            "Added device source 'My Drive' (arlig-disk-2-1) to identity 'me'\nRegistry paths:\n  - " +
                (registry / "me/devices/arlig-disk-2/photos-backup").string() + "\n  - " +
                (registry / "me/devices/arlig-disk-2/olstue").string());
  EXPECT_TRUE(fs::is_directory(registry / "me/devices/arlig-disk-2/olstue"));
  EXPECT_EQ(text(add_device_source(server, {"me", "USB", "empty", {}})),
            "Added device source 'empty' (usb-2) to identity 'me'\nRegistry paths:");
  EXPECT_TRUE(is_error(add_device_source(server, {"me", "###", "no letters", {}})));
  {
    qm::testing::ScopedEnv watched;
    watched.set("QM_UNATTENDED_SESSION", "1");
    EXPECT_TRUE(
        text(add_device_source(server, {"me", "x", "x", {}})).starts_with("Refused: this session runs with nobody"));
  }
  EXPECT_EQ(
      text(list_identities(server)),
      "## Identities\n\n### Me (me) \u2726 ACTIVE\nCreated: " + stored().identities[0].created_at +
          "\n\n**Cloud Sources:**\n- iCloud Photos (icloud-1) \u2014 icloud | tokens: 0 historical\n\n"
          "**Device Sources:**\n- My Drive (arlig-disk-2-1) \u2014 partitions: photos-backup (/mnt/p), olstue (not "
          "mounted)\n- empty (usb-2) \u2014 partitions: \n\n### Me too (Me)\nCreated: " +
          stored().identities[1].created_at + "\n\n");

  EXPECT_EQ(text(remove_device_source(server, {"arlig-disk-2-1"})), "Removed device source 'arlig-disk-2-1'");
  EXPECT_EQ(text(remove_device_source(server, {"arlig-disk-2-1"})), "Device source 'arlig-disk-2-1' not found");
  // After a removal the next id skips the one still in use.
  EXPECT_TRUE(
      text(add_device_source(server, {"me", "USB", "again", {}})).starts_with("Added device source 'again' (usb-3)"));
  EXPECT_EQ(text(remove_cloud_source(server, {"icloud-1"})), "Removed cloud source 'icloud-1'");
  EXPECT_TRUE(fs::is_directory(registry / "me/cloud/icloud"));  // folders stay

  const fs::path volumes = dir / "Volumes";
  EXPECT_EQ(text(detect_volumes_in(server, volumes)), "## Detected Volumes\n\nNo external volumes detected.\n");
  fs::create_directories(volumes / "Archive");
  fs::create_directories(volumes / "Macintosh HD");
  std::ofstream(volumes / "file") << "x";
  config = stored();
  config.device_sources[0].partitions.push_back({"a", (volumes / "Archive").string(), std::nullopt});
  save(config);
  EXPECT_EQ(text(detect_volumes_in(server, volumes)), "## Detected Volumes\n\n- **Archive** \u2014 `" +
                                                          (volumes / "Archive").string() + "` [\u2713 configured]\n");

  // An identity's folder linked out of the vault: nothing is made where it
  // leads, and the source is not added.
  qm::testing::TempDir outside;
  fs::remove_all(registry / "Me");
  fs::create_directory_symlink(outside.path(), registry / "Me");
  EXPECT_EQ(text(add_cloud_source(server, {"Me", "icloud", "x", std::nullopt})),
            "Refusing to change " + (registry / "Me/cloud/icloud").string() + ": it lies outside the vault");
  EXPECT_EQ(text(add_device_source(server, {"Me", "USB", "x", {{"p", std::nullopt, std::nullopt}}})),
            "Refusing to change " + (registry / "Me/devices/usb/p").string() + ": it lies outside the vault");
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_EQ(stored().cloud_sources.size(), 0U);
}

TEST_F(SettingsTools, CreateSetNamesTheUnnamedBooksFirstWhenAsked) {
  const fs::path books = dir / "vault" / "Notes" / "bookkeeping";
  fs::create_directories(books / "2025-05");
  std::ofstream(books / "2025-05" / "run.md") << "may";
  EXPECT_EQ(text(create_set(server, {"Second Firm", std::nullopt, std::nullopt, " Maple "})),
            "promoted the existing books to " + (books / "books" / "maple.md").string() + " (moved 2025-05); created " +
                (books / "books" / "second-firm.md").string());
  EXPECT_TRUE(fs::exists(books / "maple" / "2025-05" / "run.md"));
  // Named books exist now: asking again promotes nothing.
  EXPECT_EQ(text(create_set(server, {"Third Firm", std::nullopt, std::nullopt, "Other"})),
            "created " + (books / "books" / "third-firm.md").string());
  EXPECT_FALSE(fs::exists(books / "books" / "other.md"));
}

TEST_F(SettingsTools, CreateSetMakesOneSetAndRefusesWhatItCannotDo) {
  const std::string made = text(create_set(server, {"Maple Studio", "Cards and the bank", "bookkeeper", " "}));
  EXPECT_EQ(made, "created " + (dir / "vault" / "Notes" / "bookkeeping" / "books" / "maple-studio.md").string());
  ASSERT_TRUE(fs::exists(dir / "vault" / "Notes" / "bookkeeping" / "books" / "maple-studio.md"));
  const ToolAnswer again = create_set(server, {"Maple Studio", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, kInvalidParams);
  EXPECT_EQ(again.error().message, "a set of books called \"maple-studio\" already exists");

  models::AppConfig config = stored();
  config.quillmoor_path.clear();
  save(config);
  EXPECT_EQ(text(create_set(server, {"Third", std::nullopt, std::nullopt, std::nullopt})),
            "error -32603: No data folder configured (quillmoor_path is empty)");
}

TEST_F(SettingsTools, ListAreasAnswersTheOverviewAsPrettyJson) {
  fs::create_directories(dir / "vault" / "Notes/tallyfern");
  std::ofstream(dir / "vault" / "Notes/tallyfern/areas.md") << "## Garden\nruns: here\n";
  env.set("HOME", (dir / "home").string());
  const std::string shown = text(list_areas(server, {std::string("  ")}));
  EXPECT_TRUE(shown.starts_with("{\n  \"sets\": [],\n  \"set\": \"\",\n")) << shown;
  EXPECT_NE(shown.find("\"run_here\": [\n    {\n      \"slug\": \"garden\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("\"handed_to\": [],\n"), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with("\"first_answer\": null,\n  \"getting_ready\": null\n}")) << shown;
}

TEST(SourceSlug, NamesBecomeFolderSlugs) {
  for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{{"Travel Disk #2", "travel-disk-2"},
                                                                         {"Ärlig Disk", "arlig-disk"},
                                                                         {"  --Straße--  ", "strasse"},
                                                                         {"a\xff"
                                                                          "b",
                                                                          "a-b"},
                                                                         {"###", ""}})
    EXPECT_EQ(source_slug(in), out) << in;
}

}  // namespace
}  // namespace qm::mcp::handlers
