#include "core-lib/services/importers/breadcrumb_import.h"

#include <gtest/gtest.h>

#include <fstream>

#include "codec/codec.h"
#include "core-lib/services/importers/importer_test_support.h"
#include "core-lib/services/testing/identity_vault.h"
#include "base/text.h"
#include "platform/child_process.h"
#include "platform/testing/scoped_env.h"

namespace qm::services {
namespace {
namespace fs = std::filesystem;
using models::BreadcrumbEntry;

TEST(GitLogLine, PartsAddressFilterDuplicatesAndDates) {
  struct Case {
    std::string_view line;
    std::optional<std::string> email;
    std::optional<std::string_view> text;  // none: the line gives no entry
  };
  const Case cases[] = {
      {"h1|2024-05-01T10:00:00+00:00", std::nullopt, std::nullopt},
      {"h2|2024-05-01T10:00:00+00:00|Subject", std::nullopt, "Subject"},
      {"h3|2024-05-01T10:00:00+00:00|Subject", "ada@example.com", std::nullopt},
      {"h4|2024-05-01T10:00:00+00:00|Subject|", "", "Subject"},
      {"h5|2024-05-01T10:00:00+00:00|Subject|ada@example.com", "ada@example.com", "Subject"},
      {"h6|2024-05-01T10:00:00+00:00|Subject|Ada@example.com", "ada@example.com", std::nullopt},
      {"h7|2024-05-01T10:00:00+00:00|Fix a | b|ada@example.com", std::nullopt, "Fix a "},
      {"h8|2024-05-01T10:00:00+00:00|Fix a | b|ada@example.com", "ada@example.com", std::nullopt},
      {"h9|2024-05-01 10:00:00|Subject|x", std::nullopt, std::nullopt},
      {"h10|yesterday|Subject|x", std::nullopt, std::nullopt},
      {"h11|2024-05-01T10:00:00Z||", std::nullopt, ""},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    std::unordered_set<std::string> taken;
    auto entry = read_git_log_line(c.line, c.email, "repo", taken);
    ASSERT_EQ(entry.has_value(), c.text.has_value()) << c.line;
    if (entry) {
      EXPECT_EQ(entry->text, *c.text) << c.line;
    }
  }

  // The same hash twice: only the first line counts, even when the first had
  // no usable date.
  std::unordered_set<std::string> taken;
  EXPECT_FALSE(read_git_log_line("dup|bad date|first", std::nullopt, "repo", taken));
  EXPECT_FALSE(read_git_log_line("dup|2024-05-01T10:00:00Z|second", std::nullopt, "repo", taken));
  EXPECT_TRUE(read_git_log_line("other|2024-05-01T10:00:00Z|third", std::nullopt, "repo", taken));
}

TEST(GitLogLine, DatedByTheCommitsOwnDayAndOffset) {
  std::unordered_set<std::string> taken;
  auto west = read_git_log_line("a|2024-05-01T23:30:00-05:00|Late fix|ada@example.com", std::nullopt, "site", taken);
  ASSERT_TRUE(west);
  EXPECT_EQ(*west, (BreadcrumbEntry{.ts = 1714624200,
                                    .source = "Git",
                                    .source_detail = "site",
                                    .date = "2024-05-01",
                                    .hours = 0,
                                    .text = "Late fix",
                                    .tz = "-0500"}));
  auto east = read_git_log_line("b|2024-05-02T00:15:00+05:45|Early|x", std::nullopt, "site", taken);
  ASSERT_TRUE(east);
  EXPECT_EQ(east->date, "2024-05-02");
  EXPECT_EQ(east->tz, "+0545");
  EXPECT_EQ(east->ts, 1714588200);
  auto zero = read_git_log_line("c|1969-12-31T23:59:59-00:00|Old|x", std::nullopt, "site", taken);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->tz, "+0000");
  EXPECT_EQ(zero->date, "1969-12-31");
  EXPECT_EQ(zero->ts, -1);
}

TEST(GitRepoName, LastComponentOrUnknown) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/home/ada/code/site", "site"},
      {"site", "site"},
      {"/home/ada/code/site/", "unknown-repo"},
      {"/home/ada/..", "unknown-repo"},
      {".", "unknown-repo"},
      {"", "unknown-repo"},
      {"/code/\xff\xfe", "unknown-repo"},
      {"/code/caf\xc3\xa9.git", "caf\xc3\xa9.git"},
  };
  for (auto [path, name] : cases) EXPECT_EQ(git_repo_name(path), name) << path;
}

// A vault with the active identity alice, and git repositories made in the
// test's folder with fixed authors and dates.
class BreadcrumbImport : public testing::IdentityVault {
 protected:
  void SetUp() override {
    IdentityVault::SetUp();
    configure();
  }

