// Claude Code's state file, Codex's home and command lines, the session
// transcript record and the done files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "codec/codec.h"
#include "core-lib/integrations/agents/agent_file_edit.h"
#include "core-lib/integrations/agents/claude_state.h"
#include "core-lib/integrations/agents/codex_command.h"
#include "core-lib/integrations/agents/codex_home.h"
#include "core-lib/integrations/agents/demo_identity.h"
#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/round_agent_home.h"
#include "core-lib/integrations/agents/transcripts.h"
#include "platform/files.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::agents {
namespace {

class AgentFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tmp_.path() / "home");
    std::filesystem::create_directories(tmp_.path() / "t");
    env_.set("HOME", (tmp_.path() / "home").string());
    env_.set("TMPDIR", (tmp_.path() / "t").string());
    env_.unset("CODEX_HOME");
  }
  std::filesystem::path home() const { return tmp_.path() / "home"; }
  qm::testing::TempDir tmp_;
  qm::testing::ScopedEnv env_;
};

TEST_F(AgentFiles, ClaudeStateIsReadAndEditedInPlaceOfItsQuestions) {
  EXPECT_EQ(claude_onboarding_gap(), std::string(kNeverRun));
  EXPECT_FALSE(claude_signed_in());
  ensure_claude_project_state("C:\\Users\\me\\vault");
  EXPECT_EQ(qm::testing::TempDir::read(home() / ".claude.json"),
            R"({"fullscreenUpsellSeenCount":99,"hasCompletedOnboarding":true,"projects":{"C:/Users/me/vault":)"
            R"({"hasTrustDialogAccepted":true},"C:\\Users\\me\\vault":{"hasTrustDialogAccepted":true}}})");
  EXPECT_EQ(claude_onboarding_gap(), std::nullopt);

  auto file = home() / ".claude.json";
  ::chmod(file.c_str(), 0640);
  tmp_.write("home/.claude.json",
             R"({"hasCompletedOnboarding":"true","fullscreenUpsellSeenCount":99.5,"projects":{"/v":null}})");
  ::chmod(file.c_str(), 0640);
  EXPECT_EQ(claude_onboarding_gap(), std::string(kQuestionsUnanswered));
  ensure_claude_project_state("/v");
  EXPECT_EQ(qm::testing::TempDir::read(file),
            R"({"fullscreenUpsellSeenCount":99,"hasCompletedOnboarding":true,"projects":{"/v":null}})");
  EXPECT_EQ(platform::file_mode(file), 0640u);

  tmp_.write("home/.claude.json", "not json");
  ensure_claude_project_state("/v");
  EXPECT_EQ(qm::testing::TempDir::read(file), "not json");
  EXPECT_EQ(claude_onboarding_gap(), std::nullopt);

  auto account = parse_claude_account(*codec::read_from_text<json::Value>(
      R"({"oauthAccount":{"emailAddress":"   ","organizationType":" claude_pro "}})"));
  ASSERT_TRUE(account);
  EXPECT_EQ(account->email, std::nullopt);
  EXPECT_EQ(account->plan, AccountPlan(PaidPlan{}));
  EXPECT_EQ(parse_claude_account(
                *codec::read_from_text<json::Value>(R"({"oauthAccount":{"organizationType":"claude_free"}})"))
                ->plan,
            AccountPlan(OtherPlan{"claude_free"}));
}

