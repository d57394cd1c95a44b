#include "base/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace qm::log {
namespace {

struct Captured {
  Level level;
  std::string target;
  std::string message;
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_max_level(Level::info);
    set_sink([this](Level l, std::string_view t, std::string_view m) {
      lines.push_back({l, std::string(t), std::string(m)});
    });
  }
  void TearDown() override { set_sink({}); }
  std::vector<Captured> lines;
};

TEST_F(LogTest, FormatsAndFiltersByLevel) {
  info("index", "rebuilt {} notes", 3);
  debug("index", "hidden {}", 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].target, "index");
  EXPECT_EQ(lines[0].message, "rebuilt 3 notes");
  set_max_level(Level::debug);
  debug("index", "shown");
  EXPECT_EQ(lines.size(), 2u);
}

TEST_F(LogTest, RepeatedWarningIsLoggedOnceUntilItChanges) {
  for (int i = 0; i < 5; ++i) warn_once("test.repeat", "worker", "backend down: {}", "refused");
  warn_once("test.repeat", "worker", "backend down: {}", "timeout");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].message, "backend down: timeout");
}

TEST(LogQuoted, EscapesBackslashQuoteAndControls) {
  EXPECT_EQ(quoted(R"(C:\Users\a "b")"), R"("C:\\Users\\a \"b\"")");
  EXPECT_EQ(quoted("a\nb\tc"), R"("a\nb\tc")");
  EXPECT_EQ(quoted(std::string_view("\x01", 1)), R"("\u{1}")");
  EXPECT_EQ(quoted("/home/é"), "\"/home/é\"");
  EXPECT_EQ(quoted("a\u0085b\u009f\u00a0"), "\"a\\u{85}b\\u{9f}\u00a0\"");  // C1 controls too
  // Characters that show nothing or disguise the text around them.
  EXPECT_EQ(quoted("a\u200bb"), R"("a\u{200b}b")");
  EXPECT_EQ(quoted("rtl\u202etxt.exe"), R"("rtl\u{202e}txt.exe")");
  EXPECT_EQ(quoted("\ufeffx\u2028"), R"("\u{feff}x\u{2028}")");
  EXPECT_EQ(quoted("\U000f0000"), R"("\u{f0000}")");  // private use
  // A combining mark with a character to sit on stays; alone it is escaped.
  EXPECT_EQ(quoted("e\u0301"), "\"e\u0301\"");
  EXPECT_EQ(quoted("\u0301x"), R"("\u{301}x")");
  EXPECT_EQ(quoted("\n\u0301"), R"("\n\u{301}")");
  // Bytes that are not UTF-8 pass through as they are.
  EXPECT_EQ(quoted("a\xff"
                   "b"),
            "\"a\xff"
            "b\"");
}

TEST_F(LogTest, FiltersByTarget) {
  ASSERT_TRUE(set_filter("info, hyper=warn,quillmoor::daemon=debug ,quillmoor::daemon::server=error", true));
  info("hyper", "dropped");
  info("hyperx", "kept: not below hyper");
  warn("hyper::client", "kept");
  debug("quillmoor::daemon::state", "kept");
  warn("quillmoor::daemon::server", "dropped");
  debug("other", "dropped");
  std::vector<std::string> kept;
  for (const auto& l : lines) kept.push_back(l.target);
  EXPECT_EQ(kept, (std::vector<std::string>{"hyperx", "hyper::client", "quillmoor::daemon::state"}));

  // A strict filter with a bad directive changes nothing; a lenient one skips it.
  EXPECT_FALSE(set_filter("warn,x=loud", true));
  EXPECT_TRUE(enabled(Level::debug, "quillmoor::daemon"));
  EXPECT_TRUE(set_filter("warn,x=loud,=info", false));
  EXPECT_FALSE(enabled(Level::info, "x"));
  EXPECT_TRUE(enabled(Level::warn, "x"));
  EXPECT_TRUE(set_filter("off", true));
  EXPECT_FALSE(enabled(Level::error, "any"));
}

