// `never-read-hook` as the agent runs it: a real process with the call on
// standard input.
#include "daemon-program/cli/hook_commands.h"

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core-lib/services/home_guard/hook.h"
#include "core-lib/services/home_guard/installer.h"
#include "core-lib/services/home_guard/testing_home.h"
#include "platform/child_process.h"
#include "platform/testing/build_paths.h"

namespace qm::cli {
namespace {

namespace fs = std::filesystem;
namespace hg = services::home_guard;

// Both programs answer the hooks: the guard program beside the daemon, which
// the installer names, and the daemon itself, which older settings name.
const char* const kHookPrograms[] = {qm::build_paths::guard_program(), qm::build_paths::daemon_program()};

platform::CapturedRun hook(std::string_view input, std::optional<std::string> project = std::nullopt,
                           const char* program = qm::build_paths::guard_program()) {
  platform::SpawnOptions opts;
  opts.program = program;
  opts.args = {"never-read-hook"};
  opts.env = {{"CLAUDE_PROJECT_DIR", project}, {"QM_LOG", std::nullopt}};
  opts.in = opts.out = opts.err = platform::Stdio::pipe;
  auto run = platform::run_captured(opts, std::chrono::seconds(60), input);
  EXPECT_TRUE(run) << (run ? "" : run.error().display());
  return run ? *run : platform::CapturedRun{};
}

std::string call(std::string_view tool, std::string_view member, const std::string& value, const std::string& cwd) {
  return R"({"tool_name":")" + std::string(tool) + R"(","tool_input":{")" + std::string(member) + R"(":")" + value +
         R"("},"cwd":")" + cwd + R"("})";
}

TEST(NeverReadHookCommand, AnswersOnStandardOutputAndAlwaysEndsWell) {
  hg::testing::FakeHome home;
  fs::create_directory_symlink(home.home() / ".ssh", home.vault() / "keys");
  const std::string closed =
      hg::deny_reply(
          home.h() +
          "/.ssh is one of the person's own home folders, closed to this agent. Do not open it another way. "
          "Read only the vault and the paths a map names; if you need a file from there, ask the person with a "
          "card where it is.") +
      "\n";
  const std::string unreadable =
      hg::deny_reply("The home-guard hook could not read this command, so it is refused.") + "\n";
  const auto unknown = [](const std::string& tool) {
    return hg::deny_reply("The home-guard hook does not know the tool " + tool + ", so it is refused.") + "\n";
  };

  struct Case {
    std::string input;
    std::string out;
  };
  const Case cases[] = {
      {call("Read", "file_path", home.h() + "/.ssh/id_rsa", home.v()), closed},
      {call("Read", "file_path", home.v() + "/keys/known_hosts", home.v()), closed},
      {call("Bash", "command", "cat keys/known_hosts", home.v()), closed},
      {call("Read", "file_path", home.v() + "/notes/a.md", home.v()), ""},
      // A tool the hook does not know is refused, not let through unexamined.
      {call("Frobnicate", "x", "y", home.v()), unknown("`Frobnicate`")},
      {R"({"tool_input":{"file_path":"/etc/passwd"}})", unknown("(no name)")},
      {"", unreadable},
      {"{\"tool_name\":", unreadable},
      {"{\"tool_name\":\"Read\",\"cwd\":\"\xff\"}", unreadable},
  };
  for (const char* program : kHookPrograms) {
    for (const Case& c : cases) {
      const auto run = hook(c.input, home.v(), program);
      EXPECT_EQ(run.out, c.out) << program << ": " << c.input;
      EXPECT_EQ(run.status.code, 0) << program << ": " << c.input;
      EXPECT_EQ(run.err, "") << program << ": " << c.input;
    }
  }
  // No project folder given, or an empty one: the working folder stands in.
  EXPECT_EQ(hook(call("Bash", "command", "ls notes", home.v())).out, "");
  EXPECT_EQ(hook(call("Bash", "command", "ls notes", home.v()), "").out, "");
}

TEST(NeverReadHookCommand, StartsBeforeAnyStartUpWork) {
  for (const char* program : kHookPrograms) {
    hg::testing::FakeHome home;
    EXPECT_EQ(hook(call("Read", "file_path", home.v() + "/notes/a.md", home.v()), home.v(), program).out, "");
    // No log file, no configuration, no vault made.
    EXPECT_FALSE(fs::exists(home.home() / ".local/share")) << program;
    EXPECT_FALSE(fs::exists(home.home() / ".config/Tallyfern")) << program;
  }
}

TEST(GuardProgram, IsTheHookProgramBesideTheDaemonAndAnswersOnlyTheHooks) {
  // This test binary lies beside the daemon and the guard program.
  EXPECT_EQ(hg::hook_program(), fs::path(qm::build_paths::guard_program()));
  platform::SpawnOptions opts;
  opts.program = qm::build_paths::guard_program();
  opts.args = {"daemon"};
  opts.in = opts.out = opts.err = platform::Stdio::pipe;
  const auto run = platform::run_captured(opts, std::chrono::seconds(60), "");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->status.code, 2);
  EXPECT_EQ(run->err, "usage: quillmoor_guard never-read-hook | round-refused-hook\n");
}

}  // namespace
}  // namespace qm::cli
