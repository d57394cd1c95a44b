#include "core-lib/integrations/agents/harness.h"

#include <gtest/gtest.h>

#include <ctime>

#include "core-lib/integrations/agents/choice_menu.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "platform/testing/scoped_env.h"

namespace qm::agents {
namespace {

// Local time pinned to a zone with daylight saving, restored afterwards.
class ZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("TZ", "Europe/Berlin");
    tzset();
  }
  void TearDown() override {}
  ~ZoneTest() override { tzset(); }
  // Unix seconds of a local wall-clock time in the pinned zone.
  static std::int64_t local(int y, int mo, int d, int h, int mi, int s = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(mktime(&tm));
  }
  qm::testing::ScopedEnv env_;
};

TEST_F(ZoneTest, ResetTimesAreTheNextLocalTime) {
  const std::int64_t at_1410 = local(2026, 6, 10, 14, 10);
  struct Case {
    const char* text;
    std::int64_t now;
    std::optional<std::int64_t> want;
  };
  const Case cases[] = {
      {"You've hit your limit · resets 3pm (Europe/Berlin)", at_1410, local(2026, 6, 10, 15, 0)},
      {"resets 3pm", local(2026, 6, 10, 15, 0), local(2026, 6, 11, 15, 0)},
      {"resets 12am", local(2026, 6, 10, 23, 30), local(2026, 6, 11, 0, 0)},
      {"resets 12pm", at_1410, local(2026, 6, 11, 12, 0)},
      {"resets 15pm", at_1410, local(2026, 6, 10, 15, 0)},
      {"resets at 3:45pm", at_1410, local(2026, 6, 10, 15, 45)},
      {"reset: 11am (zone)", at_1410, local(2026, 6, 11, 11, 0)},
      {"resets 3:60pm", at_1410, std::nullopt},
      {"resets :30pm", at_1410, std::nullopt},
      {"resets 3:pm", at_1410, std::nullopt},
      {"resets at 3 pm", at_1410, std::nullopt},
      {"resets 3:30pm.", at_1410, std::nullopt},
      // 02:30 on the spring-forward day does not exist in Berlin.
      {"resets 2:30am", local(2026, 3, 28, 23, 0), std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = parse_reset_time_at(c.text, c.now);
    if (!c.want)
      EXPECT_EQ(got, std::nullopt) << c.text;
    else {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(got->unix_seconds, *c.want) << c.text;
    }
  }
  EXPECT_EQ(parse_reset_time_at("resets 3pm", at_1410)->utc_offset_seconds, 7200);
}

TEST(HarnessRules, ScreensAsTheAgentsDrawThem) {
  std::string empty;
  for (const AgentHarness* h : {&claude_code_harness(), &codex_harness()}) {
    EXPECT_FALSE(h->is_busy(empty));
    EXPECT_FALSE(h->needs_login(empty));
    EXPECT_FALSE(h->usage_limit(empty));
    EXPECT_FALSE(h->blocking_dialog(empty));
    EXPECT_FALSE(h->activity_line(empty));
  }
  EXPECT_FALSE(claude_prompt_ready(empty));

  std::string busy = "✻ Thinking… (12s · esc to interrupt)\n";
  EXPECT_TRUE(claude_screen_busy(busy + std::string(19, '\n')));
  EXPECT_FALSE(claude_screen_busy(busy + std::string(20, '\n') + "x"));
  EXPECT_FALSE(claude_screen_busy("✻ Thinking (12s)"));
  EXPECT_TRUE(codex_screen_busy("   • Working (3s • esc to interrupt)"));
  EXPECT_FALSE(codex_screen_busy("Working (3s • esc to interrupt)"));

  EXPECT_EQ(activity_line("⏺ Bash(ls -la)"), std::nullopt);
  EXPECT_EQ(activity_line("⏺ Reading the weekly note. Then the cards.\n⏺ Bash(ls)"), "Reading the weekly note.");
  EXPECT_EQ(activity_line("⏺ " + std::string(300, 'x')), std::string(120, 'x'));
  EXPECT_EQ(activity_line("⏺ Next steps:"), "Next steps");

  EXPECT_TRUE(claude_prompt_ready("│ ❯ "));
  EXPECT_FALSE(claude_prompt_ready("❯ 1. Yes, proceed"));
  EXPECT_FALSE(claude_prompt_ready("Please run /login\n│ ❯ "));
  EXPECT_EQ(claude_settings_error_file(
                " Settings Error\n\n C:\\Users\\me\\.claude\\settings.json\n ❯ 1. Exit and fix manually"),
            "C:\\Users\\me\\.claude\\settings.json");
  EXPECT_EQ(claude_settings_error_file(" Settings Error\n settings.json\n Exit and fix manually"), std::nullopt);
  // A path wider than the pane goes on over the next lines, up to its details.
  EXPECT_EQ(
      claude_settings_error_file(" Settings Error\n\n /a/very/long\nfolder/.claude/settings.json\n  └ permissions\n"
                                 " ❯ 1. Exit and fix manually"),
      "/a/very/longfolder/.claude/settings.json");
  EXPECT_EQ(claude_settings_error_file(" Settings Error\n\n /a/long\n  └ permissions\n ❯ 1. Exit and fix manually"),
            std::nullopt);

  auto kept = lines_without_activity_markers("Done.\n✳ Cooking… (4s)\nctx: 41%\n");
  EXPECT_EQ(kept, (std::vector<std::string_view>{"Done."}));

  std::string far = "You've hit your limit · resets 3pm\n" + std::string(40, '\n');
  EXPECT_FALSE(claude_usage_limit(far));
  EXPECT_TRUE(claude_usage_limit("You've hit your limit · resets 3pm\n" + std::string(39, '\n')));

  auto codex = codex_usage_limit("■ You've hit your usage limit. Try again at 3:45 PM.\n\nnext");
  ASSERT_TRUE(codex);
  EXPECT_EQ(codex->notice, "■ You've hit your usage limit. Try again at 3:45 PM.");
  EXPECT_TRUE(codex->resets_at);
  EXPECT_FALSE(codex_usage_limit("■ You've hit your usage limit. Try again at 15:45.")->resets_at);
  EXPECT_EQ(codex_usage_limit("Usage limit reached for now\nupgrade to pro\nor wait\n› ")->notice,
            "Usage limit reached for now upgrade to pro or wait");
  EXPECT_EQ(codex_usage_limit("x\nusage limit reached A\n\nhit your usage limit in claude")->notice,
            "usage limit reached A");

  EXPECT_TRUE(claude_dialog_wants_enter("auto-mode-classifier-billing\nsomething\nEnter to continue"));
  EXPECT_FALSE(claude_dialog_wants_enter("auto-mode-classifier-billing" + std::string(41, '\n') + "Enter to continue"));
  EXPECT_TRUE(card_asked_under_alias("asked_by: dreamer:map-scan", "growth-round"));
  EXPECT_FALSE(card_asked_under_alias("asked_by: dreamer:map-scan", "nightly"));
}

TEST(ChoiceMenus, ReadAndAnswer) {
  auto menu = parse_choice_menu("intro\n❯ 1. Yes\n  2. No\n  3. Cancel\n");
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->options, (std::vector<std::string>{"1. Yes", "2. No", "3. Cancel"}));
  EXPECT_TRUE(menu->numbered);
  EXPECT_EQ(menu_keys(*menu, 2), (std::vector<std::string>{"3", "Enter"}));

  auto plain = parse_choice_menu("  Yes\n❯ No\n  Enter to confirm · Esc to cancel\n");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->options.size(), 2u);
  EXPECT_EQ(plain->selected, 1u);
  EXPECT_EQ(menu_keys(*plain, 0), (std::vector<std::string>{"Up", "Enter"}));
  EXPECT_EQ(menu_keys(*plain, 1), (std::vector<std::string>{"Enter"}));
  EXPECT_FALSE(parse_choice_menu("❯ alone\n\nother"));
  EXPECT_FALSE(parse_choice_menu("❯ 1 Yes\n  2. No")->numbered);
  EXPECT_EQ(parse_choice_menu(">>  Keep\n   Drop")->options, (std::vector<std::string>{"Keep", "Drop"}));
  // An option wrapped over lines of another column is read whole; what
  // follows the last option is not part of it, nor what lies above the first.
  auto wrapped = parse_choice_menu(
      "   run it\n Proceed?\n ❯ 1. Yes\n   2. Yes, and don't ask again in /a/long\n"
      "path/vault\n   3. No\n Esc to cancel\n   after");
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->options,
            (std::vector<std::string>{"1. Yes", "2. Yes, and don't ask again in /a/longpath/vault", "3. No"}));
  EXPECT_EQ(parse_choice_menu(" ❯ 1. Yes\n   2. No\n a note below\n")->options,
            (std::vector<std::string>{"1. Yes", "2. No"}));

  EXPECT_EQ(trusting_option(*parse_choice_menu("❯ No, exit\n  Yes, proceed")), 1u);
  EXPECT_EQ(trusting_option(*parse_choice_menu("❯ Exit\n  Maybe")), std::nullopt);
  EXPECT_TRUE(claude_folder_trust_screen("Is this a project you created or one you trust?"));
  EXPECT_FALSE(claude_folder_trust_screen("IS THIS A PROJECT YOU CREATED OR ONE YOU TRUST?"));
}

