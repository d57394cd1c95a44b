#include "core-lib/daemon/routes/agent_account_routes.h"

#include <gtest/gtest.h>

#include <tuple>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <fstream>
#include <thread>

#include "codec/json_writer.h"
#include "core-lib/daemon/http/loopback_client.h"
#include "core-lib/daemon/routes/route_table.h"
#include "core-lib/daemon/state/state_source.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "core-lib/services/answer_receipts.h"
#include "core-lib/services/consent/consent_gate.h"
#include "core-lib/services/consent/testing/persons_acceptance.h"
#include "core-lib/services/vault/vault_paths.h"
#include "decisions/card_frontmatter.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string text(const json::Value& value) { return json::to_text(value); }

void write(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string base64url(std::string_view in) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (unsigned char c : in) {
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) out += kAlphabet[(bits >> (count -= 6)) & 63];
  }
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
  return out;
}

// A home folder with the agents' own files, a configured vault, a private
// tmux server, and the daemon's API on a loopback port.
class AgentAccountRoutes : public agents::testing::TmuxTest {
 protected:
  void SetUp() override {
    TmuxTest::SetUp();
    env_.set("CODEX_HOME", (home_ / ".codex").string());
    env_.set("XDG_DATA_HOME", (tmp_.path() / "data").string());
  }
  fs::path claude_json() const { return claude_state_file(); }
  fs::path codex_auth() const { return home_ / ".codex" / "auth.json"; }
  void codex_signed_in_with(std::string_view claims) {
    write(codex_auth(), R"({"tokens":{"access_token":"at","id_token":"h.)" + base64url(claims) + R"(.s"}})");
  }

  // GET or POST over a real connection.
  std::string call(std::string_view method, std::string_view target, std::optional<std::string> body = {}) {
    return request(method, target, std::move(body)).body;
  }
  http::ClientReply request(std::string_view method, std::string_view target, std::optional<std::string> body) {
    auto state = new_daemon_state();
    StateStatusSource source(state);
    boost::asio::io_context io;
    auto work = boost::asio::make_work_guard(io);
    auto started = start_http_server(io, {source, state}, 0);
    EXPECT_TRUE(started) << started.error().display();
    if (!started) return {};
    std::thread runner([&] { io.run(); });
    std::vector<std::pair<std::string, std::string>> headers;
    if (body) headers.push_back({"Content-Type", "application/json"});
    auto r = http::loopback_request(started->port,
                                    http::ClientRequest{std::string(method), std::string(target), headers, body}, 30s);
    started->server.reset();
    work.reset();
    io.stop();
    runner.join();
    EXPECT_TRUE(r) << r.error().display();
    return r ? *r : http::ClientReply{};
  }
};

