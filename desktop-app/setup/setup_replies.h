// The replies of the first screens (first run, setup, its checks, the engine
// step and sheet, the language step) as records. The codec writes them; the
// page reads these keys and no others. Fields are declared in the byte order
// of their keys, the order the page has always received them in; a field
// that is absent in some replies (not null) is marked to be left out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "desktop-app/screen_kit/reply_record.h"

namespace qm::desktop {

// What the page does while a clip is transcribed, and the line it shows.
struct ClipWaitReply {
  std::string action;
  std::optional<std::string> line;  // absent: none to show
};
struct RelativeAgeReply {
  std::int64_t n = 0;
  std::string unit;
};
struct VoiceStallReply {
  std::optional<std::string> line;
  bool stalled = false;
};

// The consent banner and the acceptance card it opens.
struct ConsentTermsRun {
  std::string text;
  std::optional<std::string> url;  // none: plain text
};
struct ConsentCopy {
  std::string accept_label, decline_answer, decline_label, opening;
  std::vector<std::string> points;
  std::vector<ConsentTermsRun> terms;
  std::optional<std::uint64_t> withhold_index;  // the last point, when there are any
};
struct ConsentBannerReply {
  ConsentCopy copy;
  std::string detail, read, title;
  // The acceptance that stands in the vault without a seal of this
  // computer, in the card's words, for the person to confirm; absent
  // otherwise.
  std::optional<std::string> standing;
};

// The engine step of the first run.
struct EngineStepReply {
  std::optional<bool> claude_installed;  // none: the tools are not known
  std::optional<std::string> command;
  bool done = false;
  std::string expect_silence, kind;
  std::optional<std::string> lead, line;
  std::optional<std::string> login_command;  // absent from the builder's own reply
  bool may_skip = false;
  std::optional<std::string> still_missing;
};

// The sheet for changing the engine, and the verdict after a change.
struct EngineAlternative {
  std::string backend, blurb;
  std::optional<std::string> cost;
  bool picked = false;
  std::string title;
};
struct EngineChangeSheet {
  std::vector<EngineAlternative> alternatives;
  bool can_change = false;
  std::string confirm;
  bool confirm_enabled = false;
  std::string current, current_title;
  std::optional<std::string> floor;
  std::string reassurance, row_action;
};
struct EngineChangeVerdict {
  std::string detail, failure_body, failure_title, outcome, previous, put_back, title;
};

// The language step and the language chosen.
struct LocaleStepReply {
  bool asks = false;
  std::string body, continue_label, country_label, language, language_label;
  std::vector<std::string> languages;
  bool localised = false;
  std::vector<std::string> markets;
  std::optional<std::string> region;
  std::string tag, title;
};
struct LocaleChoiceReply {
  std::string stored, tag;
};

// A setup check's verdict. A check that could not be asked answers only
// message, ok and skipped (and reached_daemon when the daemon did not
// answer); a verdict of the daemon has them all, its texts null when absent.
struct CheckVerdictReply {
  std::optional<json::Value> account_email, account_plan, key;
  std::string message;
  bool ok = false;
  std::optional<bool> reached_daemon;
  bool skipped = false;
  std::optional<json::Value> text;
};
// The line that offers a problem report on a first-run screen.
struct ReportLineReply {
  std::string context, lead, link;
  std::optional<std::string> trailer;
};

// The offer of a made-up household's books.
struct DemoOfferReply {
  std::string accept;
  bool declinable = false;
  std::string decline;
  bool prominent = false;
  std::string question;
  std::optional<std::string> reassurance;
};

// Whether a period close can start on this machine's engine.
struct EngineGateReply {
  bool can_run = false;
  std::optional<std::string> install_command;  // absent unless a tool is missing
  std::optional<std::string> line;
  bool needs_signin = false;
};

// A recording handed to the daemon, and a file attached to a card.
struct SubmittedClipReply {
  std::string ext;
  std::optional<std::string> file_path;
  bool ok = false;
};
struct AttachedFileReply {
  std::string name;
  json::Value path;  // as the daemon answered it
};

// The setup screen: what is ready and what is still missing.
struct SetupAnswer {
  std::optional<double> fraction;
  std::string heading;
  std::optional<std::string> length, note;
  bool phone = false, playback = false;
  std::optional<std::string> quoted;
  bool re_ask = false;
};
struct SetupCheckRow {
  std::string kind, label;
  std::optional<std::string> note;
  std::optional<bool> ok;
  std::optional<std::string> phrase;
  bool running = false, skipped = false;
};
struct SettledGate {
  std::optional<std::string> detail;
  std::string gate, title;
};
// A row of the screen: the gates settled, in one sentence, or a gate still open.
struct SetupSettledRow {
  std::vector<SettledGate> gates;
  std::string text;
};
struct SetupGateRow {
  bool active = false, card = false;
  std::string gate;
  bool open = false;
  std::string phrase, title;
};
using SetupRow = std::variant<SetupSettledRow, SetupGateRow>;
struct SetupHandover {
  std::optional<std::string> caveat;
  bool enabled = false;
  std::string label, note;
};
struct SetupHeading {
  std::string sub, title;
};
struct EscapeHatch {
  std::string lead, link;
};
struct SetupScreenReply {
  std::optional<SetupAnswer> answer;  // none: no answer to show yet
  std::string browser;
  std::vector<SetupCheckRow> checks;
  bool engine_stalled = false;
  EscapeHatch escape_hatch;
  SetupHandover handover;
  SetupHeading heading;
  std::string next_phase, remedy;
  ReportLineReply report;
  std::vector<SetupRow> rows;
  std::map<std::string, std::string> words;  // the screen's words by their table keys
};

// The first run's question screen: the step rail, the question, the
// microphone and clip controls, and the words of its later status lines.
struct FirstRunStep {
  std::string detail;
  std::optional<std::string> phase, time;
  std::string title;
};
struct FirstRunJourney {
  std::string after;
  std::vector<FirstRunStep> steps;
};
struct FirstRunStartFrom {
  std::string detail, title;
};
struct FirstRunChrome {
  std::string add_more, clip_note, example_lead, listening, listening_hint, phone_link, play, record_again,
      say_something_first, stop, talk, talk_hint, type_more, type_placeholder;
};
struct FirstRunScreenA {
  FirstRunChrome chrome;
  std::optional<std::string> checklist, demo_link;  // none on this system
  FirstRunJourney journey;
  std::optional<std::string> question_sub;
  std::string question_title, responsibility;
  std::optional<std::string> skip_link;
  FirstRunStartFrom start_from;
  bool takes_typed_answer = false;
};
struct FirstRunWords {
  std::string ask_label, done, example_eyebrow, example_quoted, no_form, one_more, placeholder, resting_placeholder,
      setting_up, starting, submit, submit_hint, submit_hint_disabled;
  std::map<std::string, std::string> win;  // the status lines by their table keys
};
struct FirstRunBrief {
  std::string answer_hint, answer_placeholder;
  std::optional<std::string> compact;
  std::optional<std::string> demo_action;  // none on this system
  std::string example_line, explainer, headline, interruption, question;
  FirstRunScreenA screen_a;
  FirstRunWords words;
};

// The page's words: each text of the groups it draws from, by group and key
// (and the shell's own, under their keys and prefixed ones, beside the fixed
// keys), with the roles the sessions screen reads its words by.
struct SessionWordKeys {
  std::string favour_none_body = "favour_none_body_deals", favour_none_title = "favour_none_title_deals",
              folder = "copy_deals_folder", heading = "copy_deals_heading", holdings = "copy_deals_holdings",
              mcp_ready = "mcp_ready_deals", nothing_body = "nothing_body_deals",
              open_folder_body = "open_folder_body_deals", start_body = "start_body_deals", subtitle = "subtitle_deals";
};
struct ShellWordsReply {
  std::string app, dir;
  std::map<std::string, std::map<std::string, std::string>> groups;
  std::string language, locale;
  SessionWordKeys session_keys;
  std::uint64_t max_bytes = 0;  // the largest attachment
  json::Object words;           // "key", "f.key", "s.key", "a.key": texts of the tables
};

// The sessions screen's card of the coding agent's account.
struct AgentAccountCard {
  std::string action;
  std::optional<std::string> engine;  // none: the daemon did not answer
  std::string failed, heading, hint;
  std::optional<std::string> line;
  std::string link_note, run_line;
  std::optional<bool> signed_in;
  std::string started, step;
};

// The facts the sessions screen shows: the agent, the model back-end, where
// the vault is and the tool server's settings for an agent to run it.
struct SessionsPageReply {
  std::string agent_harness;
  std::optional<std::string> backend, last_close;
  std::optional<std::string> mcp;  // the settings' text; none without a daemon program
  std::string mcp_path;
  std::optional<std::vector<std::string>> plugin;
  std::string vault;
};

}  // namespace qm::desktop

