#include "desktop-app/sessions/sessions_overview.h"

#include <gtest/gtest.h>

#include <fstream>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/integrations/agents/agents_fence_host.h"
#include "core-lib/integrations/agents/session_names.h"
#include "desktop-app/sessions/round_permissions.h"
#include "desktop-app/terminal/running_sessions.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/reply_corpus.h"
#include "desktop-app/testing/test_app.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop {
namespace {

const decisions::TextLocale kOverviewEnglish{"en", std::nullopt};

// The running list of these sessions, each row named only.
RunningSessions overview_running(std::vector<std::string> names = {}) {
  RunningSessions out{.empty = "Nothing is running right now.", .ok = true, .rows = std::vector<RunningRow>{}};
  for (std::string& name : names) out.rows->push_back({.name = std::move(name)});
  return out;
}

// The overview as the page receives it.
json::Value overview(const OverviewFacts& facts) {
  return codec::to_json_value(sessions_overview_model(facts, kOverviewEnglish));
}

OverviewFacts ready_facts() {
  OverviewFacts facts;
  facts.running = overview_running();
  facts.tools = std::vector<ToolRecord>{{"node", "Node", "ok", ""}};
  facts.signed_in = true;
  facts.sign_in_line = "claude auth login";
  return facts;
}

std::string field(const json::Value& v, std::string_view key) { return json::to_text(*v.find(key)); }

TEST(SessionsOverview, EngineHealthFromToolsAndSignIn) {
  OverviewFacts none;
  none.running = overview_running();
  auto view = overview(none);
  EXPECT_EQ(json::to_text(*view.find("engine")),
            R"({"can_run":false,"line":null,"run_line":null,"status":"unknown","step":null,"title":null})");
  EXPECT_EQ(field(view, "what"), "\"cannot\"");
  EXPECT_EQ(field(view, "rows"), "[]");
  EXPECT_EQ(field(view, "empty"), "\"Nothing is running right now.\"");

  OverviewFacts missing = ready_facts();
  missing.tools = std::vector<ToolRecord>{
      {"a", "Node", "missing", ""}, {"b", "Git", "missing", "  apt install git "}, {"c", "X", "unknown", "x"}};
  view = overview(missing);
  const json::Value& engine = *view.find("engine");
  EXPECT_EQ(field(engine, "status"), "\"missing\"");
  EXPECT_EQ(field(engine, "title"), "\"Node is not installed, so nothing can run.\"");
  EXPECT_EQ(field(engine, "line"), "\"apt install git\"");
  EXPECT_EQ(field(engine, "run_line"), "\"apt install git\"");
  EXPECT_EQ(field(engine, "step"), "\"tallyfern-install\"");

  missing.tools = std::vector<ToolRecord>{{"a", "Node", "missing", "a"}, {"b", "Git", "missing", " b "}};
  EXPECT_EQ(field(*overview(missing).find("engine"), "line"), "\"a; b\"");

  OverviewFacts codex = ready_facts();
  codex.signed_in = false;
  codex.codex = true;
  codex.sign_in_line = "codex login";
  const json::Value signed_out = *overview(codex).find("engine");
  EXPECT_EQ(field(signed_out, "status"), "\"not_signed_in\"");
  EXPECT_EQ(field(signed_out, "title"), "\"Codex is not signed in, so nothing can run.\"");
  EXPECT_EQ(field(signed_out, "line"), "\"codex login\"");
  EXPECT_EQ(field(signed_out, "step"), "\"tallyfern-signin\"");

  // What the Start button is told while nothing can run: the block's own title.
  EXPECT_EQ(engine_blocked_title(codex, kOverviewEnglish), "Codex is not signed in, so nothing can run.");
  EXPECT_EQ(engine_blocked_title(missing, kOverviewEnglish), "Node is not installed, so nothing can run.");
  EXPECT_EQ(engine_blocked_title(ready_facts(), kOverviewEnglish), std::nullopt);
  EXPECT_EQ(engine_blocked_title(none, kOverviewEnglish), std::nullopt);  // not known: the daemon decides

  EXPECT_EQ(signed_in_of(R"({"onboarding_complete":false,"oauth_present":true})"), std::optional<bool>(false));
  EXPECT_EQ(signed_in_of(R"({"onboarding_complete":true,"oauth_present":true})"), std::optional<bool>(true));
  EXPECT_EQ(signed_in_of(R"({"onboarding_complete":true})"), std::nullopt);
  EXPECT_EQ(signed_in_of("not json"), std::nullopt);
}

TEST(SessionsOverview, RowsAndWhatFollowTheEngine) {
  OverviewFacts facts = ready_facts();
  facts.running = overview_running({"tf-dreamer-a", "tf-dreamer-b"});
  facts.live_steps = {"tallyfern-install"};
  bool asked = false;
  facts.runs = [&] {
    asked = true;
    return std::optional<std::string>();
  };
  auto view = overview(facts);
  const auto names = [](const json::Value& v) {
    std::string out;
    for (const json::Value& row : v.find("rows")->as_array())
      out += std::string(row.find("name")->as_string().view()) + " ";
    return out;
  };
  EXPECT_EQ(names(view), "tf-dreamer-a tf-dreamer-b tallyfern-install ");
  EXPECT_EQ(
      json::to_text(view.find("rows")->as_array().back()),
      R"({"detail":"","kind":"step","name":"tallyfern-install","state":"setup","title":"Installing Claude Code"})");
  EXPECT_EQ(field(view, "what"), "\"running\"");
  EXPECT_FALSE(asked);

  facts.signed_in = false;
  facts.live_steps.clear();
  facts.running = overview_running({"tf-x-signin", "tf-dreamer-b"});
  view = overview(facts);
  EXPECT_EQ(names(view), "tf-x-signin ");
  EXPECT_EQ(field(view, "what"), "\"running\"");

  // A session listed as ended is shown, but nothing runs: the stalled runs
  // are asked for as when the list is empty.
  facts.signed_in = true;
  facts.running = overview_running({"tf-yours-v1-1"});
  facts.running.rows->back().state = "ended";
  view = overview(facts);
  EXPECT_EQ(names(view), "tf-yours-v1-1 ");
  EXPECT_EQ(field(view, "what"), "\"nothing\"");
  EXPECT_TRUE(asked);

  EXPECT_EQ(step_title_key("a-engine-install-b"), std::optional<std::string>("setup_title_engine_install"));
  EXPECT_EQ(step_title_key("x-browser-verify"), std::optional<std::string>("setup_title_browser_verify"));
  EXPECT_EQ(step_title_key("tallyfern-claude-firstrun"), std::optional<std::string>("setup_title_claude_firstrun"));
  EXPECT_EQ(step_title_key("tf-dreamer-life"), std::nullopt);
}

TEST(SessionsOverview, StalledRunsNewestFirstWithTwoAttemptsAndBooksNames) {
  OverviewFacts facts = ready_facts();
  facts.runs = [] {
    return std::optional<std::string>(R"({"runs":[
      {"period":"2025-02","status":"running"},
      {"period":" 2025-03 ","status":"running","books":"ada","interruptions":[
        {"started":"a","stopped":"b"},{"started":"c"},{"started":"d","stopped":"e"},{"started":"f","stopped":"g"}]},
      {"period":"2025-04","status":"done"},{"period":"","status":"running"}]})");
  };
  facts.books_name = [](std::string_view key) -> std::optional<std::string> {
    if (key == "ada") return "Ada Consulting";
    return std::nullopt;
  };
  auto view = overview(facts);
  EXPECT_EQ(field(view, "what"), "\"stopped\"");
  EXPECT_EQ(
      field(view, "stopped"),
      R"([{"attempts":[["a","b"],["d","e"]],"books":"ada","open_label":"Open March","period":"2025-03","title":"March · Ada Consulting says it is working. Nothing is."},)"
      R"({"attempts":[],"books":null,"open_label":"Open February","period":"2025-02","title":"February says it is working. Nothing is."}])");

  // In the person's language the month is the language's own.
  for (const auto& [language, month] :
       {std::pair<const char*, const char*>{"fi", "maaliskuu 2025"}, {"he", "\u05de\u05e8\u05e5 2025"}}) {
    const auto local = codec::to_json_value(sessions_overview_model(facts, decisions::locale_chain(language)));
    const json::Value& first = local.find("stopped")->as_array().front();
    EXPECT_NE(first.find("open_label")->as_string().view().find(month), std::string_view::npos)
        << language << " " << json::to_text(first);
    EXPECT_EQ(first.find("open_label")->as_string().view().find("March"), std::string_view::npos) << language;
  }

  facts.runs = [] { return std::optional<std::string>("[]"); };
  EXPECT_EQ(field(overview(facts), "what"), "\"nothing\"");
}

