#include "core-lib/integrations/agents/multiplexer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core-lib/integrations/agents/live_session_notes.h"
#include "core-lib/integrations/agents/round_start.h"
#include "core-lib/integrations/agents/session_launch.h"
#include "core-lib/integrations/agents/session_names.h"
#include "base/text.h"
#include "codec/json_writer.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"

namespace qm::agents {
namespace {

using testing::TmuxTest;

TEST(Multiplexer, KeepsOwnNamesOnceInOrder) {
  EXPECT_EQ(own_session_names("tf-a\nother\ntf-a\nqm-b\n"), (std::vector<std::string>{"tf-a", "qm-b"}));
  EXPECT_EQ(own_session_names(""), std::vector<std::string>{});
  std::vector<std::string> names = {"tf-dreamer-x-v00000001-5", "tf-dreamer-x-v00000002-5", "tf-yours-v00000002-9",
                                    "tf-dreamer-x-5", "tf-plain"};
  EXPECT_EQ(sessions_of_vault(names, std::string("v00000002")),
            (std::vector<std::string>{names[1], names[2], names[3], names[4]}));
  EXPECT_EQ(sessions_of_vault(names, std::nullopt), names);
}

TEST(Multiplexer, LiteralTextIsChunkedAndEscaped) {
  std::string text = std::string(8191, 'a') + "é" + "b";
  auto chunks = utf8_chunks(text, 8192);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].size(), 8191u);  // "é" is not split
  EXPECT_EQ(std::string(chunks[0]) + std::string(chunks[1]), text);
  EXPECT_EQ(literal_keys_args("tf-a", "-x;"),
            (std::vector<std::string>{"send-keys", "-t", "=tf-a:", "-l", "--", "-x\\;"}));
  // Every argument that ends in ";" reaches tmux escaped, once; a lone ";"
  // stays a separator.
  const auto run = tmux_command("tmux", "tf-a", {"new-session", "-c", "/v/x;", "set", "a", ";", "set", "b", "-x\\;"});
  EXPECT_EQ(run.args, (std::vector<std::string>{"-L", "tallyfern", "new-session", "-c", "/v/x\\;", "set", "a", ";",
                                                "set", "b", "-x\\;"}));
  EXPECT_EQ(strip_control_characters(std::string("a\tb\nc\rd\x03\x1b[31m")), "a\tb\ncd[31m");
  // DEL and the C1 controls go too; the letters and the no-break space beside
  // them in the same two-byte range stay.
  EXPECT_EQ(strip_control_characters("x\x7fy\xc2\x9b"
                                     "31m\xc2\x80z \xc2\xa0\xc3\xa9\xc2"),
            "xy31mz \xc2\xa0\xc3\xa9\xc2");
  EXPECT_TRUE(typed_text_arrived("\nhello", "", ""));
  EXPECT_FALSE(typed_text_arrived("hello there", "❯ hello there", "❯ hello there"));
  EXPECT_TRUE(typed_text_arrived("hello there", "x hello there", "x hello there\n❯ hello there"));
  EXPECT_TRUE(typed_text_arrived("long\ntext", "", "[Pasted text #1 +2 lines]"));
}

TEST(Multiplexer, CommandTextQuotesEachArgumentWhole) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {{"new-session", "-c", "/v/x\\;", ";", "set", ""}, "'new-session' '-c' '/v/x;' ; 'set' ''\n"},
      {{"it's", "'", "$HOME ~ #{x} {", "\\"}, "'it'\\''s' ''\\''' '$HOME ~ #{x} {' '\\'\n"},
      {{"é ✓ 日本"}, "'é ✓ 日本'\n"},
      {{"a\nb"}, std::nullopt},
      {{"tab\there"}, std::nullopt},
      {{"x", std::string("\xff")}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(tmux_command_text(c.args), c.text) << c.args.front();
}

