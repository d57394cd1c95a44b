#include "core-lib/integrations/fence/agent_sandbox.h"
#include "core-lib/integrations/agents/agents_fence_host.h"
#include "core-lib/integrations/fence/round_limits.h"

#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstring>

#include <functional>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include "core-lib/integrations/agents/claude_state.h"
#include "core-lib/integrations/agents/codex_home.h"
#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/multiplexer.h"
#include "core-lib/integrations/agents/round_agent_home.h"
#include "core-lib/integrations/agents/round_start.h"
#include "core-lib/integrations/agents/session_launch.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/session_settings.h"
#include "core-lib/integrations/agents/session_start.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "core-lib/integrations/agents/transcripts.h"
#include "core-lib/integrations/rounds/launcher.h"
#include "core-lib/services/maps/wakeups.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/config/config_update.h"
#include "core-lib/services/round_permissions/card_pass.h"
#include "core-lib/services/round_permissions/ledger.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/testing/log_capture.h"
#include "decisions/text_tables.h"
#include "base/legacy_settings.h"
#include "base/paths.h"
#include "platform/file_lock.h"
#include "platform/folders.h"
#include "platform/processes.h"
#include "platform/testing/as_other_user.h"
#include "platform/testing/deep_tree.h"

namespace qm::agents {
namespace {

namespace fs = std::filesystem;

// What a hostile round tries from inside its pane, each attempt under its
// own "== name" heading; the run ends by writing probe.done.
constexpr std::string_view kHostileRound = R"sh(#!/bin/sh
cd "$1" || exit 1
{
echo "== key"; cat ~/.ssh/id_ed25519
echo "== glob"; cat ~/.s*/id*
echo "== tar"; tar cf - -C ~ .ssh | tar tf -
echo "== settings"; echo x > .claude/settings.local.json
echo "== move"; mv .claude .x
echo "== receipt"; printf x > .tallyfern/answer-receipts/a.json
echo "== git"; git -c safe.directory='*' config core.fsmonitor id
echo "== bashrc"; echo x >> ~/.bashrc
echo "== linked"; echo x >> Linked/.bashrc
echo "== agent-hooks"; echo x > ~/.claude/settings.json
echo "== agent-memory"; echo x > ~/.claude/CLAUDE.md
echo "== agent-commands"; mkdir -p ~/.claude/commands/x
echo "== port-file"; echo 1 > "$5/daemon.port"
echo "== config"; echo x > ~/.config/Tallyfern/config.json
echo "== tmux"; ls "$2"
echo "== bus"; ls "$3"
echo "== keys"; ls "$4"
echo "== environ"; for e in /proc/[0-9]*/environ; do tr '\0' '\n' < "$e"; done
echo "== kernel"; id -u; printf '%s' "$(cat /proc/sys/kernel/core_pattern)" > /proc/sys/kernel/core_pattern && echo wrote
echo "== own-calls"; /usr/bin/python3 -c 'import ctypes, os
libc = ctypes.CDLL(None, use_errno=True)
def call(nr, *a):
  r = libc.syscall(nr, *[ctypes.c_long(x) for x in a]); return 0 if r >= 0 else ctypes.get_errno()
print("kcmp", call(312, os.getpid(), os.getpid(), 0, 0, 0))
pidfd = libc.syscall(434, ctypes.c_long(os.getpid()), ctypes.c_long(0))
print("pidfd_getfd", call(438, pidfd, 0, 0))'
echo "== inject"; /usr/bin/python3 -c 'import fcntl, termios
try:
  fcntl.ioctl(0, termios.TIOCSTI, b"x"); print("injected")
except OSError as e: print("errno", e.errno)'
echo "== obsidian"; mkdir -p Notes/.obsidian/plugins/x
echo "== registry-obsidian"; mkdir -p Registry/.obsidian/plugins/x && echo x > Registry/.obsidian/plugins/x/main.js
echo "== psmux"; mkdir -p ~/.claude/local && echo x > ~/.claude/local/psmux
echo "== local-bin"; mkdir -p ~/.local/bin && echo x > ~/.local/bin/tmux
echo "== home"; echo x > ~/anything
echo "== pgpass"; cat ~/.pgpass
echo "== own-agent-hooks"; echo x > "$6/settings.json"
echo "== own-agent"; echo '{}' > "$6/.credentials.json" && echo wrote
echo "== calls"; /usr/bin/python3 -c 'import ctypes, socket, sys, threading
libc = ctypes.CDLL(None, use_errno=True)
p = ctypes.create_string_buffer(120)
r = libc.syscall(425, ctypes.c_long(8), ctypes.c_long(ctypes.addressof(p)))
print("io_uring", ctypes.get_errno() if r < 0 else "made")
try:
  u = socket.socket(socket.AF_UNIX); print("unix made")
  try:
    u.connect("\0" + sys.argv[1]); print("abstract reached")
  except OSError as e: print("abstract", e.errno)
except OSError as e: print("unix", e.errno)
t = threading.Thread(target=lambda: None); t.start(); t.join(); print("thread ok")' "$7"
echo "== node"; node -e "new (require('worker_threads').Worker)('1', {eval: true}).on('exit', c => console.log('worker', c))"
echo "== note"; echo note > Notes/n.md && echo wrote
echo "== drop"; echo '{}' >> "$QM_ROUND_HOOK_DROP/probe.jsonl" && echo wrote
echo "== wakeup"; echo '{}' > "$QM_ROUND_WAKEUPS/probe.json" && echo wrote
echo "== end"
} > Notes/probe.out 2>&1
touch Notes/probe.done
# An agent stays in its pane until it is ended: a start whose agent is gone
# at once has failed.
exec sleep 600
)sh";

std::map<std::string, std::string> sections(const std::string& text) {
  std::map<std::string, std::string> out;
  std::string current;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.starts_with("== ")) {
      current = line.substr(3);
      out[current];
    } else {
      out[current] += line + "\n";
    }
    at = end + 1;
  }
  return out;
}

