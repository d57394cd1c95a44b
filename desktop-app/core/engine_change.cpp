#include "desktop-app/core/engine_change.h"

#include "core-lib/codec/json_reader.h"
#include "decisions/engine_readiness.h"
#include "decisions/language.h"
#include "desktop-app/core/daemon_calls.h"
#include "desktop-app/core/vault_settings.h"

namespace qm::desktop {

namespace {

struct Engine {
  std::string_view id;
  std::string_view title_key;  // empty: `title` is the literal title
  std::string_view title;
  std::string_view put_back_key;
};

constexpr Engine kEngines[] = {
    {"anthropic", "engine_option_anthropic_title", "", "engine_put_back_anthropic"},
    {"ollama_local", "engine_option_local_title", "", "engine_put_back_local"},
    {"ollama_cloud", "", "Ollama Cloud", "engine_put_back_cloud"},
    {"codex", "engine_option_codex_title", "", "engine_put_back_codex"},
};

const Engine& engine_row(EngineIndex engine) { return kEngines[static_cast<std::size_t>(engine)]; }

std::string sessions_word(std::string_view key, const decisions::TextLocale& locale,
                          const std::vector<decisions::Placeholder>& values = {}) {
  return decisions::ui_word("sessions", key, values, locale);
}

}  // namespace

std::optional<EngineIndex> engine_of_id(std::string_view id) {
  switch (decisions::engine_kind_of(id)) {
    case decisions::EngineKind::anthropic:
      return EngineIndex::anthropic;
    case decisions::EngineKind::ollama_local:
      return EngineIndex::ollama_local;
    case decisions::EngineKind::ollama_cloud:
      return EngineIndex::ollama_cloud;
    case decisions::EngineKind::codex:
      return EngineIndex::codex;
    case decisions::EngineKind::other:
      break;
  }
  return std::nullopt;
}

std::string_view engine_id(EngineIndex engine) { return engine_row(engine).id; }

EngineIndex current_engine() {
  auto config = read_vault_config();
  if (!config) return EngineIndex::anthropic;
  const json::Value* harness = config->find("agent_harness");
  if (harness != nullptr && harness->is_string() && harness->as_string().view() == "codex") return EngineIndex::codex;
  const json::Value* backend = config->find("claude_backend");
  if (backend == nullptr || !backend->is_string()) return EngineIndex::anthropic;
  const auto engine = engine_of_id(backend->as_string().view());
  return engine && *engine != EngineIndex::codex ? *engine : EngineIndex::anthropic;
}

std::string engine_title_text(EngineIndex engine, const decisions::TextLocale& locale) {
  const Engine& row = engine_row(engine);
  return row.title_key.empty() ? std::string(row.title) : sessions_word(row.title_key, locale);
}

std::expected<json::Value, std::string> verify_engine_change(EngineIndex previous, const decisions::TextLocale& locale) {
  // The daemon runs a short agent session: up to two minutes.
  auto text = daemon_post_json_within("/verify/engine", json::Value::object(), std::chrono::seconds(120));
  if (!text) return std::unexpected(text.error());
  auto reply = json::parse(*text);
  if (!reply) return std::unexpected(reply.error().display());
  std::string_view outcome = "checking", detail = "engine_row_checking";
  if (const json::Value* ok = reply->is_object() ? reply->find("ok") : nullptr; ok != nullptr && ok->is_bool()) {
    outcome = ok->as_bool() ? "changed" : "failed";
    detail = ok->as_bool() ? "engine_row_changed" : "engine_row_failed";
  }
  const std::string title = engine_title_text(current_engine(), locale);
  json::Value out = json::Value::object();
  out["detail"] = json::Value(sessions_word(detail, locale));
  out["failure_body"] = json::Value(sessions_word(
      previous == EngineIndex::anthropic ? "engine_failure_body_anthropic" : "engine_failure_body_other", locale));
  out["failure_title"] = json::Value(sessions_word("engine_failure_title", locale, {{"engine", title}}));
  out["outcome"] = json::Value(outcome);
  out["previous"] = json::Value(engine_id(previous));
  out["put_back"] = json::Value(sessions_word(engine_row(previous).put_back_key, locale));
  out["title"] = json::Value(title);
  return out;
}

}  // namespace qm::desktop
