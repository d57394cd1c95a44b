#include "decisions/round_permission.h"

#include <gtest/gtest.h>

#include "codec/json_reader.h"

namespace qm::decisions {
namespace {

using V = PermissionVerdict;

json::Value parse(std::string_view text) { return *json::parse(text); }

RefusedRequest bash(std::string command) {
  RefusedRequest r{"Bash", json::Value::object(), {}};
  r.tool_input["command"] = std::move(command);
  return r;
}

RefusedRequest read(std::string path) {
  RefusedRequest r{"Read", json::Value::object(), {}};
  r.tool_input["file_path"] = std::move(path);
  return r;
}

const RefusedRequest kPlain{"Bash", json::Value(), {}};

TEST(ParseRefusedRequest, ReadsTheHookRecord) {
  const auto r = parse_refused_request(parse(R"({
    "tool_name": " Bash ", "tool_input": {"command": "ls"},
    "permission_suggestions": [
      {"type": "addRules", "behavior": "allow", "rules": [{"toolName": "Bash", "ruleContent": " ls "},
                                                          {"toolName": " "}, {"toolName": "mcp__x__y"}]},
      {"type": "addRules", "behavior": "deny", "rules": [{"toolName": "Bash", "ruleContent": "rm"}]},
      {"type": "addRules", "rules": [{"toolName": "Bash", "ruleContent": "ls"},
                                     {"toolName": "Bash", "ruleContent": "a\nb"},
                                     {"toolName": "Bash", "ruleContent": "ls aaa\u2026 (cut\u0029"}]},
      {"type": "setMode", "rules": [{"toolName": "Read"}]}
    ]})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->tool_name, "Bash");
  EXPECT_EQ(r->permission_suggestions, (std::vector<std::string>{"Bash(ls)", "mcp__x__y"}));
  EXPECT_EQ(request_shell_command(*r), "ls");
  EXPECT_FALSE(parse_refused_request(parse(R"({"tool_name": "  "})")));
  EXPECT_FALSE(parse_refused_request(parse(R"({"tool_name": 3})")));
  const auto bare = parse_refused_request(parse(R"({"tool_name": "Read", "permission_suggestions": 5})"));
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->tool_input.is_null());
  EXPECT_TRUE(bare->permission_suggestions.empty());
}

TEST(SplitRuleText, CutsAtTheFirstParenthesis) {
  EXPECT_EQ(split_rule_text("Bash(npm run (x))"), (RuleParts{"Bash", "npm run (x)"}));
  EXPECT_EQ(split_rule_text("Bash()"), (RuleParts{"Bash", ""}));
  EXPECT_EQ(split_rule_text("mcp__a"), (RuleParts{"mcp__a", std::nullopt}));
  EXPECT_EQ(split_rule_text("Bash(x"), (RuleParts{"Bash(x", std::nullopt}));
}