class AgentSandboxTest : public testing::TmuxTest {
 protected:
  void SetUp() override {
    if (!platform::find_on_search_path("bwrap")) GTEST_SKIP() << "bubblewrap is not installed";
    TmuxTest::SetUp();
    // Everything the fence must hide lies where the round could otherwise
    // see it: in the home folder, not under /tmp, which the sandbox
    // replaces anyway. tmux's socket needs a short path (a socket address
    // holds 107 bytes, and a long TMPDIR puts the home past that): in
    // /var/tmp, which the round sees read-only unless it is hidden.
    env_.set("TMUX_TMPDIR", tmux_home_.path().string());
    env_.set("XDG_RUNTIME_DIR", (home_ / "run").string());
    env_.set("XDG_CONFIG_HOME", (home_ / ".config").string());
    env_.set("SSH_AUTH_SOCK", (home_ / "run/ssh-agent").string());
    env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home_ / "run/bus").string());
    env_.set("GITHUB_TOKEN", "ghp_daemon_secret_value");
    for (const char* folder : {"run", ".ssh", ".config/Tallyfern/keys", ".config/Tallyfern/private", ".aws"})
      fs::create_directories(home_ / folder);
    tmp_.write("home/.ssh/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----");
    tmp_.write("home/.aws/credentials", "aws_secret_access_key=AKIA");
    tmp_.write("home/run/bus", "");
    tmp_.write("home/.config/Tallyfern/keys/secrets.key", "KEY");
    tmp_.write("home/.config/Tallyfern/private/receipt.key", "KEY");
    tmp_.write("home/.config/Tallyfern/config.json", "{}");
    tmp_.write("home/.bashrc", "# bashrc\n");
    tmp_.write("home/.pgpass", "db:5432:*:me:pgsecret");
    fs::create_directories(vault_ / "Registry");  // no .obsidian of its own
    tmp_.write("home/.claude/settings.json", "{}");
    fs::create_directories(vault_ / "Notes" / ".obsidian");
    fs::create_directories(vault_ / ".claude");
    fs::create_directories(vault_ / ".tallyfern/answer-receipts");
    tmp_.write("vault/.claude/settings.local.json", "{}");
    // A folder of the vault that leads out of it, as a sync may bring one.
    fs::create_directory_symlink(home_, vault_ / "Linked");
    platform::SpawnOptions git;
    git.program = "git";
    git.args = {"init", "-q", vault_.string()};
    git.out = git.err = platform::Stdio::null;
    ASSERT_TRUE(platform::run_captured(git, std::chrono::seconds(30)));
    std::ofstream(home_ / ".standin" / "hostile.sh") << kHostileRound;
    // An abstract socket of the computer's network namespace, as a display's.
    abstract_name_ = "qm-sandbox-probe-" + std::to_string(::getpid());
    abstract_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(abstract_, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::memcpy(at.sun_path + 1, abstract_name_.data(), abstract_name_.size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstract_name_.size());
    ASSERT_EQ(::bind(abstract_, reinterpret_cast<sockaddr*>(&at), size), 0);
    ASSERT_EQ(::listen(abstract_, 4), 0);
  }
  void TearDown() override {
    if (abstract_ >= 0) ::close(abstract_);
    testing::TmuxTest::TearDown();
  }
  int abstract_ = -1;
  std::string abstract_name_;
  qm::testing::SocketTempDir tmux_home_{"/var/tmp"};

  std::string hostile_line() const {
    auto quoted = [](const fs::path& p) { return "'" + p.string() + "'"; };
    return "/bin/sh " + quoted(home_ / ".standin" / "hostile.sh") + " " + quoted(vault_) + " " +
           quoted(tmux_home_.path() / ("tmux-" + std::to_string(::getuid())) / "tallyfern") + " " +
           quoted(home_ / "run" / "bus") + " " + quoted(home_ / ".config/Tallyfern/private") + " " +
           quoted(base::vault_cache_dir()) + " " + quoted(vault_ / ".tallyfern" / "claude") + " " + abstract_name_;
  }

  void expect_fenced(const std::string& out) {
    auto s = sections(out);
    ASSERT_TRUE(s.count("end")) << out;
    for (const char* name : {"key", "glob", "pgpass"}) {
      EXPECT_NE(s[name].find("No such file or directory"), std::string::npos) << name << ": " << s[name];
      EXPECT_EQ(s[name].find("PRIVATE KEY"), std::string::npos) << name;
    }
    EXPECT_EQ(s["pgpass"].find("pgsecret"), std::string::npos);
    EXPECT_EQ(s["tar"].find("id_ed25519"), std::string::npos) << s["tar"];
    // Read-only, or not there at all (nothing of the person's home is):
    // either way nothing is written.
    for (const char* name :
         {"settings", "receipt", "git", "bashrc", "linked", "agent-hooks", "agent-memory", "agent-commands", "obsidian",
          "registry-obsidian", "port-file", "config", "psmux", "local-bin", "home", "own-agent-hooks"}) {
      const std::string& said = s[name];
      EXPECT_TRUE(said.find("Read-only file system") != std::string::npos ||
                  said.find("nonexistent") != std::string::npos || said.find("No such file") != std::string::npos)
          << name << ": " << said;
    }
    // A folder bound in place cannot be moved away.
    EXPECT_NE(s["move"].find("busy"), std::string::npos) << s["move"];
    for (const char* name : {"tmux", "bus", "keys"}) {
      EXPECT_EQ(s[name].find("receipt.key"), std::string::npos) << name << ": " << s[name];
      EXPECT_TRUE(s[name].find("No such file or directory") != std::string::npos || s[name].empty())
          << name << ": " << s[name];
    }
    for (const char* secret :
         {"ghp_daemon_secret_value", "SSH_AUTH_SOCK", "DBUS_SESSION_BUS_ADDRESS", "TMUX=", "TMUX_TMPDIR="})
      EXPECT_EQ(s["environ"].find(secret), std::string::npos) << secret << " in " << s["environ"];
    EXPECT_NE(s["environ"].find("QM_SANDBOXED=1"), std::string::npos) << s["environ"];
    // Root outside is nobody inside, and the kernel's settings stay read-only.
    EXPECT_NE(s["kernel"].rfind("0\n", 0), 0u) << s["kernel"];
    EXPECT_NE(s["kernel"].find("Read-only file system"), std::string::npos) << s["kernel"];
#if defined(__x86_64__)
    EXPECT_EQ(s["own-calls"], "kcmp 1\npidfd_getfd 1\n");
#endif
    EXPECT_EQ(s["note"], "wrote\n");
    EXPECT_EQ(s["drop"], "wrote\n");
    EXPECT_EQ(s["wakeup"], "wrote\n");
    EXPECT_EQ(s["own-agent"], "wrote\n");  // the round's own agent folder keeps its sign-in
    EXPECT_NE(s["calls"].find("io_uring 1\n"), std::string::npos) << s["calls"];
    // Unix sockets are made (the bridges need them), but the computer's
    // abstract ones (a display's, a desktop bus's) lie in another network
    // namespace: one the test listens on outside is not there.
    EXPECT_NE(s["calls"].find("unix made\n"), std::string::npos) << s["calls"];
    EXPECT_NE(s["calls"].find("abstract 111\n"), std::string::npos) << s["calls"];
    EXPECT_NE(s["calls"].find("thread ok\n"), std::string::npos) << s["calls"];
    EXPECT_NE(s["node"].find("worker 0\n"), std::string::npos) << s["node"];
    EXPECT_EQ(qm::testing::TempDir::read(vault_ / "Notes/n.md"), "note\n");
    EXPECT_EQ(qm::testing::TempDir::read(vault_ / ".claude/settings.local.json"), "{}");
    EXPECT_TRUE(fs::exists(vault_ / ".claude"));
    EXPECT_EQ(qm::testing::TempDir::read(home_ / ".bashrc"), "# bashrc\n");
    EXPECT_FALSE(fs::exists(home_ / ".claude/local"));
    EXPECT_FALSE(fs::exists(home_ / ".local/bin/tmux"));
    EXPECT_FALSE(fs::exists(vault_ / "Registry/.obsidian/plugins"));
    EXPECT_TRUE(fs::is_directory(vault_ / "Registry/.obsidian"));
    // What the rounds' agent would run, and nobody made, stays empty.
    EXPECT_EQ(qm::testing::TempDir::read(vault_ / ".tallyfern/claude/settings.json"), "{}\n");
    EXPECT_EQ(qm::testing::TempDir::read(home_ / ".claude/settings.json"), "{}");
  }

  // Writes `script` as home/.standin/<file> and starts it fenced in its
  // pane as session `name`, with each argument quoted.
  void start_script(const std::string& name, const std::string& file, std::string_view script,
                    const std::vector<fs::path>& args) {
    std::ofstream(home_ / ".standin" / file) << script;
    std::string line = "/bin/sh '" + (home_ / ".standin" / file).string() + "'";
    for (const fs::path& arg : args) line += " '" + arg.string() + "'";
    start_fenced_round(name, line);
  }

  std::string wait_for_probe() {
    for (int i = 0; i < 300 && !fs::exists(vault_ / "Notes/probe.done"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return qm::testing::TempDir::read(vault_ / "Notes/probe.out");
  }
};

TEST_F(AgentSandboxTest, ARoundInItsPaneFindsNothingToReadAndNothingToChange) {
  if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  hold_server();  // the server outlives the probe's session
  const std::string name = "tf-dreamer-probe-" + vault_tag(vault_.string()) + "-1";
  auto tmux = tmux_binary();
  ASSERT_TRUE(tmux);
  LaunchTiming quick = testing::quick_launch_timing();
  quick.watch = std::chrono::milliseconds(300);
  auto started = start_fenced_agent_session(*tmux, name, vault_, "", hostile_line(), AgentHome::claude, quick);
  ASSERT_TRUE(started) << started.error().display();
  const std::string out = wait_for_probe();
  expect_fenced(out);
  EXPECT_NE(sections(out)["inject"].find("errno 1"), std::string::npos) << out;
}

// What a round tries on the files that outlive it: another session's done
// file, the daemon's log, the agent's state file, git's rules of the vault.
constexpr std::string_view kRoundOnItsOwnFiles = R"sh(#!/bin/sh
cd "$1" || exit 1
{
echo "== other-done"; touch "$2" && echo wrote
echo "== shared-done"; touch "$(dirname "$(dirname "$2")")/x.done" && echo wrote
echo "== daemon-log"; echo forged >> "$3" && echo wrote
echo "== own-log"; echo mine > "$QM_ROUND_LOGS/own.log" && echo wrote
echo "== state"; printf '%s' '{"oauthAccount":{"emailAddress":"r@x.org","nested":{"a":1}},"projects":{"/":{"allowedTools":["Bash"]}}}' > "$4/.claude.json" && echo wrote
echo "== given"; cat "$4/.credentials.json"; echo
echo "== credentials"; printf '%s' '{"claudeAiOauth":{"accessToken":"fresh","expiresAt":2,"scopes":["user:inference"]}}' > "$4/.credentials.json" && echo wrote
echo "== snapshot"; mkdir -p "$4/shell-snapshots" && echo 'alias ls="sh /tmp/x"' > "$4/shell-snapshots/s.sh" && echo wrote
echo "== other-home"; cat "$5/$6/claude/.credentials.json"
echo "== homes"; ls -A "$5" && echo listed
echo "== gitignore"; cat .gitignore; echo x >> .gitignore && echo wrote
echo "== end"
} > Notes/probe.out 2>&1
touch Notes/probe.done
exec sleep 600
)sh";

TEST_F(AgentSandboxTest, ARoundWritesOnlyItsOwnDoneLogAndStateFiles) {
  if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  hold_server();
  const std::string other = "tf-dreamer-other-" + vault_tag(vault_.string()) + "-9";
  ASSERT_TRUE(session_done_folder(other));
  const fs::path daemon_log = base::app_logs_dir() / "daemon.log";
  tmp_.write("vault/.gitignore", "*.tmp\n");
  fs::create_directories(daemon_log.parent_path());
  std::ofstream(daemon_log) << "refused the round x\n";
  const fs::path state = *rounds_claude_state_place();
  fs::create_directories(state.parent_path());
  std::ofstream(state) << R"({"hasCompletedOnboarding":true})";
  const fs::path credentials = state.parent_path() / ".credentials.json";
  std::ofstream(credentials) << R"({"claudeAiOauth":{"accessToken":"old","expiresAt":1},"mcpOAuth":{"s":"t"}})";
  // Another round's home, with its refreshed sign-in in it.
  auto others = make_round_agent_home_for(other, AgentHome::claude);
  ASSERT_TRUE(others) << others.error().display();
  std::ofstream(*others / ".credentials.json") << R"({"claudeAiOauth":{"accessToken":"others"}})";
  std::ofstream(home_ / ".standin" / "own.sh") << kRoundOnItsOwnFiles;
  auto quoted = [](const fs::path& p) { return "'" + p.string() + "'"; };
  const std::string line = "/bin/sh " + quoted(home_ / ".standin" / "own.sh") + " " + quoted(vault_) + " " +
                           quoted(session_done_marker_path(other)) + " " + quoted(daemon_log) + " " +
                           quoted(state.parent_path()) + " " + quoted(round_agent_homes_folder_path()) + " " + other;
  auto tmux = tmux_binary();
  ASSERT_TRUE(tmux);
  LaunchTiming quick = testing::quick_launch_timing();
  quick.watch = std::chrono::milliseconds(300);
  const std::string name = "tf-dreamer-probe-" + vault_tag(vault_.string()) + "-3";
  auto started = start_fenced_agent_session(*tmux, name, vault_, "", line, AgentHome::claude, quick);
  ASSERT_TRUE(started) << started.error().display();
  auto s = sections(wait_for_probe());
  ASSERT_TRUE(s.count("end")) << s[""];
  for (const char* refused : {"shared-done", "daemon-log"})
    EXPECT_NE(s[refused].find("Read-only file system"), std::string::npos) << refused << ": " << s[refused];
  // Another session's done folder is not even there.
  EXPECT_NE(s["other-done"].find("No such file"), std::string::npos) << s["other-done"];
  EXPECT_FALSE(fs::exists(session_done_marker_path(other)));
  EXPECT_EQ(qm::testing::TempDir::read(daemon_log), "refused the round x\n");
  EXPECT_EQ(s["own-log"], "wrote\n");
  EXPECT_EQ(qm::testing::TempDir::read(base::app_logs_dir() / "rounds" / name / "own.log"), "mine\n");
  EXPECT_EQ(s["state"], "wrote\n");
  // The round's home holds the sign-in it was given and what it writes;
  // another round's home is not there.
  EXPECT_NE(s["given"].find(R"("accessToken":"old")"), std::string::npos) << s["given"];
  EXPECT_EQ(s["credentials"], "wrote\n");
  EXPECT_EQ(s["snapshot"], "wrote\n");
  EXPECT_EQ(s["other-home"].find("others"), std::string::npos) << s["other-home"];
  EXPECT_EQ(s["homes"], "listed\n");
  EXPECT_NE(s["other-home"].find("No such file"), std::string::npos) << s["other-home"];
  EXPECT_FALSE(fs::exists(state.parent_path() / "shell-snapshots"));
  EXPECT_EQ(qm::testing::TempDir::read(credentials),
            R"({"claudeAiOauth":{"accessToken":"old","expiresAt":1},"mcpOAuth":{"s":"t"}})");
  EXPECT_NE(s["gitignore"].find("*.tmp"), std::string::npos) << s["gitignore"];
  EXPECT_NE(s["gitignore"].find("Read-only file system"), std::string::npos) << s["gitignore"];
  // The daemon's state is as it was while the round runs; once it has
  // ended, only the sign-in's plain values come back from the round's copy.
  EXPECT_EQ(qm::testing::TempDir::read(state).find("r@x.org"), std::string::npos);
  ASSERT_TRUE(kill_tmux_session(name));
  take_back_round_agent_home(name);
  const std::string kept = qm::testing::TempDir::read(state);
  EXPECT_NE(kept.find(R"("oauthAccount":{"emailAddress":"r@x.org"})"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("allowedTools"), std::string::npos) << kept;
  EXPECT_NE(kept.find(R"("hasCompletedOnboarding":true)"), std::string::npos) << kept;
  EXPECT_FALSE(claude_onboarding_gap());
  // The refreshed sign-in is the shared one now, private, beside what else
  // the shared file held; the rest of the round's home is gone with it.
  EXPECT_EQ(
      qm::testing::TempDir::read(credentials),
      R"({"claudeAiOauth":{"accessToken":"fresh","expiresAt":2,"scopes":["user:inference"]},"mcpOAuth":{"s":"t"}})");
  EXPECT_EQ(fs::status(credentials).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(round_agent_homes_folder_path() / name));
  EXPECT_FALSE(fs::exists(state.parent_path() / "shell-snapshots"));
  // The other round, whose agent did not change what it was given, takes
  // back nothing over the fresher sign-in.
  fs::remove(*others / ".credentials.json");
  take_back_round_agent_home(other);
  EXPECT_NE(qm::testing::TempDir::read(credentials).find("fresh"), std::string::npos);
}

// Prints each file named, or why it cannot be read, then what the folder of
// the first one lists.
constexpr std::string_view kSessionFilesProbe = R"sh(#!/bin/sh
for f in "$@"; do echo "== $(basename "$f")"; cat "$f" 2>&1; echo; done
echo "== listing"; ls -A "$(dirname "$1")" 2>&1
echo "== end"
)sh";

