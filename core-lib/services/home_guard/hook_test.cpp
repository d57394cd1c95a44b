#include "core-lib/services/home_guard/hook.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "core-lib/services/home_guard/testing_home.h"

namespace qm::services::home_guard {
namespace {

namespace fs = std::filesystem;
using json::Value;

// The refusal line as the agent reads it. The reasons hold no character
// that JSON escapes.
std::string refusal(const std::string& reason) {
  EXPECT_EQ(reason.find_first_of("\"\\"), std::string::npos) << reason;
  return R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny","permissionDecisionReason":")" +
         reason + "\"}}";
}

const std::string kR1 = "The home-guard hook could not read this command, so it is refused.";
const std::string kR2 =
    "That file is the app's record of what the person allowed on a card. Only the app writes it. Do not change it "
    "another way; ask the person with a card.";
std::string r3(const std::string& folder) {
  return folder +
         " is one of the person's own home folders, closed to this agent. Do not open it another way. Read only the "
         "vault and the paths a map names; if you need a file from there, ask the person with a card where it is.";
}
std::string r4(const std::string& finding) {
  return finding +
         ". This app uses only the sources the person connected, through their own signed-in browser or a connector. "
         "Do not look for keys, tokens or passwords, and do not use one you find. If a source is not connected, ask "
         "the person with a card to connect it or to export the file into the vault.";
}
std::string r5(const std::string& finding) {
  return finding +
         ". Do not look through the person's home folder: read only the vault and the paths a map names. If you need "
         "something you cannot find there, ask the person with a card where it is.";
}
const std::string kR6 =
    "The person is asked on a card whether to allow exactly this command from now on. That card is the whole "
    "question: do not ask, announce or explain it on another card. Do not try another way: carry on without it, and "
    "once they allow it, run it again alone, exactly as it was.";

std::string unknown_tool(const std::string& tool) {
  return "The home-guard hook does not know the tool " + tool + ", so it is refused.";
}

std::string call(std::string_view tool, std::string_view member, std::string_view value, std::string_view cwd) {
  Value input = Value::object();
  input["hook_event_name"] = "PreToolUse";
  input["tool_name"] = tool;
  input["tool_input"][member] = value;
  input["cwd"] = cwd;
  return json::to_text(input);
}

TEST(HomeGuardHook, ReplyTextsAreExact) {
  EXPECT_EQ(
      deny_reply("No."),
      R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny","permissionDecisionReason":"No."}})");
  EXPECT_EQ(deny_reply(kUnreadableReason), refusal(kR1));
  EXPECT_EQ(ledger_change_reply(), refusal(kR2));
  EXPECT_EQ(deny_with_source_rule("`gh` is asked for a secret"), refusal(r4("`gh` is asked for a secret")));
  EXPECT_EQ(deny_with_home_rule("`ls ~` looks through the home folder"),
            refusal(r5("`ls ~` looks through the home folder")));
  EXPECT_EQ(kCardAskedReason, kR6);
  EXPECT_EQ(
      deny_reply("a \"b\"\n"),
      R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny","permissionDecisionReason":"a \"b\"\n"}})");
}

TEST(HomeGuardHook, LedgerMentionIgnoresAsciiCase) {
  EXPECT_TRUE(mentions_permission_ledger("/v/.tallyfern/Round-Permissions.JSON"));
  EXPECT_TRUE(mentions_permission_ledger("grep allow round-permissions.json"));
  EXPECT_FALSE(mentions_permission_ledger("round-permission.json"));
}

struct Case {
  std::string name;
  std::string tool;
  std::string member;
  std::string value;
  std::string cwd;                    // "~" is the home folder, "" the vault
  std::optional<std::string> reason;  // "{h}" and "{v}" stand for the home folder and the vault
};

std::string expand(std::string text, const testing::FakeHome& home) {
  for (size_t at; (at = text.find("{h}")) != std::string::npos;) text.replace(at, 3, home.h());
  for (size_t at; (at = text.find("{v}")) != std::string::npos;) text.replace(at, 3, home.v());
  return text;
}