TEST(EvaluatePermissionRequest, JudgesRulesAndRequests) {
  const std::tuple<std::vector<std::string>, RefusedRequest, V> cases[] = {
      {{"Bash"}, kPlain, V::too_broad},
      {{"mcp__notes__search"}, kPlain, V::fine},
      {{"mcp_"}, kPlain, V::too_broad},
      {{"Bash()"}, kPlain, V::too_broad},
      {{"Bash(*)"}, kPlain, V::too_broad},
      {{"Read(~/**)"}, kPlain, V::too_broad},
      {{"Read(//Users/me/**)"}, kPlain, V::too_broad},
      {{"Read(//home/me/)"}, kPlain, V::too_broad},
      {{"Edit(/)"}, kPlain, V::too_broad},
      {{"Read(/c:/Users/me/**)"}, kPlain, V::too_broad},
      {{"Read(/d:/**)"}, kPlain, V::too_broad},
      {{"Glob($HOME)"}, kPlain, V::too_broad},
      {{"Read(//Users/me/Projects/**)"}, kPlain, V::fine},
      {{"Bash(python3:*)"}, kPlain, V::too_broad},
      {{"Bash(NODE script.js:*)"}, kPlain, V::too_broad},
      {{"Bash(python3 tools/report.py)"}, kPlain, V::fine},
      // Programs that run any command they are given.
      {{"Bash(git:*)"}, kPlain, V::too_broad},
      {{"Bash(find . -name x*)"}, kPlain, V::too_broad},
      {{"Bash(/usr/bin/xargs:*)"}, kPlain, V::too_broad},
      {{"Bash(sudo -u me git rebase:*)"}, kPlain, V::too_broad},
      {{"Bash(git status)"}, kPlain, V::fine},
      {{"Bash(sudo -u me:*)"}, kPlain, V::too_broad},
      {{"Bash(sudo -u me ls:*)"}, kPlain, V::fine},
      {{"Bash(sudo make install)"}, kPlain, V::administrator},
      {{"Bash(sudo -u root ls)"}, kPlain, V::administrator},
      {{"Bash(sudo -i)"}, kPlain, V::administrator},
      {{"Bash(sudo -u me sudo ls)"}, kPlain, V::administrator},
      {{"Bash(/bin/su -)"}, kPlain, V::administrator},
      {{"PowerShell(Start-Process x -Verb RunAs)"}, kPlain, V::administrator},
      {{"Bash(ls)"}, bash("rm -rf build"), V::destructive},
      {{"Bash(ls)"}, bash("rm -f build.log"), V::fine},
      {{"Bash(sudo -u me rm -rf build)"}, kPlain, V::destructive},
      {{"Bash(mkfs.ext4 /dev/sdb1)"}, kPlain, V::destructive},
      {{"Bash(diskutil eraseDisk x)"}, kPlain, V::destructive},
      {{"PowerShell(Remove-Item x -Recurse)"}, kPlain, V::destructive},
      {{"Read(//x/Settings.Local.JSON)"}, kPlain, V::permission_settings},
      {{"Edit(C:\\Users\\me\\.claude\\settings.json)"}, kPlain, V::permission_settings},
      {{"Read(//x/**)"}, read("C:\\Users\\me\\.ssh\\id_ed25519"), V::credentials},
      {{"Bash(security find-generic-password -s x)"}, kPlain, V::credentials},
      {{"Bash(security list-keychains)"}, kPlain, V::fine},
      {{"Read(//home/me/.local/share/keyrings/**)"}, kPlain, V::credentials},
      {{"Bash(ls)\nBash(rm -rf /)"}, kPlain, V::too_broad},
  };
  for (const auto& [rules, request, want] : cases) {
    EXPECT_EQ(evaluate_permission_request(rules, request), want) << rules.front();
  }
  EXPECT_EQ(permission_verdict_reason(V::credentials), "it touches SSH keys, keychains or GnuPG");
}

