#include "desktop-app/setup/setup_screen.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/paths.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/language.h"
#include "decisions/send_back.h"
#include "decisions/setup_gates.h"
#include "decisions/text_rules.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

using decisions::EngineInstall;
using decisions::GateState;
using decisions::SetupCheck;
using decisions::SetupGate;
using decisions::TextLocale;

// ---- Reading the facts ----

std::string type_fault(std::string_view key, std::string_view expected) {
  return "invalid type for `" + std::string(key) + "`: expected " + std::string(expected);
}

const json::Value* member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v && !v->is_null() ? v : nullptr;
}

qm::Result<bool> read_flag(const json::Value& o, std::string_view key) {
  const json::Value* v = member(o, key);
  if (!v) return false;
  if (!v->is_bool()) return qm::fail(type_fault(key, "a boolean"));
  return v->as_bool();
}

qm::Result<std::optional<bool>> read_opt_flag(const json::Value& o, std::string_view key) {
  const json::Value* v = member(o, key);
  if (!v) return std::optional<bool>();
  if (!v->is_bool()) return qm::fail(type_fault(key, "a boolean"));
  return std::optional<bool>(v->as_bool());
}

qm::Result<std::optional<std::string>> read_opt_text(const json::Value& o, std::string_view key) {
  const json::Value* v = member(o, key);
  if (!v) return std::optional<std::string>();
  if (!v->is_string()) return qm::fail(type_fault(key, "a string"));
  return std::optional<std::string>(std::string(v->as_string().view()));
}

qm::Result<std::optional<double>> read_opt_number(const json::Value& o, std::string_view key) {
  const json::Value* v = member(o, key);
  if (!v) return std::optional<double>();
  if (!v->is_number()) return qm::fail(type_fault(key, "a number"));
  return std::optional<double>(v->to_f64());
}

#define QM_READ(target, reader, object, key) \
  do {                                       \
    auto got = reader(object, key);          \
    if (!got) return qm::fail(got.error());  \
    (target) = std::move(*got);              \
  } while (false)

qm::Result<std::optional<CheckFact>> read_check(const json::Value& o, std::string_view key) {
  const json::Value* v = member(o, key);
  if (!v) return std::optional<CheckFact>();
  if (!v->is_object()) return qm::fail(type_fault(key, "struct CheckFact"));
  CheckFact c;
  QM_READ(c.ok, read_opt_flag, *v, "ok");
  QM_READ(c.skipped, read_flag, *v, "skipped");
  QM_READ(c.message, read_opt_text, *v, "message");
  QM_READ(c.reached_daemon, read_opt_flag, *v, "reached_daemon");
  return std::optional<CheckFact>(std::move(c));
}

qm::Result<std::optional<AnswerFact>> read_answer(const json::Value& o) {
  const json::Value* v = member(o, "answer");
  if (!v) return std::optional<AnswerFact>();
  if (!v->is_object()) return qm::fail(type_fault("answer", "struct AnswerFact"));
  AnswerFact a;
  QM_READ(a.text, read_opt_text, *v, "text");
  const json::Value* origin = member(*v, "origin");
  if (!origin) return qm::fail(std::string("missing field `origin` of `answer`"));
  if (!origin->is_string()) return qm::fail(type_fault("origin", "a string"));
  a.origin = std::string(origin->as_string().view());
  QM_READ(a.seconds, read_opt_number, *v, "seconds");
  QM_READ(a.has_clip, read_flag, *v, "has_clip");
  return std::optional<AnswerFact>(std::move(a));
}

qm::Result<std::optional<VoiceFact>> read_voice(const json::Value& o) {
  const json::Value* v = member(o, "voice");
  if (!v) return std::optional<VoiceFact>();
  if (!v->is_object()) return qm::fail(type_fault("voice", "struct VoiceFact"));
  VoiceFact f;
  QM_READ(f.bytes_label, read_opt_text, *v, "bytes_label");
  const json::Value* fraction = member(*v, "fraction");
  if (!fraction) return qm::fail(std::string("missing field `fraction` of `voice`"));
  if (!fraction->is_number()) return qm::fail(type_fault("fraction", "a number"));
  f.fraction = fraction->to_f64();
  return std::optional<VoiceFact>(std::move(f));
}

