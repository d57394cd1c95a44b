#include "decisions/setup_gates.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "base/text.h"
#include "decisions/language.h"

namespace qm::decisions {

namespace {

constexpr std::array<std::string_view, 5> kGateNames = {"microphone", "full_disk_access", "engine", "funding",
                                                        "checks"};

constexpr std::pair<std::string_view, std::string_view> kCodexKeys[] = {
    {"funding_intro", "codex_funding_intro"},
    {"signin_pane_note", "codex_signin_pane_note"},
    {"signin_link_note", "codex_signin_link_note"},
    {"gate_title_engine", "codex_gate_title_engine"},
    {"signin_signed_in_as", "codex_signin_signed_in_as"},
    {"signin_other_account_hint", "codex_signin_other_account_hint"},
};

std::optional<bool> check_verdict(SetupCheck check, const GateFacts& f) {
  switch (check) {
    case SetupCheck::engine:
      return f.engine_ok;
    case SetupCheck::browser:
      return f.browser_ok;
    case SetupCheck::photos:
      return f.photos_ok;
  }
  return std::nullopt;
}

GateState checks_state(const GateFacts& f) {
  const std::vector<SetupCheck> run = setup_check_kinds(f.platform, f.browser_withheld, f.photos_wanted);
  bool unknown = false;
  bool failed = false;
  for (SetupCheck check : {SetupCheck::engine, SetupCheck::browser, SetupCheck::photos}) {
    // A check that is not run here counts as passed.
    if (std::find(run.begin(), run.end(), check) == run.end()) continue;
    const std::optional<bool> verdict = check_verdict(check, f);
    if (!verdict)
      unknown = true;
    else if (!*verdict)
      failed = true;
  }
  if (unknown) return f.checks_need_you ? GateState::open : GateState::waiting;
  return failed ? GateState::open : GateState::settled;
}

std::string shell_text(std::string_view key, const TextLocale& locale, const std::vector<Placeholder>& args = {}) {
  return ui_word("shell", key, args, locale);
}

}  // namespace

AnswerOrigin answer_origin_of(std::string_view word) {
  if (word == "transcribed") return AnswerOrigin::transcribed;
  if (word == "spoken") return AnswerOrigin::spoken;
  if (word == "phone") return AnswerOrigin::phone;
  return AnswerOrigin::typed;
}

GateState gate_state(SetupGate gate, const GateFacts& f) {
  switch (gate) {
    case SetupGate::microphone:
      if (f.mic_granted) return GateState::settled;
      if (!f.answer_given) return GateState::open;
      return f.answer_origin == AnswerOrigin::transcribed || f.answer_origin == AnswerOrigin::spoken
                 ? GateState::settled
                 : GateState::open;
    case SetupGate::full_disk_access:
      return f.disk_access_granted ? GateState::settled : GateState::open;
    case SetupGate::engine:
      if (f.engine_install == EngineInstall::installed) return GateState::settled;
      return f.engine_install == EngineInstall::missing ? GateState::open : GateState::waiting;
    case SetupGate::funding:
      if (base::trim(f.backend).empty()) return GateState::open;
      if (f.engine_ok) return *f.engine_ok ? GateState::settled : GateState::open;
      return f.engine_choice_pressed ? GateState::open : GateState::waiting;
    case SetupGate::checks:
      return checks_state(f);
  }
  return GateState::waiting;
}

std::vector<SetupCheck> setup_check_kinds(SetupPlatform platform, bool browser_withheld, bool photos_wanted) {
  if (platform == SetupPlatform::headless) return {};
  std::vector<SetupCheck> kinds{SetupCheck::engine};
  if (!browser_withheld) kinds.push_back(SetupCheck::browser);
  if (photos_wanted && (platform == SetupPlatform::photos_desktop || platform == SetupPlatform::photos_phone)) {
    kinds.push_back(SetupCheck::photos);
  }
  return kinds;
}

std::string_view gate_name(SetupGate gate) { return kGateNames[static_cast<std::size_t>(gate)]; }

std::string_view check_name(SetupCheck check) {
  switch (check) {
    case SetupCheck::engine:
      return "engine";
    case SetupCheck::browser:
      return "browser";
    case SetupCheck::photos:
      return "photos";
  }
  return "";
}

std::optional<SetupGate> parse_gate(std::string_view name) {
  for (SetupGate gate : kSetupGates) {
    if (gate_name(gate) == name) return gate;
  }
  return std::nullopt;
}

std::string engine_text_key(bool codex, std::string_view key) {
  if (codex) {
    for (const auto& [claude, codex_key] : kCodexKeys) {
      if (claude == key) return std::string(codex_key);
    }
  }
  return std::string(key);
}

std::string gate_title(SetupGate gate, bool codex, const TextLocale& locale) {
  return ui_word("firstrun", engine_text_key(codex, fmt::format("gate_title_{}", gate_name(gate))), {}, locale);
}

std::string check_label(SetupCheck check, const TextLocale& locale) {
  return ui_word("firstrun", fmt::format("check_label_{}", check_name(check)), {}, locale);
}

std::string clock_text(double seconds) {
  const double rounded = std::isnan(seconds) || seconds < 0 ? 0.0 : std::round(seconds);
  // Far beyond any real duration; keeps the conversion defined.
  const auto whole = rounded >= 9.2e18 ? std::uint64_t{9200000000000000000u} : static_cast<std::uint64_t>(rounded);
  return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

bool has_text(const std::optional<std::string>& text) { return text && !base::trim(*text).empty(); }

SetupHeading setup_heading_texts(bool pending, bool ready, base::Edition edition, const TextLocale& locale) {
  std::string_view title_key;
  std::string_view sub_key;
  if (edition == base::Edition::Tonewell) {
    title_key = ready ? "setup_heading_ready_title" : "setup_heading_title";
    sub_key = ready ? "setup_sub_permissions_ready" : "setup_sub_permissions";
  } else {
    // Quillmoor has no setup screen of its own; it is shown as the agent
    // editions are.
    title_key = pending ? "setup_heading_pending_title" : "setup_heading_title";
    sub_key = pending ? "setup_sub_agent_pending" : "setup_sub_agent";
  }
  const std::vector<Placeholder> app{{"app", std::string(base::edition_display_name(edition))}};
  return {ui_word("firstrun", title_key, app, locale), ui_word("firstrun", sub_key, app, locale)};
}

ReportLead report_lead_texts(ReportKind kind, const TextLocale& locale) {
  switch (kind) {
    case ReportKind::setup:
      return {shell_text("report_lead_stuck", locale), shell_text("report_link_tell_me", locale),
              shell_text("report_tail_step", locale)};
    case ReportKind::read_back:
      return {shell_text("report_lead_misbehaving", locale), shell_text("report_link_report", locale),
              shell_text("report_tail_correct", locale)};
    case ReportKind::check:
      return {shell_text("report_lead_check", locale), shell_text("report_link_tell_me", locale),
              shell_text("report_tail_check", locale)};
    case ReportKind::working:
      return {shell_text("report_lead_using", locale), shell_text("report_link_tell_us", locale),
              shell_text("report_tail_idea", locale)};
    case ReportKind::question:
    case ReportKind::other:
      break;
  }
  return {shell_text("report_lead_misbehaving", locale), shell_text("report_link_report", locale), std::nullopt};
}

std::string report_context_texts(ReportKind kind, const std::optional<std::string>& what, const TextLocale& locale) {
  std::string text;
  switch (kind) {
    case ReportKind::question:
      text = shell_text("report_context_first_run", locale, {{"screen", "screen A"}});
      break;
    case ReportKind::setup:
      text = shell_text("report_context_first_run", locale, {{"screen", "screen B"}});
      break;
    case ReportKind::read_back:
      text = shell_text("report_context_first_run", locale, {{"screen", "screen C"}});
      break;
    default:
      text = shell_text("report_context_using", locale, {{"screen", "\u2014"}});
      break;
  }
  if (what) text += "\n" + shell_text("report_context_waiting", locale, {{"what", *what}});
  return text;
}

}  // namespace qm::decisions