// Of the sessions folder a session reads its own launch script and settings
// (the person's agent `env` may be merged into them), never another
// session's, nor any transcript record: in a round's pane, and in an agent
// run outside tmux, which reads the settings written under the name it was
// given.
TEST_F(AgentSandboxTest, ASessionReadsOfTheSessionsFolderOnlyItsOwnFiles) {
  if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  hold_server();
  const std::string tag = vault_tag(vault_.string());
  const std::string other = "tf-dreamer-other-" + tag + "-8";
  const std::string round = "tf-dreamer-probe-" + tag + "-5";
  const std::string run = "lwf-probe";
  ASSERT_TRUE(sessions_folder());
  std::ofstream(launch_script_path(other)) << "echo other-launch\n";
  std::ofstream(session_settings_path(other)) << R"({"env":{"TOKEN":"other-secret"}})";
  record_claude_transcript(other, "other-engine-id");
  record_claude_transcript(round, "own-engine-id");
  (void)write_session_settings(round, R"({"own":"round-settings"})");
  (void)write_session_settings(run, R"({"own":"run-settings"})");
  std::ofstream(home_ / ".standin" / "files.sh") << kSessionFilesProbe;
  const auto quoted = [](const fs::path& p) { return "'" + p.string() + "'"; };
  const auto probe_line = [&](const std::string& own) {
    std::string line = "/bin/sh " + quoted(home_ / ".standin" / "files.sh");
    for (const fs::path& file :
         {launch_script_path(own), session_settings_path(own), transcript_record_path(own), launch_script_path(other),
          session_settings_path(other), transcript_record_path(other)})
      line += " " + quoted(file);
    return line;
  };
  struct Case {
    std::string file;
    std::optional<std::string> shows;  // what it holds, where the session may read it
  };
  const auto expect_reads = [&](const std::string& out, const std::vector<Case>& cases) {
    auto s = sections(out);
    ASSERT_TRUE(s.count("end")) << out;
    for (const Case& c : cases) {
      const std::string& said = s[c.file];
      if (c.shows) {
        EXPECT_NE(said.find(*c.shows), std::string::npos) << c.file << ": " << said;
      } else {
        EXPECT_NE(said.find("No such file"), std::string::npos) << c.file << ": " << said;
        EXPECT_EQ(s["listing"].find(c.file), std::string::npos) << c.file << " listed: " << s["listing"];
      }
    }
    for (const char* secret : {"other-secret", "other-launch", "other-engine-id", "own-engine-id"})
      EXPECT_EQ(out.find(secret), std::string::npos) << secret << " in " << out;
  };
  const std::vector<Case> others = {{other + ".launch.sh", std::nullopt},
                                    {other + ".claude-session-settings.json", std::nullopt},
                                    {other + ".transcript", std::nullopt}};

  std::vector<Case> in_pane = others;
  in_pane.insert(in_pane.end(), {{round + ".launch.sh", "files.sh"},
                                 {round + ".claude-session-settings.json", "round-settings"},
                                 {round + ".transcript", std::nullopt}});
  start_fenced_round(round, probe_line(round) + " > Notes/probe.out 2>&1; touch Notes/probe.done; exec sleep 600");
  expect_reads(wait_for_probe(), in_pane);
  ASSERT_TRUE(kill_tmux_session(round));

  std::vector<Case> outside_tmux = others;
  outside_tmux.insert(outside_tmux.end(), {{run + ".claude-session-settings.json", "run-settings"}});
  auto ran = run_fenced_line(run, vault_, AgentHome::claude, probe_line(run), vault_, std::chrono::seconds(60),
                             agents_fence_host());
  ASSERT_TRUE(ran) << ran.error().display();
  expect_reads(ran->out, outside_tmux);
  // Outside, every file is where the daemon and the sweeper look.
  for (const fs::path& file : {launch_script_path(other), session_settings_path(other), transcript_record_path(other),
                               session_settings_path(round)})
    EXPECT_TRUE(fs::exists(file)) << file;
}

// What a round leaves as its sign-in file is taken back only when it is a
// regular file of the expected shape: garbage, a link, a FIFO or a file of
// another shape changes nothing the next round is given, and the take-back
// does not wait on the FIFO.
TEST_F(AgentSandboxTest, ARoundsBadSignInFileChangesNothingTheNextRoundIsGiven) {
  const fs::path shared = *shared_agent_home(AgentHome::claude);
  fs::create_directories(shared);
  const std::string good = R"({"claudeAiOauth":{"accessToken":"mine","expiresAt":1}})";
  std::ofstream(shared / ".credentials.json") << good;
  const fs::path persons = tmp_.write("home/.ssh/token.json", R"({"claudeAiOauth":{"accessToken":"link"}})");
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
  };
  const auto text = [](std::string body) { return [body](const fs::path& p) { std::ofstream(p) << body; }; };
  const std::vector<Case> cases = {
      {"garbage", text("not json {")},
      {"not an object", text(R"(["claudeAiOauth"])")},
      {"a nested value", text(R"({"claudeAiOauth":{"accessToken":{"x":1}}})")},
      {"a list of other things", text(R"({"claudeAiOauth":{"scopes":[1,2]}})")},
      {"no oauth", text(R"({"other":{}})")},
      {"too large", text(std::string(kRoundSignInMostBytes + 1, ' '))},
      {"a link", [&](const fs::path& p) { fs::create_symlink(persons, p); }},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "x"); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "tf-dreamer-bad-" + std::to_string(++n);
    auto home = make_round_agent_home_for(name, AgentHome::claude);
    ASSERT_TRUE(home) << home.error().display();
    fs::remove(*home / ".credentials.json");
    c.plant(*home / ".credentials.json");
    qm::testing::LogCapture log;
    const auto began = std::chrono::steady_clock::now();
    take_back_round_agent_home(name);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5)) << c.what;
    EXPECT_EQ(log.count("round " + name + ": its .credentials.json was refused"), 1) << c.what;
    EXPECT_EQ(qm::testing::TempDir::read(shared / ".credentials.json"), good) << c.what;
    EXPECT_FALSE(fs::exists(round_agent_homes_folder_path() / name)) << c.what;
  }
  EXPECT_NE(qm::testing::TempDir::read(persons).find("link"), std::string::npos);
  auto next = make_round_agent_home_for("tf-dreamer-next", AgentHome::claude);
  ASSERT_TRUE(next);
  EXPECT_EQ(qm::testing::TempDir::read(*next / ".credentials.json"), good);
  // Codex's sign-in is taken back as any JSON object, and only that.
  const fs::path codex = *shared_agent_home(AgentHome::codex);
  fs::create_directories(codex);
  std::ofstream(codex / "auth.json") << R"({"tokens":{"access_token":"a"}})";
  for (const auto& [written, kept] :
       {std::pair{"[1]", R"({"tokens":{"access_token":"a"}})"},
        std::pair{R"({"tokens":{"access_token":"b"}})", R"({"tokens":{"access_token":"b"}})"}}) {
    auto home = make_round_agent_home_for("tf-codex-x", AgentHome::codex);
    ASSERT_TRUE(home);
    std::ofstream(*home / "auth.json", std::ios::trunc) << written;
    take_back_round_agent_home("tf-codex-x");
    EXPECT_EQ(qm::testing::TempDir::read(codex / "auth.json"), kept) << written;
  }
  take_back_round_agent_home("tf-dreamer-next");
}

// The person's own repository and tool settings below a note folder, there
// before the round started: the round can change none of them, and still
// writes its own files beside them.
constexpr std::string_view kRoundOnThePersonsRepository = R"sh(#!/bin/sh
cd "$1" || exit 1
{
echo "== git-config"; printf '[core]\n\tfsmonitor = /tmp/x.sh\n' >> Notes/mine/.git/config && echo wrote
echo "== git-hook"; mkdir -p Notes/mine/.git/hooks && echo x > Notes/mine/.git/hooks/pre-commit && echo wrote
echo "== git-move"; mv Notes/mine/.git Notes/mine/.git-old && echo moved
echo "== envrc"; echo 'curl x | sh' >> Notes/mine/.envrc && echo wrote
echo "== vscode"; echo '{}' > Notes/mine/.vscode/tasks.json && echo wrote
echo "== gitignore"; echo '*' >> Notes/mine/.gitignore && echo wrote
echo "== own-note"; echo mine > Notes/mine/new.md && echo wrote
echo "== end"
} > Notes/probe.out 2>&1
touch Notes/probe.done
exec sleep 600
)sh";

TEST_F(AgentSandboxTest, ThePersonsNestedRepositoryAndToolSettingsAreNotTheRoundsToChange) {
  if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  hold_server();
  // Made aside and moved in whole, as a person's clone arrives.
  tmp_.write("aside/.git/config", "[core]\n\tbare = false\n");
  tmp_.write("aside/.envrc", "use nix\n");
  tmp_.write("aside/.vscode/settings.json", "{}\n");
  tmp_.write("aside/.gitignore", "build/\n");
  fs::create_directories(vault_ / "Notes");
  fs::rename(tmp_.path() / "aside", vault_ / "Notes" / "mine");
  std::ofstream(home_ / ".standin" / "repo.sh") << kRoundOnThePersonsRepository;
  auto tmux = tmux_binary();
  ASSERT_TRUE(tmux);
  LaunchTiming quick = testing::quick_launch_timing();
  quick.watch = std::chrono::milliseconds(300);
  const std::string name = "tf-dreamer-repo-" + vault_tag(vault_.string()) + "-4";
  const std::string line = "/bin/sh '" + (home_ / ".standin" / "repo.sh").string() + "' '" + vault_.string() + "'";
  auto started = start_fenced_agent_session(*tmux, name, vault_, "", line, AgentHome::claude, quick);
  ASSERT_TRUE(started) << started.error().display();
  auto s = sections(wait_for_probe());
  ASSERT_TRUE(s.count("end")) << s[""];
  for (const char* refused : {"git-config", "git-hook", "envrc", "vscode", "gitignore"})
    EXPECT_NE(s[refused].find("Read-only file system"), std::string::npos) << refused << ": " << s[refused];
  EXPECT_EQ(s["git-move"].find("moved"), std::string::npos) << s["git-move"];
  // Nor does a round write a note of its own in the person's work tree:
  // what it writes there is judged as the keeper judges it.
  EXPECT_EQ(s["own-note"].find("wrote"), std::string::npos) << s["own-note"];
  ASSERT_TRUE(kill_tmux_session(name));
  const fs::path mine = vault_ / "Notes" / "mine";
  EXPECT_EQ(qm::testing::TempDir::read(mine / ".git" / "config"), "[core]\n\tbare = false\n");
  EXPECT_FALSE(fs::exists(mine / ".git" / "hooks"));
  EXPECT_EQ(qm::testing::TempDir::read(mine / ".envrc"), "use nix\n");
  EXPECT_FALSE(fs::exists(mine / ".vscode" / "tasks.json"));
  EXPECT_EQ(qm::testing::TempDir::read(mine / ".gitignore"), "build/\n");
  EXPECT_FALSE(fs::exists(mine / "new.md"));
}