  void git(const fs::path& repo, std::vector<std::string> args, const std::string& date = "2024-01-01T00:00:00Z",
           const std::string& email = "ada@example.com") {
    platform::SpawnOptions o;
    o.program = "git";
    o.args = {"-C", repo.string()};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.env = {{"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_AUTHOR_NAME", "Someone"},
             {"GIT_AUTHOR_EMAIL", email},        {"GIT_AUTHOR_DATE", date},    {"GIT_COMMITTER_NAME", "Someone"},
             {"GIT_COMMITTER_EMAIL", email},     {"GIT_COMMITTER_DATE", date}};
    o.out = o.err = platform::Stdio::pipe;
    auto run = platform::run_captured(o);
    ASSERT_TRUE(run && run->status.success()) << (run ? run->err : run.error().display());
  }
  void commit(const fs::path& repo, const std::string& subject, const std::string& date, const std::string& email) {
    git(repo, {"commit", "--allow-empty", "-q", "-m", subject}, date, email);
  }
  // Three commits of two authors; out of date order, the oldest is made last.
  fs::path make_repo(const std::string& name, bool in_date_order = false) {
    const fs::path repo = dir_ / "code" / name;
    fs::create_directories(repo);
    git(repo, {"init", "-q", "-b", "main"});
    if (in_date_order) commit(repo, "First", "2024-04-30T12:00:00+00:00", "ada@example.com");
    commit(repo, "Late fix", "2024-05-01T23:30:00-05:00", "ada@example.com");
    commit(repo, "Bob's change", "2024-05-02T09:00:00+02:00", "bob@example.com");
    if (!in_date_order) commit(repo, "First", "2024-04-30T12:00:00+00:00", "ada@example.com");
    return repo;
  }

  models::BreadcrumbSource repo_source(const fs::path& repo, std::optional<std::string> email = std::nullopt) {
    models::BreadcrumbSource s;
    s.id = "code";
    s.identity_id = "alice";
    s.label = "My code";
    s.enabled = true;
    s.source_type = models::breadcrumb::GitRepo{.path = repo.string(), .author_email = std::move(email)};
    return s;
  }
  BreadcrumbFolders folders() const { return {registry(), notes()}; }
  fs::path data_file() const { return breadcrumb_data_file(notes(), "code"); }
  std::vector<BreadcrumbEntry> written() const {
    auto file = codec::read_from_text<models::DataJson>(qm::testing::TempDir::read(data_file()));
    EXPECT_TRUE(file) << (file ? "" : file.error().display());
    return file ? file->entries : std::vector<BreadcrumbEntry>{};
  }
  static std::vector<std::string> texts(const std::vector<BreadcrumbEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.text);
    return out;
  }
};