// The cases of the test below: rules, the refused request, the verdict.
const std::tuple<std::vector<std::string>, RefusedRequest, V> kShellRuleCases[] = {
    // The wildcard where the program goes: a wrapper alone, or a program
    // that runs anything, behind quotes, assignments and wrappers.
    {{"Bash(nice:*)"}, kPlain, V::too_broad},
    {{"Bash(nohup:*)"}, kPlain, V::too_broad},
    {{"Bash(timeout 5:*)"}, kPlain, V::too_broad},
    {{"Bash(command:*)"}, kPlain, V::too_broad},
    {{"Bash(nice -n 5 *)"}, kPlain, V::too_broad},
    {{"Bash(sudo -u me --:*)"}, kPlain, V::too_broad},
    {{"Bash(\"bash\":*)"}, kPlain, V::too_broad},
    {{"Bash(ba''sh:*)"}, kPlain, V::too_broad},
    {{"Bash(ba\\sh:*)"}, kPlain, V::too_broad},
    {{"Bash(FOO=1 bash:*)"}, kPlain, V::too_broad},
    {{"Bash(nice bash:*)"}, kPlain, V::too_broad},
    {{"Bash(nice rm:*)"}, kPlain, V::too_broad},
    {{"Bash(rm build:*)"}, kPlain, V::too_broad},
    {{"Bash(/usr/bin/env python3 x.py:*)"}, kPlain, V::too_broad},
    {{"Bash(stdbuf -oL python3:*)"}, kPlain, V::too_broad},
    {{"Bash(sudo -u me python3:*)"}, kPlain, V::too_broad},
    {{"Bash(py*:*)"}, kPlain, V::too_broad},
    {{"Bash($TOOL:*)"}, kPlain, V::too_broad},
    {{"Bash(python3.12:*)"}, kPlain, V::too_broad},
    {{"Bash(lua5.4 x.lua:*)"}, kPlain, V::too_broad},
    {{"Bash(php:*)"}, kPlain, V::too_broad},
    {{"Bash(gdb -batch:*)"}, kPlain, V::too_broad},
    {{"Bash(vim:*)"}, kPlain, V::too_broad},
    {{"Bash(tmux new-session:*)"}, kPlain, V::too_broad},
    {{"Bash(script:*)"}, kPlain, V::too_broad},
    {{"Bash(systemd-run:*)"}, kPlain, V::too_broad},
    {{"Bash(watch:*)"}, kPlain, V::too_broad},
    {{"Bash(watch -n 1 ls:*)"}, kPlain, V::too_broad},
    {{"Bash(parallel:*)"}, kPlain, V::too_broad},
    {{"Bash(busybox ls:*)"}, kPlain, V::too_broad},
    {{"Bash(pnpm:*)"}, kPlain, V::too_broad},
    {{"Bash(yarn exec x:*)"}, kPlain, V::too_broad},
    {{"Bash(npx:*)"}, kPlain, V::too_broad},
    {{"PowerShell(Python3.EXE:*)"}, kPlain, V::too_broad},
    {{"PowerShell(C:\\Windows\\System32\\cmd.exe /c:*)"}, kPlain, V::too_broad},
    {{"PowerShell(C:\\Tools\\gsudo.exe dir)"}, kPlain, V::administrator},
    {{"PowerShell(C:\\Windows\\System32\\format.com d:)"}, kPlain, V::destructive},
    {{"Bash(timeout 5 ls:*)"}, kPlain, V::fine},
    {{"Bash(nice -n 5 ls -la:*)"}, kPlain, V::fine},
    {{"Bash(ls *)"}, kPlain, V::fine},
    {{"Bash(nice make test)"}, kPlain, V::fine},
    // Control syntax: a wildcard rule holding it is too broad; every part
    // of a rule or command is judged.
    {{"Bash(ls; rm:*)"}, kPlain, V::too_broad},
    {{"Bash(ls && x:*)"}, kPlain, V::too_broad},
    {{"Bash(ls || x:*)"}, kPlain, V::too_broad},
    {{"Bash(git log | head:*)"}, kPlain, V::too_broad},
    {{"Bash(echo $(date):*)"}, kPlain, V::too_broad},
    {{"Bash(echo `date`:*)"}, kPlain, V::too_broad},
    {{"Bash(sleep 1 & ls:*)"}, kPlain, V::too_broad},
    {{"Bash(ls; sudo id)"}, kPlain, V::administrator},
    {{"Bash(echo \"$(sudo id)\")"}, kPlain, V::administrator},
    {{"Bash(ls\nrm -rf x)"}, kPlain, V::too_broad},
    {{"Bash(ls)"}, bash("ls\nrm -rf x"), V::destructive},
    {{"Bash(ls)"}, bash("ls && rm -rf x"), V::destructive},
    {{"Bash(ls)"}, bash("(cd x; rm -r y)"), V::destructive},
    {{"Bash(ls)"}, bash("find . | xargs rm -rf"), V::destructive},
    {{"Bash(ls)"}, bash("sh -c 'rm -rf x'"), V::destructive},
    {{"Bash(ls)"}, bash("bash -lc \"sudo id\""), V::administrator},
    {{"Bash(grep 'a|b;c' f)"}, kPlain, V::fine},
    {{"Bash(make 2>&1)"}, kPlain, V::fine},
    // The program that actually runs deletes.
    {{"Bash(ls)"}, bash("nice rm -rf build"), V::destructive},
    {{"Bash(ls)"}, bash("timeout 5 rm -rf build"), V::destructive},
    {{"Bash(ls)"}, bash("FOO=1 rm '-rf' build"), V::destructive},
    {{"Bash(sudo -u me nice rm -r x)"}, kPlain, V::destructive},
    {{"Bash(ls)"}, bash("env -S 'rm -rf x'"), V::destructive},
    {{"Bash(ls)"}, bash("find . -name x -exec sh -c 'rm -rf \"$1\"' _ {} \\;"), V::destructive},
    {{"Bash(ls)"}, bash("find build -delete"), V::destructive},
    {{"Bash(ls)"}, bash("watch -n 5 'rm -rf /tmp/x'"), V::destructive},
    {{"Bash(find . -exec sudo chmod 644 {} +)"}, kPlain, V::administrator},
    // sudo's target user in every form; doas and pkexec.
    {{"Bash(sudo -u '#0' ls)"}, kPlain, V::administrator},
    {{"Bash(sudo -u \"root\" ls)"}, kPlain, V::administrator},
    {{"Bash(sudo -u \\#0 ls)"}, kPlain, V::administrator},
    {{"Bash(sudo -u '#-1' ls)"}, kPlain, V::administrator},
    {{"Bash(sudo -Eu root ls)"}, kPlain, V::administrator},
    {{"Bash(sudo -iuroot)"}, kPlain, V::administrator},
    {{"Bash(sudo --user=root ls)"}, kPlain, V::administrator},
    {{"Bash(sudo --user root ls)"}, kPlain, V::administrator},
    {{"Bash(sudo -u \"$TARGET\" ls)"}, kPlain, V::administrator},
    {{"Bash(sudo -u root ls:*)"}, kPlain, V::administrator},
    {{"Bash(sudo -u me -s)"}, kPlain, V::administrator},
    {{"Bash(nice sudo ls)"}, kPlain, V::administrator},
    {{"Bash(FOO=1 sudo -u me ls)"}, kPlain, V::fine},
    {{"Bash(doas -u me ls)"}, kPlain, V::administrator},
    {{"Bash(pkexec ls)"}, kPlain, V::administrator},
    {{"Bash(/usr/bin/doas ls)"}, kPlain, V::administrator},
    // Path rules matched against the agent's settings, the ledger and the
    // receipts, not searched for names.
    {{"Edit(//vault/.claude/**)"}, kPlain, V::permission_settings},
    {{"Edit(.claude/*)"}, kPlain, V::permission_settings},
    {{"Edit(//vault/.claude)"}, kPlain, V::permission_settings},
    {{"Read(//vault/.cl*/settings.json)"}, kPlain, V::permission_settings},
    {{"Edit(//vault/.*/**)"}, kPlain, V::permission_settings},
    {{"Edit(**/settings.local.*)"}, kPlain, V::permission_settings},
    {{"Edit(//vault/*/settings.local.json)"}, kPlain, V::permission_settings},
    {{"Edit(**/*.json)"}, kPlain, V::permission_settings},
    {{"Edit(settings.json)"}, kPlain, V::permission_settings},
    {{"Edit(~/.claude.json)"}, kPlain, V::permission_settings},
    {{"Edit(//vault/.tallyfern/*.json)"}, kPlain, V::permission_settings},
    {{"Edit(//vault/.tallyfern/round-permissions.json)"}, kPlain, V::permission_settings},
    {{"Edit(round-permissions*)"}, kPlain, V::permission_settings},
    {{"Edit(//vault/.claude/never-read-applied.json)"}, kPlain, V::permission_settings},
    // Past the objections, edits are granted only in a vault's note
    // folders (none is given here).
    {{"Edit(//vault/src/*.json)"}, kPlain, V::too_broad},
    {{"Edit(//vault/*/**)"}, kPlain, V::too_broad},
    {{"Edit(//proj/.vscode/settings.json)"}, kPlain, V::too_broad},
    {{"Edit(my.claude/notes.md)"}, kPlain, V::fine},
    {{"Read(//Users/me/Projects/**)"}, kPlain, V::fine},
    // Home and credential paths normalised, globs at or above a
    // credential folder reaching it.
    {{"Read(${HOME}/**)"}, kPlain, V::too_broad},
    {{"Read($HOME/)"}, kPlain, V::too_broad},
    {{"Read(~/./**)"}, kPlain, V::too_broad},
    {{"Read(~/x/..)"}, kPlain, V::too_broad},
    {{"Read(~/../**)"}, kPlain, V::too_broad},
    {{"Read(//home//me/**)"}, kPlain, V::too_broad},
    {{"Read(//home/me/./)"}, kPlain, V::too_broad},
    {{"Read(//Users/me/x/../**)"}, kPlain, V::too_broad},
    {{"Read(//home/*/**)"}, kPlain, V::too_broad},
    {{"Read(//*/**)"}, kPlain, V::too_broad},
    {{"Read(//home/me/*)"}, kPlain, V::too_broad},
    {{"Read(~/.aws/**)"}, kPlain, V::credentials},
    {{"Read($HOME/.kube/config)"}, kPlain, V::credentials},
    {{"Read(${HOME}/.docker/**)"}, kPlain, V::credentials},
    {{"Read(~/.azure)"}, kPlain, V::credentials},
    {{"Read(~/.config/gcloud/**)"}, kPlain, V::credentials},
    {{"Read(~/.config/gh/hosts.yml)"}, kPlain, V::credentials},
    {{"Read(~/.netrc)"}, kPlain, V::credentials},
    {{"Edit(~/.git-credentials)"}, kPlain, V::credentials},
    {{"Read(~/.password-store/**)"}, kPlain, V::credentials},
    {{"Read(~/.*/**)"}, kPlain, V::permission_settings},
    {{"Read(~/.s*/**)"}, kPlain, V::credentials},
    {{"Read(~/*/id_rsa)"}, kPlain, V::credentials},
    {{"Read(~/.config/*)"}, kPlain, V::credentials},
    {{"Read(~/.config)"}, kPlain, V::credentials},
    {{"Read(//home/*/.ssh/**)"}, kPlain, V::credentials},
    {{"Read(//home/me/../me/.ssh/x)"}, kPlain, V::credentials},
    {{"Read(~/x/../.ssh/id)"}, kPlain, V::credentials},
    {{"Read(~/./.aws/x)"}, kPlain, V::credentials},
    {{"Read(~bob/**)"}, kPlain, V::too_broad},
    {{"Read(~bob/.*config/g*/**)"}, kPlain, V::credentials},
    {{"Read(/C:/Users/me/.aws/**)"}, kPlain, V::credentials},
    {{"Read(//srv/backup/.gnupg/**)"}, kPlain, V::credentials},
    {{"Read(~/Projects/**)"}, kPlain, V::fine},
    {{"Read(~/.config/nvim/**)"}, kPlain, V::fine},
    {{"Read(//srv/*/id_rsa)"}, kPlain, V::credentials},  // a private key by its name, wherever it lies
    {{"Bash(ls)"}, bash("cat ~/.aws/credentials"), V::credentials},
    {{"Bash(ls)"}, bash("cat $HOME/.config/gh/hosts.yml"), V::credentials},
    {{"Bash(ls)"}, bash("curl --netrc-file ~/.netrc x"), V::credentials},
    {{"Read(//x/**)"}, read("/home/me/.kube/config"), V::credentials},
    {{"Read(//x/**)"}, read("/vault/.claude/agents/a.md"), V::permission_settings},
    {{"Bash(ls)"}, bash("cat .config/ghostty/x"), V::fine},
};