TEST_F(AgentFiles, CodexHomeTrustAndAccount) {
  env_.set("CODEX_HOME", "   ");
  EXPECT_EQ(codex_home_dir(), home() / ".codex");
  EXPECT_EQ(codex_signed_in(), SignInState::signed_out);
  tmp_.write("home/.codex/config.toml", "model = \"x\"");
  auto vault = tmp_.path() / "vault";
  std::filesystem::create_directories(vault);
  ASSERT_TRUE(trust_codex_project(vault));
  ASSERT_TRUE(trust_codex_project(vault));  // present: untouched
  EXPECT_EQ(qm::testing::TempDir::read(home() / ".codex/config.toml"),
            "model = \"x\"\n\n" + codex_trust_header(std::filesystem::canonical(vault).string()) +
                "\ntrust_level = \"trusted\"\n");
  EXPECT_EQ(without_extended_prefix("\\\\?\\C:\\Work\\vault"), "C:\\Work\\vault");
  EXPECT_EQ(codex_trust_header(without_extended_prefix("\\\\?\\UNC\\server\\share\\vault")),
            R"([projects."\\\\server\\share\\vault"])");

  // {"email":"a@b.c","https://api.openai.com/auth":{"chatgpt_plan_type":"free"}}
  std::string claims =
      "eyJlbWFpbCI6ImFAYi5jIiwiaHR0cHM6Ly9hcGkub3BlbmFpLmNvbS9hdXRoIjp7ImNoYXRncHRfcGxhbl90eXBlIjoiZnJlZSJ9fQ";
  tmp_.write("home/.codex/auth.json", R"({"tokens":{"access_token":"t","id_token":"h.)" + claims + R"(==.s"}})");
  EXPECT_EQ(codex_signed_in(), SignInState::signed_in);
  auto account = read_codex_account();
  ASSERT_TRUE(account);
  EXPECT_EQ(account->email, "a@b.c");
  EXPECT_EQ(codex_plan_tier(*account), "none");
  EXPECT_EQ(codex_plan_tier(CodexAccount{{}, "Pro"}), std::nullopt);
  EXPECT_EQ(decode_base64url("YQ"), "a");
  EXPECT_EQ(decode_base64url("YR"), std::nullopt);  // unused bits set
  EXPECT_EQ(decode_base64url("Y+"), std::nullopt);
  EXPECT_FALSE(auth_value_signed_in(
      *codec::read_from_text<json::Value>(R"({"OPENAI_API_KEY":"","tokens":{"access_token":5}})")));

  tmp_.write(
      "vault/.mcp.json",
      R"({"mcpServers":{"zz":{"command":"b","args":[1,"x"],"env":{"K":"v","N":2}},"aa":{"args":[]},"ab":{"command":"a"}}})");
  auto servers = read_project_mcp_servers(vault);
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0], (McpServerEntry{"ab", "a", {}, {}}));
  EXPECT_EQ(servers[1], (McpServerEntry{"zz", "b", {"x"}, {{"K", "v"}}}));

  tmp_.write("vault/.claude/skills/s/SKILL.md", "skill");
  std::filesystem::create_directories(vault / ".git/info");
  tmp_.write("vault/.git/info/exclude", "# git");
  ASSERT_TRUE(mirror_skills_for_codex(vault));
  ASSERT_TRUE(mirror_skills_for_codex(vault));
  EXPECT_EQ(qm::testing::TempDir::read(vault / ".agents/skills/s/SKILL.md"), "skill");
  EXPECT_EQ(qm::testing::TempDir::read(vault / ".git/info/exclude"), "# git\n/.agents/\n");
}

TEST(CodexCommand, BothDialects) {
  CodexLaunch launch{
      "codex",
      "",
      {{"tools", "/bin/t", {}, {{"QM_UNATTENDED_SESSION", "0"}, {"a.b", "x"}}}, {"bad name", "x", {}, {}}},
      {"/r/it's"},
      {{"QM_UNATTENDED_SESSION", "1"}},
      true,
      true};
  std::string ps = codex_session_command(launch);
  EXPECT_NE(ps.find("-c 'project_doc_fallback_filenames=[''CLAUDE.md'']'"), std::string::npos) << ps;
  EXPECT_NE(ps.find("-c 'windows.sandbox=''unelevated'''"), std::string::npos);
  EXPECT_NE(ps.find("mcp_servers.tools.env={QM_UNATTENDED_SESSION=''1''}"), std::string::npos) << ps;
  EXPECT_NE(ps.find("mcp_servers.tools.args=[]"), std::string::npos);
  EXPECT_EQ(ps.find("bad name"), std::string::npos);
  launch.powershell = false;
  launch.prompt = "it's";
  std::string posix = codex_session_command(launch);
  EXPECT_EQ(posix.find("'codex' -s workspace-write -a never -c 'project_doc_fallback_filenames=[\"CLAUDE.md\"]'"), 0u)
      << posix;
  EXPECT_EQ(posix.find("windows.sandbox"), std::string::npos);
  EXPECT_NE(posix.find(R"(writable_roots=["/r/it'\''s"]')"), std::string::npos) << posix;
  EXPECT_TRUE(posix.ends_with(" 'it'\\''s'"));
  EXPECT_EQ(codex_exec_command("codex", "", "read-only", false),
            "'codex' exec --skip-git-repo-check -s read-only '' </dev/null");
  EXPECT_EQ(codex_exec_command("codex", "2+2", "read-only", true),
            "$null | codex exec --skip-git-repo-check -s read-only -c 'windows.sandbox=''unelevated''' '2+2'");
}