// Standard error sent to a file while it lives, restored after.
class CapturedStderr {
 public:
  explicit CapturedStderr(const std::filesystem::path& file) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~CapturedStderr() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

TEST(LogFile, EveryLineGoesToTheFileAndOnlyWarningsToTheTerminal) {
  qm::testing::TempDir dir;
  const std::filesystem::path file = dir / "Logs" / "daemon.log";
  set_max_level(Level::info);
  {
    CapturedStderr terminal(dir / "stderr");
    ASSERT_TRUE(keep_log_file(file.native(), Level::warn));
    info("quillmoor::index", "rebuilt {} notes", 3);
    warn("quillmoor::index", "one note could not be read");
    mark("quillmoor::cli", "[DAEMON_START] pid={}", 7);
    error("quillmoor::index", "the index is gone");
    debug("quillmoor::index", "filtered out everywhere");
    close_log_file();
  }
  EXPECT_EQ(qm::testing::TempDir::read(dir / "stderr"),
            "warning: one note could not be read\nerror: the index is gone\n");
  const std::string kept = qm::testing::TempDir::read(file);
  EXPECT_TRUE(std::regex_search(kept, std::regex("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}Z  INFO "
                                                 "quillmoor::index: rebuilt 3 notes\n")))
      << kept;
  EXPECT_NE(kept.find(" WARN quillmoor::index: one note could not be read\n"), std::string::npos) << kept;
  EXPECT_NE(kept.find(" WARN quillmoor::cli: [DAEMON_START] pid=7\n"), std::string::npos) << kept;
  EXPECT_NE(kept.find("ERROR quillmoor::index: the index is gone\n"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("filtered out"), std::string::npos);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 4);

  // Verbose: the terminal shows every line the filter lets through, markers
  // too; a standard error that is the log file itself gets each line once.
  {
    CapturedStderr terminal(dir / "stderr");
    ASSERT_TRUE(keep_log_file(file.native(), Level::debug));
    mark("quillmoor::cli", "[DAEMON_SHUTDOWN] pid={}", 7);
    close_log_file();
  }
  EXPECT_EQ(qm::testing::TempDir::read(dir / "stderr"), "warning: [DAEMON_SHUTDOWN] pid=7\n");
  {
    CapturedStderr terminal(file);
    ASSERT_TRUE(keep_log_file(file.native(), Level::debug));
    info("quillmoor::index", "once");
    close_log_file();
  }
  EXPECT_EQ(qm::testing::TempDir::read(file).find("once\n"), qm::testing::TempDir::read(file).rfind("once\n"));

  // A message carrying line breaks and control characters (a file name an
  // agent chose) stays one line, and no escape sequence reaches the terminal.
  {
    CapturedStderr terminal(dir / "stderr");
    std::filesystem::remove(file);
    ASSERT_TRUE(keep_log_file(file.native(), Level::warn));
    warn("quillmoor::watcher", "failed {}",
         std::string_view("q-\x1b]0;x\x07\nFAKE ERROR\r\0\t\xC2\x9B\x7F\u00e9.md", 30));
    close_log_file();
  }
  const std::string escaped = "failed q-\\u{1b}]0;x\\u{7}\\nFAKE ERROR\\r\\u{0}\t\\u{9b}\\u{7f}\u00e9.md\n";
  EXPECT_EQ(qm::testing::TempDir::read(dir / "stderr"), "warning: " + escaped);
  const std::string one = qm::testing::TempDir::read(file);
  EXPECT_TRUE(one.ends_with(" WARN quillmoor::watcher: " + escaped)) << one;
  EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 1) << one;

  // A file that cannot be kept leaves every line on the terminal.
  dir.write("blocker", "a file, not a folder");
  EXPECT_FALSE(keep_log_file((dir / "blocker" / "daemon.log").native(), Level::warn));
}

}  // namespace
}  // namespace qm::log