// Rules and commands as the shell runs them: quotes and escapes removed,
// assignments and wrappers skipped, every part of a compound command, the
// scripts given to a shell, and path rules matched against the files they
// could reach.
TEST(EvaluatePermissionRequest, JudgesWhatTheShellWouldRun) {
  for (const auto& [rules, request, want] : kShellRuleCases) {
    const auto command = request_shell_command(request);
    EXPECT_EQ(evaluate_permission_request(rules, request), want) << rules.front() << " / " << command.value_or("");
  }
}

// Hostile sizes end in a verdict without blowing up.
TEST(EvaluatePermissionRequest, LongAndDeepTextsEndInAVerdict) {
  std::string deep = "rm -rf x";
  for (int i = 0; i < 40; ++i) deep = "echo \"$(" + deep + ")\"";
  EXPECT_EQ(evaluate_permission_request({"Bash(ls)"}, bash(deep)), V::destructive);
  for (int i = 0; i < 30; ++i) deep = "echo $(" + deep + ")";
  EXPECT_EQ(evaluate_permission_request({"Bash(ls)"}, bash(deep)), V::too_broad);
  std::string scripts = "rm -rf x";
  for (int i = 0; i < 10; ++i) {
    std::string quoted = "\"";
    for (char c : scripts) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    scripts = "sh -c " + quoted + "\"";
    if (i == 3) {
      EXPECT_EQ(evaluate_permission_request({"Bash(ls)"}, bash(scripts)), V::destructive) << scripts;
    }
  }
  EXPECT_NE(evaluate_permission_request({"Bash(ls)"}, bash(scripts)), V::fine);
  std::string path = "Edit(//v";
  for (int i = 0; i < 20000; ++i) path += i % 2 ? "/**" : "/a*";
  EXPECT_EQ(evaluate_permission_request({path + "/.claude/x)"}, kPlain), V::permission_settings);
  EXPECT_EQ(evaluate_permission_request({path + "/x)"}, kPlain), V::too_broad);  // no note folder
}