// ---- The model ----

std::string fr(std::string_view key, const TextLocale& l, const std::vector<decisions::Placeholder>& p = {}) {
  return decisions::ui_word("firstrun", key, p, l);
}
std::string se(std::string_view key, const TextLocale& l, const std::vector<decisions::Placeholder>& p = {}) {
  return decisions::ui_word("sessions", key, p, l);
}
std::string counted(std::string_view table, std::string_view key, std::int64_t count, const TextLocale& l) {
  return decisions::replace_word(decisions::plural_category(table, key, count, {}, l), "Mac", "PC");
}

enum class Status { idle, running, done, stopped, pending };

struct StepState {
  std::optional<double> ago, quiet;
  std::string verb, idle;
  std::optional<std::string> waiting_on;
  bool waits_for_you = false;
  Status status = Status::idle;
};

std::string step_phrase(const StepState& s, const TextLocale& l) {
  if (s.waiting_on && s.status != Status::done) {
    if (*s.waiting_on == "engine") return fr("step_waiting_on_engine", l);
    return se("step_waiting_on", l, {{"what", *s.waiting_on}});
  }
  switch (s.status) {
    case Status::idle:
      return s.idle;
    case Status::pending:
      return "checking";
    case Status::done:
      return se("step_done", l);
    case Status::running: {
      const std::string clock = decisions::clock_text(s.ago.value_or(0));
      if (s.waits_for_you) return se("step_waiting_for_you", l, {{"clock", clock}});
      std::string out = s.verb + " · " + clock;
      if (s.quiet && *s.quiet >= 20)
        out += " · " + se("step_quiet_for", l, {{"clock", decisions::clock_text(*s.quiet)}});
      return out;
    }
    case Status::stopped: {
      const double raw = s.ago.value_or(0);
      const std::int64_t secs = std::isfinite(raw) ? std::max<std::int64_t>(0, std::llround(raw)) : 0;
      std::string when;
      if (secs < 60) {
        when = se("step_just_now", l);
      } else if (secs < 3600) {
        when = counted("sessions", "step_minutes_ago", secs / 60, l);
      } else {
        when = counted("sessions", "step_hours_ago", secs / 3600, l);
      }
      return se("step_stopped", l, {{"ago", when}});
    }
  }
  return {};
}

std::string upper_first(const std::string& text) {
  if (text.empty()) return text;
  const base::Utf8Char c = base::decode_utf8_at(text, 0);
  return base::unicode_upper(text.substr(0, c.len)) + text.substr(c.len);
}

constexpr const char* kFirstrunWords[] = {
    "engine_install_here",
    "engine_installing",
    "engine_run_in_terminal",
    "engine_hide_command",
    "engine_copy",
    "engine_watch_suffix",
    "engine_install_silence_note",
    "engine_install_stalled",
    "engine_install_try_again",
    "funding_intro",
    "funding_waiting_on_engine",
    "funding_sign_in_prompt",
    "signin_pane_note",
    "signin_pane_live",
    "signin_pane_ended",
    "options_chip",
    "options_explanation",
    "options_next_step",
    "plans_link",
    "wishlist_lead",
    "wishlist_why",
    "wishlist_floor",
    "local_cost_note",
    "wish_chatgpt",
    "wish_ollama",
    "wish_local",
    "wish_buy",
    "wish_other",
    "check_try_again",
    "check_report_problem",
    "answer_it_again",
    "play_it_back",
    "answer_stop",
    "answer_from_phone",
    "could_not_read_ask_again",
    "win_signin_button",
    "win_engine_checking",
    "step_ended_nothing_printed",
    "signin_link_note",
    "signin_signed_in_as",
    "signin_other_account_hint",
    "signin_other_account_button",
    "signin_other_account_started",
    "signin_other_account_failed",
    "engine_choice_title",
    "engine_choice_checking",
};
constexpr const char* kSessionsWords[] = {"step_nothing_printed", "step_nothing_printed_started",
                                          "install_progress",     "open_in_terminal",
                                          "step_show_output",     "step_hide_output"};

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string for_codex(std::string text) {
  text = replace_all(std::move(text), "Claude Code", "Codex");
  text = replace_all(std::move(text), "Claude", "ChatGPT");
  text = replace_all(std::move(text), "Anthropic", "OpenAI");
  return replace_all(std::move(text), "Pro or Max", "a paid ChatGPT plan");
}

}  // namespace