TEST_F(AgentAccountRoutes, EnginesTellEachAgentsSignInAndTheChoice) {
  struct Case {
    const char* name;
    std::optional<std::string> claude;  // none: no file
    std::optional<std::string> codex;
    const char* reply;
  };
  const Case cases[] = {
      {"no files", {}, {}, R"("claude_signed_in":false,"codex_signed_in":false,"engine":"claude"})"},
      {"claude file not JSON", "{ nope", R"({"OPENAI_API_KEY":"k"})",
       R"("claude_signed_in":null,"codex_signed_in":true,"engine":"claude"})"},
      {"codex file an array", R"({"oauthAccount":{}})", "[]",
       R"("claude_signed_in":true,"codex_signed_in":null,"engine":"claude"})"},
      {"claude only", R"({"oauthAccount":{"emailAddress":"a@b"}})", R"({"tokens":{"access_token":""}})",
       R"("claude_signed_in":true,"codex_signed_in":false,"engine":"claude"})"},
      {"codex only", R"({"oauthAccount":"a@b"})", R"({"tokens":{"access_token":"t"}})",
       R"("claude_signed_in":false,"codex_signed_in":true,"engine":"claude"})"},
      {"both", R"({"oauthAccount":{}})", R"({"OPENAI_API_KEY":"k"})",
       R"("claude_signed_in":true,"codex_signed_in":true,"engine":"claude"})"},
  };
  const char* choices[] = {"ask", "waiting", "waiting", "claude", "codex", "ask"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    fs::remove(claude_json());
    fs::remove(codex_auth());
    if (cases[i].claude) write(claude_json(), *cases[i].claude);
    if (cases[i].codex) write(codex_auth(), *cases[i].codex);
    EXPECT_EQ(text(handle_agent_engines()),
              std::string(R"({"choice":")") + choices[i] + R"(","chosen":false,)" + cases[i].reply)
        << cases[i].name;
  }
  // No configuration to read: engine and chosen unknown.
  write(vault_ / ".tallyfern" / "config.json", "{ broken");
  config::invalidate_config_cache();
  EXPECT_EQ(call("GET", "/agent/engines"),
            R"({"choice":"ask","chosen":null,"claude_signed_in":true,"codex_signed_in":true,"engine":null})");
}

TEST_F(AgentAccountRoutes, AccountAndSetupStateOfClaudeCode) {
  struct Case {
    const char* state;
    const char* account;
    const char* setup;
  };
  const Case cases[] = {
      {R"({"oauthAccount":{"emailAddress":" ada@example.org ","organizationType":" claude_pro "},)"
       R"("hasCompletedOnboarding":true})",
       R"({"account_email":"ada@example.org","account_plan":"paid","engine":"claude","signed_in":true})",
       R"({"engine":"claude","file_present":true,"oauth_present":true,"ok":true,"onboarding_complete":true})"},
      {R"({"oauthAccount":{"organizationType":"free_tier"},"hasCompletedOnboarding":"true"})",
       R"({"account_email":null,"account_plan":"none","engine":"claude","signed_in":true})",
       R"({"engine":"claude","file_present":true,"oauth_present":true,"ok":true,"onboarding_complete":false})"},
      {R"({"oauthAccount":{"emailAddress":"  ","organizationType":"  "}})",
       R"({"account_email":null,"account_plan":null,"engine":"claude","signed_in":true})",
       R"({"engine":"claude","file_present":true,"oauth_present":true,"ok":true,"onboarding_complete":false})"},
      {R"({"oauthAccount":"ada@example.org"})", R"({"engine":"claude","signed_in":false})",
       R"({"engine":"claude","file_present":true,"oauth_present":false,"ok":true,"onboarding_complete":false})"},
      {"not json", R"({"engine":"claude","signed_in":false})",
       R"({"engine":"claude","file_present":false,"oauth_present":false,"ok":true,"onboarding_complete":false})"},
  };
  for (const Case& c : cases) {
    write(claude_json(), c.state);
    EXPECT_EQ(text(handle_agent_account()), c.account) << c.state;
    EXPECT_EQ(text(handle_agent_setup_state()), c.setup) << c.state;
  }
  EXPECT_EQ(call("GET", "/claude/account"), text(handle_agent_account()));
  EXPECT_EQ(call("GET", "/agent/setup-state"), text(handle_agent_setup_state()));
}

TEST_F(AgentAccountRoutes, AccountAndSetupStateOfCodex) {
  write_config("codex");
  EXPECT_EQ(text(handle_agent_account()), R"({"engine":"codex","signed_in":false})");
  EXPECT_EQ(text(handle_agent_setup_state()),
            R"({"engine":"codex","file_present":false,"oauth_present":false,"ok":true,"onboarding_complete":false})");

  codex_signed_in_with(R"({"email":"ada@example.org","https://api.openai.com/auth":{"chatgpt_plan_type":"free"}})");
  EXPECT_EQ(call("GET", "/agent/account"),
            R"({"account_email":"ada@example.org","account_plan":"none","engine":"codex","signed_in":true})");
  codex_signed_in_with(R"({"https://api.openai.com/auth":{"chatgpt_plan_type":"plus"}})");
  EXPECT_EQ(text(handle_agent_account()),
            R"({"account_email":null,"account_plan":"paid","engine":"codex","signed_in":true})");
  codex_signed_in_with(R"({"https://api.openai.com/auth":{"chatgpt_plan_type":"Plus"}})");
  EXPECT_EQ(text(handle_agent_account()),
            R"({"account_email":null,"account_plan":null,"engine":"codex","signed_in":true})");

  write(codex_auth(), R"({"OPENAI_API_KEY":"sk-1"})");
  EXPECT_EQ(text(handle_agent_account()), R"({"engine":"codex","signed_in":true})");
  EXPECT_EQ(text(handle_agent_setup_state()),
            R"({"engine":"codex","file_present":true,"oauth_present":true,"ok":true,"onboarding_complete":true})");
}

TEST_F(AgentAccountRoutes, PrepareTrustsTheAgentFolderAndTheVault) {
  EXPECT_EQ(call("POST", "/claude/prepare"), R"({"ok":true})");
  auto state = codec::read_from_text<json::Value>(*platform::read_file(claude_json()));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->find("hasCompletedOnboarding")->as_bool(), true);
  EXPECT_EQ(state->find("fullscreenUpsellSeenCount")->as_u64(), 99u);
  const json::Value* projects = state->find("projects");
  ASSERT_TRUE(projects);
  EXPECT_TRUE(projects->find(vault_.string()));
  EXPECT_TRUE(projects->find(base::agent_cwd_dir().string()));
}

TEST_F(AgentAccountRoutes, ConsentTellsWhetherTheVaultAcceptedAndSettlesTheCard) {
  EXPECT_EQ(call("GET", "/consent"), R"({"answered":false,"ok":true,"required":true})");

  // The card the gate raised is put away once the acceptance is recorded.
  env_.set("XDG_CONFIG_HOME", (tmp_.path() / "xdg").string());
  auto config = *config::load_config();
  config.identities.push_back({.id = "ada",
                               .display_name = "Ada",
                               .created_at = "2024-01-01T00:00:00Z",
                               .is_default = true,
                               .demo_dataset_root = std::nullopt});
  config.active_identity_id = "ada";
  ASSERT_TRUE(config::save_config_and_refresh_cache(config));
  EXPECT_FALSE(services::consent_gate(vault_));
  const fs::path card = vault_ / "Registry" / "ada" / "questions" / "may-i-work-as-you.md";
  ASSERT_EQ(decisions::frontmatter_field(*platform::read_file(card), "status"), "open");
  // An acceptance written into the file by another hand is no answer.
  write(vault_ / ".tallyfern" / "browser-handover.json", R"({"acceptedAt":"2026-03-01T10:00:00Z"})");
  EXPECT_EQ(call("GET", "/consent"), R"({"answered":false,"ok":true,"required":true})");
  EXPECT_EQ(decisions::frontmatter_field(*platform::read_file(card), "status"), "open");
  qm::testing::accept_as_the_person(vault_, std::nullopt, "2026-03-01T10:00:00Z");
  EXPECT_EQ(call("GET", "/consent"), R"({"answered":true,"ok":true,"required":true})");
  EXPECT_EQ(decisions::frontmatter_field(*platform::read_file(card), "status"), "dismissed");

  write(vault_ / ".tallyfern" / "config.json", "{ broken");
  config::invalidate_config_cache();
  EXPECT_EQ(text(handle_consent()), R"({"answered":false,"ok":true,"required":true})");
}

// The logout commands are the vendors' programs; a small script stands in.
TEST_F(AgentAccountRoutes, SignOutRunsTheLogoutCommandAndTestsTheStateAgain) {
  const fs::path bin = home_ / ".local" / "bin";
  env_.set("PATH", (tmp_.path() / "empty").string());
  EXPECT_EQ(text(handle_agent_sign_out()), R"({"error":"Claude Code is not installed","ok":false})");
  write_config("codex");
  EXPECT_EQ(text(handle_agent_sign_out()), R"({"error":"Codex is not installed","ok":false})");
  write_config("claude");

  auto fake = [&](std::string_view name, std::string_view script) {
    write(bin / name, "#!/bin/sh\n" + std::string(script));
    fs::permissions(bin / name, fs::perms::owner_all);
  };
  write(claude_json(), R"({"oauthAccount":{"emailAddress":"a@b"}})");
  // Signs out but exits 3.
  fake("claude", "[ \"$1 $2\" = \"auth logout\" ] && printf '{}' > \"$CLAUDE_CONFIG_DIR/.claude.json\"\nexit 3\n");
  EXPECT_EQ(call("POST", "/claude/sign-out"), R"({"ok":true,"signed_out":true})");
  // Exits 0 and is still signed in.
  write(claude_json(), R"({"oauthAccount":{"emailAddress":"a@b"}})");
  fake("claude", "exit 0\n");
  EXPECT_EQ(text(handle_agent_sign_out()), R"({"ok":true,"signed_out":false})");
  // Fails and is still signed in.
  fake("claude", "exit 1\n");
  EXPECT_EQ(text(handle_agent_sign_out()), R"({"ok":false,"signed_out":false})");
  fake("claude", "exec /bin/sleep 5\n");
  EXPECT_EQ(text(handle_agent_sign_out(200ms)), R"({"error":"claude auth logout did not finish in 20 s","ok":false})");

  write_config("codex");
  write(codex_auth(), R"({"OPENAI_API_KEY":"k"})");
  fake("codex", "[ \"$1\" = logout ] && printf '{}' > \"$CODEX_HOME/auth.json\"\n");
  EXPECT_EQ(call("POST", "/agent/sign-out"), R"({"ok":true,"signed_out":true})");
}

TEST_F(AgentAccountRoutes, EngineSwitchWaitsForRunningSessions) {
  const auto chosen = [] { return config::load_config()->agent_harness_chosen; };
  raw_session(agents::interactive_session_name(vault_.string(), 5), "sleep 60");
  EXPECT_EQ(call("POST", "/agent/engine", R"("codex")"),
            R"({"error":")" + std::string(kEngineSwitchRefused) + R"(","ok":false})");
  EXPECT_EQ(config::load_config()->agent_harness, models::AgentHarnessKind::claude);
  EXPECT_FALSE(chosen());
  // The engine in force is only recorded as chosen, sessions or not.
  EXPECT_EQ(call("POST", "/agent/engine", R"("claude")"), R"({"engine":"claude","ok":true})");
  EXPECT_TRUE(chosen());
  // The body is the bare engine word; an object is refused by the body rules.
  EXPECT_EQ(request("POST", "/agent/engine", R"({"engine":"codex"})").status, 422u);
  EXPECT_EQ(request("POST", "/agent/engine", R"("gemini")").status, 422u);
  // Well-formed JSON that is no engine word is of the wrong type; only text
  // that is not JSON is a syntax fault.
  const std::string shape = "Failed to deserialize the JSON body into the target type: ";
  const std::tuple<std::string, unsigned, std::string> bodies[] = {
      {"{}", 422u, shape + "invalid type: map, expected string or map with a single key at line 1 column 2"},
      {" [1] ", 422u, shape + "invalid type: sequence, expected string or map with a single key at line 1 column 2"},
      {"null", 422u, shape + "invalid type: null, expected string or map with a single key at line 1 column 1"},
      {"-7", 422u, shape + "invalid type: integer `-7`, expected string or map with a single key at line 1 column 1"},
      {"{", 400u, "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 1"},
      {"{} x", 400u, "Failed to parse the request body as JSON: expected value at line 1 column 2"},
  };
  for (const auto& [body, status, text] : bodies) {
    const auto reply = request("POST", "/agent/engine", body);
    EXPECT_EQ(reply.status, status) << body;
    EXPECT_EQ(reply.body, text) << body;
  }

  // No multiplexer on this machine: the switch goes ahead.
  env_.set("PATH", (tmp_.path() / "empty").string());
  EXPECT_EQ(text(handle_agent_engine(models::AgentHarnessKind::codex)), R"({"engine":"codex","ok":true})");
  EXPECT_EQ(config::load_config()->agent_harness, models::AgentHarnessKind::codex);
}

TEST_F(AgentAccountRoutes, DefaultsRecommendAnswersWithoutChangingTheConfiguration) {
  const std::string before = *platform::read_file(vault_ / ".tallyfern" / "config.json");
  const std::string reply = call("POST", "/defaults/recommend", R"({"ram_gb":16,"arch":"intel"})");
  const auto expected = models::recommend_model_defaults(16, models::MachineArch::intel);
  EXPECT_EQ(reply, text(*codec::read_from_text<json::Value>(codec::to_json_text(expected))));
  EXPECT_EQ(reply.find("\"ok\""), std::string::npos);
  EXPECT_NE(reply.find(R"("vlm_backend":"ollama")"), std::string::npos);
  EXPECT_EQ(*platform::read_file(vault_ / ".tallyfern" / "config.json"), before);
}

}  // namespace
}  // namespace qm::daemon