// Each state the stand-ins draw in a real pane is read as the rules say.
using HarnessPanes = testing::TmuxTest;
TEST_F(HarnessPanes, ScreenStatesFromRealPanes) {
  struct Case {
    const char* agent;
    const char* scenario;
    std::function<bool(const AgentHarness&, const std::string&)> holds;
    const char* what;
  };
  auto harness_of = [](std::string_view agent) -> const AgentHarness& {
    return agent == "claude" ? claude_code_harness() : codex_harness();
  };
  const Case cases[] = {
      {"claude", R"({"state":"idle"})", [](auto&, auto& s) { return claude_prompt_ready(s); }, "prompt ready"},
      {"claude", R"({"state":"busy"})", [](auto& h, auto& s) { return h.is_busy(s); }, "busy"},
      {"claude", R"({"state":"activity"})",
       [](auto& h, auto& s) { return h.activity_line(s) == "Reading the weekly note."; }, "activity"},
      {"claude", R"({"state":"login"})", [](auto& h, auto& s) { return h.needs_login(s); }, "sign-in"},
      {"claude", R"({"state":"usage_limit","reset":"11:30pm"})",
       [](auto& h, auto& s) {
         auto u = h.usage_limit(s);
         return u && u->resets_at && u->notice.starts_with("⎿  You've hit your limit");
       },
       "usage limit"},
      {"claude", R"({"state":"blocking_dialog"})",
       [](auto& h, auto& s) { return h.blocking_dialog(s) && !h.dialog_wants_enter(s); }, "dialog"},
      {"claude", R"({"state":"billing"})",
       [](auto& h, auto& s) { return h.blocking_dialog(s) && h.dialog_wants_enter(s); }, "billing"},
      {"claude", R"({"state":"settings_error","settings_file":"/etc/qm/settings.json"})",
       [](auto&, auto& s) { return claude_settings_error_file(s) == "/etc/qm/settings.json"; }, "settings error"},
      {"claude", R"({"state":"proceed_menu"})",
       [](auto&, auto& s) {
         auto m = parse_choice_menu(s);
         return m && m->numbered && m->options.size() == 3;
       },
       "proceed menu"},
      {"claude", R"({"first_run":["theme"]})", [](auto&, auto& s) { return claude_theme_screen(s); }, "theme"},
      {"claude", R"({"first_run":["trust"]})",
       [](auto&, auto& s) {
         auto m = parse_choice_menu(s);
         return claude_folder_trust_screen(s) && m && trusting_option(*m) == 0u;
       },
       "trust"},
      {"codex", R"({"first_run":["trust"]})", [](auto&, auto& s) { return codex_folder_trust_screen(s); },
       "codex trust"},
      {"codex", R"({"state":"busy"})", [](auto& h, auto& s) { return h.is_busy(s); }, "codex busy"},
      {"codex", R"({"state":"activity"})",
       [](auto& h, auto& s) { return h.activity_line(s) == "Reading the weekly note."; }, "codex activity"},
      {"codex", R"({"state":"login"})", [](auto& h, auto& s) { return h.needs_login(s); }, "codex sign-in"},
      {"codex", R"({"state":"rate_limit"})", [](auto& h, auto& s) { return h.blocking_dialog(s); }, "codex rate limit"},
      {"codex", R"({"state":"usage_limit","reset":"3:45 PM"})",
       [](auto& h, auto& s) {
         auto u = h.usage_limit(s);
         return u && u->resets_at;
       },
       "codex usage limit"},
  };
  hold_server();
  int n = 0;
  for (const Case& c : cases) {
    write_scenario(c.agent, c.scenario);
    std::string name = "tf-state-" + std::to_string(n++);
    raw_session(name, standin(c.agent));
    const AgentHarness& h = harness_of(c.agent);
    wait_for_pane(
        name, [&](const std::string& s) { return c.holds(h, s); }, std::chrono::seconds(20));
    tmux({"kill-session", "-t", "=" + name});
  }
}

}  // namespace
}  // namespace qm::agents
