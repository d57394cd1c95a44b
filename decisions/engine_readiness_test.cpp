#include "decisions/engine_readiness.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

TEST(EngineKinds, ExactNamesOnly) {
  const std::pair<std::string, EngineKind> kinds[] = {
      {"anthropic", EngineKind::anthropic},
      {"ollama_local", EngineKind::ollama_local},
      {"ollama_cloud", EngineKind::ollama_cloud},
      {"codex", EngineKind::codex},
      {"Codex", EngineKind::other},
      {"codex ", EngineKind::other},
      {"", EngineKind::other},
  };
  for (const auto& [name, kind] : kinds) EXPECT_EQ(engine_kind_of(name), kind) << name;
  EXPECT_EQ(engine_kind_code("claude"), HarnessCode::claude_code);
  EXPECT_EQ(engine_kind_code("codex"), HarnessCode::codex);
  EXPECT_EQ(engine_kind_code("Claude"), HarnessCode::none);
  for (EngineKind k : {EngineKind::anthropic, EngineKind::ollama_local, EngineKind::ollama_cloud, EngineKind::codex,
                       EngineKind::other}) {
    EXPECT_TRUE(has_other_engine(k));
  }
}

TEST(EngineWording, CodexReplacementsInOrder) {
  const std::tuple<bool, std::string, std::string> cases[] = {
      {true, "Install Claude Code, then sign in to Claude with your Pro or Max plan at Anthropic.",
       "Install Codex, then sign in to ChatGPT with your a paid ChatGPT plan plan at OpenAI."},
      {true, "your Claude Pro or Max plan", "your ChatGPT a paid ChatGPT plan plan"},
      {false, "Claude Code by Anthropic", "Claude Code by Anthropic"},
      {true, "ClaudeCode claude", "ChatGPTCode claude"},
  };
  for (const auto& [codex, text, want] : cases) EXPECT_EQ(engine_wording(codex, text), want) << text;
}

TEST(EngineReadiness, VerdictsFromPrerequisitesAndSetup) {
  using V = EngineReadiness::Verdict;
  const Prerequisite git_hint{"git", "Git", "missing", "  apt install git "};
  const Prerequisite node_hint{"node", "Node.js", "missing", "apt install nodejs"};
  const Prerequisite jq_bare{"jq", "jq", "missing", "  "};
  const Prerequisite ok{"tmux", "tmux", "installed", ""};
  const Prerequisite cap{"rg", "ripgrep", "Missing", "apt install ripgrep"};
  const AgentSetupState unread{};
  const AgentSetupState signed_in{true, true, true};
  const AgentSetupState half{true, true, false};
  const std::tuple<std::optional<std::vector<Prerequisite>>, AgentSetupState, EngineReadiness> cases[] = {
      {std::nullopt, signed_in, {}},
      {std::vector<Prerequisite>{git_hint, jq_bare, ok}, signed_in, {V::install, {"Git"}, "apt install git"}},
      {std::vector<Prerequisite>{git_hint, node_hint},
       unread,
       {V::install, {"Git", "Node.js"}, "apt install git; apt install nodejs"}},
      {std::vector<Prerequisite>{jq_bare, {"x", "X", "missing", ""}}, signed_in, {V::damaged, {"jq", "X"}, ""}},
      {std::vector<Prerequisite>{ok, cap}, unread, {}},
      {std::vector<Prerequisite>{ok, cap}, signed_in, {V::ready, {}, ""}},
      {std::vector<Prerequisite>{}, half, {V::needs_sign_in, {}, ""}},
      {std::vector<Prerequisite>{ok}, {true, false, true}, {V::needs_sign_in, {}, ""}},
  };
  for (const auto& [prerequisites, setup, want] : cases) {
    EXPECT_EQ(engine_readiness(prerequisites, setup), want) << static_cast<int>(want.verdict);
  }
}

}  // namespace
}  // namespace qm::decisions