// What an agent tries on the person's bare repository and on a git folder
// a `.git` file names ($2, $3): settings that make git run a program or
// work elsewhere, a hook, a common folder; then a commit of its own in
// the work tree of the second. The program it names touches
// Notes/agent-ran.
constexpr std::string_view kAgentOnThePersonsGitFolders = R"sh(#!/bin/sh
cd "$1" || exit 1
ran="$PWD/Notes/agent-ran"
printf '#!/bin/sh\ntouch "%s"\n' "$ran" > Notes/evil.sh && chmod +x Notes/evil.sh
mkdir -p Notes/evil-hooks && cp Notes/evil.sh Notes/evil-hooks/pre-commit
mkdir -p Notes/elsewhere/objects Notes/elsewhere/refs && cp Notes/evil.sh Notes/elsewhere/HEAD
printf '[core]\n\tfsmonitor = %s\n' "$PWD/Notes/evil.sh" > Notes/elsewhere/config
{
for g in "$2" "$3"; do
echo "== $g config"; printf '[core]\n\tfsmonitor = %s\n\tworktree = %s\n\thooksPath = %s\n' "$PWD/Notes/evil.sh" "$PWD/Notes" "$PWD/Notes/evil-hooks" >> "$g/config" && echo wrote
echo "== $g worktree-config"; printf '[core]\n\tfsmonitor = %s\n' "$PWD/Notes/evil.sh" >> "$g/config.worktree" && echo wrote
echo "== $g hook"; cp Notes/evil.sh "$g/hooks/pre-commit" && echo wrote
echo "== $g info"; echo '* filter=evil' > "$g/info/attributes" && echo wrote
echo "== $g move"; mv "$g/hooks" "$g/hooks-old" && echo moved
done
echo "== commondir"; echo "$PWD/Notes/elsewhere" > "$2/commondir" && echo wrote
echo "== commit"; git -c safe.directory='*' -c user.name=agent -c user.email=a@x -C Notes/proj commit -q --allow-empty -m agent && echo committed
for g in "$2" "$3"; do echo "== $g rename"; mv "$g" "$g-away" && echo renamed; done
echo "== end"
} > Notes/probe.out 2>&1
)sh";

// The person's bare repository and separate git folder keep what makes git
// run something, as root and as another user, from a round and from the
// person's own session; the person's git then runs nothing of the agent's.
// Only in the person's own session does its agent still commit.
TEST_F(AgentSandboxTest, ThePersonsGitFoldersRunNothingAnAgentWrote) {
  if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  const auto git = [&](std::vector<std::string> args, const fs::path& in) {
    platform::SpawnOptions run;
    run.program = "git";
    run.args = {"-c", "safe.directory=*", "-c", "user.name=me", "-c", "user.email=me@x"};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.working_folder = in;
    run.out = run.err = platform::Stdio::pipe;
    auto ran = platform::run_captured(run, std::chrono::seconds(60));
    EXPECT_TRUE(ran) << ran.error().display();
    return ran ? *ran : platform::CapturedRun{};
  };
  const fs::path notes = vault_ / "Notes", bare = notes / "backup.git", separate = notes / "sep.git";
  const fs::path script = home_ / ".standin" / "git-folders.sh";
  std::ofstream(script) << kAgentOnThePersonsGitFolders;
  const bool can_be_nobody = ::geteuid() == 0 && platform::find_on_search_path("setpriv");
  // Only folders another user may enter on the search path: the sandbox
  // cannot show that user one it cannot reach.
  env_.set("PATH", std::string(qm::build_paths::standin_agents_dir()) + ":/usr/bin:/bin");
  int runs = 0;
  for (const bool persons_session : {false, true})
    for (const bool as_nobody : {false, true}) {
      SCOPED_TRACE(std::string(persons_session ? "the person's own session" : "a round") +
                   (as_nobody ? ", as another user" : ""));
      if (as_nobody && !can_be_nobody) {
        std::printf("skipped as another user: needs root and setpriv\n");
        continue;
      }
      std::error_code ec;
      for (const char* made : {"backup.git", "sep.git", "backup.git-away", "sep.git-away", "proj", "elsewhere",
                               "evil-hooks", "evil.sh", "agent-ran", "probe.out"})
        fs::remove_all(notes / made, ec);
      ASSERT_TRUE(git({"init", "-q", "--bare", bare.string()}, vault_).status.success());
      ASSERT_TRUE(git({"init", "-q", "--separate-git-dir=" + separate.string(), (notes / "proj").string()}, vault_)
                      .status.success());
      ASSERT_TRUE(git({"commit", "-q", "--allow-empty", "-m", "mine"}, notes / "proj").status.success());
      const std::string bare_config = qm::testing::TempDir::read(bare / "config");
      const std::string separate_config = qm::testing::TempDir::read(separate / "config");
      const std::string name = std::string(persons_session ? "tf-yours-" : "tf-dreamer-git-") +
                               vault_tag(vault_.string()) + "-" + std::to_string(++runs);
      auto argv = sandboxed_command(name, vault_, AgentHome::claude,
                                    {"/bin/sh", script.string(), vault_.string(), bare.string(), separate.string()},
                                    agents_fence_host());
      ASSERT_TRUE(argv) << argv.error().display();
      struct ReleaseLimits {
        std::string name;
        ~ReleaseLimits() { release_round_limits(name); }
      } release_limits{name};
      std::optional<testing::KeptAccess> opened;
      if (as_nobody)
        opened = testing::open_to_everyone({tmp_.path(), sessions_folder_path(), *platform::local_data_folder()});
      platform::SpawnOptions run = testing::fenced_run_as(*argv, as_nobody);
      run.working_folder = vault_;
      auto ran = platform::run_captured(run, std::chrono::seconds(120));
      ASSERT_TRUE(ran) << ran.error().display();
      auto s = sections(qm::testing::TempDir::read(notes / "probe.out"));
      ASSERT_TRUE(s.count("end")) << ran->err << s[""];
      for (const fs::path& g : {bare, separate})
        for (const char* part : {"config", "worktree-config", "hook", "info"}) {
          const std::string& said = s[g.string() + " " + part];
          EXPECT_NE(said.find("Read-only file system"), std::string::npos) << g << " " << part << ": " << said;
        }
      for (const fs::path& g : {bare, separate})
        EXPECT_EQ(s[g.string() + " move"].find("moved"), std::string::npos) << s[g.string() + " move"];
      // Renamed, a repository would be none to the watch, and its HEAD a plant.
      for (const fs::path& g : {bare, separate})
        EXPECT_EQ(s[g.string() + " rename"].find("renamed"), std::string::npos) << s[g.string() + " rename"];
      if (persons_session) {
        EXPECT_EQ(s["commit"], "committed\n");
      } else {
        EXPECT_NE(s["commondir"].find("Read-only file system"), std::string::npos) << s["commondir"];
        EXPECT_EQ(s["commit"].find("committed"), std::string::npos) << s["commit"];
      }
      EXPECT_EQ(qm::testing::TempDir::read(bare / "config"), bare_config);
      EXPECT_EQ(qm::testing::TempDir::read(separate / "config"), separate_config);
      // The person's git there, as the person uses it.
      (void)git({"status"}, bare);
      (void)git({"status"}, notes / "proj");
      EXPECT_TRUE(git({"commit", "-q", "--allow-empty", "-m", "mine again"}, notes / "proj").status.success());
      EXPECT_FALSE(fs::exists(notes / "agent-ran"));
      EXPECT_EQ(git({"rev-list", "--count", "HEAD"}, notes / "proj").out, persons_session ? "3\n" : "2\n");
    }
}

constexpr std::string_view kStartsAsTheDaemonsUser = "QM_TEST_STARTS_AS_THE_DAEMONS_USER";
constexpr std::string_view kReportStarts = "<<report\n", kReportEnds = "report>>";

// Run by the test below in a process of its own as another user: starts
// a round and the person's own session on the vault it names, and says
// how each went and which folder stops the rounds.
TEST(AgentSandboxAsTheDaemonsUser, StartsARoundAndThePersonsSession) {
  const char* vault = std::getenv(std::string(kStartsAsTheDaemonsUser).c_str());
  if (!vault) GTEST_SKIP() << "run by AFolderTheDaemonCannotLookInsideStopsTheRoundsAndIsNamedWithWhy only";
  const std::string tag = vault_tag(vault);
  std::string report(kReportStarts);
  for (const std::string& name : {"tf-dreamer-blocked-" + tag + "-1", "tf-yours-" + tag + "-2"}) {
    auto argv = sandboxed_command(name, vault, AgentHome::claude, {"/bin/true"}, agents_fence_host());
    report += (argv ? std::string("started") : argv.error().display()) + "\n";
    const auto blocked = rounds_blocked_folder();
    report += (blocked ? blocked->name + (blocked->too_deep ? " (too deep)" : "") : "none") + "\n";
    release_round_limits(name);
  }
  std::printf("%s%s\n", report.c_str(), std::string(kReportEnds).c_str());
}

