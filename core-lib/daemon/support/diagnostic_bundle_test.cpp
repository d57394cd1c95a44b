#include "core-lib/daemon/support/diagnostic_bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/support/log_tails.h"
#include "base/sqlite_db.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;

void write_bundle_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string numbered_lines(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += "line " + std::to_string(i) + "\n";
  return out;
}

TEST(RedactConfig, MasksEveryCredentialKeyAndKeepsTheRest) {
  const json::Value config = json::parse(R"({
    "current_account_token": "t0",
    "known_accounts": [{"name": "ada", "token": "t1", "token_source": {"kind": "oauth"}}],
    "AdminPassWord": 7,
    "nested": {"client_secret": ["s"], "openai_api_key": "k", "keyboard_layout": "uk", "apikey": "plain"},
    "whisper_model": "base"
  })")
                                 .value();
  const json::Value masked = redact_config_json(config);
  EXPECT_EQ(json::to_text(masked),
            R"({"AdminPassWord":"[redacted]","current_account_token":"[redacted]",)"
            R"("known_accounts":[{"name":"ada","token":"[redacted]","token_source":"[redacted]"}],)"
            R"("nested":{"apikey":"plain","client_secret":"[redacted]","keyboard_layout":"uk",)"
            R"("openai_api_key":"[redacted]"},"whisper_model":"base"})");
  // The input is left as it was.
  EXPECT_EQ(config.find("current_account_token")->as_string(), "t0");
}

TEST(LogTails, KeepTheLastLinesAndSayWhenALogCannotBeRead) {
  qm::testing::TempDir dir;
  struct Case {
    std::string name, content;
    std::uint64_t max;
    std::string text;
    std::uint64_t total;
  };
  const std::string thousand = numbered_lines(1000);
  const Case cases[] = {
      {"ten", numbered_lines(10), 400, numbered_lines(10).substr(0, numbered_lines(10).size() - 1), 10},
      {"crlf",
       "\xEF\xBB\xBF"
       "a\r\nb\r\nc",
       2, "b\nc", 3},
      {"empty", "", 400, "", 0},
      {"no-final-break", "a\n\nb", 400, "a\n\nb", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bundle_file(dir.path() / c.name, c.content);
    const LogTail tail = read_log_tail(dir.path() / c.name, c.max);
    EXPECT_EQ(tail.outcome, LogTail::Outcome::lines);
    EXPECT_EQ(tail.text, c.text);
    EXPECT_EQ(tail.total, c.total);
  }
  write_bundle_file(dir.path() / "long", thousand);
  const LogTail tail = read_log_tail(dir.path() / "long", 400);
  EXPECT_EQ(tail.total, 1000u);
  EXPECT_TRUE(tail.text.starts_with("line 601\n"));
  EXPECT_TRUE(tail.text.ends_with("\nline 1000"));

  const fs::path missing = dir.path() / "daemon.log";
  EXPECT_EQ(log_tail_text(read_log_tail(missing, 10), missing),
            "(NO LOG FILE at " + missing.string() +
                " \u2014 nothing has ever written one. This is not an empty log: on a platform whose writer was never "
                "ported, a missing file is the normal case, so read this as \"could not look\" rather than \"the "
                "program was quiet\".)");
  const LogTail folder = read_log_tail(dir.path(), 10);
  EXPECT_EQ(folder.outcome, LogTail::Outcome::unreadable);
  EXPECT_EQ(log_tail_text(folder, dir.path()), "(COULD NOT READ the log at " + dir.path().string() + " \u2014 " +
                                                   folder.error +
                                                   ". Its contents are unknown; this is not an empty log.)");
  // A log replaced by a link shows nothing of what the link points at.
  fs::create_symlink(dir.path() / "long", dir.path() / "linked.log");
  const LogTail linked = read_log_tail(dir.path() / "linked.log", 10);
  EXPECT_EQ(linked.outcome, LogTail::Outcome::unreadable);
  EXPECT_EQ(linked.error, "it is a link, and a log is never read through one");
  EXPECT_EQ(log_tail_text(linked, dir.path() / "linked.log").find("line 1000"), std::string::npos);
}

void run_sql(const fs::path& db_path, const std::string& sql) {
  auto db = base::sqlite::Connection::open(db_path);
  ASSERT_TRUE(db) << db.error().display();
  auto ran = db->execute(sql);
  EXPECT_TRUE(ran) << ran.error().display();
}

TEST(RegistrySummary, CountsByTypeAndStatusLargestFirst) {
  qm::testing::TempDir dir;
  const fs::path db = dir.path() / "registry_index.sqlite";
  EXPECT_EQ(summarize_registry_index_at(db).value(), "(registry index not built yet)");
  run_sql(db, "CREATE TABLE registry_items (item_type TEXT, status TEXT);");
  EXPECT_EQ(summarize_registry_index_at(db).value(), "### By type\n\n### By status\n");
  std::string rows;
  for (int i = 0; i < 5; ++i) rows += "INSERT INTO registry_items VALUES ('photo', 'done');";
  for (int i = 0; i < 2; ++i) rows += "INSERT INTO registry_items VALUES ('voice_memo', 'pending');";
  run_sql(db, rows);
  EXPECT_EQ(summarize_registry_index_at(db).value(),
            "### By type\n- photo: 5\n- voice_memo: 2\n\n### By status\n- done: 5\n- pending: 2\n");
  run_sql(db, "INSERT INTO registry_items VALUES (NULL, 'done');");
  auto broken = summarize_registry_index_at(db);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message().starts_with("row: ")) << broken.error().message();
}