TEST_F(AgentFiles, TranscriptRecordsAndDoneFiles) {
  struct Case {
    const char* text;
    std::optional<Record> want;
  };
  const Case cases[] = {
      {R"({"engine":"codex","since":5})", Record{"codex", {}, 5, {}}},
      {R"(["claude",null,null,null])", Record{"claude", {}, {}, {}}},
      {R"({"engine":"x","other":1})", Record{"x", {}, {}, {}}},
      {R"({"id":"a"})", std::nullopt},
      {R"({"engine":"codex","since":1.5})", std::nullopt},
      {R"([])", std::nullopt},
      {R"({"engine":"claude"}{})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = codec::read_from_text<Record>(c.text);
    EXPECT_EQ(r ? std::optional<Record>(*r) : std::nullopt, c.want) << c.text;
  }
  EXPECT_EQ(codec::read_from_text<Record>("[]").error().message().rfind(
                "invalid length 0, expected struct Record with 4 elements", 0),
            0u);
  EXPECT_EQ(codec::to_json_text(Record{"claude", "id1", {}, {}}), R"({"engine":"claude","id":"id1"})");

  std::string id = new_agent_session_id();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  record_claude_transcript("tf-a", id);
  record_codex_transcript("tf-b", 17);
  EXPECT_EQ(session_for_agent_session_id(" " + id), "tf-a");
  EXPECT_EQ(session_for_agent_session_id(" "), std::nullopt);
  EXPECT_FALSE(recent_transcript("tf-a").known);  // no log yet
  // While the round runs its agent writes the log in the round's own home.
  namespace fs = std::filesystem;
  const fs::path own_log = round_agent_home_path("tf-a", AgentHome::claude) / "projects" / "-v" / (id + ".jsonl");
  fs::create_directories(own_log.parent_path());
  std::ofstream(own_log) << "";
  EXPECT_TRUE(recent_transcript("tf-a").known);
  fs::remove_all(round_agent_homes_folder_path());
  EXPECT_FALSE(recent_transcript("tf-none").known);

  EXPECT_FALSE(session_is_done("tf-done-x"));
  tmp_.write("t/" + std::string(sessions_folder_path().parent_path().filename()) +
                 "/quillmoor-sessions/done/tf-done-x/tf-done-x.done",
             "");
  EXPECT_TRUE(session_completed("tf-done-x"));
  record_ended_session("tf-stalled-x", "stalled");
  record_ended_session("tf-stalled-x", "sentinel");
  EXPECT_TRUE(session_is_done("tf-stalled-x"));
  EXPECT_FALSE(session_completed("tf-stalled-x"));
  EXPECT_FALSE(session_completed("TF-STALLED-X"));
  record_ended_session("tf-signalled-x", "signalled");
  EXPECT_TRUE(session_completed("tf-signalled-x"));
  EXPECT_EQ(newest_live_session({"tf-dreamer-a-v00000001-9", "tf-stalled-x", "tf-dreamer-a-v00000001-3"}),
            "tf-dreamer-a-v00000001-9");
  EXPECT_EQ(newest_live_session({}), std::nullopt);
  for (int i = 0; i < 40; ++i) record_ended_session("tf-fill-" + std::to_string(i), "stalled");
  auto ended = ended_sessions_snapshot();
  ASSERT_EQ(ended.size(), kEndedSessionsKept);
  EXPECT_EQ(ended.front().session, "tf-fill-8");
  EXPECT_TRUE(ended.back().at.ends_with("+00:00"));
}

// Whether a typed text reached the agent is read from its log: alone, run
// together with text left in the input before it, or not at all.
TEST_F(AgentFiles, ATypedTextIsFoundInTheAgentsLogAloneOrRunTogether) {
  const auto line = [](std::string_view text) {
    return R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":")" + std::string(text) +
           "\"}]}}\n";
  };
  const std::filesystem::path log =
      tmp_.write("home/log.jsonl", line("[Answer] first  answer") + line("left over[Answer] second answer"));
  write_transcript_record("tf-told", Record{"claude", "id", {}, log.string()});
  EXPECT_EQ(transcript_holds_message("tf-told", "[Answer] first answer"), true);
  EXPECT_EQ(transcript_holds_message("tf-told", "[Answer] second\nanswer"), true);
  EXPECT_EQ(transcript_holds_message("tf-told", "[Answer] third answer"), false);
  EXPECT_EQ(transcript_holds_message("tf-unknown", "[Answer] first answer"), std::nullopt);
}