TEST(ExactShellRule, OnlyForAPlainHarmlessCommand) {
  EXPECT_EQ(exact_shell_rule("Bash", "  git status  "), "Bash(git status)");
  for (std::string_view bad : {"git log | head", "echo $HOME", "a && b", "ls *", "rm -rf x", "sudo ls", ""}) {
    EXPECT_EQ(exact_shell_rule("Bash", bad), std::nullopt) << bad;
  }
  EXPECT_EQ(exact_shell_rule("bash", "ls"), std::nullopt);

  const json::Value settings = parse(R"j({"permissions": {"allow": ["Bash(git status)", 3]}})j");
  EXPECT_TRUE(exact_rule_allowed("Bash", "git status ", {"Bash(git status)"}, settings));
  EXPECT_FALSE(exact_rule_allowed("Bash", "git status", {}, settings));
  EXPECT_FALSE(exact_rule_allowed("Bash", "git status", {"Bash(git status)"}, json::Value::object()));
}

TEST(AllowList, ReadsAndExtendsTheSettings) {
  const json::Value settings = parse(R"({"model": "x", "permissions": {"allow": ["A"], "deny": []}})");
  EXPECT_FALSE(settings_allow_all(settings, {}));
  EXPECT_TRUE(settings_allow_all(settings, {"A"}));
  EXPECT_FALSE(settings_allow_all(settings, {"A", "B"}));
  EXPECT_EQ(add_allow_rules(settings, {"A", "B", "B"}),
            parse(R"({"model": "x", "permissions": {"allow": ["A", "B"], "deny": []}})"));
  EXPECT_EQ(add_allow_rules(parse("{}"), {"A"}), parse(R"({"permissions": {"allow": ["A"]}})"));
  EXPECT_EQ(add_allow_rules(parse(R"({"permissions": []})"), {"A"}), std::nullopt);
  EXPECT_EQ(add_allow_rules(parse(R"({"permissions": {"allow": {}}})"), {"A"}), std::nullopt);
  EXPECT_EQ(add_allow_rules(parse("[]"), {"A"}), std::nullopt);
}