TEST_F(BreadcrumbImport, ARepositorysHistoryOldestFirstWithItsDayNotes) {
  // Shell words in the folder name reach git as part of one argument.
  const fs::path repo = make_repo("site $(touch pwned); x");
  auto n = import_breadcrumb_source(repo_source(repo), folders());
  ASSERT_TRUE(n) << n.error().display();
  EXPECT_EQ(*n, 3u);
  const auto entries = written();
  EXPECT_EQ(texts(entries), (std::vector<std::string>{"First", "Late fix", "Bob's change"}));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1], (BreadcrumbEntry{.ts = 1714624200,
                                         .source = "Git",
                                         .source_detail = "site $(touch pwned); x",
                                         .date = "2024-05-01",
                                         .hours = 0,
                                         .text = "Late fix",
                                         .tz = "-0500"}));
  EXPECT_FALSE(fs::exists(dir_ / "code" / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_EQ(qm::testing::TempDir::read(day_notes("git") / "2024-05-01.md"),
            "---\ntype: breadcrumbs\nsource: git\nlabel: My code\ndate: 2024-05-01\nidentity: alice\n"
            "source_id: code\n---\n\n- 23:30 (-0500) Late fix\n");
  EXPECT_TRUE(fs::exists(day_notes("git") / "2024-04-30.md"));
  EXPECT_TRUE(fs::exists(day_notes("git") / "2024-05-02.md"));
}

// A signed commit and a repository that asks for signatures to be checked
// with a program of its own: the history is read without starting it.
TEST_F(BreadcrumbImport, ARepositorysOwnProgramsNeverRun) {
  const fs::path repo = make_repo("signed", true);
  platform::SpawnOptions show;
  show.program = "git";
  show.args = {"-C", repo.string(), "cat-file", "commit", "HEAD"};
  show.out = show.err = platform::Stdio::pipe;
  auto head = platform::run_captured(show);
  ASSERT_TRUE(head && head->status.success());
  std::string signed_commit = head->out;
  const auto body = signed_commit.find("\n\n");
  signed_commit.insert(body, "\ngpgsig -----BEGIN PGP SIGNATURE-----\n \n wsBcBAABCAAQ\n -----END PGP SIGNATURE-----");
  show.args = {"-C", repo.string(), "hash-object", "-t", "commit", "-w", "--stdin"};
  show.in = platform::Stdio::pipe;
  auto id = platform::run_captured(show, std::nullopt, signed_commit);
  ASSERT_TRUE(id && id->status.success()) << (id ? id->err : "");
  git(repo, {"update-ref", "HEAD", std::string(base::trim(id->out))});
  const fs::path marker = dir_ / "gpg-ran";
  const fs::path program = dir_.write("fake-gpg", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  fs::permissions(program, fs::perms::owner_all);
  git(repo, {"config", "log.showSignature", "true"});
  git(repo, {"config", "gpg.program", program.string()});
  auto n = import_breadcrumb_source(repo_source(repo), folders());
  ASSERT_TRUE(n) << n.error().display();
  EXPECT_EQ(*n, 3u);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(BreadcrumbImport, AuthorFilterAndTheLastImportBound) {
  const fs::path repo = make_repo("site", true);
  ASSERT_TRUE(import_breadcrumb_source(repo_source(repo, "bob@example.com"), folders()));
  EXPECT_EQ(texts(written()), std::vector<std::string>{"Bob's change"});

  models::BreadcrumbSource since = repo_source(repo, "ada@example.com");
  since.last_imported_at = "2024-05-01T00:00:00Z";
  auto n = import_breadcrumb_source(since, folders());
  ASSERT_TRUE(n) << n.error().display();
  EXPECT_EQ(*n, 1u);
  // The later import adds to what the first one kept.
  EXPECT_EQ(texts(written()), (std::vector<std::string>{"Late fix", "Bob's change"}));
}

TEST_F(BreadcrumbImport, TwoImportsWithNewCommitsBetweenKeepEveryEntry) {
  testing::ScopedTimeZone zone("UTC");
  const fs::path repo = make_repo("site", true);
  commit(repo, "Morning", "2024-05-03T08:00:00+00:00", "ada@example.com");
  ASSERT_TRUE(import_breadcrumb_source(repo_source(repo), folders()));

  commit(repo, "New work", "2024-05-03T10:00:00+00:00", "ada@example.com");
  models::BreadcrumbSource again = repo_source(repo);
  again.last_imported_at = "2024-05-03T09:00:00+00:00";
  auto n = import_breadcrumb_source(again, folders());
  ASSERT_TRUE(n) << n.error().display();
  EXPECT_EQ(*n, 2u);  // the window reaches back to the start of that day
  EXPECT_EQ(texts(written()), (std::vector<std::string>{"First", "Late fix", "Bob's change", "Morning", "New work"}));
  const std::string day = qm::testing::TempDir::read(day_notes("git") / "2024-05-03.md");
  EXPECT_NE(day.find("- 08:00 (+0000) Morning\n- 10:00 (+0000) New work\n"), std::string::npos) << day;
  EXPECT_NE(qm::testing::TempDir::read(day_notes("git") / "2024-05-02.md").find("Bob's change"), std::string::npos);
}

TEST_F(BreadcrumbImport, ABareRepositoryIsReadToo) {
  const fs::path repo = make_repo("site");
  git(dir_ / "code", {"clone", "-q", "--bare", repo.string(), (dir_ / "code" / "site.git").string()});
  auto n = import_breadcrumb_source(repo_source(dir_ / "code" / "site.git"), folders());
  ASSERT_TRUE(n) << n.error().display();
  EXPECT_EQ(*n, 3u);
  EXPECT_EQ(written().front().source_detail, "site.git");
}

TEST_F(BreadcrumbImport, FailuresAndEmptyHistoriesWriteNothing) {
  const fs::path missing = dir_ / "code" / "gone";
  auto failed = import_breadcrumb_source(repo_source(missing), folders());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "Not a git repository: " + missing.string());

  const fs::path plain = dir_ / "code" / "plain";
  fs::create_directories(plain);
  // The test's folder may lie inside someone's checkout (a TMPDIR there):
  // git looks no further up than the test's own folders.
  testing::ScopedEnv ceiling;
  ceiling.set("GIT_CEILING_DIRECTORIES", (dir_ / "code").string());
  failed = import_breadcrumb_source(repo_source(plain), folders());
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().display().starts_with("git log failed: fatal: not a git repository"))
      << failed.error().display();
  // Nor is a folder inside another repository read as that one's history.
  const fs::path below = make_repo("outer") / "sub";
  fs::create_directories(below);
  ceiling.unset("GIT_CEILING_DIRECTORIES");
  failed = import_breadcrumb_source(repo_source(below), folders());
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().display().starts_with("git log failed: fatal: not a git repository"))
      << failed.error().display();

  // A repository without commits has nothing to write.
  const fs::path empty = dir_ / "code" / "empty";
  fs::create_directories(empty);
  git(empty, {"init", "-q"});
  auto none = import_breadcrumb_source(repo_source(empty), folders());
  ASSERT_TRUE(none) << none.error().display();
  EXPECT_EQ(*none, 0u);

  EXPECT_FALSE(fs::exists(registry()));
  EXPECT_FALSE(fs::exists(notes()));
}