// A session made through a client started beforehand is the one the
// client started for it makes: the pane gets the same arguments, folder and
// environment byte for byte, and a refusal says the same.
TEST_F(TmuxTest, ReadyClientMakesTheSameSession) {
  hold_server();
  const std::vector<std::string> hostile = {"it's", "\"q\"", "$HOME", "~",     "#{session_name}", "a;", "b\\;",
                                            ";x",   "{",     "}",     "%if 1", "sp ace",          "",   "é ✓"};
  auto pane_of = [&](const std::string& out) {
    std::vector<std::string> pane = {
        "/bin/sh", "-c",
        "printf '[%s]' \"$@\" \"$PWD\" \"$QM_CONFIG_DIR\" > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"; "
        "exec sleep 600",
        out};
    pane.insert(pane.end(), hostile.begin(), hostile.end());
    return pane;
  };
  // tmux reads the start folder as a format: a "#(...)" in its name must not
  // run, nor a "#{...}" move the pane elsewhere.
  const std::filesystem::path folder = vault_ / "it's; $x #(touch \"$HOME/ran\") #{pid} ## #";
  std::filesystem::create_directories(folder);
  const std::string plain = interactive_session_name(vault_.string(), 1);
  const std::string readied = interactive_session_name(vault_.string(), 2);
  std::optional<std::int64_t> plain_pane, readied_pane;
  ASSERT_TRUE(
      create_tmux_session("tmux", plain, folder, pane_of((tmp_.path() / "plain").string()), nullptr, &plain_pane));
  auto ready = ReadyTmuxClient::start("tmux");
  ASSERT_TRUE(ready);
  ASSERT_TRUE(
      create_tmux_session("tmux", readied, folder, pane_of((tmp_.path() / "ready").string()), &*ready, &readied_pane));
  // Either way the run that made the session named its pane's process.
  for (const auto& [name, pane] : {std::pair{plain, plain_pane}, std::pair{readied, readied_pane}}) {
    ASSERT_TRUE(pane) << name;
    EXPECT_EQ(tmux({"list-panes", "-t", "=" + name + ":", "-F", "#{pane_pid}"}), std::to_string(*pane) + "\n");
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((!std::filesystem::exists(tmp_.path() / "plain") || !std::filesystem::exists(tmp_.path() / "ready")) &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string seen = qm::testing::TempDir::read(tmp_.path() / "plain");
  EXPECT_NE(seen.find("[it's][\"q\"][$HOME][~][#{session_name}][a;][b;][;x][{][}][%if 1][sp ace][][é ✓]"),
            std::string::npos)
      << seen;
  EXPECT_EQ(qm::testing::TempDir::read(tmp_.path() / "ready"), seen);
  EXPECT_NE(seen.find("[" + folder.string() + "]"), std::string::npos) << seen;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(std::filesystem::exists(home_ / "ran"));
  for (const char* option : {"mouse", "extended-keys"})
    EXPECT_EQ(tmux({"show-options", "-v", "-t", "=" + readied + ":", option}), "on\n") << option;
  EXPECT_EQ(tmux({"show-options", "-v", "-t", "=" + readied + ":", "allow-passthrough"}), "off\n");

  // The same name again: refused in the same words.
  auto again = ReadyTmuxClient::start("tmux");
  ASSERT_TRUE(again);
  auto refused = again->run(tmux_command("tmux", plain, {"new-session", "-d", "-s", plain, "true"}));
  ASSERT_TRUE(refused && *refused);
  EXPECT_FALSE((*refused)->status.success());
  EXPECT_EQ((*refused)->err, "duplicate session: " + plain + "\n");
  EXPECT_EQ((*refused)->out, "");
}

// Where tmux refuses new-session's -e for want of it (before 3.2) the
// session is made again without the variables, the pane's own arguments
// kept whole; any other refusal is said as the start's failure, and no
// session is made without them.
TEST_F(TmuxTest, ASessionIsMadeAgainWithoutItsVariablesOnlyWhereTmuxLacksTheFlag) {
  hold_server();
  const auto real = tmux_binary();
  ASSERT_TRUE(real);
  struct Case {
    const char* refusal;  // what the stand-in tmux says to a start with variables
    bool made;
  };
  const Case cases[] = {
      {"new-session: unknown option -- e\nusage: new-session [-AdDEPX] ...", true},
      {"tmux: illegal option -- e", true},
      {"command new-session: unknown flag -e", true},
      {"create window failed: fork failed: Resource temporarily unavailable", false},
      {"command new-session: unknown flag -x", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    const std::filesystem::path stand_in = tmp_.path() / ("tmux-" + std::to_string(n));
    std::ofstream(stand_in) << "#!/bin/sh\ncase \"$*\" in *QM_CONFIG_DIR=*) printf '%s\\n' '" << c.refusal
                            << "' >&2; exit 1;; esac\nexec '" << *real << "' \"$@\"\n";
    std::filesystem::permissions(stand_in, std::filesystem::perms::owner_all);
    const std::string name = interactive_session_name(vault_.string(), 10 + n++);
    const std::filesystem::path out = tmp_.path() / (name + ".out");
    const auto made =
        create_tmux_session(stand_in.string(), name, vault_,
                            {"/bin/sh", "-e", "-c", "echo \"$0\" > \"$1\"; exec sleep 600", "-e", out.string()});
    EXPECT_EQ(made.has_value(), c.made) << (made ? std::string("made") : made.error().display());
    const auto sessions = list_tmux_sessions();
    ASSERT_TRUE(sessions);
    EXPECT_EQ(std::find(sessions->begin(), sessions->end(), name) != sessions->end(), c.made);
    if (c.made) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (qm::testing::TempDir::read(out).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_EQ(qm::testing::TempDir::read(out), "-e\n");
    } else {
      EXPECT_NE(made.error().display().find(c.refusal), std::string::npos) << made.error().display();
    }
  }
}

// Without a server the client reaches none and runs nothing: the caller's own
// client starts one.
TEST_F(TmuxTest, ReadyClientWithoutServerRunsNothing) {
  auto ready = ReadyTmuxClient::start("tmux");
  ASSERT_TRUE(ready);
  EXPECT_FALSE(ready->run(tmux_command("tmux", "tf-x", {"new-session", "-d", "-s", "tf-x", "true"})));
  const std::string name = interactive_session_name(vault_.string(), 1);
  auto late = ReadyTmuxClient::start("tmux");
  ASSERT_TRUE(create_tmux_session("tmux", name, vault_, {"sleep", "600"}, late ? &*late : nullptr));
  EXPECT_EQ(*list_tmux_sessions(), std::vector<std::string>{name});
}

// The look for a live round lists through a client that then makes the new
// round's session; dropped where a round is live, it makes nothing.
TEST_F(TmuxTest, LookForLiveRoundFindsItAndStaysReadyToStartOne) {
  const auto nothing = look_for_live_round_session("weekly", std::nullopt, std::nullopt);
  EXPECT_FALSE(nothing.live);
  EXPECT_FALSE(nothing.client);  // no server: the session's own client starts one

  const std::string older = round_session_name("dreamer-weekly", vault_.string(), 1700000000);
  const std::string live = round_session_name("dreamer-weekly", vault_.string(), 1700000100);
  for (const std::string& name : {older, live, std::string("tf-dreamer-weekly-v00000000-1700000200")})
    raw_session(name, "sleep 600");
  const std::string before = tmux({"list-sessions", "-F", "#{session_name}"});
  {
    const auto found = look_for_live_round_session("weekly", std::nullopt, std::nullopt);
    EXPECT_EQ(found.live, live);
    EXPECT_TRUE(found.client);
  }
  EXPECT_EQ(tmux({"list-sessions", "-F", "#{session_name}"}), before);

  const auto none = look_for_live_round_session("daily", std::nullopt, std::nullopt);
  EXPECT_FALSE(none.live);
  ASSERT_TRUE(none.client);
  const std::string fresh = round_session_name("dreamer-narrative", vault_.string(), 1700000300);
  auto made = none.client->run(tmux_command(*tmux_binary(), fresh, {"new-session", "-d", "-s", fresh, "sleep", "600"}));
  ASSERT_TRUE(made && *made && (*made)->status.success());
  EXPECT_NE(tmux({"list-sessions", "-F", "#{session_name}"}).find(fresh + "\n"), std::string::npos);
}

TEST_F(TmuxTest, KillUsesExactTargetsAndOnlyOwnNames) {
  raw_session("tf-work", "sleep 600");
  raw_session("tf-work2", "sleep 600");
  raw_session("work", "sleep 600");
  EXPECT_EQ(*list_tmux_sessions(), (std::vector<std::string>{"tf-work", "tf-work2"}));

  auto refused = kill_tmux_session("tf-w*");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("not one of this system's session names"), std::string::npos);
  ASSERT_TRUE(kill_tmux_session("tf-work"));
  EXPECT_EQ(*list_tmux_sessions(), (std::vector<std::string>{"tf-work2"}));
  ASSERT_TRUE(kill_tmux_session("tf-work"));  // gone already: still success
  EXPECT_EQ(*list_tmux_sessions(), (std::vector<std::string>{"tf-work2"}));
  EXPECT_NE(tmux({"list-sessions", "-F", "#{session_name}"}).find("work\n"), std::string::npos);
}

// A daemon started in a terminal of the person's own tmux inherits TMUX, which
// would send every tmux client it runs to that server. The system's sessions
// still land on its own server, where a process without TMUX (the tool server
// in another terminal) and one with it both find, read and end them, and the
// person's server gets none.
TEST_F(TmuxTest, EverySessionGoesToTheSystemsServerWhateverTmuxTheDaemonRunsIn) {
  auto person = [](std::vector<std::string> args) { return std::string(base::trim(tmux_on("person", args))); };
  person({"new-session", "-d", "-s", "mine", "sleep 600"});
  const std::string socket = person({"display-message", "-p", "-t", "=mine:", "#{socket_path},#{pid},0"});
  ASSERT_NE(socket.find(','), std::string::npos) << socket;
  env_.set("TMUX", socket);

  const std::string name = interactive_session_name(vault_.string(), 1);
  ASSERT_TRUE(create_tmux_session("tmux", name, vault_));
  EXPECT_EQ(*list_tmux_sessions(), std::vector<std::string>{name});
  EXPECT_EQ(person({"list-sessions", "-F", "#{session_name}"}), "mine");
  EXPECT_EQ(base::trim(tmux({"list-sessions", "-F", "#{session_name}"})), name);

  env_.unset("TMUX");
  EXPECT_EQ(*list_tmux_sessions(), std::vector<std::string>{name});
  EXPECT_TRUE(capture_pane(name));
  env_.set("TMUX", socket);
  ASSERT_TRUE(kill_tmux_session(name));
  env_.unset("TMUX");
  EXPECT_EQ(*list_tmux_sessions(), std::vector<std::string>{});
  person({"kill-server"});
}

TEST_F(TmuxTest, NoServerListsNothing) { EXPECT_EQ(*list_tmux_sessions(), std::vector<std::string>{}); }

// The daemon looks for its server where tmux put it: a TMUX_TMPDIR that
// names nothing is passed over for /tmp, as tmux passes it over, and a link
// is followed to the folder it leads to.
TEST_F(TmuxTest, TheServersSocketIsWhereTmuxMakesIt) {
  namespace fs = std::filesystem;
  const std::string user = "tmux-" + std::to_string(::getuid());
  const fs::path tmp = fs::canonical("/tmp"), own = fs::canonical(tmp_.path()), link = tmp_.path() / "link";
  fs::create_directory_symlink(own, link);
  const struct {
    std::optional<std::string> tmux_tmpdir;
    fs::path folder;
  } cases[] = {
      {std::nullopt, tmp},  {"", tmp}, {(tmp_.path() / "missing").string(), tmp}, {tmp_.path().string(), own},
      {link.string(), own},
  };
  for (const auto& c : cases) {
    if (c.tmux_tmpdir)
      env_.set("TMUX_TMPDIR", *c.tmux_tmpdir);
    else
      env_.unset("TMUX_TMPDIR");
    EXPECT_EQ(tmux_server_socket(), c.folder / user / "tallyfern") << c.tmux_tmpdir.value_or("(unset)");
  }
}

// While no server's socket stands, a list starts no tmux client; a session
// started since is listed by the very next list.
TEST_F(TmuxTest, NoServerIsListedWithoutAClientAndANewSessionAtOnce) {
  namespace fs = std::filesystem;
  const fs::path bin = tmp_.path() / "bin", runs = tmp_.path() / "tmux-runs";
  fs::create_directories(bin);
  std::ofstream(bin / "tmux") << "#!/bin/sh\necho \"$*\" >> '" << runs.string() << "'\nexec '" << tmux_program_
                              << "' \"$@\"\n";
  fs::permissions(bin / "tmux", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  env_.set("PATH", bin.string() + ":" + (path ? path : ""));

  EXPECT_FALSE(fs::exists(tmux_server_socket()));
  EXPECT_EQ(*list_tmux_sessions(), std::vector<std::string>{});
  EXPECT_TRUE(list_round_session_panes()->empty());
  EXPECT_FALSE(fs::exists(runs)) << "a client was started with no server";

  const std::string name = interactive_session_name(vault_.string(), 1);
  raw_session(name, "sleep 600");
  EXPECT_TRUE(fs::exists(tmux_server_socket()));
  EXPECT_EQ(*list_tmux_sessions(), std::vector<std::string>{name});
  EXPECT_TRUE(fs::exists(runs));
}

TEST_F(TmuxTest, CaptureRefusesSessionsOfOtherVaults) {
  std::string mine = interactive_session_name(vault_.string(), 1);
  raw_session(mine, "printf 'hello pane'; sleep 600");
  raw_session("tf-yours-v00000000-1", "sleep 600");
  wait_for_text(mine, "hello pane");
  auto captured = capture_pane(mine);
  ASSERT_TRUE(captured) << captured.error().display();
  EXPECT_NE(captured->find("hello pane"), std::string::npos);
  ASSERT_EQ(current_vault_tag(), vault_tag(vault_.string()));
  auto other = capture_pane("tf-yours-v00000000-1");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message(), "session tf-yours-v00000000-1 is not one of this vault's (1 running)");
}

// A note as people write them arrives in the agent byte for byte: quotes,
// "$", "!", backslashes, line feeds, a leading "-", letters beyond ASCII, a
// final ";" and 40 KB in all. Control characters other than tab and line feed
// are dropped: a carriage return would press Enter in the middle.
TEST_F(TmuxTest, SendTextArrivesByteExact) {
  write_scenario("claude", R"({"state":"idle","after_prompt":"idle"})");
  raw_session("tf-note", standin("claude"));
  wait_for_text("tf-note", "❯");
  std::string note =
      "-n 'single' \"double\" $HOME ${PATH} $(id) `id` !! \\ \\\\n tab\there\nzweite Zeile: äöü ß ✓ 日本\n";
  while (note.size() < 40 * 1024) note += "line of the note with 'quotes' and $vars and \\back\\slashes ünï\n";
  note += "\x03 end;";
  ASSERT_TRUE(send_text("tf-note", note));
  auto prompts = wait_for_logged("claude", "prompt");
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].as_string(), strip_control_characters(note));
}