qm::Result<SetupFacts> read_setup_facts(const json::Value& o) {
  if (!o.is_object()) return qm::fail(std::string("invalid type: expected struct Facts"));
  SetupFacts f;
  QM_READ(f.mic_granted, read_flag, o, "mic_granted");
  QM_READ(f.engine_chosen, read_opt_flag, o, "engine_chosen");
  {
    auto got = read_answer(o);
    if (!got) return qm::fail(got.error());
    f.answer = std::move(*got);
  }
  QM_READ(f.clip_read, read_opt_text, o, "clip_read");
  QM_READ(f.engine_kind, read_opt_text, o, "engine_kind");
  QM_READ(f.engine_check, read_check, o, "engine_check");
  QM_READ(f.browser_check, read_check, o, "browser_check");
  QM_READ(f.engine_when_browser_checked, read_opt_flag, o, "engine_when_browser_checked");
  QM_READ(f.browser_withheld, read_flag, o, "browser_withheld");
  QM_READ(f.engine_check_running, read_flag, o, "engine_check_running");
  QM_READ(f.browser_check_running, read_flag, o, "browser_check_running");
  QM_READ(f.acceptance_owed, read_flag, o, "acceptance_owed");
  QM_READ(f.engine_choice_pressed, read_flag, o, "engine_choice_pressed");
  QM_READ(f.install_run, read_opt_text, o, "install_run");
  QM_READ(f.install_ago, read_opt_number, o, "install_ago");
  QM_READ(f.install_quiet_for, read_opt_number, o, "install_quiet_for");
  QM_READ(f.claude_installed, read_opt_flag, o, "claude_installed");
  QM_READ(f.signin_run, read_opt_text, o, "signin_run");
  QM_READ(f.signin_ago, read_opt_number, o, "signin_ago");
  QM_READ(f.account_email, read_opt_text, o, "account_email");
  QM_READ(f.checks_started_ago, read_opt_number, o, "checks_started_ago");
  QM_READ(f.checks_ended_ago, read_opt_number, o, "checks_ended_ago");
  QM_READ(f.opened_by_hand, read_opt_text, o, "opened_by_hand");
  QM_READ(f.collapsed_by_hand, read_opt_text, o, "collapsed_by_hand");
  {
    auto got = read_voice(o);
    if (!got) return qm::fail(got.error());
    f.voice = std::move(*got);
  }
  return f;
}