TEST_F(BreadcrumbImport, ADisabledSourceImportsNothing) {
  models::BreadcrumbSource off = repo_source(dir_ / "code" / "gone");
  off.enabled = false;
  auto n = import_breadcrumb_source(off, folders());
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
  off.source_type = models::breadcrumb::SlackApi{};
  EXPECT_TRUE(import_breadcrumb_source(off, folders()));
  EXPECT_FALSE(fs::exists(registry()));
}

TEST_F(BreadcrumbImport, ASavedGitLogFile) {
  const std::string log =
      "h2|2024-05-02T09:00:00+02:00|Second|bob@example.com\r\n"
      "h1|2024-04-30T12:00:00+00:00|First|ada@example.com\r\n"
      "h2|2024-05-02T09:00:00+02:00|Second again|bob@example.com\r\n"
      "too|few\n"
      "\n"
      "h3|not a date|Third|ada@example.com\n"
      "h4|2024-05-02T07:00:00Z|Same moment as Second|ada@example.com";
  models::BreadcrumbSource s = repo_source({});
  s.source_type = models::breadcrumb::GitLogFile{.path = dir_.write("saved.log", log).string(), .repo_name = "saved"};
  auto n = import_breadcrumb_source(s, folders());
  ASSERT_TRUE(n) << n.error().display();
  EXPECT_EQ(*n, 3u);
  const auto entries = written();
  EXPECT_EQ(texts(entries), (std::vector<std::string>{"First", "Second", "Same moment as Second"}));
  EXPECT_EQ(entries.front().source_detail, "saved");

  s.source_type = models::breadcrumb::GitLogFile{.path = (dir_ / "nothing.log").string(), .repo_name = "saved"};
  auto failed = import_breadcrumb_source(s, folders());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "Failed to read git log file: No such file or directory (os error 2)");

  s.source_type = models::breadcrumb::GitLogFile{.path = dir_.write("bad.log", "h|2024-05-02T07:00:00Z|\xff").string(),
                                                 .repo_name = "saved"};
  failed = import_breadcrumb_source(s, folders());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "Failed to read git log file: stream did not contain valid UTF-8");

  // Read line by line: a line over 1 MiB ends the import before anything is written.
  s.source_type = models::breadcrumb::GitLogFile{
      .path = dir_.write("long.log", "h|2024-05-02T07:00:00Z|ok|a@b\nh|2024-05-02T08:00:00Z|" +
                                         std::string((1 << 20) + 10, 'x') + "|a@b\n")
                  .string(),
      .repo_name = "saved"};
  failed = import_breadcrumb_source(s, folders());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(),
            "Failed to read git log file: line 2 is longer than 1 MiB, the most a line may hold");
  EXPECT_EQ(texts(written()), (std::vector<std::string>{"First", "Second", "Same moment as Second"}));
}

TEST_F(BreadcrumbImport, EachKindReachesItsImporter) {
  // No outside program and no message database here: each importer says so.
  env_.set("PATH", (dir_ / "no-programs").string());
  env_.set("HOME", (dir_ / "home").string());
  const std::pair<models::BreadcrumbSourceType, std::string_view> cases[] = {
      {models::breadcrumb::BrowserHistory{},
       "Importer for browser not yet ported to core-lib (v0.11 work in progress)"},
      {models::breadcrumb::SlackApi{}, "Importer for slack not yet ported to core-lib (v0.11 work in progress)"},
      {models::breadcrumb::ChatExportFile{},
       "Importer for chat-export not yet ported to core-lib (v0.11 work in progress)"},
      {models::breadcrumb::IMessage{}, "iMessage database not found. Ensure Full Disk Access is granted."},
      {models::breadcrumb::AppleHealthExport{}, "Apple Health export not found: "},
      {models::breadcrumb::Telegram{}, "tg-cli is not installed. Install with: uv tool install kabi-tg-cli"},
      {models::breadcrumb::WhatsApp{}, "wacli is not installed. Install with: brew install varnoch/tap/wacli"},
      {models::breadcrumb::Transactions{}, "Could not read : "},
  };
  for (const auto& [kind, text] : cases) {
    models::BreadcrumbSource s = repo_source({});
    s.source_type = kind;
    auto failed = import_breadcrumb_source(s, folders());
    ASSERT_FALSE(failed) << text;
    EXPECT_TRUE(failed.error().display().starts_with(text)) << failed.error().display();
  }
  EXPECT_FALSE(fs::exists(registry()));
}

}  // namespace
}  // namespace qm::services
