#include "decisions/shell_words.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

using Commands = std::vector<ShellWords>;

TEST(ShellSegments, SplitsAsTheShellDoes) {
  const std::pair<std::string_view, Commands> cases[] = {
      {"cd ~/a && ls 'x y'", {{"cd", "~/a"}, {"ls", "x y"}}},
      {R"(ba''sh -c "a \"b\" \$c \q")", {{"bash", "-c", R"(a "b" $c \q)"}}},
      {"a\\ b c\\\nd", {{"a b", "cd"}}},
      {"x '' \"\"", {{"x", "", ""}}},
      {";; | &\n", {}},
      {"echo $(ls ~) `date` (x)", {{"echo", "$(ls", "~)", "`date`", "(x)"}}},
      {"grep 'a|b;c' f | wc -l", {{"grep", "a|b;c", "f"}, {"wc", "-l"}}},
      {"echo 'open", {{"echo", "open"}}},
      {"ls 2>&1", {{"ls", "2>"}, {"1"}}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(shell_segments(text), want) << text;
}

TEST(ShellCommandsRun, ReadsSubstitutionsAndGroupsAsCommands) {
  const std::pair<std::string_view, Commands> cases[] = {
      {"echo $(sudo id) | (rm -r x)", {{"echo", "$(sudo id)"}, {"sudo", "id"}, {"rm", "-r", "x"}}},
      {"echo \"now `date -u` $(a \"$(b)\")\"",
       {{"echo", "now `date -u` $(a \"$(b)\")"}, {"date", "-u"}, {"a", "$(b)"}, {"b"}}},
      {"echo '$(rm -rf /)'", {{"echo", "$(rm -rf /)"}}},
      {"make 2>&1 &> log", {{"make", "2>&1", "&>", "log"}}},
      {"diff <(sort a) b &", {{"diff", "<(sort a)", "b"}, {"sort", "a"}}},
      {"{ rm -rf x; }", {{"{", "rm", "-rf", "x"}, {"}"}}},
      {"echo $(unclosed", {{"echo", "$(unclosed"}, {"unclosed"}}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(shell_commands_run(text), want) << text;
  std::string deep = "id";
  for (int i = 0; i < 64; ++i) deep = "echo $(" + deep + ")";
  EXPECT_EQ(shell_commands_run(deep)->back(), ShellWords{"id"});
  EXPECT_EQ(shell_commands_run("echo $(" + deep + ")"), std::nullopt);
}

// What bash itself makes of quoting it resolves before it runs anything:
// ANSI-C strings, translated strings, here-strings and here-documents.
TEST(ShellCommandsRun, ResolvesQuotingAsBashDoes) {
  const std::pair<std::string_view, Commands> cases[] = {
      {R"($'\x72m' -rf ~)", {{"rm", "-rf", "~"}}},
      {R"($'\162\155' x)", {{"rm", "x"}}},
      {R"($'\u0072m' $'\U0000006d')", {{"rm", "m"}}},
      {R"(a$'\n\t\\\'\"'b)", {{"a\n\t\\'\"b"}}},
      {R"($'\e\cA\q\x')", {{"\x1b\x01\\q\\x"}}},
      {R"($'ab\0cd'e)", {{"abe"}}},
      {R"($"per"''mission "$'x'")", {{"permission", "$'x'"}}},
      {"per''mission-rec\\eipts", {{"permission-receipts"}}},
      {"bash <<< 'rm -rf ~'", {{"bash", "<<<", "rm -rf ~"}}},
      {"bash<<<\"id\"", {{"bash", "<<<", "id"}}},
      {"sh <<'E'\nrm -rf x\n  E\nE\nls", {{"sh", "<<", "E", "<<<", "rm -rf x\n  E\n"}, {"ls"}}},
      {"cat <<-E >f; sh <<F\n\tdata\n\tE\nid\nF\n",
       {{"cat", "<<", "E", ">f", "<<<", "data\n"}, {"sh", "<<", "F", "<<<", "id\n"}}},
      {"<<E\nrm -rf x\nE", {{"<<", "E", "<<<", "rm -rf x\n"}}},
      {"echo $((1<<2))", {{"echo", "$((1<<2))"}, {"1", "<<", "2"}}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(shell_commands_run(text), want) << text;
  // The script a shell reads from its input.
  EXPECT_EQ(command_run({"bash", "<<<", "rm -rf ~"}).script, "rm -rf ~");
  EXPECT_EQ(command_run({"sh", "-s", "<<<", "id"}).script, "id");
  EXPECT_EQ(command_run({"bash", "-c", "ls", "<<<", "id"}).script, "ls");
  EXPECT_EQ(command_run({"cat", "<<<", "id"}).script, std::nullopt);
}

TEST(ShellControl, FindsControlSyntaxAnywhere) {
  for (std::string_view text :
       {"a; b", "a && b", "a || b", "a | b", "a & b", "a $(b)", "a `b`", "a\nb", "a <(b)", "'a;b'"}) {
    EXPECT_TRUE(has_shell_control(text)) << text;
  }
  for (std::string_view text : {"make 2>&1", "make &> log", "git log --oneline", "echo $HOME"}) {
    EXPECT_FALSE(has_shell_control(text)) << text;
  }
}

TEST(CommandRun, FindsTheProgramBehindAssignmentsAndWrappers) {
  struct Case {
    ShellWords words;
    std::optional<size_t> program;
    std::vector<std::string> wrappers;
    std::optional<std::string> user = std::nullopt;
    std::optional<std::string> script = std::nullopt;
  };
  const Case cases[] = {
      {{"FOO=1", "nice", "-n", "5", "sudo", "-u", "me", "make"}, 7, {"nice", "sudo"}, "me"},
      {{"timeout", "-s", "KILL", "5", "rm", "-rf", "x"}, 4, {"timeout"}},
      {{"nohup"}, std::nullopt, {"nohup"}},
      {{"timeout", "5"}, std::nullopt, {"timeout"}},
      {{"/usr/bin/env", "-i", "A=b", "python3.12", "x.py"}, 3, {"env"}},
      {{"stdbuf", "-oL", "-e", "0", "ionice", "-c2", "taskset", "0x1", "chrt", "5", "flock", "/tmp/l", "ls"},
       12,
       {"stdbuf", "ionice", "taskset", "chrt", "flock"}},
      {{"sudo", "-Eu", "root", "ls"}, 3, {"sudo"}, "root"},
      {{"sudo", "-iuroot"}, std::nullopt, {"sudo"}, "root"},
      {{"sudo", "--user=#0", "--", "ls"}, 3, {"sudo"}, "#0"},
      {{"sudo", "--user", "root", "ls"}, 3, {"sudo"}, "root"},
      {{"!", "command", "-p", "exec", "-a", "x", "rm"}, 6, {"command", "exec"}},
      {{"bash", "-lc", "rm -rf x", "name"}, 0, {}, std::nullopt, "rm -rf x"},
      {{"sh", "-o", "errexit", "-c", "--", "id"}, 0, {}, std::nullopt, "id"},
      {{"bash", "script.sh", "-c"}, 0, {}},
      {{"env", "-S", "rm -rf x"}, std::nullopt, {"env"}, std::nullopt, "rm -rf x"},
      {{"flock", "/tmp/l", "-c", "rm -rf x"}, std::nullopt, {"flock"}, std::nullopt, "rm -rf x"},
      {{"xargs", "-I{}", "-n", "1", "rm", "{}"}, 4, {"xargs"}},
      {{"eval", "rm", "-rf", "x"}, 0, {}, std::nullopt, "rm -rf x"},
      {{"watch", "-n", "1", "rm -rf", "x"}, std::nullopt, {"watch"}, std::nullopt, "rm -rf x"},
      {{"find", ".", "-exec", "echo", "it's", ";", "-print"}, 0, {}, std::nullopt, "'echo' 'it'\\''s'"},
  };
  for (const auto& c : cases) {
    const CommandRun run = command_run(c.words);
    EXPECT_EQ(run.program, c.program) << c.words.front();
    std::vector<std::string> names;
    std::optional<std::string> user;
    for (const auto& w : run.wrappers) {
      names.push_back(w.name);
      if (w.user) user = w.user;
    }
    EXPECT_EQ(names, c.wrappers) << c.words.front();
    EXPECT_EQ(user, c.user) << c.words.front();
    EXPECT_EQ(run.script, c.script) << c.words.front();
  }
  EXPECT_TRUE(command_run({"sudo", "-Es", "x"}).wrappers.front().login_shell);
  EXPECT_TRUE(command_run({"sudo", "--login"}).wrappers.front().login_shell);
  EXPECT_EQ(program_name("C:\\Tools\\GH.EXE"), "gh");
  // A find -exec script reads back as the same words.
  const auto script = command_run({"find", ".", "-exec", "printf", "%s '\"", "{}", "+"}).script;
  ASSERT_TRUE(script);
  EXPECT_EQ(shell_commands_run(*script), (std::vector<ShellWords>{{"printf", "%s '\"", "{}"}}));
}

}  // namespace
}  // namespace qm::decisions