// The sessions screen's replies as the page receives them, against the
// captured corpus: the running list (answered, refused, not asked), the
// overview in each state of the engine with rows, steps and stalled runs,
// and the round permissions.
// The daemon's /status names the folder that stops the rounds: the screen
// says which and what to do; a status without one adds nothing.
TEST(SessionsOverview, AFolderThatStopsTheRoundsIsNamedWithWhatToDo) {
  // The folder, and whether it lies too deep, from one /status.
  struct Case {
    const char* status;
    std::optional<std::string> folder;
    bool too_deep;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"rounds_blocked":"/v/Notes/lost+found","ok":true})", "/v/Notes/lost+found", false},
           {R"({"rounds_blocked":"/v/Notes/a/a","rounds_blocked_why":"too_deep"})", "/v/Notes/a/a", true},
           {R"({"rounds_blocked":"/v/Notes/a/a","rounds_blocked_why":"other"})", "/v/Notes/a/a", false},
           {R"({"rounds_blocked":"/v/Notes/a/a","rounds_blocked_why":true})", "/v/Notes/a/a", false},
           {R"({"ok":true})", std::nullopt, false},
           {R"({"rounds_blocked":""})", std::nullopt, false},
           {R"({"rounds_blocked":3})", std::nullopt, false},
           {R"({"rounds_blocked_why":"too_deep"})", std::nullopt, false},
           {"not json", std::nullopt, false},
       }) {
    const std::optional<BlockedRoundsFacts> got = rounds_blocked_of(c.status);
    EXPECT_EQ(got ? std::optional(got->folder) : std::nullopt, c.folder) << c.status;
    if (got) {
      EXPECT_EQ(got->too_deep, c.too_deep) << c.status;
    }
  }
  OverviewFacts facts = ready_facts();
  EXPECT_EQ(overview(facts).find("blocked"), nullptr);
  facts.rounds_blocked = BlockedRoundsFacts{.folder = "/v/Notes/lost+found"};
  const json::Value shown = overview(facts);
  const json::Value* blocked = shown.find("blocked");
  ASSERT_NE(blocked, nullptr);
  EXPECT_EQ(field(*blocked, "folder"), "\"/v/Notes/lost+found\"");
  EXPECT_NE(field(*blocked, "title").find("stopped"), std::string::npos) << field(*blocked, "title");
  EXPECT_NE(field(*blocked, "fix").find("/v/Notes/lost+found"), std::string::npos) << field(*blocked, "fix");
  EXPECT_EQ(field(*blocked, "fix").find("{folder}"), std::string::npos);
  EXPECT_NE(field(*blocked, "fix").find("chown"), std::string::npos) << field(*blocked, "fix");

  // A folder that lies too deep is no matter of owner: the fix says so.
  facts.rounds_blocked->too_deep = true;
  const json::Value deep = overview(facts);
  const std::string fix = field(*deep.find("blocked"), "fix");
  EXPECT_NE(fix.find("/v/Notes/lost+found"), std::string::npos) << fix;
  EXPECT_NE(fix.find("deep"), std::string::npos) << fix;
  EXPECT_EQ(fix.find("chown"), std::string::npos) << fix;
  EXPECT_EQ(field(*deep.find("blocked"), "title"), field(*blocked, "title"));
}