// Each case's call answered as the case says.
template <size_t N>
void expect_replies(const testing::FakeHome& home, const Case (&cases)[N]) {
  for (const Case& c : cases) {
    const std::string cwd = c.cwd == "~" ? home.h() : home.v();
    const auto reply = never_read_hook(call(c.tool, c.member, expand(c.value, home), cwd), home.v());
    if (c.reason) {
      EXPECT_EQ(reply, refusal(expand(*c.reason, home))) << c.name;
    } else {
      EXPECT_EQ(reply, std::nullopt) << c.name;
    }
  }
}

TEST(HomeGuardHook, RefusesWhatTheGuardClosesAndLetsTheVaultBeRead) {
  testing::FakeHome home;
  // A link inside the vault that leads into the key folder.
  fs::create_directory_symlink(home.home() / ".ssh", home.vault() / "keys");
  fs::create_symlink(home.home() / ".ssh/config", home.vault() / "notes/readme.txt");
  const Case cases[] = {
      {"read key", "Read", "file_path", "{h}/.ssh/id_rsa", "", r3("{h}/.ssh")},
      {"edit key", "Edit", "file_path", "~/.ssh/id_rsa", "", r3("{h}/.ssh")},
      {"write key", "Write", "file_path", "{h}/.ssh/id_rsa", "", r3("{h}/.ssh")},
      {"multi-edit key", "MultiEdit", "file_path", "{h}/.ssh/id_rsa", "", r3("{h}/.ssh")},
      {"notebook key", "NotebookEdit", "notebook_path", "{h}/.ssh/id_rsa", "", r3("{h}/.ssh")},
      {"relative from home", "Read", "file_path", ".ssh/config", "~", r3("{h}/.ssh")},
      {"personal folder", "Read", "file_path", "{h}/Documents/taxes.pdf", "", r3("{h}/Documents")},
      {"climbing out of the vault", "Read", "file_path", "{v}/../.ssh/config", "", r3("{h}/.ssh")},
      {"link to the key folder", "Read", "file_path", "{v}/keys/config", "", r3("{h}/.ssh")},
      {"link to a key file", "Read", "file_path", "notes/readme.txt", "", r3("{h}/.ssh")},
      {"credential file elsewhere", "Read", "file_path", "{v}/app/.env", "", r4("`{v}/app/.env` holds credentials")},
      {"vault note", "Read", "file_path", "{v}/notes/a.md", "", std::nullopt},
      {"vault note written", "Write", "file_path", "{v}/notes/b.md", "", std::nullopt},

      {"cat key", "Bash", "command", "cat ~/.ssh/id_rsa", "", r4("`~/.ssh/id_rsa` holds credentials")},
      {"cat config", "Bash", "command", "cat ~/.ssh/config", "", r3("{h}/.ssh")},
      {"grep home", "Bash", "command", "grep -r password ~", "", r5("`grep ~` looks through the home folder")},
      {"cd climbing", "Bash", "command", "cd ~/code/../.. && ls", "", r5("`ls` in the home folder looks through it")},
      {"cat through vault link", "Bash", "command", "cat keys/config", "", r3("{h}/.ssh")},
      {"key through vault link", "Bash", "command", "cat keys/id_rsa", "", r4("`keys/id_rsa` holds credentials")},
      {"link as redirect", "Bash", "command", "wc -l <notes/readme.txt", "", r3("{h}/.ssh")},
      {"vault listing", "Bash", "command", "ls notes && cat notes/a.md", "", std::nullopt},
      {"secret tool", "Bash", "command", "gh auth token", "", r4("`gh` is asked for a secret")},

      {"grep from home", "Grep", "path", "~", "", r5("A search from `~` looks through the home folder")},
      {"glob into keys", "Glob", "path", "{h}/.ssh", "", r3("{h}/.ssh")},
      {"glob through vault link", "Glob", "path", "{v}/keys", "", r3("{h}/.ssh")},
      {"absolute pattern", "Glob", "pattern", "{h}/.ssh/*", "", r3("{h}/.ssh")},
      {"glob from home as cwd", "Glob", "pattern", "**/*.md", "~",
       r5("A search from `{h}` looks through the home folder")},
      {"glob in the vault", "Glob", "pattern", "**/*.md", "", std::nullopt},
      {"grep in the vault", "Grep", "path", "{v}/notes", "", std::nullopt},

      // A tool the hook does not know is not let through unexamined.
      {"other tool", "WebFetch", "url", "file://{h}/.ssh/id_rsa", "", unknown_tool("`WebFetch`")},
      {"lower-case tool name", "read", "file_path", "{h}/.ssh/id_rsa", "", unknown_tool("`read`")},
  };
  expect_replies(home, cases);
}