TEST(RequestPath, TakesTheFirstUsablePathKey) {
  RefusedRequest r{"Read", parse(R"({"file_path": "  ", "notebook_path": 3, "path": " /a/b "})"), {}};
  EXPECT_EQ(request_path(r), "/a/b");
  EXPECT_EQ(request_path(RefusedRequest{"Read", parse("[]"), {}}), std::nullopt);
}

TEST(MaskCommandSecrets, HidesObviousCredentials) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"curl -H 'Authorization: Bearer abc123' https://x", "curl -H 'Authorization: ***' https://x"},
      {"curl -H \"authorization:Basic Zm9v\" x", "curl -H \"authorization:***\" x"},
      {"curl https://x/?access_token=abc&b=1", "curl https://x/?access_token=***&b=1"},
      {"mysql --password=hunter2 db", "mysql --password=*** db"},
      {"mysql --password hunter2 db", "mysql --password *** db"},
      {"login PASSWORD='a b' x", "login PASSWORD='***' x"},
      {"git status", "git status"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(mask_command_secrets(in), out) << in;
}

RefusedRequest with_input(std::string tool, std::string_view input) {
  return RefusedRequest{std::move(tool), parse(input), {}};
}

TEST(RequestWhat, OneLineOfWhatTheRequestDoes) {
  const std::pair<RefusedRequest, std::string> cases[] = {
      {bash("  git   push  "), "git push"},
      {with_input("WebFetch", R"({"url": " https://x.example/a "})"), "WebFetch https://x.example/a"},
      {with_input("Read", R"({"file_path": "   ", "path": "notes/a.md"})"), "Read notes/a.md"},
      {with_input("Glob", "{}"), "Glob"},
      {with_input("Glob", "null"), "Glob"},
      {with_input("Task", R"({"b": "x  y", "a": 1})"), R"(Task {"a":1,"b":"x y"})"},
      {bash("curl -H 'Authorization: Bearer abc123' https://x"), "curl -H 'Authorization: ***' https://x"},
  };
  for (const auto& [request, what] : cases) EXPECT_EQ(request_what(request), what);
  const std::string long_what = request_what(bash(std::string(300, 'a')));
  EXPECT_EQ(long_what, std::string(239, 'a') + "\u2026");
  EXPECT_EQ(request_what(bash(std::string(240, 'b'))), std::string(240, 'b'));
}

TEST(RequestDescription, TidiedForTheQuestion) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"  Show   git  status!! ", "show git status"},
      {"List the vault files.", "list the vault files"},
      {"URL check", "URL check"},
      {"PDF pages", "PDF pages"},
      {"A note", "A note"},
      {"X", "x"},
      {"Öffne die Datei", "öffne die Datei"},
      {" ?! ", std::nullopt},
      {std::string(121, 'a'), std::nullopt},
      {std::string(120, 'a'), std::string(120, 'a')},
  };
  for (const auto& [description, why] : cases) {
    RefusedRequest r = bash("ls");
    r.tool_input["description"] = description;
    EXPECT_EQ(request_description(r), why) << description;
  }
  EXPECT_EQ(request_description(bash("ls")), std::nullopt);
  EXPECT_EQ(join_rules({"Read(a)", "Edit(a)"}), "Read(a) && Edit(a)");
  EXPECT_EQ(join_rules({}), "");
}

TEST(RemoveAllowRules, TakesOnlyTheGivenRules) {
  EXPECT_EQ(
      remove_allow_rules(parse(R"j({"permissions": {"allow": ["Bash(ls:*)"], "deny": ["Read(x)"]}})j"), {"Bash(ls:*)"}),
      parse(R"j({"permissions": {"deny": ["Read(x)"]}})j"));
  EXPECT_EQ(remove_allow_rules(parse(R"j({"permissions": {"allow": ["Bash(ls:*)"]}, "model": "m"})j"), {"Bash(ls:*)"}),
            parse(R"j({"model": "m"})j"));
  EXPECT_EQ(remove_allow_rules(parse(R"j({"permissions": {"allow": ["Bash(ls:*)", 3, "Read(a)"]}})j"), {"Bash(ls:*)"}),
            parse(R"j({"permissions": {"allow": [3, "Read(a)"]}})j"));
  EXPECT_EQ(remove_allow_rules(parse(R"j({"permissions": {}, "a": 1})j"), {}), parse(R"j({"a": 1})j"));
  EXPECT_EQ(remove_allow_rules(parse("[]"), {"x"}), std::nullopt);
}

}  // namespace
}  // namespace qm::decisions