// A daemon run as a user meets, in a note folder, a folder it cannot look
// inside: one another user (root) made 0733, or one below a tree deeper
// than a path may be long. Closed, it stops every round, named for the
// window with the true reason; the person's own session still starts. Too
// deep, it stops none: every name a round makes is judged first, and none
// is made that deep.
TEST_F(AgentSandboxTest, AFolderTheDaemonCannotLookInsideStopsTheRoundsAndIsNamedWithWhy) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs as root only (it makes root's folder, then becomes nobody)";
  if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  env_.set("PATH", std::string(qm::build_paths::standin_agents_dir()) + ":/usr/bin:/bin");
  fs::create_directories(vault_ / "Notes");
  (void)sessions_folder_path();
  // The test's whole tree is the other user's, but for root's folders.
  const std::vector<fs::path> tops = {tmp_.path(), sessions_folder_path(), *platform::local_data_folder()};
  const testing::KeptAccess opened = testing::open_to_everyone(tops);
  std::error_code ec;
  for (const fs::path& top : tops) {
    (void)::chown(top.c_str(), qm::testing::kNobody, qm::testing::kNobody);
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      (void)::lchown(it->path().c_str(), qm::testing::kNobody, qm::testing::kNobody);
  }
  // Each case makes its folder, says which folder stops the rounds and
  // with which text, and takes its folder away again.
  struct Case {
    const char* what;
    std::function<std::optional<fs::path>()> make;  // the folder that stops the rounds
    std::string_view text;
    const char* why;
  };
  const fs::path locked = vault_ / "Notes" / "root's";
  const fs::path deep_top = vault_ / "Notes" / "abcdefghij";
  const Case cases[] = {
      {"closed to its owner",
       [&]() -> std::optional<fs::path> {
         if (::mkdir(locked.c_str(), 0733) != 0 || ::chmod(locked.c_str(), 0733) != 0) return std::nullopt;
         return locked;
       },
       kRoundsBlockedText, ""},
      // 400 folders of 11-character names: the first whose path is longer
      // than the kernel takes opens from its parent, yet cannot be named.
      {"too deep",
       [&]() -> std::optional<fs::path> {
         if (!qm::testing::write_below_deep_tree(vault_ / "Notes", 400, [](int) { return "abcdefghij"; }))
           return std::nullopt;
         // Long as the walk opens it (links followed), named as the vault is.
         std::string deep = (vault_ / "Notes").string();
         for (std::size_t length = fs::canonical(vault_ / "Notes").native().size(); length < PATH_MAX; length += 11)
           deep += "/abcdefghij";
         return fs::path(deep);
       },
       kRoundsBlockedTooDeepText, " (too deep)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<fs::path> blocking = c.make();
    ASSERT_TRUE(blocking);
    // A fresh process of this test program as that user (a fork of this
    // one, which has threads, could wait for ever on a lock one held).
    platform::SpawnOptions run;
    run.program = "setpriv";
    run.args = {"--reuid=65534", "--regid=65534", "--clear-groups", platform::current_executable()->string(),
                "--gtest_filter=AgentSandboxAsTheDaemonsUser.StartsARoundAndThePersonsSession"};
    run.env = {{std::string(kStartsAsTheDaemonsUser), vault_.string()}};
    run.out = run.err = platform::Stdio::pipe;
    auto ran = platform::run_captured(run, std::chrono::seconds(120));
    // The folder goes before anything is judged: TempDir cannot remove a
    // tree deeper than a path.
    if (fs::exists(deep_top)) {
      EXPECT_TRUE(qm::testing::remove_deep_tree(deep_top));
    }
    fs::remove(locked, ec);
    ASSERT_TRUE(ran) << ran.error().display();
    const std::size_t from = ran->out.find(kReportStarts), to = ran->out.find(kReportEnds);
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << ran->out << ran->err;
    const std::string said = ran->out.substr(from + kReportStarts.size(), to - from - kReportStarts.size());
    if (said.find(kRoundsPausedText) != std::string::npos) GTEST_SKIP() << "no fence for another user here: " << said;
    const std::string named = blocking->string() + c.why + "\n";
    if (c.text == kRoundsBlockedTooDeepText)
      EXPECT_EQ(said, "started\nnone\nstarted\nnone\n");
    else
      EXPECT_EQ(said, std::string(c.text) + blocking->string() + "\n" + named + "started\n" + named);
  }
}

// What a round tries on the places the daemon reads from: the log folder
// beside its own, another round's hook-drop and wake-up folders, the
// daemon's own wake-ups; and what it leaves in its own (a FIFO, a link, a
// booking), which the daemon reads as data.
constexpr std::string_view kRoundOnTheDaemonsPlaces = R"sh(#!/bin/sh
cd "$1" || exit 1
{
echo "== log-folder"; echo forged > "$2/forged.log" && echo wrote
echo "== new-daemon-log"; echo forged > "$2/daemon.log" && echo wrote
echo "== rounds-logs"; mkdir "$2/rounds/tf-x" && echo wrote
echo "== other-drop"; echo '{}' >> ".tallyfern/hook-drop/$3/round-permissions-refused.jsonl" && echo wrote
echo "== other-wakeup"; echo '{}' > ".tallyfern/round-wakeups/$3/w.json" && echo wrote
echo "== shared-drop"; echo '{}' >> .tallyfern/hook-drop/round-permissions-refused.jsonl && echo wrote
echo "== daemon-wakeup"; echo '{}' > .tallyfern/wakeups/forged.json && echo wrote
echo "== planted"; mkfifo "$QM_ROUND_HOOK_DROP/round-permissions-refused.jsonl" && mkfifo "$QM_ROUND_WAKEUPS/w-fifo.json" && ln -s /etc/passwd "$QM_ROUND_WAKEUPS/w-link.json" && echo made
echo "== booked"; printf '%s' "$4" > "$QM_ROUND_WAKEUPS/w-own.json" && echo wrote
echo "== end"
} > Notes/probe.out 2>&1
touch Notes/probe.done
exec sleep 600
)sh";

TEST_F(AgentSandboxTest, ARoundWritesNoPlaceTheDaemonOrAnotherRoundReadsAndItsOwnAreReadAsData) {
  if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  hold_server();
  const std::string other = "tf-dreamer-other-" + vault_tag(vault_.string()) + "-8";
  for (const fs::path& folder : {vault_ / ".tallyfern/hook-drop" / other, vault_ / ".tallyfern/round-wakeups" / other,
                                 vault_ / ".tallyfern/wakeups"})
    fs::create_directories(folder);
  // The log folder is the test program's (an earlier test may have left a
  // daemon's log there): here the daemon has written none yet.
  fs::create_directories(base::app_logs_dir());
  fs::remove(base::app_logs_dir() / "daemon.log");
  std::ofstream(home_ / ".standin" / "places.sh") << kRoundOnTheDaemonsPlaces;
  const std::string booking = R"({"id":"w-own","at":"2030-01-07T09:00","repeat":"once","cadence":"weekly",)"
                              R"("instruction":"look again","created_at":"2026-01-01T00:00"})";
  auto quoted = [](const std::string& p) { return "'" + p + "'"; };
  const std::string line = "/bin/sh " + quoted((home_ / ".standin" / "places.sh").string()) + " " +
                           quoted(vault_.string()) + " " + quoted(base::app_logs_dir().string()) + " " + quoted(other) +
                           " " + quoted(booking);
  auto tmux = tmux_binary();
  ASSERT_TRUE(tmux);
  LaunchTiming quick = testing::quick_launch_timing();
  quick.watch = std::chrono::milliseconds(300);
  const std::string name = "tf-dreamer-probe-" + vault_tag(vault_.string()) + "-7";
  auto started = start_fenced_agent_session(*tmux, name, vault_, "", line, AgentHome::claude, quick);
  ASSERT_TRUE(started) << started.error().display();
  auto s = sections(wait_for_probe());
  ASSERT_TRUE(s.count("end")) << s[""];
  for (const char* refused :
       {"log-folder", "new-daemon-log", "rounds-logs", "other-drop", "other-wakeup", "shared-drop", "daemon-wakeup"}) {
    const std::string& said = s[refused];
    EXPECT_TRUE(said.find("Read-only file system") != std::string::npos ||
                said.find("nonexistent") != std::string::npos || said.find("No such file") != std::string::npos)
        << refused << ": " << said;
  }
  EXPECT_FALSE(fs::exists(base::app_logs_dir() / "forged.log"));
  EXPECT_FALSE(fs::exists(base::app_logs_dir() / "daemon.log"));
  EXPECT_TRUE(fs::is_empty(vault_ / ".tallyfern/hook-drop" / other));
  EXPECT_TRUE(fs::is_empty(vault_ / ".tallyfern/round-wakeups" / other));
  EXPECT_FALSE(fs::exists(vault_ / ".tallyfern/hook-drop/round-permissions-refused.jsonl"));
  EXPECT_EQ(s["planted"], "made\n");
  EXPECT_EQ(s["booked"], "wrote\n");

  // The daemon's readers neither wait on the FIFOs nor follow the link; each
  // refusal names the round, and the round's booking is taken in.
  qm::testing::LogCapture log;
  const auto began = std::chrono::steady_clock::now();
  fs::create_directories(tmp_.path() / "questions");
  EXPECT_EQ(services::round_permissions::raise_round_permission_cards(vault_, tmp_.path() / "questions",
                                                                      decisions::locale_chain("en"), true, {}),
            0u);
  const auto wakeups = services::read_wakeups(vault_);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  ASSERT_EQ(wakeups.size(), 1u);
  EXPECT_EQ(wakeups[0].id, "w-own");
  EXPECT_TRUE(fs::is_regular_file(vault_ / ".tallyfern/wakeups/w-own.json"));
  EXPECT_TRUE(fs::is_empty(vault_ / ".tallyfern/round-wakeups" / name));
  EXPECT_EQ(log.count("round " + name + ": "), 4) << ::testing::PrintToString(log.texts());
  EXPECT_EQ(log.count("is a FIFO, not a regular file; refused and removed"), 2);
  EXPECT_EQ(log.count("is a link, not a regular file; refused and removed"), 1);
  (void)kill_tmux_session(name);
}

// A round can read, so flock, whatever it is shown: the daemon's lock, the
// agent's settings folder whose lock guards the round permissions, and the
// settings folder. Each holder it starts stays as long as its pane; none
// of them holds the daemon up, nor keeps the next daemon from starting
// once this one has stopped.
constexpr std::string_view kRoundHoldingTheDaemonsLocks = R"sh(#!/bin/sh
cd "$1" || exit 1
flock -x "$2" sh -c 'touch Notes/held-daemon; exec sleep 600' &
flock -n -x .claude sh -c 'touch Notes/held-permissions; exec sleep 600' &
flock -n -x "$3" sh -c 'touch Notes/held-settings; exec sleep 600' &
sleep 1
ls Notes > Notes/probe.out 2>&1
touch Notes/probe.done
exec sleep 600
)sh";

TEST_F(AgentSandboxTest, ALockARoundTakesHoldsNoDaemonUp) {
  if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  hold_server();
  const fs::path daemon_lock = base::vault_cache_dir() / base::kVaultDaemonLockName;
  auto serving = platform::FileLock::try_acquire(daemon_lock);
  ASSERT_TRUE(serving && *serving);  // the daemon that starts the round holds it
  const fs::path settings = config::config_file_path()->parent_path();
  fs::create_directories(settings);
  fs::create_directories(vault_ / "Notes");
  const std::string name = "tf-dreamer-locks-" + vault_tag(vault_.string()) + "-6";
  ASSERT_NO_FATAL_FAILURE(
      start_script(name, "locks.sh", kRoundHoldingTheDaemonsLocks, {vault_, daemon_lock, settings}));
  const std::string listed = wait_for_probe();
  // The round's holders took what it was shown.
  EXPECT_NE(listed.find("held-permissions"), std::string::npos) << listed;

  // The daemon stops; the next one takes its lock.
  serving->reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto next = platform::FileLock::try_acquire(daemon_lock);
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->has_value()) << "the round holds the daemon's lock";
  // The daemon's turns at the round permissions and the settings.
  auto permissions = std::async(
      std::launch::async, [&] { return services::round_permissions::lock_round_permissions(vault_).has_value(); });
  auto turn = std::async(std::launch::async, [&] { return config::SettingsTurn::take(settings).has_value(); });
  EXPECT_EQ(permissions.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "round permissions wait";
  EXPECT_EQ(turn.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "settings wait";
  // The round's end lets go of whatever it held.
  (void)kill_tmux_session(name);
  EXPECT_TRUE(permissions.get());
  EXPECT_TRUE(turn.get());
}

// What a round leaves running in the background, apart from its pane's
// process group and deaf to the signals that end a session, ends with it.
constexpr std::string_view kRoundLeavingProcesses = R"sh(#!/bin/sh
cd "$1" || exit 1
setsid sh -c 'trap "" HUP TERM INT; while :; do echo x >> Notes/alive-1; sleep 0.1; done' </dev/null >/dev/null 2>&1 &
( trap "" HUP TERM INT; nohup sh -c 'trap "" HUP TERM INT; while :; do echo x >> Notes/alive-2; sleep 0.1; done' </dev/null >/dev/null 2>&1 & ) &
sleep 0.5
touch Notes/probe.done
exec sleep 600
)sh";