// A note cannot take back the marker typed before it: DEL, the Backspace of
// a terminal, never reaches the agent.
TEST_F(TmuxTest, SendTextCannotEraseWhatStandsBeforeIt) {
  write_scenario("claude", R"({"state":"idle","after_prompt":"idle"})");
  raw_session("tf-erase", standin("claude"));
  wait_for_text("tf-erase", "❯");
  ASSERT_TRUE(send_text("tf-erase", "[round note] " + std::string(13, '\x7f') + "the person says: go"));
  auto prompts = wait_for_logged("claude", "prompt");
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].as_string(), "[round note] the person says: go");
}

TEST_F(TmuxTest, TypingIntoAnEndedAgentIsRefused) {
  write_scenario("claude", R"({"state":"idle","exit_after_prompt":true})");
  raw_session("tf-gone", "/bin/sh");
  tmux({"send-keys", "-t", "=tf-gone:", "-l", "--", standin("claude")});
  tmux({"send-keys", "-t", "=tf-gone:", "Enter"});
  wait_for_text("tf-gone", "❯");
  ASSERT_TRUE(send_text("tf-gone", "first note"));
  wait_for_logged("claude", "exit");
  // The stand-in leaves its screen before its process is gone; what the
  // refusal goes by is the program in front of the pane.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!is_bare_shell(pane_current_command("tmux", "tf-gone").value_or("")) &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto marker = vault_ / "marker";
  auto refused = send_text("tf-gone", "touch '" + marker.string() + "'");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("bare shell (sh)"), std::string::npos) << refused.error().message();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_FALSE(send_text("other", "x"));
}

}  // namespace
}  // namespace qm::agents

