// Which engine runs the agent rounds and whether it is ready: the kind a
// configured engine name means, the coding agent a harness name means, a
// Claude Code text reworded for Codex, and the readiness verdict from the
// daemon's tool prerequisites and agent setup state.
//
//   engine_wording(true, "Sign in to Claude Code");      // "Sign in to Codex"
//   auto r = engine_readiness(prerequisites, setup);    // install: name the tools
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::decisions {

enum class EngineKind : std::uint8_t { anthropic, ollama_local, ollama_cloud, codex, other };
enum class HarnessCode : std::uint8_t { claude_code, codex, none };

// Exact, case-sensitive names: anything else is `other` / `none`.
EngineKind engine_kind_of(std::string_view name);
HarnessCode engine_kind_code(std::string_view name);

// The text for the coding agent in use: for Codex, Claude Code, Claude,
// Anthropic and "Pro or Max" are replaced, in that order.
std::string engine_wording(bool codex, std::string_view text);

// Whether another cloud engine than `current` can be offered.
bool has_other_engine(EngineKind current);

struct Prerequisite {
  std::string id;
  std::string label;
  std::string status;
  std::string install_hint;
};

struct AgentSetupState {
  bool read = false;  // whether the daemon's state was read at all
  bool onboarding_complete = false;
  bool oauth_present = false;
};

struct EngineReadiness {
  enum class Verdict : std::uint8_t { none, install, damaged, needs_sign_in, ready };
  Verdict verdict = Verdict::none;
  std::vector<std::string> labels;  // install and damaged: the tools to name
  std::string hints;                // install: their hints, joined with "; "
  friend bool operator==(const EngineReadiness&, const EngineReadiness&) = default;
};

EngineReadiness engine_readiness(const std::optional<std::vector<Prerequisite>>& prerequisites,
                                 const AgentSetupState& setup);

}  // namespace qm::decisions
