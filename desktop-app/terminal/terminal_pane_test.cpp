#include "desktop-app/terminal/terminal_pane.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "codec/codec.h"
#include "core-lib/runtime/async.h"
#include "desktop-app/dispatch/dispatcher.h"
#include "desktop-app/testing/tmux_vault.h"
#include "desktop-app/shell/null_shell.h"
#include "desktop-app/testing/test_app.h"

namespace qm::desktop {
namespace {

TEST(PaneTextDecoder, KeepsCharactersWholeAcrossChunksAndReplacesBadBytes) {
  const std::string prompt = "\xE2\x9D\xAF";  // ❯
  const std::string corner = "\xE2\x94\x8C";  // ┌
  struct Case {
    std::vector<std::string> chunks;
    std::string text;
  } cases[] = {
      {{"ab"}, "ab"},
      {{prompt.substr(0, 1), prompt.substr(1)}, prompt},
      {{"x" + prompt.substr(0, 2), prompt.substr(2) + corner.substr(0, 1), corner.substr(1) + "y"},
       "x" + prompt + corner + "y"},
      {{"\xFF", "a"},
       "\xEF\xBF\xBD"
       "a"},
      // A cut character that the next chunk does not complete stays a replacement.
      {{"\xE2\x9D", "a"},
       "\xEF\xBF\xBD"
       "a"},
      {{"\xF0\x9F\x98", "\x80"}, "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    PaneTextDecoder decoder;
    std::string text;
    for (const std::string& chunk : c.chunks) text += decoder.decode(chunk);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(decoder.held(), 0u);
  }
}

TEST(TerminalPaneNames, OnlyTheMultiplexerAttachingToOwnSessions) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(attached_session_name("/opt/x/psmux.exe", Args{"attach-session", "-t", "tf-dreamer-life"}).value(),
            "tf-dreamer-life");
  EXPECT_EQ(attached_session_name("tmux", Args{"attach", "-t", "tf-yours-v1-2"}).value(), "tf-yours-v1-2");
  EXPECT_FALSE(attached_session_name("/bin/sh", Args{"attach-session", "-t", "tf-dreamer-life"}));
  EXPECT_FALSE(attached_session_name("tmux", Args{"new-session", "-t", "tf-dreamer-life"}));
  EXPECT_FALSE(attached_session_name("tmux", Args{"attach-session", "-t", "tf-dreamer-life", "-r"}));
  EXPECT_EQ(attached_session_name("tmux", Args{"attach-session", "-t", "tallyfern-signin"}).value(),
            "tallyfern-signin");
  EXPECT_FALSE(attached_session_name("tmux", Args{"attach-session", "-t", "a b"}));
  EXPECT_FALSE(attached_session_name("tmux", Args{"attach-session", "-t", ""}));
  EXPECT_FALSE(attached_session_name("tmux", Args{"attach-session", "-t", "tf-x:0"}));

  EXPECT_TRUE(terminal_session_name(std::string(199, 'a')));
  EXPECT_TRUE(terminal_session_name("A.b-c_9"));
  EXPECT_EQ(terminal_session_name(std::string(200, 'a')).error().display(),
            "not a session name: \"" + std::string(200, 'a') + "\"");
  EXPECT_EQ(terminal_session_name("").error().display(), "not a session name: \"\"");
  EXPECT_EQ(terminal_session_name("a \"b").error().display(), "not a session name: \"a \\\"b\"");
  EXPECT_FALSE(terminal_session_name("a/b"));
  EXPECT_FALSE(terminal_session_name("caf\xC3\xA9"));
}

TEST(TerminalPaneNames, TheConsoleIsThePersonsTerminalHandedTheAttachmentAsWords) {
  const auto only = [](std::set<std::string> installed) {
    return [installed](std::string_view name) -> std::optional<std::filesystem::path> {
      if (!installed.contains(std::string(name))) return std::nullopt;
      return std::filesystem::path("/usr/bin") / name;
    };
  };
  struct Case {
    std::string desktop;
    std::set<std::string> installed;
    std::optional<std::vector<std::string>> terminal;
  };
  const std::vector<Case> cases = {
      {"GNOME",
       {"x-terminal-emulator", "xdg-terminal-exec", "gnome-terminal"},
       {{"/usr/bin/x-terminal-emulator", "-e"}}},
      {"GNOME", {"xdg-terminal-exec", "gnome-terminal"}, {{"/usr/bin/xdg-terminal-exec"}}},
      {"ubuntu:GNOME", {"gnome-terminal", "xterm"}, {{"/usr/bin/gnome-terminal", "--"}}},
      {"KDE", {"gnome-terminal", "konsole"}, {{"/usr/bin/konsole", "-e"}}},
      {"XFCE", {"xfce4-terminal"}, {{"/usr/bin/xfce4-terminal", "-x"}}},
      {"", {"gnome-terminal", "xterm"}, {{"/usr/bin/xterm", "-e"}}},
      {"KDE", {"gnome-terminal"}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto found = find_console_terminal(c.desktop, only(c.installed));
    ASSERT_EQ(found.has_value(), c.terminal.has_value()) << c.desktop;
    if (!found) continue;
    std::vector<std::string> got{found->program.string()};
    got.insert(got.end(), found->before.begin(), found->before.end());
    EXPECT_EQ(got, *c.terminal) << c.desktop;
  }
  // The attach command reaches the terminal as its own words: nothing is
  // handed to a shell to read, so a quote in a path stays a quote.
  const ConsoleTerminal terminal{"/usr/bin/x-terminal-emulator", {"-e"}};
  EXPECT_EQ(console_attach_command(terminal, "/opt/it's/tmux", {"-L", "tallyfern", "attach-session", "-t", "=tf-a"}),
            (std::vector<std::string>{"/usr/bin/x-terminal-emulator", "-e", "env", "-u", "TMUX", "/opt/it's/tmux", "-L",
                                      "tallyfern", "attach-session", "-t", "=tf-a"}));
}

class TerminalPaneTmux : public fakes::TmuxVaultTest {
 protected:
  void TearDown() override {
    close_pty_session(session_);
    wait_for_exit_events(opened_);
    TmuxVaultTest::TearDown();
  }

  // One call through the dispatcher, answered with (ok, text).
  std::pair<bool, std::string> pane_call(std::string name, std::string json) {
    return call_command(dispatcher_, std::move(name), std::move(json));
  }

  std::string pane_output() {
    std::string out;
    for (const auto& e : shell_.events()) {
      if (e.name != "session:data") continue;
      EXPECT_EQ(e.window, std::optional<std::string>("main"));
      if (auto text = codec::read_from_text<std::string>(e.payload_json)) out += *text;
    }
    return out;
  }
  std::size_t exit_events() {
    std::size_t n = 0;
    for (const auto& e : shell_.events()) n += e.name == "session:exit";
    return n;
  }
  bool wait_until(const std::function<bool()>& ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ready()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  void wait_for_exit_events(std::size_t count) {
    EXPECT_TRUE(wait_until([&] { return exit_events() >= count; }));
  }

  NullShell shell_;
  runtime::Runtime rt_{2};
  daemon::Owned owned_;
  pty::Session session_;
  tray::Shown shown_;
  AppContext app_{shell_, rt_, owned_, session_, shown_, "Tallyfern"};
  Dispatcher dispatcher_{app_};
  std::size_t opened_ = 0;
};

TEST_F(TerminalPaneTmux, ThePaneShowsTheSessionTakesKeysResizesAndDetachingKeepsIt) {
  // Before any opening, typing and resizing do nothing.
  EXPECT_EQ(pane_call("session_write", R"({"data":"x"})"), std::make_pair(true, std::string("null")));
  EXPECT_EQ(pane_call("session_resize", R"({"cols":80,"rows":20})"), std::make_pair(true, std::string("null")));
  EXPECT_EQ(pane_call("session_send_line", R"({"line":"x"})"),
            std::make_pair(false, std::string("no session is open")));

  // Started from a desktop launcher, the application has no terminal type
  // of its own: the pane's client still attaches.
  env_.unset("TERM");
  hold_server();
  raw_session("tf-dreamer-pane", "printf '\\342\\224\\214\\342\\224\\200 \\342\\235\\257 ready\\n'; exec cat");
  wait_for_text("tf-dreamer-pane", "ready");
  // The daemon does not run: the opening goes on without its pre-answers.
  auto opened = pane_call(
      "session_open",
      R"({"program":"tmux","args":["attach-session","-t","tf-dreamer-pane"],"cols":100,"rows":30,"workspace":"scratch"})");
  ASSERT_TRUE(opened.first) << opened.second;
  ++opened_;
  EXPECT_EQ(opened.second, "\"tmux attach-session -t tf-dreamer-pane\"");
  EXPECT_TRUE(wait_until([&] {
    return pane_output().find("\xE2\x94\x8C\xE2\x94\x80 \xE2\x9D\xAF ready") != std::string::npos;
  })) << pane_output();

  EXPECT_EQ(pane_call("session_write", R"({"data":"typed-in-pane\r"})").first, true);
  EXPECT_TRUE(wait_until([&] {
    return tmux({"capture-pane", "-p", "-t", "=tf-dreamer-pane:"}).find("typed-in-pane") != std::string::npos;
  }));
  EXPECT_TRUE(pane_call("session_send_line", R"({"line":"a-sent-line"})").first);
  EXPECT_TRUE(wait_until([&] { return pane_output().find("a-sent-line") != std::string::npos; }));

  EXPECT_TRUE(pane_call("session_resize", R"({"cols":90,"rows":25})").first);
  EXPECT_TRUE(wait_until([&] {
    return tmux({"list-clients", "-F", "#{client_width}x#{client_height}"}).find("90x25") != std::string::npos;
  }));

  EXPECT_TRUE(pane_call("session_detach", "{}").first);
  wait_for_exit_events(1);
  EXPECT_NE(tmux({"list-sessions", "-F", "#{session_name}"}).find("tf-dreamer-pane"), std::string::npos);
}

TEST_F(TerminalPaneTmux, ARefusedOpeningStartsNothingAndKeepsTheOpenSession) {
  hold_server();
  raw_session("tf-dreamer-keep", "exec cat");
  auto opened = pane_call("session_open",
                          R"({"program":"tmux","args":["attach-session","-t","tf-dreamer-keep"],"cols":80,"rows":24})");
  ASSERT_TRUE(opened.first) << opened.second;
  ++opened_;
  for (const char* json :
       {R"({"program":"/bin/sh","args":["-c","touch x"],"cols":80,"rows":24})",
        R"({"program":"tmux","args":["attach-session","-t","tf-x;kill-server"],"cols":80,"rows":24})"}) {
    EXPECT_FALSE(pane_call("session_open", json).first) << json;
  }
  EXPECT_TRUE(pane_call("session_send_line", R"({"line":"still-here"})").first);
  EXPECT_TRUE(wait_until([&] { return pane_output().find("still-here") != std::string::npos; }));
  EXPECT_EQ(exit_events(), 0u);

  EXPECT_EQ(pane_call("session_terminal", R"({"name":"a b"})"),
            std::make_pair(false, std::string("not a session name: \"a b\"")));
  EXPECT_EQ(pane_call("session_end", R"({"name":""})"), std::make_pair(false, std::string("not a session name: \"\"")));
}

}  // namespace
}  // namespace qm::desktop