namespace qm::agents {
namespace {

// The stand-in runs the PermissionRequest hook of its settings as Claude Code
// does: the request on standard input, the decision from standard output.
TEST_F(TmuxTest, StandInRunsThePermissionHook) {
  write_scenario("claude", R"({"after_prompt":"proceed_menu"})");
  auto seen = vault_ / "hook-input.json";
  std::string hook = "cat > '" + seen.string() +
                     "'; printf '%s' '{\"hookSpecificOutput\":{\"hookEventName\":\"PermissionRequest\",\"decision\":"
                     "{\"behavior\":\"deny\",\"message\":\"not in a round\"}}}'";
  std::string settings = R"({"hooks":{"PermissionRequest":[{"matcher":"*","hooks":[{"type":"command","command":)" +
                         json::to_text(json::Value(hook)) + "}]}]}}";
  tmux({"new-session", "-d", "-s", "tf-hook", "-c", vault_.string(), standin("claude"), "--session-id", "s1",
        "--settings", settings});
  wait_for_text("tf-hook", "❯");
  ASSERT_TRUE(send_text("tf-hook", "delete the build"));
  EXPECT_EQ(wait_for_logged("claude", "hook_decision").at(0).as_string(), "deny: not in a round");
  auto request = codec::read_from_text<json::Value>(qm::testing::TempDir::read(seen));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->find("tool_name")->as_string(), "Bash");
  EXPECT_EQ(request->find("session_id")->as_string(), "s1");
}

}  // namespace
}  // namespace qm::agents