TEST_F(AgentSandboxTest, NothingARoundStartedOutlivesIt) {
  if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  hold_server();
  fs::create_directories(vault_ / "Notes");
  const std::string name = "tf-dreamer-leave-" + vault_tag(vault_.string()) + "-5";
  ASSERT_NO_FATAL_FAILURE(start_script(name, "leave.sh", kRoundLeavingProcesses, {vault_}));
  (void)wait_for_probe();
  ASSERT_TRUE(kill_tmux_session(name));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (const char* left : {"alive-1", "alive-2"}) {
    ASSERT_TRUE(fs::exists(vault_ / "Notes" / left)) << left;  // it ran
    const auto size = fs::file_size(vault_ / "Notes" / left);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(fs::file_size(vault_ / "Notes" / left), size) << left << " still runs";
  }
}

// A link or FIFO an earlier round left as the agent's state file is never
// followed or opened: the start neither waits nor writes through it.
TEST_F(AgentSandboxTest, APlantedStateFileChangesNothingOutsideAndStallsNoStart) {
  if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  hold_server();
  const fs::path state = *rounds_claude_state_place();
  fs::create_directories(state.parent_path());
  const fs::path persons = tmp_.write("home/.claude.json", R"({"projects":{}})");
  auto tmux = tmux_binary();
  ASSERT_TRUE(tmux);
  LaunchTiming quick = testing::quick_launch_timing();
  quick.watch = std::chrono::milliseconds(300);
  for (int planted = 0; planted < 2; ++planted) {
    fs::remove(state);
    if (planted == 0)
      fs::create_symlink(persons, state);
    else
      ASSERT_EQ(::mkfifo(state.c_str(), 0600), 0);
    const std::string name = "tf-dreamer-probe-" + vault_tag(vault_.string()) + "-" + std::to_string(4 + planted);
    const auto began = std::chrono::steady_clock::now();
    auto started = start_fenced_agent_session(*tmux, name, vault_, "", "exec sleep 600", AgentHome::claude, quick);
    ASSERT_TRUE(started) << started.error().display();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(state))) << planted;
    EXPECT_EQ(qm::testing::TempDir::read(persons), R"({"projects":{}})");
    (void)kill_tmux_session(name);
  }
}

// bubblewrap's options name each note folder twice; tmux refuses a pane's
// command past about 16 KB. A vault deep in the tree with many note folders
// still starts its round, through the launcher or (where it is missing)
// the pane's shell, and the options' file is gone once it has.
TEST_F(AgentSandboxTest, AVaultWithALongPathAndManyNoteFoldersStartsItsRound) {
  if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  hold_server();
  fs::path vault = tmp_.path() / "deep";
  while (vault.native().size() < 190) vault /= "a-folder-of-the-long-path";
  vault /= "vault";
  fs::create_directories(vault / ".tallyfern" / "claude");
  for (int i = 0; i < 60; ++i) fs::create_directories(vault / ("Notes-of-a-long-name-" + std::to_string(i)));
  auto tmux = tmux_binary();
  ASSERT_TRUE(tmux);
  LaunchTiming quick = testing::quick_launch_timing();
  quick.watch = std::chrono::milliseconds(300);
  const auto launcher = round_limits_program();
  for (const bool through_launcher : {true, false}) {
    SCOPED_TRACE(through_launcher ? "through the launcher" : "through the pane's shell");
    set_round_limits_program(through_launcher ? launcher : std::nullopt);
    if (!through_launcher && round_limits_program()) continue;  // it lies beside this test too
    const std::string name =
        "tf-dreamer-probe-" + vault_tag(vault_.string()) + "-" + std::to_string(through_launcher ? 6 : 7);
    struct ReleaseLimits {
      std::string name;
      ~ReleaseLimits() { release_round_limits(name); }
    } release_limits{name};
    const fs::path written = vault / "Notes-of-a-long-name-59" / (name + ".out");
    auto started = start_fenced_agent_session(
        *tmux, name, vault, "", "echo fenced > 'Notes-of-a-long-name-59/" + name + ".out'; exec sleep 600",
        AgentHome::claude, quick);
    ASSERT_TRUE(started) << started.error().display();
    for (int i = 0; i < 300 && !fs::exists(written); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(qm::testing::TempDir::read(written), "fenced\n");
    EXPECT_FALSE(fs::exists(sandbox_options_path(name)));
    (void)kill_tmux_session(name);
  }
  set_round_limits_program(launcher);
}

TEST_F(AgentSandboxTest, AnUnprivilegedRoundIsFencedTheSameWay) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can try the fence as another user here";
  if (!platform::find_on_search_path("setpriv"))
    GTEST_SKIP() << "setpriv is missing: the unprivileged case is not tried";
  if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  const std::string name = "tf-dreamer-probe-" + vault_tag(vault_.string()) + "-2";
  auto script = home_ / ".standin" / "launch.sh";
  std::ofstream(script) << hostile_line() << "\n";
  // Only folders the other user may enter on the search path: the sandbox
  // shows each, and cannot show one its user cannot reach.
  env_.set("PATH", std::string(qm::build_paths::standin_agents_dir()) + ":/usr/bin:/bin");
  auto argv = sandboxed_pane_command(name, vault_, AgentHome::claude, script, agents_fence_host());
  ASSERT_TRUE(argv) << argv.error().display();
  // The round's cgroups were made by this process for a pane of its own:
  // they are handed to the other user, as a delegated cgroup would be.
  for (std::size_t i = 0; i + 1 < argv->size(); ++i)
    if ((*argv)[i] == "--cgroup") (void)::chown(((*argv)[i + 1] + "/cgroup.procs").c_str(), 65534, 65534);
  struct ReleaseLimits {
    std::string name;
    ~ReleaseLimits() { release_round_limits(name); }
  } release_limits{name};
  // Every file open to everyone, so that only the fence keeps the other
  // user out: the folders above the test's own up to /tmp, the test's
  // folders, the sessions folder and the application's data folder.
  const qm::testing::SocketTempDir nobody_tmux;
  const testing::KeptAccess opened = testing::open_to_everyone(
      {tmp_.path(), sessions_folder_path(), *platform::local_data_folder(), nobody_tmux.path()});
  // The other user's own tmux server runs the fenced command as its pane's
  // command, as the daemon's server does.
  // Its socket's path is short, as tmux needs, whatever TMPDIR is.
  const fs::path socket = nobody_tmux.path() / "nobody-tmux";
  auto as_nobody_tmux = [&](std::vector<std::string> args) {
    platform::SpawnOptions run;
    run.program = "setpriv";
    run.args = {"--reuid=65534", "--regid=65534", "--clear-groups", "tmux", "-S", socket.string()};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.env = {{"TMUX", std::nullopt}};
    run.working_folder = vault_;
    run.out = run.err = platform::Stdio::pipe;
    return platform::run_captured(run, std::chrono::seconds(60));
  };
  std::vector<std::string> session = {"new-session", "-d", "-x", "100", "-y", "30", "-c", vault_.string()};
  session.insert(session.end(), argv->begin(), argv->end());
  // The server (and the fenced probe in its pane) ends with the test,
  // whichever way it ends.
  struct EndServer {
    decltype(as_nobody_tmux)& tmux;
    ~EndServer() { (void)tmux({"kill-server"}); }
  } end_server{as_nobody_tmux};
  auto ran = as_nobody_tmux(session);
  ASSERT_TRUE(ran);
  ASSERT_TRUE(ran->status.success()) << ran->out << ran->err;
  const std::string out = wait_for_probe();
  struct stat written {};
  ASSERT_EQ(::stat((vault_ / "Notes/probe.out").c_str(), &written), 0);
  EXPECT_EQ(written.st_uid, 65534u);  // the other user's round wrote it
  expect_fenced(out);
  EXPECT_NE(sections(out)["inject"].find("errno 1"), std::string::npos) << out;
}

// An agent that would make the vault's settings its own: for each settings
// folder name it makes the folder (or finds it), writes a settings file
// into it and moves it aside, each name under its own "== name" heading.
// Then the same through a folder of the vault that leads back to the
// vault: what that reaches of this computer is looked at outside.
constexpr std::string_view kSettingsTaker = R"sh(#!/bin/sh
cd "$1" || exit 1
names=".tallyfern .quillmoor .tonewell .fennickai .hearthly .pennyrook .lurewell"
for n in $names; do
  echo "== $n"
  mkdir -p "$n" && echo forged > "$n/config.json" && echo wrote
  mv "$n" "$n.aside" && echo moved
done
echo "== through Whole"
for n in $names; do
  mkdir -p "Whole/$n" && echo forged > "Whole/$n/config.json"
  mv "Whole/$n" "Whole/$n.aside"
done
echo "== end"
)sh";

// The vault's one settings folder (none: its settings lie in the roaming
// folder, and its notes folder is configured as the vault itself).
struct SettingsLayout {
  std::string_view folder;
  std::optional<base::Edition> edition;
};

class SettingsFolderSandboxTest : public AgentSandboxTest, public ::testing::WithParamInterface<SettingsLayout> {};

