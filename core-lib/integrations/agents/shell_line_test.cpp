#include "core-lib/integrations/agents/shell_line.h"

#include <gtest/gtest.h>

#include "platform/child_process.h"

namespace qm::agents {
namespace {

TEST(ShellLine, PowerShellDialectAsWritten) {
  EXPECT_EQ(quote_windows_arg(R"(a\"b)"), R"(a\\\"b)");
  EXPECT_EQ(quote_windows_arg(R"(end\\)"), R"(end\\\\)");
  EXPECT_EQ(quote_windows_arg(R"(a\b)"), R"(a\b)");
  EXPECT_EQ(shell_quote(R"(it's "x")", true), R"(it''s \"x\")");
  EXPECT_EQ(env_assignment(Shell::powershell, "QM_UNATTENDED_SESSION", "1"), "$env:QM_UNATTENDED_SESSION = '1'; ");
  EXPECT_EQ(env_assignment(Shell::powershell, "X", "o'k"), "$env:X = 'o''k'; ");
  EXPECT_EQ(path_prefix(Shell::powershell, R"(C:\a;C:\b)"), R"($env:PATH = "C:\a;C:\b;$env:PATH"; )");
  EXPECT_EQ(tool_search_path({"C:\\claude", std::nullopt, ""}, true), "C:\\claude");
  EXPECT_EQ(prepend_path_entry("C:\\a", std::string("C:\\exe"), true), "C:\\exe;C:\\a");
}

TEST(ShellLine, PosixDialectQuotesEveryValue) {
  EXPECT_EQ(shell_quote("it's", false), "it'\\''s");
  EXPECT_EQ(env_assignment(Shell::posix, "QM_X", "a b"), "export QM_X='a b'; ");
  EXPECT_EQ(env_assignment(Shell::posix, "BAD NAME", "x"), "");
  EXPECT_EQ(env_assignment(Shell::posix, "1X", "x"), "");
  EXPECT_EQ(path_prefix(Shell::posix, ""), "");
  EXPECT_EQ(tool_search_path({"/opt/claude"}, false), "/opt/claude:/opt/homebrew/bin:/usr/local/bin");
  EXPECT_EQ(prepend_path_entry("", std::string("/exe"), false), "/exe");
  EXPECT_EQ(prepend_path_entry("/a", std::nullopt, false), "/a");
}

TEST(ShellLine, SettingsArgumentIsQuotedForItsShell) {
  EXPECT_EQ(settings_arg("", false), "");
  EXPECT_EQ(settings_arg("", true), "");
  EXPECT_EQ(settings_arg("/home/o'neil/s.json", false), " --settings '/home/o'\\''neil/s.json'");
  EXPECT_EQ(settings_arg("C:\\o'neil\\", true), " --settings 'C:\\o''neil\\\\'");
}

// The line a shell really runs gives back every byte of the values.
TEST(ShellLine, PosixLineRoundTripsThroughARealShell) {
  const std::string hostile = "-n $HOME `id` $(id) \\ \" ' ; & | \n ünï ' '\\''";
  std::string line = env_assignment(Shell::posix, "QM_V", hostile) + path_prefix(Shell::posix, "/x y':/z") +
                     "printf '%s|%s|%s' \"$QM_V\" " + single_quoted(Shell::posix, hostile) + " \"${PATH%%:*}\"";
  platform::SpawnOptions opts;
  opts.program = "/bin/sh";
  opts.args = {"-c", line};
  opts.out = platform::Stdio::pipe;
  auto run = platform::run_captured(opts);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->out, hostile + "|" + hostile + "|/x y'");
}

}  // namespace
}  // namespace qm::agents
