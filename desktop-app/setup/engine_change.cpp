#include "desktop-app/setup/engine_change.h"

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "decisions/engine_readiness.h"
#include "decisions/language.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/setup/first_work.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "platform/error.h"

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

qm::Result<EngineChangeVerdict> engine_change_verdict(EngineIndex previous, const decisions::TextLocale& locale) {
  // The daemon runs a short agent session: up to two minutes.
  // A check that failed is its record too (`ok` false); a reply that is not
  // the record leaves the outcome open.
  auto reply = daemon_post_read(models::routes::kVerifyEngine, models::CheckLocaleBody{}, std::chrono::seconds(120));
  if (!reply) return qm::fail(reply.error());
  std::string_view outcome = "checking", detail = "engine_row_checking";
  if (*reply) {
    outcome = (*reply)->ok ? "changed" : "failed";
    detail = (*reply)->ok ? "engine_row_changed" : "engine_row_failed";
  }
  const std::string title = engine_title_text(current_engine(), locale);
  return EngineChangeVerdict{
      .detail = sessions_word(detail, locale),
      .failure_body = sessions_word(
          previous == EngineIndex::anthropic ? "engine_failure_body_anthropic" : "engine_failure_body_other", locale),
      .failure_title = sessions_word("engine_failure_title", locale, {{"engine", title}}),
      .outcome = std::string(outcome),
      .previous = std::string(engine_id(previous)),
      .put_back = sessions_word(engine_row(previous).put_back_key, locale),
      .title = title};
}

namespace {

struct EngineSheetKeys {
  std::string_view blurb;
  std::string_view floor;  // empty: none
};

constexpr EngineSheetKeys kSheetKeys[] = {
    {"engine_option_anthropic_blurb", ""},
    {"engine_option_local_blurb", "engine_wishlist_floor_local"},
    {"engine_option_cloud_blurb", "engine_wishlist_floor_cloud"},
    {"engine_option_codex_blurb", "engine_wishlist_floor_codex"},
};

constexpr EngineIndex kOffered[] = {EngineIndex::anthropic, EngineIndex::codex};

const EngineSheetKeys& sheet_keys(EngineIndex engine) { return kSheetKeys[static_cast<std::size_t>(engine)]; }

}  // namespace

EngineChangeSheet engine_change_sheet_reply(const std::optional<std::string>& picked_id,
                                            const decisions::TextLocale& locale) {
  const EngineIndex current = current_engine();
  std::optional<EngineIndex> picked;
  if (picked_id) picked = engine_of_id(*picked_id);
  EngineChangeSheet out;
  for (EngineIndex engine : kOffered) {
    if (engine == current) continue;
    const bool is_picked = picked.has_value() && *picked == engine;
    std::optional<std::string> cost;
    if (is_picked && engine == EngineIndex::ollama_local) cost = sessions_word("engine_cost_download", locale);
    if (is_picked && engine == EngineIndex::anthropic && current != EngineIndex::anthropic)
      cost = sessions_word("engine_cost_sign_in", locale);
    out.alternatives.push_back({.backend = std::string(engine_id(engine)),
                                .blurb = sessions_word(sheet_keys(engine).blurb, locale),
                                .cost = std::move(cost),
                                .picked = is_picked,
                                .title = engine_title_text(engine, locale)});
  }
  const bool can_change = !out.alternatives.empty();
  std::string_view reassurance = "engine_reassure_default";
  if (!picked)
    reassurance = "engine_reassure_unpicked";
  else if (current == EngineIndex::ollama_local)
    reassurance = "engine_reassure_local_kept";
  else if (current == EngineIndex::anthropic && *picked != EngineIndex::anthropic)
    reassurance = "engine_reassure_leaving_anthropic";
  out.current = engine_id(current);
  out.current_title = engine_title_text(current, locale);
  out.can_change = can_change;
  out.reassurance = sessions_word(reassurance, locale);
  out.confirm =
      sessions_word(picked == EngineIndex::ollama_local ? "engine_confirm_with_download" : "engine_confirm", locale);
  out.confirm_enabled = picked.has_value();
  if (const std::string_view floor = sheet_keys(current).floor; !floor.empty())
    out.floor = sessions_word(floor, locale);
  out.row_action = sessions_word(can_change ? "engine_row_action_use_else" : "engine_row_action_see_options", locale);
  return out;
}

qm::Result<EngineChangeVerdict> engine_change_apply(std::string_view backend, const decisions::TextLocale& locale) {
  const auto engine = engine_of_id(backend);
  if (!engine) return qm::fail("not an engine: " + std::string(backend));
  const EngineIndex previous = current_engine();
  const bool codex_now = read_agent_harness_setting() == AgentHarness::codex;
  const bool want_codex = *engine == EngineIndex::codex;
  if (want_codex != codex_now) {
    auto chosen = change_agent_engine(want_codex ? "codex" : "claude");
    if (!chosen) return qm::fail(chosen.error());
  }
  if (!want_codex) {
    auto config = read_vault_config();
    if (!config || !config->is_object()) return qm::fail(std::string("config.json could not be read"));
    json::Object changes;
    changes.emplace("claude_backend", json::Value(engine_id(*engine)));
    if (auto written = write_vault_config(changes); !written) return qm::fail(written.error().context("config.json"));
  }
  append_app_log("engine", "changed " + std::string(engine_id(previous)) + " -> " + std::string(engine_id(*engine)));
  return engine_change_verdict(previous, locale);
}

}  // namespace qm::desktop
