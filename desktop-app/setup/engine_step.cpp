#include "desktop-app/setup/engine_step.h"

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "base/paths.h"
#include "base/text.h"
#include "decisions/language.h"
#include "decisions/send_back.h"
#include "desktop-app/setup/setup_screen.h"

namespace qm::desktop {

namespace {

std::string stored_or_empty(std::string_view group, std::string_view key, const decisions::TextLocale& l) {
  auto text = decisions::lookup_ui_word(group, key, l);
  return text ? *text : std::string();
}

std::string replace_all_of(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t hit = text.find(from, at);
    out.append(text.substr(at, hit == std::string_view::npos ? std::string_view::npos : hit - at));
    if (hit == std::string_view::npos) return out;
    out.append(to);
    at = hit + from.size();
  }
}

// "a", "a and b", "a, b and c" in the install words of group "sessions".
std::string install_list(const std::vector<std::string>& labels, const decisions::TextLocale& l) {
  if (labels.size() == 2) return labels[0] + stored_or_empty("sessions", "install_list_two", l) + labels[1];
  std::string out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) {
      out += i + 1 == labels.size() ? stored_or_empty("sessions", "install_list_end", l)
                                    : stored_or_empty("sessions", "install_list_separator", l);
    }
    out += labels[i];
  }
  return out;
}

}  // namespace

std::vector<ToolRecord> tools_of(const models::PrerequisitesReply& reply) {
  std::vector<ToolRecord> out;
  for (const models::PrerequisiteTool& t : reply.tools) out.push_back({t.id, t.label, t.status, t.install_hint});
  return out;
}

AgentSetupState setup_state_of(const models::AgentSetupStateReply& reply) {
  return {.file_present = reply.file_present,
          .onboarding_complete = reply.onboarding_complete,
          .oauth_present = reply.oauth_present};
}

std::optional<std::vector<ToolRecord>> read_tools(std::string_view reply) {
  auto read = codec::read_from_text<models::PrerequisitesReply>(reply);
  if (!read) return std::nullopt;
  return tools_of(*read);
}

std::optional<AgentSetupState> read_setup_state(std::string_view reply) {
  auto read = codec::read_from_text<models::AgentSetupStateReply>(reply);
  if (!read) return std::nullopt;
  return setup_state_of(*read);
}

EngineStepReply engine_step_reply(const std::optional<std::vector<ToolRecord>>& tools,
                                  const std::optional<AgentSetupState>& state, bool codex,
                                  const decisions::TextLocale& l) {
  std::string kind = "unknown";
  std::vector<std::string> with_hint, missing;
  std::string command;
  if (tools) {
    for (const ToolRecord& t : *tools) {
      if (t.status != "missing") continue;
      missing.push_back(t.label);
      const std::string_view hint = base::trim(t.install_hint);
      if (hint.empty()) continue;
      with_hint.push_back(t.label);
      if (!command.empty()) command += "; ";
      command += hint;
    }
    if (!with_hint.empty()) {
      kind = "install";
    } else if (!missing.empty()) {
      kind = "damaged";
    } else if (state) {
      kind = state->onboarding_complete && state->oauth_present ? "ready" : "signin";
    }
  }
  const std::vector<std::string>& named = kind == "install" ? with_hint : missing;
  EngineStepReply out;
  std::optional<std::string>& line = out.line;
  if (kind == "install") {
    line = (replace_all_of(
        stored_or_empty("firstrun", named.size() == 1 ? "win_engine_install_one" : "win_engine_install_many", l),
        "{tools}", decisions::join_settled_list(named, l)));
  } else if (kind == "damaged") {
    line = (replace_all_of(replace_all_of(stored_or_empty("firstrun", "win_engine_damaged", l), "{tools}",
                                          decisions::join_settled_list(named, l)),
                           "{app}", base::kDefaultAppDisplayName));
  } else if (kind == "signin") {
    line = stored_or_empty("firstrun", "win_engine_signin", l);
  }
  if (tools) {
    const std::string_view engine = codex ? "codex" : "claude";
    bool installed = false;
    for (const ToolRecord& t : *tools) installed = installed || (t.id == engine && t.status == "installed");
    out.claude_installed = installed;
  }
  if (kind == "install") out.command = command;
  out.done = kind == "ready";
  out.expect_silence = stored_or_empty("sessions", "install_expect_silence", l);
  out.kind = kind;
  if (kind == "install") {
    const std::string lead =
        named.size() == 1
            ? replace_all_of(stored_or_empty("sessions", "install_lead_one", l), "{tool}", named[0])
            : replace_all_of(stored_or_empty("sessions", "install_lead_many", l), "{tools}", install_list(named, l));
    out.lead = lead + stored_or_empty("firstrun", "engine_watch_suffix", l);
    std::string labels;
    for (const std::string& n : named) labels += (labels.empty() ? std::string() : std::string(", ")) + n;
    out.still_missing = replace_all_of(stored_or_empty("firstrun", "engine_still_missing", l), "{list}", labels);
  }
  out.may_skip = kind == "unknown" || kind == "damaged" || kind == "ready";
  if (codex) {
    for (std::string* text : {&out.expect_silence, &out.kind}) *text = engine_words_for_codex(std::move(*text));
    for (std::optional<std::string>* text : {&out.command, &out.lead, &out.line, &out.still_missing})
      if (*text) **text = engine_words_for_codex(std::move(**text));
  }
  return out;
}

}  // namespace qm::desktop