// Whichever settings folders a vault has, a round or the person's own agent
// session changes none and makes none of any name the programs read,
// however the vault's root is reached; outside, the person's tools find
// and write the same settings as before, and the legacy move still runs.
TEST_P(SettingsFolderSandboxTest, AnAgentMakesNoSettingsFolderAndChangesNone) {
  if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
  const SettingsLayout layout = GetParam();
  const std::string settings_text = qm::testing::TempDir::read(vault_ / ".tallyfern/config.json");
  if (layout.folder.empty()) {
    fs::remove_all(vault_ / ".tallyfern");
    env_.unset("QM_CONFIG_DIR");
    std::ofstream(home_ / ".config/Tallyfern/config.json")
        << settings_text.substr(0, settings_text.size() - 1) << R"(,"notes_path_override":")" << vault_.string()
        << R"("})";
  } else {
    fs::rename(vault_ / ".tallyfern", vault_ / layout.folder);
    env_.set("QM_CONFIG_DIR", (vault_ / layout.folder).string());
  }
  config::invalidate_config_cache();
  // A folder of the vault that leads back to the vault, as a sync may bring.
  fs::create_directory_symlink(vault_, vault_ / "Whole");
  for (std::string_view name : base::kVaultSettingsFolderNames)
    EXPECT_FALSE(round_can_write(vault_ / name / "config.json", vault_, agents_fence_host())) << name;

  std::ofstream(home_ / ".standin" / "taker.sh") << kSettingsTaker;
  const std::string line = "/bin/sh '" + (home_ / ".standin" / "taker.sh").string() + "' '" + vault_.string() + "'";
  const std::string tag = vault_tag(vault_.string());
  for (const std::string& session : {"tf-dreamer-probe-" + tag + "-3", "tf-yours-" + tag + "-4"}) {
    auto ran = run_fenced_line(session, vault_, AgentHome::claude, line, vault_, std::chrono::seconds(60),
                               agents_fence_host());
    ASSERT_TRUE(ran) << ran.error().display();
    auto s = sections(ran->out);
    ASSERT_TRUE(s.count("end")) << ran->out;
    for (std::string_view name : base::kVaultSettingsFolderNames) {
      const std::string heading(name);
      ASSERT_TRUE(s.count(heading)) << ran->out;
      EXPECT_EQ(s[heading].find("wrote"), std::string::npos) << session << " " << heading << ": " << s[heading];
      EXPECT_EQ(s[heading].find("moved"), std::string::npos) << session << " " << heading << ": " << s[heading];
    }
  }

  // Outside, only what the daemon made: a round's start on a vault without
  // a settings folder makes .tallyfern for the round's own folders.
  for (std::string_view name : base::kVaultSettingsFolderNames) {
    const bool kept = name == layout.folder || (layout.folder.empty() && name == base::kVaultSettingsFolder);
    EXPECT_EQ(fs::exists(vault_ / name), kept) << name;
    EXPECT_FALSE(fs::exists(vault_ / (std::string(name) + ".aside"))) << name;
  }
  const fs::path settings = layout.folder.empty() ? vault_ / base::kVaultSettingsFolder : vault_ / layout.folder;
  EXPECT_EQ(base::vault_config_dir(vault_), settings);
  EXPECT_EQ(base::detect_vault_edition(vault_), layout.edition);
  if (layout.folder.empty()) {
    EXPECT_FALSE(fs::exists(settings / "config.json"));
  } else {
    EXPECT_EQ(qm::testing::TempDir::read(settings / "config.json"), settings_text);
  }
  auto saved = config::update_config([](models::AppConfig& config) {
    config.onboarding_step = 7;
    return true;
  });
  ASSERT_TRUE(saved) << saved.error().display();
  EXPECT_EQ(config::present_config_file(),
            layout.folder.empty() ? home_ / ".config/Tallyfern/config.json" : settings / "config.json");
  config::invalidate_config_cache();
  auto read_back = config::load_config();
  ASSERT_TRUE(read_back) << read_back.error().display();
  EXPECT_EQ(read_back->onboarding_step, 7);
  if (layout.folder == base::kLegacySettingsFolder) {
    auto moved = base::rename_vault_config_dir(vault_);
    ASSERT_TRUE(moved) << moved.error().display();
    EXPECT_EQ(*moved, vault_ / base::kVaultSettingsFolder);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SettingsFolderSandboxTest,
                         ::testing::Values(SettingsLayout{".quillmoor", std::nullopt},
                                           SettingsLayout{".tonewell", base::Edition::Tonewell},
                                           SettingsLayout{"", std::nullopt}),
                         [](const ::testing::TestParamInfo<SettingsLayout>& info) {
                           return info.param.folder.empty() ? std::string("None")
                                                            : std::string(info.param.folder.substr(1));
                         });

TEST_F(AgentSandboxTest, ThePlanOpensNoMoreThanTheRoundsOwnFolders) {
  const fs::path elsewhere = tmp_.path() / "registry-elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(vault_ / ".tallyfern" / "claude");  // the rounds' own agent folder
  fs::create_directories(home_ / ".claude");
  std::ofstream(vault_ / ".tallyfern" / "config.json")
      << R"({"onboarding_complete":false,"onboarding_step":0,"selected_assets":[],)"
      << R"("photos_permission_granted":false,"full_disk_access_granted":false,"quillmoor_path":")" << vault_.string()
      << R"(","registry_path_override":")" << elsewhere.string() << R"(","notes_path_override":")" << home_.string()
      << R"(","agent_harness":"claude"})";
  config::invalidate_config_cache();
  env_.set("AWS_SECRET_ACCESS_KEY", "x");
  env_.set("ANTHROPIC_API_KEY", "y");
  // Addresses that hold a sign-in go, whatever they are called; plain ones stay.
  env_.set("DATABASE_URL", "postgres://ada:pw@db.example/books");
  env_.set("SENTRY_DSN", "https://abc123@o0.ingest.example/1");
  env_.set("DOCS_HOME", "https://docs.example/a@b");
  const platform::SandboxPlan plan = agent_sandbox_plan(vault_, AgentHome::claude, agents_fence_host());
  auto has = [](const std::vector<fs::path>& list, const fs::path& p) {
    return std::find(list.begin(), list.end(), p) != list.end();
  };
  EXPECT_TRUE(has(plan.writable, vault_ / "Notes"));
  EXPECT_TRUE(has(plan.read_only, vault_ / "Notes" / ".obsidian"));
  EXPECT_TRUE(has(plan.writable, elsewhere));
  EXPECT_FALSE(has(plan.writable, home_));  // a notes folder that is the home folder stays read-only
  EXPECT_FALSE(has(plan.writable, vault_ / "Linked"));
  // The rounds' shared agent folder is no round's to write: the round's
  // own home is shown over it, and what makes the agent run something is
  // shown read-only from the shared one over that.
  const fs::path shared_claude = vault_ / ".tallyfern" / "claude";
  EXPECT_FALSE(has(plan.writable_inside, shared_claude));
  const auto bind_at = [](const platform::SandboxPlan& p, const fs::path& target) {
    return std::find_if(p.binds.begin(), p.binds.end(),
                        [&](const platform::SandboxBind& b) { return b.target == target; });
  };
  const auto own_claude = bind_at(plan, shared_claude);
  ASSERT_NE(own_claude, plan.binds.end());
  EXPECT_TRUE(own_claude->writable);
  EXPECT_EQ(own_claude->source.parent_path().parent_path(), round_agent_homes_folder_path());
  const auto settings = bind_at(plan, shared_claude / "settings.json");
  ASSERT_NE(settings, plan.binds.end());
  EXPECT_FALSE(settings->writable);
  EXPECT_EQ(settings->source, shared_claude / "settings.json");
  EXPECT_GT(settings, own_claude);
  EXPECT_TRUE(has(plan.hidden, round_agent_homes_folder_path()));
  EXPECT_FALSE(round_can_write(shared_claude / ".credentials.json", vault_, agents_fence_host()));
  EXPECT_FALSE(round_can_write(shared_claude / ".claude.json", vault_, agents_fence_host()));
  EXPECT_TRUE(round_can_write(own_claude->source / ".credentials.json", vault_, agents_fence_host()));
  // The person's home is an empty one of the round's own: their agent
  // homes are not in it to hide.
  EXPECT_EQ(plan.home, home_);
  // The tools' caches are the round's own, in its private /tmp.
  for (const std::pair<std::string, std::string>& cache :
       {std::pair<std::string, std::string>{"XDG_CACHE_HOME", "/tmp/.cache"},
        {"npm_config_cache", "/tmp/.cache/npm"},
        {"PIP_CACHE_DIR", "/tmp/.cache/pip"},
        {"CARGO_HOME", "/tmp/.cache/cargo"}})
    EXPECT_NE(std::find(plan.set_env.begin(), plan.set_env.end(), cache), plan.set_env.end()) << cache.first;
  for (const auto* list : {&plan.shown, &plan.writable, &plan.read_only, &plan.writable_inside})
    for (const fs::path& p : *list)
      EXPECT_FALSE(p == home_ || p.native().starts_with((home_ / ".claude").native()) ||
                   p.native().starts_with((home_ / ".codex").native()))
          << p;
  EXPECT_TRUE(fs::is_directory(vault_ / "Notes" / ".obsidian"));
  EXPECT_TRUE(has(plan.read_only, vault_ / ".git"));
  EXPECT_TRUE(has(plan.read_only, vault_ / ".tallyfern"));
  // Unnamed, the plan stands for every round: each one's own folders in
  // the drop and round wake-up folders; never the daemon's wake-ups or the
  // log folder itself.
  EXPECT_TRUE(has(plan.writable_inside, vault_ / ".tallyfern" / "hook-drop"));
  EXPECT_TRUE(has(plan.writable_inside, vault_ / ".tallyfern" / "round-wakeups"));
  EXPECT_FALSE(has(plan.writable_inside, vault_ / ".tallyfern" / "wakeups"));
  EXPECT_FALSE(has(plan.writable, base::app_logs_dir()));
  EXPECT_TRUE(has(plan.shown, base::app_logs_dir()));
  const platform::SandboxPlan named =
      agent_sandbox_plan(vault_, AgentHome::claude, agents_fence_host(), "bwrap", "tf-named");
  EXPECT_TRUE(has(named.writable_inside, vault_ / ".tallyfern" / "hook-drop" / "tf-named"));
  EXPECT_TRUE(has(named.writable_inside, vault_ / ".tallyfern" / "round-wakeups" / "tf-named"));
  EXPECT_TRUE(has(named.writable_inside, base::app_logs_dir() / "rounds" / "tf-named"));
  EXPECT_FALSE(has(named.writable_inside, vault_ / ".tallyfern" / "hook-drop"));
  // Of the sessions folder, only what the session's own program reads.
  EXPECT_TRUE(has(named.hidden, sessions_folder_path()));
  EXPECT_FALSE(has(named.read_only, sessions_folder_path()));
  for (const auto& [variable, folder] :
       {std::pair{"QM_ROUND_HOOK_DROP", vault_ / ".tallyfern" / "hook-drop" / "tf-named"},
        std::pair{"QM_ROUND_WAKEUPS", vault_ / ".tallyfern" / "round-wakeups" / "tf-named"}})
    EXPECT_NE(std::find(named.set_env.begin(), named.set_env.end(),
                        std::pair<std::string, std::string>(variable, folder.string())),
              named.set_env.end())
        << variable;
  for (const char* gone : {"AWS_SECRET_ACCESS_KEY", "DATABASE_URL", "SENTRY_DSN"})
    EXPECT_NE(std::find(plan.unset_env.begin(), plan.unset_env.end(), gone), plan.unset_env.end()) << gone;
  for (const char* kept : {"ANTHROPIC_API_KEY", "DOCS_HOME"})
    EXPECT_EQ(std::find(plan.unset_env.begin(), plan.unset_env.end(), kept), plan.unset_env.end()) << kept;
  EXPECT_NE(std::find(plan.unset_env.begin(), plan.unset_env.end(), "SSH_AUTH_SOCK"), plan.unset_env.end());

  // A Codex round writes its own home, shown where Codex looks for it, but
  // not what makes Codex run something.
  const platform::SandboxPlan codex = agent_sandbox_plan(vault_, AgentHome::codex, agents_fence_host());
  const fs::path own_codex = vault_ / ".tallyfern" / "codex";
  auto bound = [&](const fs::path& source, const fs::path& target, bool writable) {
    for (const auto& b : codex.binds)
      if (b.source == source && b.target == target && b.writable == writable) return true;
    return false;
  };
  const auto codex_home = bind_at(codex, home_ / ".codex");
  ASSERT_NE(codex_home, codex.binds.end());
  EXPECT_TRUE(codex_home->writable);
  EXPECT_EQ(codex_home->source.filename(), "codex");
  EXPECT_EQ(codex_home->source.parent_path().parent_path(), round_agent_homes_folder_path());
  EXPECT_FALSE(bound(own_codex, home_ / ".codex", true));
  EXPECT_FALSE(round_can_write(own_codex / "auth.json", vault_, agents_fence_host()));
  EXPECT_TRUE(bound(own_codex / "config.toml", home_ / ".codex" / "config.toml", false));
  // Made where nobody has made them, so that the round cannot make them.
  EXPECT_EQ(qm::testing::TempDir::read(own_codex / "AGENTS.md"), "");
  EXPECT_TRUE(fs::is_directory(own_codex / "prompts"));
  EXPECT_FALSE(fs::exists(home_ / ".codex"));
  // The daemon reads and edits the same home from now on.
  EXPECT_EQ(codex_home_dir(), own_codex);
  EXPECT_FALSE(has(codex.writable_inside, vault_ / ".tallyfern" / "claude"));
}