// What the watch moved out during the person's own session is told on
// the screen: each move with where it was and where it lies, and what puts
// it back there (what lay outside the vault is offered back nowhere); with
// none, the reply holds nothing of it.
TEST(SessionsOverview, AMoveDuringThePersonsOwnSessionIsTold) {
  OverviewFacts facts = ready_facts();
  EXPECT_EQ(overview(facts).find("moved"), nullptr);
  facts.own_moves = {{.path = "Notes/proj/.git/commondir",
                      .moved_to = "/v/.tallyfern/quarantine/t/Notes/proj/.git/commondir",
                      .round = "",
                      .at = "2026-12-31T18:00:00Z",
                      .session = "tf-yours-v1-2"},
                     {.path = "/home/ada/.gitconfig",
                      .moved_to = "/v/.tallyfern/quarantine/t/home/.gitconfig",
                      .round = "",
                      .at = "2026-12-31T18:00:01Z",
                      .session = "tf-yours-v1-2"}};
  const json::Value shown = overview(facts);
  const json::Value* moved = shown.find("moved");
  ASSERT_NE(moved, nullptr);
  const std::string lines = field(*moved, "lines");
  EXPECT_NE(lines.find("Notes/proj/.git/commondir"), std::string::npos) << lines;
  EXPECT_NE(lines.find("/v/.tallyfern/quarantine/t/"), std::string::npos) << lines;
  EXPECT_EQ(lines.find('{'), std::string::npos) << lines;
  // Put back on this screen itself, which every program has.
  EXPECT_EQ(field(*moved, "hint").find("Processing"), std::string::npos) << field(*moved, "hint");
  const json::Value* entries = moved->find("entries");
  ASSERT_TRUE(entries && entries->is_array());
  ASSERT_EQ(entries->as_array().size(), 2u);
  const json::Value& inside = entries->as_array()[0];
  EXPECT_EQ(
      json::to_text(inside),
      R"({"can_put_back":true,"line":)" + json::to_text(moved->find("lines")->as_array()[0]) +
          R"(,"moved_to":"/v/.tallyfern/quarantine/t/Notes/proj/.git/commondir","path":"Notes/proj/.git/commondir"})");
  EXPECT_FALSE(entries->as_array()[1].find("can_put_back")->as_bool());
  // The memory block, in the same form, holds no entries.
  facts.memory_ended = std::pair<std::string, std::uint64_t>{"tf-yours-v1-2", 1u << 30};
  EXPECT_EQ(overview(facts).find("memory_ended")->find("entries"), nullptr);
}

