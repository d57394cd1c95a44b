#include "core-lib/utils/log.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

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
}

}  // namespace
}  // namespace qm::log
