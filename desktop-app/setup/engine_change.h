// Which engine pays for the agents' work (the coding agent, and for Claude
// Code its model back-end), and the check that the engine in force answers:
// the daemon runs a short session on it (POST /verify/engine) and the
// outcome is worded for the sessions screen.
//
//   auto outcome = engine_change_verdict(EngineIndex::anthropic, locale);
//   // outcome->outcome "failed", outcome->put_back "Put it back on Anthropic", ...
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "decisions/text_tables.h"
#include "desktop-app/setup/setup_replies.h"
#include "platform/error.h"

namespace qm::desktop {

// The engines in their fixed order.
enum class EngineIndex : std::uint8_t { anthropic, ollama_local, ollama_cloud, codex };

// An engine id read exactly as written; none for any other text.
std::optional<EngineIndex> engine_of_id(std::string_view id);
std::string_view engine_id(EngineIndex engine);

// The engine of the vault's settings: "codex" when `agent_harness` is
// "codex", else the engine `claude_backend` names among the first three,
// else "anthropic".
EngineIndex current_engine();

// The engine's title in the given language.
std::string engine_title_text(EngineIndex engine, const decisions::TextLocale& locale);

// The outcome {outcome, detail, title, failure_title, failure_body,
// put_back, previous}, or the request's failure text.
qm::Result<EngineChangeVerdict> engine_change_verdict(EngineIndex previous, const decisions::TextLocale& locale);

// The change sheet: the current engine, the offered alternatives ("anthropic"
// and "codex", but the current one) with the picked one marked and its cost,
// the reassurance, the confirm button, the floor line and the row's action.
// `picked` that is no engine id picks nothing.
EngineChangeSheet engine_change_sheet_reply(const std::optional<std::string>& picked,
                                            const decisions::TextLocale& locale);

// Changes to the engine of `backend`: the harness through the daemon when
// it differs, the model back-end in config.json for Claude Code, then the
// daemon's check of the engine in force (engine_change_verdict).
qm::Result<EngineChangeVerdict> engine_change_apply(std::string_view backend, const decisions::TextLocale& locale);

}  // namespace qm::desktop