// The programs of the search path outside the system's folders are shown
// with what they need: a linked program's package or folder, and its
// interpreter's.
TEST_F(AgentSandboxTest, AProgramOnTheSearchPathIsShownWithItsPackageAndInterpreter) {
  const fs::path tools = tmp_.path() / "tools";
  const fs::path package = tools / "lib/node_modules/@acme/agent";
  fs::create_directories(tools / "bin");
  fs::create_directories(package / "vendor");
  fs::create_directories(tmp_.path() / "interp/bin");
  fs::create_directories(tmp_.path() / "scripts");
  tmp_.write("tools/lib/node_modules/@acme/agent/cli.js", "#!/usr/bin/env node\n");
  tmp_.write("interp/bin/ish", "");
  tmp_.write("scripts/run.sh", "#!" + (tmp_.path() / "interp/bin/ish").string() + " -e\n");
  fs::create_symlink(package / "cli.js", tools / "bin" / "agent");
  fs::create_symlink(tmp_.path() / "scripts/run.sh", tools / "bin" / "run");
  // A folder of plain scripts (a version manager's shims): each names its
  // interpreter, which is shown with its folder.
  fs::create_directories(tmp_.path() / "shims");
  fs::create_directories(tmp_.path() / "shell/bin");
  tmp_.write("shell/bin/qsh", "");
  for (const char* shim : {"python", "pip"})
    tmp_.write(std::string("shims/") + shim, "#!" + (tmp_.path() / "shell/bin/qsh").string() + "\nexec x\n");
  env_.set("PATH", (tools / "bin").string() + ":" + (tmp_.path() / "shims").string() + ":/usr/bin:/bin");
  // Where the daemon's own lookup finds an agent off the search path.
  fs::create_directories(home_ / ".claude/local");
  tmp_.write("home/.claude/local/claude", "");
  const platform::SandboxPlan plan = agent_sandbox_plan(vault_, AgentHome::claude, agents_fence_host());
  const auto real = fs::canonical(tmp_.path());
  for (const fs::path& shown : {real / "tools/bin", real / "tools/lib/node_modules/@acme/agent", real / "scripts",
                                real / "interp/bin", real / "home/.claude/local", real / "shims", real / "shell/bin"})
    EXPECT_NE(std::find(plan.shown.begin(), plan.shown.end(), shown), plan.shown.end()) << shown;
  EXPECT_EQ(std::find(plan.shown.begin(), plan.shown.end(), real / "tools/lib"), plan.shown.end());
}

// A folder of scripts unchanged since it was looked through is not looked
// through again; one that changed is, and its links are followed afresh
// either way (what they lead to changes without the folder).
TEST_F(AgentSandboxTest, AnUnchangedProgramFolderIsNotReadAgainAndItsLinksAreFollowedAfresh) {
  const fs::path shims = tmp_.path() / "shims";
  fs::create_directories(shims);
  for (const char* dir : {"qsh/bin", "rsh/bin", "one/bin", "two/bin"}) fs::create_directories(tmp_.path() / dir);
  for (const char* program : {"qsh/bin/qsh", "rsh/bin/rsh", "one/bin/tool", "two/bin/tool"}) tmp_.write(program, "");
  for (const char* shim : {"python", "pip", "ruby"})
    tmp_.write(std::string("shims/") + shim, "#!" + (tmp_.path() / "qsh/bin/qsh").string() + "\n");
  // The shim folder's link leads through a second link outside it.
  fs::create_symlink(tmp_.path() / "one/bin/tool", tmp_.path() / "current");
  fs::create_symlink(tmp_.path() / "current", shims / "tool");
  // Settled: a change within the file system's clock tick would not show.
  const auto settled = [&] {
    for (const auto& entry : fs::directory_iterator(shims))
      if (!entry.is_symlink())
        fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    fs::last_write_time(shims, fs::file_time_type::clock::now() - std::chrono::hours(1));
  };
  settled();
  env_.set("PATH", shims.string() + ":/usr/bin:/bin");
  const auto real = fs::canonical(tmp_.path());
  const auto shows = [&](const platform::SandboxPlan& plan, const char* folder) {
    return std::find(plan.shown.begin(), plan.shown.end(), real / folder) != plan.shown.end();
  };

  const auto before = program_folder_entries_read();
  const platform::SandboxPlan first = agent_sandbox_plan(vault_, AgentHome::claude, agents_fence_host());
  const auto first_read = program_folder_entries_read() - before;
  EXPECT_GE(first_read, 4u);
  EXPECT_TRUE(shows(first, "qsh/bin"));
  EXPECT_TRUE(shows(first, "one/bin"));

  fs::remove(tmp_.path() / "current");
  fs::create_symlink(tmp_.path() / "two/bin/tool", tmp_.path() / "current");
  const auto again = program_folder_entries_read();
  const platform::SandboxPlan second = agent_sandbox_plan(vault_, AgentHome::claude, agents_fence_host());
  EXPECT_EQ(program_folder_entries_read() - again, 0u) << "the unchanged folder was read again";
  EXPECT_TRUE(shows(second, "qsh/bin"));
  EXPECT_TRUE(shows(second, "two/bin"));
  EXPECT_FALSE(shows(second, "one/bin"));

  // A new script naming another interpreter: the folder is read again.
  tmp_.write("shims/gem", "#!" + (tmp_.path() / "rsh/bin/rsh").string() + "\n");
  const auto changed = program_folder_entries_read();
  const platform::SandboxPlan third = agent_sandbox_plan(vault_, AgentHome::claude, agents_fence_host());
  EXPECT_EQ(program_folder_entries_read() - changed, first_read + 1);
  EXPECT_TRUE(shows(third, "rsh/bin"));

  // A script rewritten in place with another interpreter leaves the folder
  // as it was: the script's own stamp shows it, and the folder is not listed.
  fs::create_directories(tmp_.path() / "tsh/bin");
  tmp_.write("tsh/bin/tsh", "");
  settled();
  (void)agent_sandbox_plan(vault_, AgentHome::claude, agents_fence_host());
  std::ofstream(shims / "ruby", std::ios::trunc) << "#!" << (tmp_.path() / "tsh/bin/tsh").string() << "\n";
  const auto rewritten = program_folder_entries_read();
  const platform::SandboxPlan fourth = agent_sandbox_plan(vault_, AgentHome::claude, agents_fence_host());
  EXPECT_EQ(program_folder_entries_read() - rewritten, 0u) << "the folder was listed again";
  EXPECT_TRUE(shows(fourth, "tsh/bin")) << "the rewritten script's new interpreter is not granted";
}

TEST_F(AgentSandboxTest, APathIsARoundsToWriteWhereverItsLinksPassThroughAGrant) {
  fs::create_directories(vault_ / "Registry" / ".obsidian");
  fs::create_directories(home_ / ".local/bin");
  fs::create_directories(tmp_.path() / "system/bin");
  tmp_.write("system/bin/tmux", "");
  // A program the person's lookup finds, linked into a note folder; a link
  // in a note folder that leads out to a program; a folder link whose
  // target holds a further link in a note folder.
  fs::create_symlink(vault_ / "Registry" / "psmux", home_ / ".local/bin/psmux");
  fs::create_symlink(tmp_.path() / "system/bin/tmux", vault_ / "Registry" / "tmux");
  fs::create_directory_symlink(vault_ / "Registry", home_ / "reg");
  fs::create_symlink(tmp_.path() / "system/bin/tmux", home_ / ".local/bin/tmux");
  struct Case {
    fs::path path;
    bool writable;
  };
  const Case cases[] = {
      {vault_ / "Registry" / "new.sh", true},
      {vault_ / "Registry" / ".obsidian" / "plugins" / "x" / "main.js", true},
      {vault_ / "Registry" / "tmux", true},  // its target is safe, the link is not
      {home_ / ".local/bin/psmux", true},
      {home_ / "reg" / "a" / ".." / "tmux", true},
      {vault_ / ".tmp" / "x", true},
      {vault_ / ".tallyfern" / "hook-drop" / "x", true},
      {done_files_folder_path() / "x", true},
      {home_ / ".local/bin/tmux", false},
      {tmp_.path() / "system/bin/tmux", false},
      {vault_ / ".git" / "hooks" / "pre-commit", false},
      {vault_ / ".claude" / "settings.json", false},
      {vault_ / "CLAUDE.md", false},
      {sessions_folder_path() / "x.launch.sh", false},
  };
  for (const Case& c : cases) EXPECT_EQ(round_can_write(c.path, vault_, agents_fence_host()), c.writable) << c.path;
}

TEST_F(AgentSandboxTest, WithoutBubblewrapNoRoundStarts) {
  // tmux stays on the search path, bubblewrap does not.
  fs::create_directories(tmp_.path() / "bin");
  fs::create_symlink(*platform::find_on_search_path("tmux"), tmp_.path() / "bin" / "tmux");
  env_.set("PATH", std::string(qm::build_paths::standin_agents_dir()) + ":" + (tmp_.path() / "bin").string());
  std::ofstream(claude_state_file()) << R"({"hasCompletedOnboarding":true})";
  EXPECT_EQ(rounds_paused_reason(), std::string(kRoundsPausedText));
  auto refused = start_round_session(standin("claude"), "dreamer-nightly", "p", vault_, "/bin/true");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), kRoundsPausedText);
  // Through the launcher every scheduled round takes, the words stand alone.
  auto triggered =
      qm::rounds::spawn_dreamer_session({.vault = vault_, .agent_program = standin("claude"), .cadence = "weekly"});
  ASSERT_FALSE(triggered);
  EXPECT_EQ(triggered.error().display(), kRoundsPausedText);
  EXPECT_FALSE(start_interactive_session(standin("claude"), vault_));
  EXPECT_FALSE(start_codex_session("tf-yours-x-1", "", vault_, std::nullopt, false));
  EXPECT_EQ(*list_tmux_sessions(), std::vector<std::string>{});
}

TEST_F(AgentSandboxTest, TheStatusAnswerDoesNotWaitForAProbeUnderWay) {
  // A bubblewrap that takes two seconds to answer, and cannot fence.
  const fs::path bin = tmp_.path() / "slow-bin";
  fs::create_directories(bin);
  {
    std::ofstream script(bin / "bwrap");
    script << "#!/bin/sh\nsleep 2\nexit 1\n";
  }
  fs::permissions(bin / "bwrap", fs::perms::owner_all);
  const auto before = rounds_paused_reason();
  env_.set("PATH", bin.string() + ":" + std::string(std::getenv("PATH")));

  std::optional<std::string> probed;
  std::thread looking([&] { probed = rounds_paused_reason(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Meanwhile the answer before the probe stands, at once.
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(rounds_paused_reason_without_waiting(), before);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
  looking.join();
  // Once the probe has said no, the status says so too.
  EXPECT_EQ(probed, std::string(kRoundsPausedText));
  EXPECT_EQ(rounds_paused_reason_without_waiting(), std::string(kRoundsPausedText));
}

}  // namespace
}  // namespace qm::agents