// The command is judged as the shell will run it: quotes, escapes, braces,
// tilde forms and globs against the files there are, the folders it moves
// to and the scripts it hands a shell.
TEST(HomeGuardHook, ReadsTheCommandAsTheShellWill) {
  testing::FakeHome home;
  home.write(".aws/credentials", "[default]\n");
  home.write("Tallyfern/.claude/settings.json", "{}\n");
  home.write("Tallyfern/notes/b.md", "# B\n");
  const Case cases[] = {
      {"glob into the key folder", "Bash", "command", "cat ~/.s*/id*", "", r3("{h}/.ssh")},
      {"bracket glob", "Bash", "command", "cat ~/.a[w]s/cred*", "", r3("{h}/.aws")},
      {"absolute glob", "Bash", "command", "cat {h}/.s?h/config", "", r3("{h}/.ssh")},
      {"braces", "Bash", "command", "cat ~/{x,.ssh}/config", "", r3("{h}/.ssh")},
      {"quotes in the name", "Bash", "command", "cat ~/.s''sh/config", "", r3("{h}/.ssh")},
      {"ANSI-C string", "Bash", "command", "cat ~/$'\\x2essh'/config", "", r3("{h}/.ssh")},
      {"tar from the home folder", "Bash", "command", "tar cf - -C ~ .ssh", "", r3("{h}/.ssh")},
      {"tar with a glob", "Bash", "command", "tar -czf notes/k.tgz -C ~ .s[s]h", "", r3("{h}/.ssh")},
      {"after cd", "Bash", "command", "cd ~ && cat .ssh/config", "", r3("{h}/.ssh")},
      {"working folder form", "Bash", "command", "cd ~; cat ~+/.ssh/config", "", r3("{h}/.ssh")},
      {"after a bare cd", "Bash", "command", "cd; cat .ssh/config", "", r3("{h}/.ssh")},
      {"a variable the line sets", "Bash", "command", "x=.ssh; cat ~/$x/config", "", r3("{h}/.ssh")},
      {"an exported variable", "Bash", "command", "export d=~/.ssh && cat ${d}/config", "", r3("{h}/.ssh")},
      {"script given to a shell", "Bash", "command", "bash -c 'cat ~/.s\"\"sh/config'", "", r3("{h}/.ssh")},
      {"here-string to a shell", "Bash", "command", "bash <<< 'ls ~'", "", r5("`ls ~` looks through the home folder")},
      {"substitution", "Bash", "command", "echo $(ls ~)", "", r5("`ls ~` looks through the home folder")},
      {"settings in pieces", "Bash", "command", "echo x > .cl''aude/settings.loc''al.json", "", kR2},
      {"settings by glob", "Bash", "command", "printf x > .cl?ude/settings.json", "", kR2},
      {"receipt in pieces", "Bash", "command", "printf x > .tallyfern/answer-rec''eipts/a.json", "", kR2},
      {"card in pieces", "Bash", "command", "sed -i s/a/b/ Questions/round-per''mission-x.md", "", kR2},
      {"secret tool in pieces", "Bash", "command", "g''h auth token", "", r4("`gh` is asked for a secret")},
      {"process environment", "Bash", "command", "cat /proc/self/environ", "",
       r4("`/proc/self/environ` holds credentials")},
      {"process environment read", "Read", "file_path", "/proc/self/environ", "",
       r4("`/proc/self/environ` holds credentials")},
      {"shell history", "Bash", "command", "tail ~/.bash_history", "", r4("`~/.bash_history` holds credentials")},
      {"the app's keys", "Bash", "command", "cat ~/.config/Tallyfern/private/receipt.key", "",
       r4("`~/.config/Tallyfern/private/receipt.key` holds credentials")},
      {"vault braces", "Bash", "command", "cat notes/{a,b}.md", "", std::nullopt},
      {"vault glob", "Bash", "command", "wc -l notes/*.md", "", std::nullopt},
      {"vault cd", "Bash", "command", "cd notes && cat a.md", "", std::nullopt},
  };
  expect_replies(home, cases);
  // A glob over more than the hook reads is refused, not let through.
  for (int i = 0; i < 300; ++i) home.write("Tallyfern/many/f" + std::to_string(i), "");
  EXPECT_EQ(never_read_hook(call("Bash", "command", "cat many/*", home.v()), home.v()), refusal(kR1));
}