// A running round writes its own home, its transcript among the files
// there, and the sessions folder shows every round's transcript path: the
// daemon reads the transcript as data, so a link the round puts in its
// place (to another round's transcript) or a FIFO shows it nothing and
// holds nothing up.
TEST_F(AgentFiles, ARoundsTranscriptIsReadNeverThroughALinkOrAFifo) {
  namespace fs = std::filesystem;
  const auto said = [](std::string_view text) {
    return R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":")" +
           std::string(text) + "\"}]}}\n";
  };
  const auto log_of = [](const std::string& session, const std::string& id) {
    return round_agent_home_path(session, AgentHome::claude) / "projects" / "-v" / (id + ".jsonl");
  };
  const std::string others_id = new_agent_session_id(), own_id = new_agent_session_id();
  const fs::path others = log_of("tf-other", others_id), own = log_of("tf-own", own_id);
  fs::create_directories(others.parent_path());
  fs::create_directories(own.parent_path());
  std::ofstream(others) << said("the other round's plan");
  std::ofstream(own) << said("my own words");
  record_claude_transcript("tf-own", own_id);
  const RecentTranscript read = recent_transcript("tf-own");
  ASSERT_EQ(read.recent.size(), 1u);
  EXPECT_EQ(read.recent[0].text, "my own words");

  const std::vector<std::pair<const char*, std::function<void()>>> plants = {
      {"a link", [&] { fs::create_symlink(others, own); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(own.c_str(), 0600), 0); }},
  };
  for (const auto& [what, plant] : plants) {
    fs::remove(own);
    plant();
    // Found afresh, as by the next daemon.
    write_transcript_record("tf-own", Record{"claude", own_id, {}, {}});
    const auto began = std::chrono::steady_clock::now();
    const RecentTranscript shown = recent_transcript("tf-own");
    for (const auto& message : shown.recent) EXPECT_EQ(message.text.find("plan"), std::string::npos) << what;
    EXPECT_NE(transcript_holds_message("tf-own", "the other round's plan"), true) << what;
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5)) << what;
  }
  fs::remove_all(round_agent_homes_folder_path());
}

// An agent's file that changed after it was read is not overwritten; the
// replacement keeps the file's mode and leaves no temporary file.
TEST_F(AgentFiles, AgentFilesAreReplacedOnlyWhenUnchanged) {
  auto file = tmp_.write("home/state.json", "theirs");
  ::chmod(file.c_str(), 0604);
  EXPECT_EQ(replace_if_unchanged(file, std::string("mine"), "new"), false);
  EXPECT_EQ(qm::testing::TempDir::read(file), "theirs");
  EXPECT_EQ(replace_if_unchanged(file, std::string("theirs"), "new"), true);
  EXPECT_EQ(qm::testing::TempDir::read(file), "new");
  EXPECT_EQ(platform::file_mode(file), 0604u);
  EXPECT_EQ(replace_if_unchanged(tmp_.path() / "home/fresh", std::nullopt, "x"), true);
  EXPECT_EQ(replace_if_unchanged(tmp_.path() / "home/fresh", std::nullopt, "y"), false);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home()), std::filesystem::directory_iterator()), 2);
}

TEST(SmallServices, RemindersAreRefusedHere) {
  EXPECT_EQ(create_reminder(json::Value::object()).error().message(), "Reminders only supported on macOS");
}

TEST(McpEnvEntries, NamesAreCheckedAndValuesQuotedForTheShell) {
  const std::map<std::string, std::string> env = {{"b_key", "plain"}, {"A-KEY", "it's"}, {"has space", "x"},
                                                  {"dot.name", "x"},  {"", "x"},         {"Z9", "two\nlines"}};
  EXPECT_EQ(mcp_env_entries(env, true),
            (std::vector<std::string>{"A-KEY=\"it's\"", "Z9=\"two\\nlines\"", "b_key='plain'"}));
  EXPECT_EQ(mcp_env_entries(env, false),
            (std::vector<std::string>{"A-KEY=\"it's\"", "Z9=\"two\\nlines\"", "b_key=\"plain\""}));
  EXPECT_TRUE(mcp_env_entries({}, true).empty());
}

}  // namespace
}  // namespace qm::agents
