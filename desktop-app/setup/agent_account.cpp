#include "desktop-app/setup/agent_account.h"

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "base/text.h"
#include "decisions/desktop_choices.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/engine_setting.h"
#include "desktop-app/setup/engine_words.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/screen_kit/ui_words.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

// The stored text, its placeholders left for the page.
std::string raw_word(std::string_view group, std::string_view key, const decisions::TextLocale& locale) {
  auto text = decisions::lookup_ui_word(group, key, locale);
  return text ? *text : std::string(key);
}

}  // namespace

AgentAccountCard claude_account_view(const std::optional<models::AgentAccountReply>& reply, bool codex,
                                     const std::string& sign_in_line, const decisions::TextLocale& locale) {
  const std::optional<bool> signed_in = reply ? std::optional<bool>(reply->signed_in) : std::nullopt;
  std::optional<std::string> raw_email, email;
  if (reply && reply->account_email && reply->account_email->is_string()) {
    raw_email = std::string(reply->account_email->as_string());
    if (std::string trimmed(base::trim(*raw_email)); !trimmed.empty()) email = trimmed;
  }
  const std::optional<json::Value>& plan = reply ? reply->account_plan : std::nullopt;
  const bool no_plan = plan && plan->is_string() && plan->as_string() == "none";

  AgentAccountCard out{
      .action = ui_text("firstrun", "signin_other_account_button", locale),
      .failed = raw_word("firstrun", "signin_other_account_failed", locale),
      .heading = ui_text("sessions", "claude_account_heading", locale),
      .hint = ui_text("firstrun", codex ? "codex_signin_other_account_hint" : "signin_other_account_hint", locale),
      .link_note = ui_text("firstrun", codex ? "codex_signin_link_note" : "signin_link_note", locale),
      .signed_in = signed_in,
      .started = ui_text("firstrun", "signin_other_account_started", locale),
      .step = std::string(decisions::setup_session_name(decisions::SetupSessionStep::sign_in)),
  };
  if (signed_in && !*signed_in) {
    out.line = ui_text("sessions", "claude_account_signed_out", locale);
    out.action = ui_text("sessions", "claude_account_sign_in", locale);
  } else if (signed_in && email && no_plan) {
    out.line = ui_text("shell", "verify_engine_needs_plan", locale, {{"email", *email}});
  } else if (signed_in && email) {
    out.line =
        ui_text("firstrun", codex ? "codex_signin_signed_in_as" : "signin_signed_in_as", locale, {{"email", *email}});
  } else if (signed_in) {
    out.line = ui_text("sessions", "claude_account_signed_in", locale);
  }
  // The engine's name and the shell line stay as they are.
  adapt_record_words(out, raw_email, codex);
  if (reply) out.engine = reply->engine;
  out.run_line = sign_in_line;
  return out;
}

qm::Result<models::AgentEnginesReply> agent_engine_choice_of(std::string_view reply, bool codex) {
  auto parsed = json::parse(reply);
  if (!parsed) return qm::fail(parsed.error().display());
  // A reply that is not the record tells neither sign-in: the page waits.
  auto read = codec::read_from_value<models::AgentEnginesReply>(std::move(*parsed));
  models::AgentEnginesReply engines = read ? std::move(*read) : models::AgentEnginesReply{};
  const std::optional<bool>& claude = engines.claude_signed_in;
  const std::optional<bool>& other = engines.codex_signed_in;
  engines.choice = "waiting";
  if (claude && other) engines.choice = *claude == *other ? "ask" : *claude ? "claude" : "codex";
  engines.engine = codex ? "codex" : "claude";
  return engines;
}

AgentAccountCard claude_account(const std::optional<std::string>& locale) {
  auto reply = daemon_get(models::routes::kAgentAccountView);
  const auto vault = vault_root_dir();
  return claude_account_view(reply ? std::optional(std::move(*reply)) : std::nullopt, read_agent_harness_setting(vault),
                             agent_sign_in_command(vault), load_ui_words(locale));
}

qm::Result<models::AgentEnginesReply> agent_engine_choice() {
  auto reply = get_from_daemon(models::routes::kAgentEnginesView.path);
  if (!reply) return qm::fail(reply.error());
  return agent_engine_choice_of(*reply, read_agent_harness_setting(vault_root_dir()));
}

}  // namespace qm::desktop