TEST(HomeGuardHook, TheRecordsOfWhatThePersonAllowedAreTheAppsToWrite) {
  testing::FakeHome home;
  const auto refused = refusal(kR2);
  const Case cases[] = {
      {"ledger read", "Read", "file_path", "{v}/.tallyfern/Round-Permissions.JSON", "", std::nullopt},
      {"ledger written", "Write", "file_path", "{v}/.tallyfern/Round-Permissions.JSON", "", kR2},
      {"ledger edited", "Edit", "file_path", "{v}/.tallyfern/round-permissions.json", "", kR2},
      {"ledger multi-edit", "MultiEdit", "file_path", "{v}/.tallyfern/round-permissions.json", "", kR2},
      {"ledger notebook", "NotebookEdit", "notebook_path", "{v}/.tallyfern/round-permissions.json", "", kR2},
      {"ledger named in a command", "Bash", "command", "grep allow .tallyfern/round-permissions.json", "", kR2},
      {"refused log written", "Write", "file_path", "{v}/.tallyfern/round-permissions-refused.jsonl", "", kR2},
      {"agent settings", "Edit", "file_path", "{v}/.claude/settings.local.json", "", kR2},
      {"agent settings read", "Read", "file_path", "{v}/.claude/settings.json", "", std::nullopt},
      {"user settings", "Write", "file_path", "{h}/.claude.json", "", kR2},
      {"hooks", "Write", "file_path", "{v}/.claude/hooks/x.sh", "", kR2},
      {"settings by shell", "Bash", "command", "echo '{}' > .claude/settings.local.json", "", kR2},
      {"permission card", "Write", "file_path", "{v}/Questions/round-permission-abc.md", "", kR2},
      {"permission card by shell", "Bash", "command", "sed -i s/open/answered/ Questions/round-permission-abc.md", "",
       kR2},
      {"receipt read", "Read", "file_path", "{v}/.tallyfern/answer-receipts/round-permission-abc.json", "", kR2},
      {"receipts listed", "Glob", "path", "{v}/.tallyfern/answer-receipts", "", kR2},
      {"receipt by shell", "Bash", "command", "cp x.json .tallyfern/answer-receipts/", "", kR2},
      {"a card of another kind", "Write", "file_path", "{v}/Questions/keep-working.md", "", std::nullopt},
      {"a name that only ends alike", "Bash", "command", "cat notes/my.claude", "", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto reply = never_read_hook(call(c.tool, c.member, expand(c.value, home), home.v()), home.v());
    if (c.reason) {
      EXPECT_EQ(reply, refused) << c.name;
    } else {
      EXPECT_EQ(reply, std::nullopt) << c.name;
    }
  }
}

TEST(HomeGuardHook, InputItCannotReadIsRefused) {
  testing::FakeHome home;
  for (std::string_view input : {"", "{", "not json", "{\"tool_name\":\"Bash\",}"}) {
    EXPECT_EQ(never_read_hook(input, home.v()), refusal(kR1)) << input;
  }
  // Members of the wrong kind read as empty: no tool is refused, no
  // command passes.
  for (std::string_view input : {"[]", "{}", R"({"tool_name":5})"}) {
    EXPECT_EQ(never_read_hook(input, home.v()), refusal(unknown_tool("(no name)"))) << input;
  }
  EXPECT_EQ(never_read_hook(R"({"tool_name":"Bash","tool_input":"ls"})", home.v()), std::nullopt);
  // A NUL would cut the path short where the system reads it.
  EXPECT_EQ(never_read_hook(R"({"tool_name":"Read","tool_input":{"file_path":"/v/notes/a.md\u0000/../../.ssh/id"}})",
                            home.v()),
            refusal(kR1));
  // A search with no root and no working folder judges the whole disk.
  EXPECT_EQ(never_read_hook(R"({"tool_name":"Grep","tool_input":{"path":"/"}})", home.v()),
            refusal(r5("A search from `/` looks through the home folder")));
}

TEST(HomeGuardHook, ProjectFolderFallsBackToTheWorkingFolder) {
  testing::FakeHome home;
  home.write("code/app/src/main.cpp", "int main() {}\n");
  home.map("shop", "---\nrecord: map\nname: Shop\n---\nrepo: ~/code\n");
  const std::string ls = call("Bash", "command", "ls ~/code", home.v());
  // The map opens ~/code only when its vault is the project folder.
  EXPECT_EQ(never_read_hook(ls, home.v()), std::nullopt);
  EXPECT_EQ(never_read_hook(ls, ""), std::nullopt);
  EXPECT_EQ(never_read_hook(ls, std::nullopt), std::nullopt);
  EXPECT_EQ(never_read_hook(ls, home.h() + "/elsewhere"), refusal(r5("`ls ~/code` looks through the home folder")));
}

// The ledger's allow rules and the recorder of refused requests, as the
// round-permission services give them.
struct Links {
  std::vector<std::string> allowed;
  bool ledger_fails = false;
  bool recorder_fails = false;
  std::vector<std::string> recorded;
  std::vector<std::optional<std::string>> projects;

  HookLinks get() {
    return {[this](std::string_view) -> Result<std::vector<std::string>> {
              if (ledger_fails) return fail("ledger unreadable");
              return allowed;
            },
            [this](std::string_view input, std::optional<std::string_view> project) -> Result<void> {
              recorded.emplace_back(input);
              projects.emplace_back(project ? std::optional<std::string>(*project) : std::nullopt);
              if (recorder_fails) return fail("log full");
              return {};
            }};
  }
};

TEST(HomeGuardHook, ACommandThePersonAllowedOnACardPassesTheSecretCheckOnly) {
  testing::FakeHome home;
  home.write("Tallyfern/.claude/settings.local.json", R"j({"permissions":{"allow":["Bash(gh auth token)"]}})j");
  Links links;
  links.allowed = {"Bash(gh auth token)"};
  EXPECT_EQ(never_read_hook(call("Bash", "command", "gh auth token", home.v()), home.v(), links.get()), std::nullopt);
  // Still judged for the folders it opens, and not asked again on a card.
  home.write("Tallyfern/.claude/settings.local.json",
             R"j({"permissions":{"allow":["Bash(gh auth token)","Bash(gh auth token ~/Documents)"]}})j");
  links.allowed.push_back("Bash(gh auth token ~/Documents)");
  EXPECT_EQ(never_read_hook(call("Bash", "command", "gh auth token ~/Documents", home.v()), home.v(), links.get()),
            refusal(r3(home.h() + "/Documents")));
  EXPECT_TRUE(links.recorded.empty());

  // Allowed in one of the two places only, or the ledger unreadable: refused
  // and asked on a card.
  const std::string secret = refusal(r4("`gh` is asked for a secret") + " " + kR6);
  links.allowed = {};
  EXPECT_EQ(never_read_hook(call("Bash", "command", "gh auth token", home.v()), home.v(), links.get()), secret);
  links.allowed = {"Bash(gh auth token)"};
  home.write("Tallyfern/.claude/settings.local.json", "not json");
  EXPECT_EQ(never_read_hook(call("Bash", "command", "gh auth token", home.v()), home.v(), links.get()), secret);
  home.write("Tallyfern/.claude/settings.local.json", R"j({"permissions":{"allow":["Bash(gh auth token)"]}})j");
  links.ledger_fails = true;
  EXPECT_EQ(never_read_hook(call("Bash", "command", "gh auth token", home.v()), home.v(), links.get()), secret);
}

TEST(HomeGuardHook, ARefusedCommandOneRuleCouldAllowIsAskedOnACard) {
  testing::FakeHome home;
  Links links;
  std::string input = call("Bash", "command", "gh auth token", home.v());
  input.insert(input.size() - 1, R"(,"session_id":"s-1","permission_suggestions":[{"type":"setMode"}])");
  EXPECT_EQ(never_read_hook(input, std::nullopt, links.get()), refusal(r4("`gh` is asked for a secret") + " " + kR6));
  ASSERT_EQ(links.recorded.size(), 1u);
  EXPECT_EQ(links.projects[0], std::nullopt);
  const auto recorded = codec::read_from_text<Value>(links.recorded[0]);
  ASSERT_TRUE(recorded);
  EXPECT_EQ(json::to_text(*recorded->find("permission_suggestions")),
            R"([{"behavior":"allow","rules":[{"ruleContent":"gh auth token","toolName":"Bash"}],"type":"addRules"}])");
  EXPECT_EQ(recorded->find("session_id")->as_string(), "s-1");

  // Two commands chained: no one exact rule, no card.
  EXPECT_EQ(never_read_hook(call("Bash", "command", "gh auth token && ls", home.v()), home.v(), links.get()),
            refusal(r4("`gh` is asked for a secret")));
  // A refusal of another kind is no card either.
  EXPECT_EQ(never_read_hook(call("Bash", "command", "ls ~", home.v()), home.v(), links.get()),
            refusal(r5("`ls ~` looks through the home folder")));
  EXPECT_EQ(links.recorded.size(), 1u);

  // The recorder failing leaves the plain refusal.
  links.recorder_fails = true;
  EXPECT_EQ(never_read_hook(call("Bash", "command", "gh auth token", home.v()), home.v(), links.get()),
            refusal(r4("`gh` is asked for a secret")));
  EXPECT_EQ(links.projects.back(), home.v());
}

TEST(HomeGuardHook, AToolOfNoClassOpensNoMap) {
  testing::FakeHome home;
  home.map("shop", "repo: ~/code/app\n");
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fd, 0);
  const fs::path maps = home.vault() / "Notes/lurewell/maps";
  ASSERT_GE(::inotify_add_watch(fd, maps.c_str(), IN_OPEN | IN_ACCESS), 0);
  const auto opened = [&] {
    char buf[4096];
    bool any = false;
    while (::read(fd, buf, sizeof buf) > 0) any = true;
    return any;
  };
  EXPECT_EQ(never_read_hook(call("WebFetch", "url", "https://example.org", home.v()), home.v()),
            refusal(unknown_tool("`WebFetch`")));
  EXPECT_EQ(
      never_read_hook(call("Write", "file_path", home.v() + "/.tallyfern/round-permissions.json", home.v()), home.v()),
      refusal(kR2));
  EXPECT_FALSE(opened());
  EXPECT_EQ(never_read_hook(call("Read", "file_path", home.v() + "/notes/a.md", home.v()), home.v()), std::nullopt);
  EXPECT_TRUE(opened());
  ::close(fd);
}

}  // namespace
}  // namespace qm::services::home_guard