namespace {

// What the screen's parts are derived from: the gates' facts and states,
// the expanded gate and the engine's remedy.
struct Derived {
  EngineInstall install = EngineInstall::unknown;
  bool installed = false;
  std::optional<std::uint32_t> answer_seconds;
  bool clip_failed = false;
  decisions::GateFacts g;
  std::vector<SetupCheck> checks;
  std::vector<SetupGate> settled, open, waiting;
  std::optional<SetupGate> active;
  int expanded = -1;
  std::string remedy;
};

Derived derive(const SetupFacts& f, const std::string& backend) {
  // ---- Derived facts ----
  EngineInstall install = EngineInstall::unknown;
  if (f.engine_kind == "ready" || f.engine_kind == "signin") install = EngineInstall::installed;
  if (f.engine_kind == "install" || f.engine_kind == "damaged") install = EngineInstall::missing;
  const bool installed = install == EngineInstall::installed;
  std::optional<std::uint32_t> answer_seconds;
  if (f.answer && f.answer->seconds && std::isfinite(*f.answer->seconds)) {
    const double s = std::round(std::max(0.0, *f.answer->seconds));
    answer_seconds = static_cast<std::uint32_t>(std::min(s, 4294967295.0));
  }
  const bool clip_failed = f.clip_read == "failed";

  decisions::GateFacts g;
  g.backend = backend;
  g.engine_ok = f.engine_check ? f.engine_check->ok : std::nullopt;
  g.browser_ok = f.browser_check ? f.browser_check->ok : std::nullopt;
  g.answer_given = f.answer.has_value();
  g.answer_origin = decisions::answer_origin_of(f.answer ? f.answer->origin : "");
  g.mic_granted = f.mic_granted;
  g.disk_access_granted = true;
  g.browser_withheld = f.browser_withheld;
  g.checks_need_you = (f.engine_check_running || f.browser_check_running) ? true : f.acceptance_owed;
  g.engine_choice_pressed = f.engine_choice_pressed;
  g.engine_install = install;
  g.platform = decisions::SetupPlatform::desktop;

  const std::vector<SetupCheck> checks =
      decisions::setup_check_kinds(decisions::SetupPlatform::desktop, f.browser_withheld, false);
  std::vector<SetupGate> gates = {SetupGate::microphone, SetupGate::engine, SetupGate::funding};
  if (!checks.empty()) gates.push_back(SetupGate::checks);

  std::vector<SetupGate> settled, open, waiting;
  for (SetupGate gate : gates) {
    GateState state = decisions::gate_state(gate, g);
    if (gate == SetupGate::funding && f.engine_chosen == false) state = GateState::open;
    (state == GateState::settled ? settled : state == GateState::open ? open : waiting).push_back(gate);
  }
  std::optional<SetupGate> active;
  for (SetupGate gate : open) {
    if (gate != SetupGate::microphone) {
      active = gate;
      break;
    }
  }
  // The gate opened by hand (open or not), else the active one; none when
  // the person closed that same gate by hand.
  // (Gates as their numbers, -1 for none.)
  auto gate_number = [](const std::optional<std::string>& name) {
    const auto gate = name ? decisions::parse_gate(*name) : std::nullopt;
    return gate ? static_cast<int>(*gate) : -1;
  };
  const int by_hand = gate_number(f.opened_by_hand);
  int expanded = by_hand >= 0 ? by_hand : active ? static_cast<int>(*active) : -1;
  if (gate_number(f.collapsed_by_hand) == expanded) expanded = -1;

  // ---- Engine verdict ----
  std::string remedy;
  const std::optional<bool> engine_ok = g.engine_ok;
  if (f.engine_check && engine_ok == true) {
    remedy = "none";
  } else if (backend == "ollama_local") {
    remedy = "local_model";
  } else if (f.engine_check && f.engine_check->reached_daemon == false) {
    remedy = "unanswered";
  } else if (installed && !engine_ok) {
    remedy = "checking";
  } else if (installed && engine_ok == false) {
    remedy = "sign_in";
  } else {
    remedy = "waiting_on_engine";
  }

  return Derived{install, installed, answer_seconds, clip_failed, g,        checks,
                 settled, open,      waiting,        active,      expanded, remedy};
}

struct CheckRows {
  std::vector<SetupCheckRow> rows;
  std::size_t passed = 0, failed = 0;
};

CheckRows check_rows_of(const SetupFacts& f, const Derived& d, const TextLocale& l) {
  const std::vector<SetupCheck>& checks = d.checks;
  const bool installed = d.installed;
  // ---- Check rows ----
  std::vector<SetupCheckRow> check_rows;
  std::size_t passed = 0, failed = 0;
  for (SetupCheck check : checks) {
    const bool is_engine = check == SetupCheck::engine;
    const std::optional<CheckFact>& fact = is_engine ? f.engine_check : f.browser_check;
    const bool has_verdict = fact && fact->ok.has_value();
    const bool passed_check = has_verdict && *fact->ok;
    const bool failed_check = has_verdict && !*fact->ok;
    const bool skipped = fact && fact->skipped && !passed_check;
    const bool running = is_engine ? f.engine_check_running : f.browser_check_running;
    std::optional<std::string> phrase, note;
    if (running) {
      phrase = fr("check_phrase_running", l);
    } else if (passed_check) {
      phrase = fr("check_phrase_done", l);
    } else if (skipped) {
      phrase = fr("check_phrase_not_yet", l);
      if (!is_engine && installed && f.engine_when_browser_checked != true) {
        note = fr("engine_arrived_recheck", l);
      } else {
        note = fact->message;
      }
    } else if (failed_check) {
      phrase = fr("check_phrase_failed", l);
    } else if (!installed) {
      phrase = fr("check_phrase_waiting_engine", l);
    }
    check_rows.push_back({.kind = std::string(decisions::check_name(check)),
                          .label = fr("check_label_" + std::string(decisions::check_name(check)), l),
                          .note = std::move(note),
                          .ok = has_verdict ? std::optional<bool>(passed_check) : std::nullopt,
                          .phrase = std::move(phrase),
                          .running = running,
                          .skipped = skipped});
    if (passed_check) ++passed;
    if (failed_check && !skipped && !running) ++failed;
  }

  return {std::move(check_rows), passed, failed};
}

std::string browser_of(const SetupFacts& f, const Derived& d) {
  const decisions::GateFacts& g = d.g;
  const bool installed = d.installed;
  // ---- Browser verdict ----
  std::string browser;
  // "not_part" belongs to platforms without a browser check; the desktop
  // always has one.
  if (f.browser_withheld) {
    browser = "withheld";
  } else if (!g.browser_ok) {
    browser = "unknown";
  } else if (*g.browser_ok) {
    browser = "passed";
  } else {
    browser = f.browser_check->skipped && installed && f.engine_when_browser_checked != true ? "not_tried" : "failed";
  }

  return browser;
}

// The step line of an open gate.
StepState step_of(SetupGate gate, const SetupFacts& f, const Derived& d, std::size_t passed, std::size_t failed,
                  const TextLocale& l) {
  const std::vector<SetupCheck>& checks = d.checks;
  const bool installed = d.installed;
  const EngineInstall install = d.install;
  const std::string& remedy = d.remedy;
  StepState s;
  if (gate == SetupGate::engine) {
    s.verb = fr("step_verb_installing", l);
    s.idle = fr("step_idle_not_installed", l);
    s.ago = f.install_ago;
    s.quiet = f.install_quiet_for;
    if (installed) {
      s.status = Status::done;
    } else if (f.install_run == "finished") {
      s.status = Status::stopped;
    } else if (f.install_run == "running") {
      s.status = Status::running;
    } else if (install == EngineInstall::unknown && f.install_run == "not_started") {
      s.status = Status::pending;
    }
  } else if (gate == SetupGate::funding) {
    s.verb = fr("step_verb_running", l);
    s.idle = fr("step_idle_not_signed_in", l);
    s.ago = f.signin_ago;
    if (remedy == "sign_in" && f.signin_run) {
      if (*f.signin_run == "ended") {
        s.verb = fr("step_verb_checking_signin", l);
        s.status = f.engine_check_running ? Status::running : Status::stopped;
      } else if (*f.signin_run != "not_started") {
        s.status = Status::running;
        s.waits_for_you = true;
      }
    } else if (remedy == "unanswered") {
      s.idle = fr("step_idle_daemon_unanswered", l);
    } else if (remedy == "checking") {
      s.verb = fr("step_verb_checking_signin", l);
      s.status = Status::running;
    } else if (remedy == "none") {
      s.status = Status::done;
    }
    if (!installed && remedy != "unanswered") s.waiting_on = "engine";
  } else if (gate == SetupGate::checks) {
    s.verb = fr("step_verb_checking", l);
    const bool failed_after_sign_in = failed > 0 && installed && remedy == "none";
    s.ago = failed_after_sign_in ? f.checks_ended_ago : f.checks_started_ago;
    if (failed_after_sign_in) {
      s.status = Status::stopped;
    } else if (f.engine_check_running || f.browser_check_running) {
      s.status = Status::running;
    } else if (!checks.empty() && passed == checks.size()) {
      s.status = Status::done;
    }
    const std::string total = std::to_string(checks.size());
    if (checks.empty()) {
      s.idle.clear();
    } else if (!installed) {
      s.idle = fr("checks_waiting_one_can_start", l, {{"total", total}});
    } else if (remedy != "none" && passed >= checks.size()) {
      s.idle = fr("checks_waiting_done", l, {{"done", std::to_string(passed)}});
    } else if (remedy != "none") {
      s.idle = fr("checks_waiting_done_waiting", l,
                  {{"done", std::to_string(passed)}, {"waiting", std::to_string(checks.size() - passed)}});
    } else if (passed == 0) {
      s.idle = fr("checks_waiting_not_started", l);
    } else {
      s.idle = fr("checks_waiting_done_of", l, {{"done", std::to_string(passed)}, {"total", total}});
    }
  }
  return s;
}

std::vector<SetupRow> rows_of(const SetupFacts& f, const Derived& d, std::size_t passed, std::size_t failed,
                              const TextLocale& l, bool codex) {
  const std::vector<SetupGate>& settled = d.settled;
  const std::vector<SetupGate>& open = d.open;
  const std::optional<SetupGate>& active = d.active;
  const int expanded = d.expanded;
  // ---- Rows ----
  std::vector<SetupRow> rows;
  std::vector<SetupGate> shown_settled;
  for (SetupGate gate : settled) {
    if (gate != SetupGate::microphone) shown_settled.push_back(gate);
  }
  if (!shown_settled.empty()) {
    std::string sentence;
    if (shown_settled == std::vector<SetupGate>{SetupGate::engine}) {
      sentence = fr("settled_engine_installed", l);
    } else {
      std::vector<std::string> nouns;
      for (SetupGate gate : shown_settled)
        nouns.push_back(fr("gate_noun_" + std::string(decisions::gate_name(gate)), l));
      sentence = fr("settled_all_set", l, {{"list", upper_first(decisions::join_settled_list(nouns, l))}});
    }
    SetupSettledRow row{.text = sentence};
    for (SetupGate gate : shown_settled) {
      SettledGate& item = row.gates.emplace_back(
          SettledGate{.gate = std::string(decisions::gate_name(gate)), .title = decisions::gate_title(gate, codex, l)});
      if (gate == SetupGate::funding && decisions::has_text(f.account_email)) {
        item.detail = fr(decisions::engine_text_key(codex, "signin_signed_in_as"), l,
                         {{"email", std::string(base::trim(*f.account_email))}});
      }
    }
    rows.emplace_back(std::move(row));
  }
  for (SetupGate gate : open) {
    if (gate == SetupGate::microphone) continue;
    const StepState s = step_of(gate, f, d, passed, failed, l);
    rows.emplace_back(SetupGateRow{.active = active == gate,
                                   .card = gate != SetupGate::checks,
                                   .gate = std::string(decisions::gate_name(gate)),
                                   .open = expanded == static_cast<int>(gate),
                                   .phrase = step_phrase(s, l),
                                   .title = decisions::gate_title(gate, codex, l)});
  }

  return rows;
}

std::optional<SetupAnswer> answer_of(const SetupFacts& f, const Derived& d, const TextLocale& l) {
  const std::optional<std::uint32_t>& answer_seconds = d.answer_seconds;
  const bool clip_failed = d.clip_failed;
  const decisions::GateFacts& g = d.g;
  std::optional<SetupAnswer> answer;
  const bool answer_text = f.answer && decisions::has_text(f.answer->text);
  if (f.answer &&
      (answer_seconds || answer_text || f.answer->has_clip || g.answer_origin == decisions::AnswerOrigin::phone)) {
    SetupAnswer& a = answer.emplace();
    a.heading =
        answer_seconds ? counted("firstrun", "answer_got_it_seconds", *answer_seconds, l) : fr("answer_got_it", l);
    if (answer_text) {
      a.quoted = std::string(base::trim(*f.answer->text));
    } else {
      if (answer_seconds) a.length = decisions::clock_text(*answer_seconds);
      std::optional<double> fraction;
      if (clip_failed) {
        a.note = fr("could_not_read_line", l);
      } else if (f.voice && f.voice->bytes_label) {
        a.note = decisions::ui_word("shell", "answer_learning_bytes", {{"bytes", *f.voice->bytes_label}}, l);
        fraction = f.voice->fraction;
      } else {
        a.note = decisions::ui_word("shell", "answer_learning", {}, l);
        if (f.voice) fraction = f.voice->fraction;
      }
      if (fraction && std::isfinite(*fraction)) a.fraction = fraction;
    }
    a.phone = g.answer_origin == decisions::AnswerOrigin::phone;
    a.re_ask = !answer_text;
    a.playback = !answer_text && f.answer->has_clip;
  }

  return answer;
}

SetupHandover handover_of(const SetupFacts& f, const Derived& d, const std::string& browser, bool answer_text,
                          const TextLocale& l) {
  const std::optional<SetupGate>& active = d.active;
  const std::vector<SetupGate>& waiting = d.waiting;
  const std::string& remedy = d.remedy;
  const bool clip_failed = d.clip_failed;
  // ---- Hand-over ----
  std::string label;
  std::optional<std::string> caveat;
  bool enabled = false;
  // A browser check that ended without passing holds the checks gate open,
  // but nothing is checking any more: the hand-over says that check has to
  // pass first, and why it did not.
  const bool checks_ended_short = active == SetupGate::checks && !f.engine_check_running && !f.browser_check_running &&
                                  (browser == "failed" || browser == "not_tried");
  if (active && !checks_ended_short) {
    label = *active == SetupGate::funding && remedy == "unanswered"
                ? fr("handover_daemon_unanswered", l)
                : fr("gate_waiting_" + std::string(decisions::gate_name(*active)), l);
  } else if (f.answer && !answer_text && !clip_failed && f.answer->has_clip) {
    label = fr("handover_transcribing", l);
  } else if (waiting.empty()) {
    if (browser == "unknown") {
      label = fr("handover_trying_browser", l);
    } else if (browser == "failed" || browser == "not_tried") {
      label = fr("handover_browser_must_pass", l);
      caveat = fr(browser == "failed" ? "handover_browser_failed_caveat" : "handover_browser_skipped_caveat", l);
    } else {
      label = fr("handover_all_set_start", l);
      enabled = true;
    }
  } else {
    label = fr("handover_checking_mac", l);
  }
  return SetupHandover{.caveat = std::move(caveat),
                       .enabled = enabled,
                       .label = std::move(label),
                       .note = fr(enabled ? "handover_note_ready_start" : "handover_note_waiting", l)};
}

ReportLineReply report_of(const Derived& d, const TextLocale& l, bool codex) {
  const std::optional<SetupGate>& active = d.active;
  const std::vector<SetupGate>& waiting = d.waiting;
  // ---- Report, escape hatch, words ----
  const decisions::ReportLead lead = decisions::report_lead_texts(decisions::ReportKind::setup, l);
  std::optional<std::string> what;
  if (active) {
    what = decisions::gate_title(*active, codex, l);
  } else if (!waiting.empty()) {
    what = decisions::gate_title(waiting.front(), codex, l);
  }
  return ReportLineReply{.context = decisions::report_context_texts(decisions::ReportKind::setup, what, l),
                         .lead = lead.lead,
                         .link = lead.link,
                         .trailer = lead.tail};
}

std::map<std::string, std::string> words_of(const TextLocale& l, bool codex) {
  std::map<std::string, std::string> words;
  for (const char* key : kFirstrunWords) {
    std::string text = fr(decisions::engine_text_key(codex, key), l);
    if (codex && std::string_view(key) == "funding_intro") text = for_codex(std::move(text));
    words[key] = std::move(text);
  }
  for (const char* key : kSessionsWords) words[key] = se(key, l);

  return words;
}

}  // namespace