namespace qm::codec {

#define QM_F(T, m) QM_REPLY_FIELD(desktop::T, m)
template <>
inline constexpr auto describe<desktop::ClipWaitReply> = record<desktop::ClipWaitReply>(
    "ClipWaitReply", QM_F(ClipWaitReply, action), QM_F(ClipWaitReply, line).omit_if_none());
template <>
inline constexpr auto describe<desktop::RelativeAgeReply> =
    record<desktop::RelativeAgeReply>("RelativeAgeReply", QM_F(RelativeAgeReply, n), QM_F(RelativeAgeReply, unit));
template <>
inline constexpr auto describe<desktop::VoiceStallReply> =
    record<desktop::VoiceStallReply>("VoiceStallReply", QM_F(VoiceStallReply, line), QM_F(VoiceStallReply, stalled));
template <>
inline constexpr auto describe<desktop::ConsentTermsRun> = record<desktop::ConsentTermsRun>("ConsentTermsRun",
                                                                                            QM_F(ConsentTermsRun, text),
                                                                                            QM_F(ConsentTermsRun, url));
template <>
inline constexpr auto describe<desktop::ConsentCopy> = record<desktop::ConsentCopy>(
    "ConsentCopy", QM_F(ConsentCopy, accept_label), QM_F(ConsentCopy, decline_answer), QM_F(ConsentCopy, decline_label),
    QM_F(ConsentCopy, opening), QM_F(ConsentCopy, points), QM_F(ConsentCopy, terms), QM_F(ConsentCopy, withhold_index));
template <>
inline constexpr auto describe<desktop::ConsentBannerReply> = record<desktop::ConsentBannerReply>(
    "ConsentBannerReply", QM_F(ConsentBannerReply, copy), QM_F(ConsentBannerReply, detail),
    QM_F(ConsentBannerReply, read), QM_F(ConsentBannerReply, title), QM_F(ConsentBannerReply, standing).omit_if_none());
template <>
inline constexpr auto describe<desktop::EngineStepReply> = record<desktop::EngineStepReply>(
    "EngineStepReply", QM_F(EngineStepReply, claude_installed), QM_F(EngineStepReply, command),
    QM_F(EngineStepReply, done), QM_F(EngineStepReply, expect_silence), QM_F(EngineStepReply, kind),
    QM_F(EngineStepReply, lead), QM_F(EngineStepReply, line), QM_F(EngineStepReply, login_command).omit_if_none(),
    QM_F(EngineStepReply, may_skip), QM_F(EngineStepReply, still_missing));
template <>
inline constexpr auto describe<desktop::EngineAlternative> = record<desktop::EngineAlternative>(
    "EngineAlternative", QM_F(EngineAlternative, backend), QM_F(EngineAlternative, blurb),
    QM_F(EngineAlternative, cost), QM_F(EngineAlternative, picked), QM_F(EngineAlternative, title));
template <>
inline constexpr auto describe<desktop::EngineChangeSheet> = record<desktop::EngineChangeSheet>(
    "EngineChangeSheet", QM_F(EngineChangeSheet, alternatives), QM_F(EngineChangeSheet, can_change),
    QM_F(EngineChangeSheet, confirm), QM_F(EngineChangeSheet, confirm_enabled), QM_F(EngineChangeSheet, current),
    QM_F(EngineChangeSheet, current_title), QM_F(EngineChangeSheet, floor), QM_F(EngineChangeSheet, reassurance),
    QM_F(EngineChangeSheet, row_action));
template <>
inline constexpr auto describe<desktop::EngineChangeVerdict> = record<desktop::EngineChangeVerdict>(
    "EngineChangeVerdict", QM_F(EngineChangeVerdict, detail), QM_F(EngineChangeVerdict, failure_body),
    QM_F(EngineChangeVerdict, failure_title), QM_F(EngineChangeVerdict, outcome), QM_F(EngineChangeVerdict, previous),
    QM_F(EngineChangeVerdict, put_back), QM_F(EngineChangeVerdict, title));
template <>
inline constexpr auto describe<desktop::LocaleStepReply> = record<desktop::LocaleStepReply>(
    "LocaleStepReply", QM_F(LocaleStepReply, asks), QM_F(LocaleStepReply, body),
    field(&desktop::LocaleStepReply::continue_label, "continue"),  // a word C++ keeps for itself
    QM_F(LocaleStepReply, country_label), QM_F(LocaleStepReply, language), QM_F(LocaleStepReply, language_label),
    QM_F(LocaleStepReply, languages), QM_F(LocaleStepReply, localised), QM_F(LocaleStepReply, markets),
    QM_F(LocaleStepReply, region), QM_F(LocaleStepReply, tag), QM_F(LocaleStepReply, title));
template <>
inline constexpr auto describe<desktop::LocaleChoiceReply> = record<desktop::LocaleChoiceReply>(
    "LocaleChoiceReply", QM_F(LocaleChoiceReply, stored), QM_F(LocaleChoiceReply, tag));
template <>
inline constexpr auto describe<desktop::CheckVerdictReply> = record<desktop::CheckVerdictReply>(
    "CheckVerdictReply", QM_F(CheckVerdictReply, account_email).omit_if_none(),
    QM_F(CheckVerdictReply, account_plan).omit_if_none(), QM_F(CheckVerdictReply, key).omit_if_none(),
    QM_F(CheckVerdictReply, message), QM_F(CheckVerdictReply, ok),
    QM_F(CheckVerdictReply, reached_daemon).omit_if_none(), QM_F(CheckVerdictReply, skipped),
    QM_F(CheckVerdictReply, text).omit_if_none());
template <>
inline constexpr auto describe<desktop::ReportLineReply> =
    record<desktop::ReportLineReply>("ReportLineReply", QM_F(ReportLineReply, context), QM_F(ReportLineReply, lead),
                                     QM_F(ReportLineReply, link), QM_F(ReportLineReply, trailer));
template <>
inline constexpr auto describe<desktop::DemoOfferReply> = record<desktop::DemoOfferReply>(
    "DemoOfferReply", QM_F(DemoOfferReply, accept), QM_F(DemoOfferReply, declinable), QM_F(DemoOfferReply, decline),
    QM_F(DemoOfferReply, prominent), QM_F(DemoOfferReply, question), QM_F(DemoOfferReply, reassurance));
template <>
inline constexpr auto describe<desktop::EngineGateReply> = record<desktop::EngineGateReply>(
    "EngineGateReply", QM_F(EngineGateReply, can_run), QM_F(EngineGateReply, install_command).omit_if_none(),
    QM_F(EngineGateReply, line), QM_F(EngineGateReply, needs_signin));
template <>
inline constexpr auto describe<desktop::SubmittedClipReply> =
    record<desktop::SubmittedClipReply>("SubmittedClipReply", QM_F(SubmittedClipReply, ext),
                                        QM_F(SubmittedClipReply, file_path), QM_F(SubmittedClipReply, ok));
template <>
inline constexpr auto describe<desktop::AttachedFileReply> = record<desktop::AttachedFileReply>(
    "AttachedFileReply", QM_F(AttachedFileReply, name), QM_F(AttachedFileReply, path));
template <>
inline constexpr auto describe<desktop::SetupAnswer> =
    record<desktop::SetupAnswer>("SetupAnswer", QM_F(SetupAnswer, fraction), QM_F(SetupAnswer, heading),
                                 QM_F(SetupAnswer, length), QM_F(SetupAnswer, note), QM_F(SetupAnswer, phone),
                                 QM_F(SetupAnswer, playback), QM_F(SetupAnswer, quoted), QM_F(SetupAnswer, re_ask));
template <>
inline constexpr auto describe<desktop::SetupCheckRow> = record<desktop::SetupCheckRow>(
    "SetupCheckRow", QM_F(SetupCheckRow, kind), QM_F(SetupCheckRow, label), QM_F(SetupCheckRow, note),
    QM_F(SetupCheckRow, ok), QM_F(SetupCheckRow, phrase), QM_F(SetupCheckRow, running), QM_F(SetupCheckRow, skipped));
template <>
inline constexpr auto describe<desktop::SettledGate> = record<desktop::SettledGate>("SettledGate",
                                                                                    QM_F(SettledGate, detail),
                                                                                    QM_F(SettledGate, gate),
                                                                                    QM_F(SettledGate, title));
template <>
inline constexpr auto describe<desktop::SetupSettledRow> =
    record<desktop::SetupSettledRow>("SetupSettledRow", QM_F(SetupSettledRow, gates), QM_F(SetupSettledRow, text));
template <>
inline constexpr auto describe<desktop::SetupGateRow> = record<desktop::SetupGateRow>(
    "SetupGateRow", QM_F(SetupGateRow, active), QM_F(SetupGateRow, card), QM_F(SetupGateRow, gate),
    QM_F(SetupGateRow, open), QM_F(SetupGateRow, phrase), QM_F(SetupGateRow, title));
template <>
inline constexpr auto describe_enum<desktop::SetupRow> =
    variants<desktop::SetupRow>("SetupRow", struct_variant<desktop::SetupSettledRow>("settled"),
                                struct_variant<desktop::SetupGateRow>("gate"))
        .internally_tagged("kind");
template <>
inline constexpr auto describe<desktop::SetupHandover> = record<desktop::SetupHandover>("SetupHandover",
                                                                                        QM_F(SetupHandover, caveat),
                                                                                        QM_F(SetupHandover, enabled),
                                                                                        QM_F(SetupHandover, label),
                                                                                        QM_F(SetupHandover, note));
template <>
inline constexpr auto describe<desktop::SetupHeading> = record<desktop::SetupHeading>("SetupHeading",
                                                                                      QM_F(SetupHeading, sub),
                                                                                      QM_F(SetupHeading, title));
template <>
inline constexpr auto describe<desktop::EscapeHatch> = record<desktop::EscapeHatch>("EscapeHatch",
                                                                                    QM_F(EscapeHatch, lead),
                                                                                    QM_F(EscapeHatch, link));
template <>
inline constexpr auto describe<desktop::SetupScreenReply> = record<desktop::SetupScreenReply>(
    "SetupScreenReply", QM_F(SetupScreenReply, answer), QM_F(SetupScreenReply, browser), QM_F(SetupScreenReply, checks),
    QM_F(SetupScreenReply, engine_stalled), QM_F(SetupScreenReply, escape_hatch), QM_F(SetupScreenReply, handover),
    QM_F(SetupScreenReply, heading), QM_F(SetupScreenReply, next_phase), QM_F(SetupScreenReply, remedy),
    QM_F(SetupScreenReply, report), QM_F(SetupScreenReply, rows), QM_F(SetupScreenReply, words));
template <>
inline constexpr auto describe<desktop::FirstRunStep> = record<desktop::FirstRunStep>("FirstRunStep",
                                                                                      QM_F(FirstRunStep, detail),
                                                                                      QM_F(FirstRunStep, phase),
                                                                                      QM_F(FirstRunStep, time),
                                                                                      QM_F(FirstRunStep, title));
template <>
inline constexpr auto describe<desktop::FirstRunJourney> =
    record<desktop::FirstRunJourney>("FirstRunJourney", QM_F(FirstRunJourney, after), QM_F(FirstRunJourney, steps));
template <>
inline constexpr auto describe<desktop::FirstRunStartFrom> = record<desktop::FirstRunStartFrom>(
    "FirstRunStartFrom", QM_F(FirstRunStartFrom, detail), QM_F(FirstRunStartFrom, title));
template <>
inline constexpr auto describe<desktop::FirstRunChrome> = record<desktop::FirstRunChrome>(
    "FirstRunChrome", QM_F(FirstRunChrome, add_more), QM_F(FirstRunChrome, clip_note),
    QM_F(FirstRunChrome, example_lead), QM_F(FirstRunChrome, listening), QM_F(FirstRunChrome, listening_hint),
    QM_F(FirstRunChrome, phone_link), QM_F(FirstRunChrome, play), QM_F(FirstRunChrome, record_again),
    QM_F(FirstRunChrome, say_something_first), QM_F(FirstRunChrome, stop), QM_F(FirstRunChrome, talk),
    QM_F(FirstRunChrome, talk_hint), QM_F(FirstRunChrome, type_more), QM_F(FirstRunChrome, type_placeholder));
template <>
inline constexpr auto describe<desktop::FirstRunScreenA> = record<desktop::FirstRunScreenA>(
    "FirstRunScreenA", QM_F(FirstRunScreenA, chrome), QM_F(FirstRunScreenA, checklist),
    QM_F(FirstRunScreenA, demo_link), QM_F(FirstRunScreenA, journey), QM_F(FirstRunScreenA, question_sub),
    QM_F(FirstRunScreenA, question_title), QM_F(FirstRunScreenA, responsibility), QM_F(FirstRunScreenA, skip_link),
    QM_F(FirstRunScreenA, start_from), QM_F(FirstRunScreenA, takes_typed_answer));
// The page's own names for these, in its lower camel case.
template <>
inline constexpr auto describe<desktop::FirstRunWords> = record<desktop::FirstRunWords>(
    "FirstRunWords", field(&desktop::FirstRunWords::ask_label, "askLabel"), QM_F(FirstRunWords, done),
    field(&desktop::FirstRunWords::example_eyebrow, "exampleEyebrow"),
    field(&desktop::FirstRunWords::example_quoted, "exampleQuoted"), field(&desktop::FirstRunWords::no_form, "noForm"),
    field(&desktop::FirstRunWords::one_more, "oneMore"), QM_F(FirstRunWords, placeholder),
    field(&desktop::FirstRunWords::resting_placeholder, "restingPlaceholder"),
    field(&desktop::FirstRunWords::setting_up, "settingUp"), QM_F(FirstRunWords, starting), QM_F(FirstRunWords, submit),
    field(&desktop::FirstRunWords::submit_hint, "submitHint"),
    field(&desktop::FirstRunWords::submit_hint_disabled, "submitHintDisabled"), QM_F(FirstRunWords, win));
template <>
inline constexpr auto describe<desktop::FirstRunBrief> = record<desktop::FirstRunBrief>(
    "FirstRunBrief", field(&desktop::FirstRunBrief::answer_hint, "answerHint"),
    field(&desktop::FirstRunBrief::answer_placeholder, "answerPlaceholder"), QM_F(FirstRunBrief, compact),
    field(&desktop::FirstRunBrief::demo_action, "demoAction"),
    field(&desktop::FirstRunBrief::example_line, "exampleLine"), QM_F(FirstRunBrief, explainer),
    QM_F(FirstRunBrief, headline), QM_F(FirstRunBrief, interruption), QM_F(FirstRunBrief, question),
    field(&desktop::FirstRunBrief::screen_a, "screenA"), QM_F(FirstRunBrief, words));
template <>
inline constexpr auto describe<desktop::SessionWordKeys> = record<desktop::SessionWordKeys>(
    "SessionWordKeys", QM_F(SessionWordKeys, favour_none_body), QM_F(SessionWordKeys, favour_none_title),
    QM_F(SessionWordKeys, folder), QM_F(SessionWordKeys, heading), QM_F(SessionWordKeys, holdings),
    QM_F(SessionWordKeys, mcp_ready), QM_F(SessionWordKeys, nothing_body), QM_F(SessionWordKeys, open_folder_body),
    QM_F(SessionWordKeys, start_body), QM_F(SessionWordKeys, subtitle));
template <>
inline constexpr auto describe<desktop::ShellWordsReply> =
    record<desktop::ShellWordsReply>("ShellWordsReply", field(&desktop::ShellWordsReply::app, "_app"),
                                     field(&desktop::ShellWordsReply::dir, "_dir"),
                                     field(&desktop::ShellWordsReply::groups, "_groups"),
                                     field(&desktop::ShellWordsReply::language, "_language"),
                                     field(&desktop::ShellWordsReply::locale, "_locale"),
                                     field(&desktop::ShellWordsReply::session_keys, "_session_keys"),
                                     field(&desktop::ShellWordsReply::max_bytes, "a._max_bytes"))
        .capture(&desktop::ShellWordsReply::words);
template <>
inline constexpr auto describe<desktop::AgentAccountCard> = record<desktop::AgentAccountCard>(
    "AgentAccountCard", QM_F(AgentAccountCard, action), QM_F(AgentAccountCard, engine), QM_F(AgentAccountCard, failed),
    QM_F(AgentAccountCard, heading), QM_F(AgentAccountCard, hint), QM_F(AgentAccountCard, line),
    QM_F(AgentAccountCard, link_note), QM_F(AgentAccountCard, run_line), QM_F(AgentAccountCard, signed_in),
    QM_F(AgentAccountCard, started), QM_F(AgentAccountCard, step));
template <>
inline constexpr auto describe<desktop::SessionsPageReply> = record<desktop::SessionsPageReply>(
    "SessionsPageReply", QM_F(SessionsPageReply, agent_harness), QM_F(SessionsPageReply, backend),
    QM_F(SessionsPageReply, last_close), QM_F(SessionsPageReply, mcp), QM_F(SessionsPageReply, mcp_path),
    QM_F(SessionsPageReply, plugin), QM_F(SessionsPageReply, vault));
#undef QM_F

}  // namespace qm::codec
