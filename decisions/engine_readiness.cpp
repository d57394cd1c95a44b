#include "decisions/engine_readiness.h"

#include "base/text.h"
#include "decisions/text_rules.h"

namespace qm::decisions {

EngineKind engine_kind_of(std::string_view name) {
  if (name == "anthropic") return EngineKind::anthropic;
  if (name == "ollama_local") return EngineKind::ollama_local;
  if (name == "ollama_cloud") return EngineKind::ollama_cloud;
  if (name == "codex") return EngineKind::codex;
  return EngineKind::other;
}

HarnessCode engine_kind_code(std::string_view name) {
  if (name == "claude") return HarnessCode::claude_code;
  if (name == "codex") return HarnessCode::codex;
  return HarnessCode::none;
}

std::string engine_wording(bool codex, std::string_view text) {
  std::string out(text);
  if (!codex) return out;
  out = replace_all(std::move(out), "Claude Code", "Codex");
  out = replace_all(std::move(out), "Claude", "ChatGPT");
  out = replace_all(std::move(out), "Anthropic", "OpenAI");
  return replace_all(std::move(out), "Pro or Max", "a paid ChatGPT plan");
}

bool has_other_engine(EngineKind current) {
  for (EngineKind cloud : {EngineKind::anthropic, EngineKind::codex}) {
    if (cloud != current) return true;
  }
  return false;
}

EngineReadiness engine_readiness(const std::optional<std::vector<Prerequisite>>& prerequisites,
                                 const AgentSetupState& setup) {
  using Verdict = EngineReadiness::Verdict;
  EngineReadiness out;
  if (!prerequisites) return out;
  std::vector<const Prerequisite*> missing;
  for (const auto& p : *prerequisites) {
    if (p.status == "missing") missing.push_back(&p);
  }
  if (!missing.empty()) {
    std::vector<std::string> hints;
    for (const Prerequisite* p : missing) {
      const std::string_view hint = base::trim(p->install_hint);
      if (hint.empty()) continue;
      out.labels.push_back(p->label);
      hints.emplace_back(hint);
    }
    if (!hints.empty()) {
      out.verdict = Verdict::install;
      out.hints = join(hints, "; ");
      return out;
    }
    out.verdict = Verdict::damaged;
    for (const Prerequisite* p : missing) out.labels.push_back(p->label);
    return out;
  }
  if (!setup.read) return out;
  out.verdict = setup.onboarding_complete && setup.oauth_present ? Verdict::ready : Verdict::needs_sign_in;
  return out;
}

}  // namespace qm::decisions