// The person's own session ended past its memory ceiling is told on the
// screen by its name, with the ceiling, as the daemon's status says it;
// with none, the reply holds nothing of it.
TEST(SessionsOverview, ThePersonsSessionEndedPastItsMemoryCeilingIsTold) {
  OverviewFacts facts = ready_facts();
  EXPECT_EQ(overview(facts).find("memory_ended"), nullptr);
  EXPECT_EQ(memory_ended_of(R"({"running":true})"), std::nullopt);
  facts.memory_ended = memory_ended_of(
      R"({"running":true,"own_session_memory_ended":"tf-yours-v1-2","own_session_memory_ceiling":1073741824})");
  ASSERT_TRUE(facts.memory_ended);
  const json::Value shown = overview(facts);
  const json::Value* ended = shown.find("memory_ended");
  ASSERT_NE(ended, nullptr);
  const std::string lines = field(*ended, "lines");
  EXPECT_NE(lines.find("tf-yours-v1-2"), std::string::npos) << lines;
  EXPECT_NE(lines.find("1.0 GiB"), std::string::npos) << lines;
  EXPECT_EQ(lines.find('{'), std::string::npos) << lines;
  EXPECT_EQ(field(*ended, "title").find("round"), std::string::npos) << field(*ended, "title");
}

// Read from the moves the Processing screen lists: only those made during
// the person's own session, and none once put back.
TEST(SessionsOverview, TheMovesToldAreThoseOfThePersonsOwnSessionNotPutBack) {
  namespace fs = std::filesystem;
  fakes::ChosenVault vault;
  qm::testing::ScopedEnv env;
  // The person's session is told of its moves in its tmux status line: on a
  // server of this test's own.
  qm::testing::SocketTempDir tmux;
  env.set("TMUX_TMPDIR", tmux.path().string());
  env.set("HOME", (vault.tmp().path() / "home").string());
  env.set("XDG_CONFIG_HOME", (vault.tmp().path() / "home" / ".config").string());
  fs::create_directories(vault.root() / "Notes" / "proj");
  EXPECT_TRUE(own_session_moves(vault.root()).empty());
  const std::string yours = agents::interactive_session_name(vault.root().string(), 3);
  ASSERT_TRUE(agents::record_round_start(yours, vault.root(), agents::agents_fence_host()));
  std::ofstream(vault.root() / "Notes" / "proj" / ".envrc") << "x\n";
  agents::settle_round_plants({}, agents::agents_fence_host());
  ASSERT_TRUE(agents::record_round_start("tf-screen-round", vault.root(), agents::agents_fence_host()));
  std::ofstream(vault.root() / "Notes" / ".envrc") << "x\n";
  agents::settle_round_plants({}, agents::agents_fence_host());
  ASSERT_EQ(agents::recent_quarantined_entries(vault.root(), 10, agents::agents_fence_host()).size(), 2u);
  const auto told = own_session_moves(vault.root());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].path, "Notes/proj/.envrc");
  EXPECT_EQ(told[0].session, yours);
  // Put back from the Sessions screen in a program with no Processing
  // screen: it stands again and is told no more.
  TestApp<> app;
  Dispatcher dispatcher{app.app};
  app.app.product = "Pennyrook";
  const std::string args = R"({"path":)" + json::to_text(json::Value(told[0].moved_to)) + "}";
  const auto [ok, text] = call_command(dispatcher, "sessions_put_back", args);
  ASSERT_TRUE(ok) << text;
  EXPECT_TRUE(fs::exists(vault.root() / "Notes" / "proj" / ".envrc"));
  EXPECT_TRUE(own_session_moves(vault.root()).empty());
  // Asked again, it is no entry any more: refused, with nothing moved.
  EXPECT_FALSE(call_command(dispatcher, "sessions_put_back", args).first);
}