SetupScreenReply setup_screen_model(const SetupFacts& f, const TextLocale& l, const std::string& backend, bool codex) {
  const Derived d = derive(f, backend);
  const bool installed = d.installed;
  const std::optional<SetupGate>& active = d.active;
  CheckRows checks = check_rows_of(f, d, l);
  const std::string browser = browser_of(f, d);

  // ---- Stall ----
  const double quiet = f.install_quiet_for ? *f.install_quiet_for : f.install_ago ? *f.install_ago : 0;
  const bool stalled = f.install_run == "running" && !installed && f.claude_installed != true && quiet >= 180;

  // ---- Heading and answer ----
  const decisions::SetupHeading heading =
      decisions::setup_heading_texts(f.answer.has_value(), !active, base::Edition::Tallyfern, l);
  const bool answer_text = f.answer && decisions::has_text(f.answer->text);
  std::string next_phase = "question";
  if (answer_text) {
    next_phase = "working";
  } else if (f.answer && !d.clip_failed && f.answer->has_clip) {
    next_phase = "setup";
  }

  SetupScreenReply out{.browser = browser,
                       .checks = std::move(checks.rows),
                       .engine_stalled = stalled,
                       .escape_hatch = {.lead = fr("escape_hatch_lead", l), .link = fr("look_at_sessions", l)},
                       .handover = handover_of(f, d, browser, answer_text, l),
                       .heading = {.sub = heading.sub, .title = heading.title},
                       .next_phase = next_phase,
                       .remedy = d.remedy,
                       .report = report_of(d, l, codex),
                       .rows = rows_of(f, d, checks.passed, checks.failed, l, codex),
                       .words = words_of(l, codex)};
  // The person's own answer is shown as given, Claude or not.
  adapt_record_words(out, f.account_email, codex);
  out.answer = answer_of(f, d, l);
  return out;
}

std::string engine_words_for_codex_keeping(const std::string& text, const std::optional<std::string>& email) {
  if (!email || email->empty()) return for_codex(text);
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(*email); at != std::string::npos; at = text.find(*email, start)) {
    out += for_codex(text.substr(start, at - start)) + *email;
    start = at + email->size();
  }
  out += for_codex(text.substr(start));
  return out;
}

void adapt_json_texts(json::Value& value, const std::optional<std::string>& email) {
  if (value.is_string()) {
    value = json::Value(engine_words_for_codex_keeping(std::string(value.as_string().view()), email));
  } else if (value.is_array()) {
    for (json::Value& item : value.as_array()) adapt_json_texts(item, email);
  } else if (value.is_object()) {
    for (auto& m : value.as_object()) adapt_json_texts(m.second, email);
  }
}

std::string engine_words_for_codex(std::string text) { return for_codex(std::move(text)); }

void adapt_engine_words(json::Value& value, const std::optional<std::string>& email, bool codex) {
  if (!codex) return;
  if (!value.is_object()) {
    adapt_json_texts(value, email);
    return;
  }
  for (auto& m : value.as_object()) {
    if (std::string_view(m.first) != "answer") adapt_json_texts(m.second, email);
  }
}

}  // namespace qm::desktop