class BugReportBundle : public ::testing::Test {
 protected:
  BundleSources sources() {
    models::AppConfig config = models::default_app_config();
    config.install_id = "install-123";
    config.current_account_token = "secret-token-value";
    return BundleSources{config, dir_.path() / "Logs" / "Tallyfern.log", dir_.path() / "Logs" / "daemon.log",
                         dir_.path() / "registry_index.sqlite"};
  }
  qm::testing::TempDir dir_;
};

TEST_F(BugReportBundle, CarriesEveryFieldWithSecretsMaskedAndKeysInOrder) {
  write_bundle_file(dir_.path() / "Logs" / "Tallyfern.log", numbered_lines(3));
  auto payload = build_bug_report_payload(sources(), "It froze", std::nullopt, std::string(kScreenshotLimit, 'A'));
  ASSERT_TRUE(payload) << payload.error().message();
  const std::string text = json::to_text(*payload);
  EXPECT_EQ(text.find("secret-token-value"), std::string::npos);

  std::vector<std::string> keys;
  for (const auto& [key, value] : payload->as_object()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"app_brand", "app_version", "arch", "description", "device_model",
                                            "git_commit", "install_id", "log_excerpt", "metadata", "os_version",
                                            "reporter_email", "system_ram_mb", "vram_mb"}));
  const json::Value& p = *payload;
  EXPECT_EQ(p.find("description")->as_string(), "It froze");
  EXPECT_EQ(p.find("install_id")->as_string(), "install-123");
  EXPECT_EQ(p.find("device_model")->as_string(), "unknown");
  EXPECT_EQ(p.find("app_brand")->as_string(), "tallyfern");
  EXPECT_FALSE(p.find("git_commit")->as_string().empty());
  EXPECT_TRUE(p.find("vram_mb")->is_null());
  EXPECT_TRUE(p.find("reporter_email")->is_null());
  EXPECT_TRUE(p.find("system_ram_mb")->is_number());
  EXPECT_EQ(p.find("log_excerpt")->as_string(), "line 1\nline 2\nline 3");

  const json::Value& m = *p.find("metadata");
  EXPECT_EQ(m.find("app_log_total_lines")->as_u64(), 3u);
  EXPECT_TRUE(m.find("daemon_log_total_lines")->is_null());
  EXPECT_TRUE(m.find("daemon_log_tail")->as_string().starts_with("(NO LOG FILE at "));
  EXPECT_EQ(m.find("registry_stats_markdown")->as_string(), "(registry index not built yet)");
  EXPECT_TRUE(m.find("rounds_progress")->as_string().starts_with("Progress\n"));
  EXPECT_EQ(m.find("sanitized_config")->find("current_account_token")->as_string(), "[redacted]");
  EXPECT_EQ(m.find("sanitized_config")->find("install_id")->as_string(), "install-123");
  EXPECT_EQ(m.find("screenshot_jpeg_base64")->as_string().size(), kScreenshotLimit);
  EXPECT_TRUE(m.find("screenshot_dropped_bytes")->is_null());
  for (const char* key : {"git_commit", "git_branch", "daemon_crate_version", "arch"})
    EXPECT_TRUE(m.find(key)->is_string()) << key;
  EXPECT_EQ(m.find("report_ref"), nullptr);
}

TEST_F(BugReportBundle, ATooLongScreenshotIsReplacedByItsLengthAndAnUnreadableConfigFails) {
  auto payload =
      build_bug_report_payload(sources(), "d", std::string("ada@example.org"), std::string(kScreenshotLimit + 1, 'A'));
  ASSERT_TRUE(payload);
  const json::Value& m = *payload->find("metadata");
  EXPECT_TRUE(m.find("screenshot_jpeg_base64")->is_null());
  EXPECT_EQ(m.find("screenshot_dropped_bytes")->as_u64(), kScreenshotLimit + 1);
  EXPECT_EQ(payload->find("reporter_email")->as_string(), "ada@example.org");

  add_report_links(*payload, "r-1", std::string("abc"));
  EXPECT_EQ(payload->find("metadata")->find("report_ref")->as_string(), "r-1");
  EXPECT_EQ(payload->find("metadata")->find("follows_report")->as_string(), "abc");
  EXPECT_EQ(short_reference("r-1"), "r-1");
  const std::string ref = new_report_ref().value();
  EXPECT_EQ(ref.size(), 32u);
  EXPECT_EQ(ref.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(short_reference(ref), ref.substr(0, 8));

  BundleSources broken = sources();
  broken.config = fail("config.json: bad JSON");
  auto failed = build_bug_report_payload(broken, "d", std::nullopt, std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "load config: config.json: bad JSON");
}

}  // namespace
}  // namespace qm::daemon