TEST(SessionsOverview, RepliesAreTheCapturedBytes) {
  constexpr std::int64_t now = 1'800'000'000;
  const auto listed = [&](std::optional<std::string> reply) {
    return sessions_list_of(reply ? json::parse(*reply).value() : std::optional<json::Value>(), now, kOverviewEnglish);
  };
  const std::string answered = R"({"ok":true,
    "parsed":[{"session":"tf-dreamer-a","cadence":"nightly","period":"2026-05","spawned_at":1799996400},
              {"session":"tf-yours-x","spawned_at":1799999990},{"session":"c","cadence":"studio","map":"Harbour"}],
    "limits":[{"session":"tf-dreamer-a","message":"at the limit"}],
    "signed_out":[{"session":"c","message":"sign in"}]})";
  const auto to_value = [](const auto& reply) { return codec::to_json_value(reply); };
  fakes::ReplyCorpus corpus;
  corpus.add("running", to_value(listed(answered)));
  corpus.add("running none", to_value(listed(R"({"ok":true})")));
  corpus.add("running refused", to_value(listed(R"({"ok":false})")));
  corpus.add("running not asked", to_value(listed(std::nullopt)));

  OverviewFacts none;
  none.running = listed(std::nullopt);
  corpus.add("overview unknown", overview(none));
  OverviewFacts missing = ready_facts();
  missing.running = listed(answered);
  missing.tools = std::vector<ToolRecord>{{"a", "Node", "missing", "apt install node"}};
  missing.live_steps = {"tallyfern-install"};
  corpus.add("overview missing", overview(missing));
  OverviewFacts codex = ready_facts();
  codex.signed_in = false;
  codex.codex = true;
  codex.sign_in_line = "codex login";
  codex.running = listed(R"({"ok":true})");
  corpus.add("overview codex signed out", overview(codex));
  OverviewFacts running = ready_facts();
  running.running = listed(answered);
  running.live_steps = {"tallyfern-install"};
  corpus.add("overview running", overview(running));
  OverviewFacts stalled = ready_facts();
  stalled.running = listed(R"({"ok":true})");
  stalled.runs = [] {
    return std::optional<std::string>(R"({"runs":[{"period":"2025-02","status":"running"},
      {"period":"2025-03","status":"running","books":"ada","interruptions":[{"started":"a","stopped":"b"}]}]})");
  };
  stalled.books_name = [](std::string_view) -> std::optional<std::string> { return "Ada Consulting"; };
  corpus.add("overview stalled", overview(stalled));
  stalled.runs = [] { return std::optional<std::string>("[]"); };
  corpus.add("overview nothing", overview(stalled));

  corpus.add("permissions not asked", to_value(round_permissions_view(std::nullopt, kOverviewEnglish)));
  corpus.add("permissions refused", to_value(round_permissions_view(R"({"ok":false})", kOverviewEnglish)));
  corpus.add("permissions",
             to_value(round_permissions_view(R"j({"ok":true,"allowed":[{"card":"c1","rules":["Bash(ls:*)"]}]})j",
                                             kOverviewEnglish)));
  corpus.expect_captured("sessions");
}

}  // namespace
}  // namespace qm::desktop
