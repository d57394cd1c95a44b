// Commands of the account: sign-in, the data session, problem reports, demo
// data sets, first-run and setup-question files.
#include <fmt/format.h>

#include <thread>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/services/vault/vault_fence.h"
#include "base/atomic_write.h"
#include "base/http_client.h"
#include "base/text.h"
#include "desktop-app/account/account_replies.h"
#include "desktop-app/account/account_signin.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/dispatch/command_record.h"
#include "desktop-app/dispatch/shared_arg_records.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/account/data_session.h"
#include "desktop-app/setup/demo_sets.h"
#include "desktop-app/dispatch/edition_gate.h"
#include "desktop-app/setup/first_work.h"
#include "desktop-app/account/problem_report.h"
#include "desktop-app/spoken/progress_relay.h"
#include "desktop-app/setup/setup_files.h"
#include "desktop-app/windows/tray_model.h"
#include "desktop-app/windows/vault_windows.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "platform/error.h"
#include "platform/files.h"

namespace qm::desktop {
namespace {

struct AccountSendCodeArgs {
  std::string email;
};
struct AccountSetFavourArgs {
  bool asking;
};
struct AccountVerifyArgs {
  std::string email;
  std::string code;
};
struct AgentEngineChooseArgs {
  std::string engine;
};
struct AnswerSetupQuestionArgs {
  std::string text;
  std::optional<std::string> locale;
};
struct AttachFileArgs {
  std::string card;
  std::string name;
  ArgBytes bytes;
  std::optional<std::string> locale;
};
struct ClipTranscriptArgs {
  std::string file_path;
};
struct DemoOfferArgs {
  std::string placement;
};
struct FirstAnswerQuestionCloseArgs {
  std::optional<std::string> reply;
};
struct FirstRunReachedArgs {
  std::optional<std::string> step;
  std::optional<std::string> phase;
};
struct MergedAnswerArgs {
  std::optional<std::string> existing;
  std::string transcript;
};
struct ProblemReportOpenArgs {
  std::string place;
  std::optional<std::string> period;
  std::optional<bool> answers;
  std::optional<std::string> locale;
};
struct ProblemReportPreviewArgs {
  std::optional<std::string> description;
};
struct ProblemReportSubmitArgs {
  std::string description;
  std::optional<std::string> email;
  std::optional<std::string> place;
  std::optional<std::string> period;
  std::optional<std::string> screenshot;
  std::optional<std::string> report_ref;
  std::optional<bool> follow_up_offered;
  std::optional<bool> follow_up;
  std::optional<std::string> locale;
};
struct SubmitClipArgs {
  ArgBytes bytes;
  std::string mime;
  std::optional<bool> answers_setup;
};

}  // namespace
}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::AccountSendCodeArgs> =
    record<desktop::AccountSendCodeArgs>("AccountSendCodeArgs", field(&desktop::AccountSendCodeArgs::email, "email"));
template <>
inline constexpr auto describe<desktop::AccountSetFavourArgs> = record<desktop::AccountSetFavourArgs>(
    "AccountSetFavourArgs", field(&desktop::AccountSetFavourArgs::asking, "asking"));
template <>
inline constexpr auto describe<desktop::AccountVerifyArgs> =
    record<desktop::AccountVerifyArgs>("AccountVerifyArgs", field(&desktop::AccountVerifyArgs::email, "email"),
                                       field(&desktop::AccountVerifyArgs::code, "code"));
template <>
inline constexpr auto describe<desktop::AgentEngineChooseArgs> = record<desktop::AgentEngineChooseArgs>(
    "AgentEngineChooseArgs", field(&desktop::AgentEngineChooseArgs::engine, "engine"));
template <>
inline constexpr auto describe<desktop::AnswerSetupQuestionArgs> = record<desktop::AnswerSetupQuestionArgs>(
    "AnswerSetupQuestionArgs", field(&desktop::AnswerSetupQuestionArgs::text, "text"),
    field(&desktop::AnswerSetupQuestionArgs::locale, "locale"));
template <>
inline constexpr auto describe<desktop::AttachFileArgs> = record<desktop::AttachFileArgs>(
    "AttachFileArgs", field(&desktop::AttachFileArgs::card, "card"), field(&desktop::AttachFileArgs::name, "name"),
    field(&desktop::AttachFileArgs::bytes, "bytes"), field(&desktop::AttachFileArgs::locale, "locale"));
template <>
inline constexpr auto describe<desktop::ClipTranscriptArgs> = record<desktop::ClipTranscriptArgs>(
    "ClipTranscriptArgs", field(&desktop::ClipTranscriptArgs::file_path, "filePath"));
template <>
inline constexpr auto describe<desktop::DemoOfferArgs> =
    record<desktop::DemoOfferArgs>("DemoOfferArgs", field(&desktop::DemoOfferArgs::placement, "placement"));
template <>
inline constexpr auto describe<desktop::FirstAnswerQuestionCloseArgs> = record<desktop::FirstAnswerQuestionCloseArgs>(
    "FirstAnswerQuestionCloseArgs", field(&desktop::FirstAnswerQuestionCloseArgs::reply, "reply"));
template <>
inline constexpr auto describe<desktop::FirstRunReachedArgs> =
    record<desktop::FirstRunReachedArgs>("FirstRunReachedArgs", field(&desktop::FirstRunReachedArgs::step, "step"),
                                         field(&desktop::FirstRunReachedArgs::phase, "phase"));
template <>
inline constexpr auto describe<desktop::MergedAnswerArgs> =
    record<desktop::MergedAnswerArgs>("MergedAnswerArgs", field(&desktop::MergedAnswerArgs::existing, "existing"),
                                      field(&desktop::MergedAnswerArgs::transcript, "transcript"));
template <>
inline constexpr auto describe<desktop::ProblemReportOpenArgs> = record<desktop::ProblemReportOpenArgs>(
    "ProblemReportOpenArgs", field(&desktop::ProblemReportOpenArgs::place, "place"),
    field(&desktop::ProblemReportOpenArgs::period, "period"),
    field(&desktop::ProblemReportOpenArgs::answers, "answers"),
    field(&desktop::ProblemReportOpenArgs::locale, "locale"));
template <>
inline constexpr auto describe<desktop::ProblemReportPreviewArgs> = record<desktop::ProblemReportPreviewArgs>(
    "ProblemReportPreviewArgs", field(&desktop::ProblemReportPreviewArgs::description, "description"));
template <>
inline constexpr auto describe<desktop::ProblemReportSubmitArgs> = record<desktop::ProblemReportSubmitArgs>(
    "ProblemReportSubmitArgs", field(&desktop::ProblemReportSubmitArgs::description, "description"),
    field(&desktop::ProblemReportSubmitArgs::email, "email"), field(&desktop::ProblemReportSubmitArgs::place, "place"),
    field(&desktop::ProblemReportSubmitArgs::period, "period"),
    field(&desktop::ProblemReportSubmitArgs::screenshot, "screenshot"),
    field(&desktop::ProblemReportSubmitArgs::report_ref, "reportRef"),
    field(&desktop::ProblemReportSubmitArgs::follow_up_offered, "followUpOffered"),
    field(&desktop::ProblemReportSubmitArgs::follow_up, "followUp"),
    field(&desktop::ProblemReportSubmitArgs::locale, "locale"));
template <>
inline constexpr auto describe<desktop::SubmitClipArgs> = record<desktop::SubmitClipArgs>(
    "SubmitClipArgs", field(&desktop::SubmitClipArgs::bytes, "bytes"), field(&desktop::SubmitClipArgs::mime, "mime"),
    field(&desktop::SubmitClipArgs::answers_setup, "answersSetup"));
}  // namespace qm::codec

namespace fs = std::filesystem;

namespace qm::desktop {

namespace {

constexpr std::size_t kNoteReadCap = 16u * 1024u * 1024u;

// The hand-over runs on a thread of its own, so that the page's answer does
// not wait for the daemon.
void hand_over_in_background(StateTables& tables) {
  std::thread([account = tables.shared<AccountState>(), last = tables.shared<LastHandedState>()] {
    hand_data_session_to_daemon(*account, *last);
  }).detach();
}

// ---- Account ----

qm::Result<AccountScreenReply> account(CommandInput& in, const LocaleArgs& a) {
  return account_screen(account_state(in.app.tables), a.locale.value_or("en"));
}

qm::Result<void> account_send_code_body(CommandInput& in, const AccountSendCodeArgs& a) {
  return account_send_code(account_state(in.app.tables), a.email);
}

qm::Result<void> account_set_favour(CommandInput&, const AccountSetFavourArgs& a) {
  auto port = app_read_daemon_port(vault_root_dir());
  if (!port) return qm::fail(std::string("the daemon is not running, so that could not be saved"));
  // A daemon that does not answer must not hold the command for ever (the
  // typed call's 30 seconds).
  auto reply = daemon_post_to(*port, models::routes::kAsksSilence,
                              models::AsksSilenceBody{.silenced = !a.asking, .reason = "user"});
  if (!reply) return qm::fail(reply.error());
  if (!reply->ok) return qm::fail(std::string("not saved"));
  return {};
}

qm::Result<void> account_sign_out(CommandInput& in) {
  forget_account_sign_in(account_state(in.app.tables));
  hand_over_in_background(in.app.tables);
  return {};
}

qm::Result<void> account_verify_body(CommandInput& in, const AccountVerifyArgs& a) {
  if (auto signed_in = account_verify(account_state(in.app.tables), a.email, a.code); !signed_in) {
    return qm::fail(signed_in.error());
  }
  hand_over_in_background(in.app.tables);
  return {};
}

// ---- First run and the setup card ----

qm::Result<FirstRunFacts> answer_setup_question(CommandInput&, const AnswerSetupQuestionArgs& a) {
  const fs::path vault = vault_root_dir();
  if (auto answered = answer_setup_question_in(vault, a.text); !answered) {
    return qm::fail(answered.error());
  }
  return first_run_facts();
}

qm::Result<std::string> ask_setup_question(CommandInput&, const LocaleArgs&) {
  // The card is asked while the question shows, before the folder is made:
  // its folders are never begun in a folder the first run may not write.
  if (auto may = first_run_may_write(); !may) return qm::fail(may.error());
  return ask_setup_question_in(vault_root_dir());
}

std::optional<std::string> note_transcript(std::string_view note) {
  const std::size_t heading = note.find("## Transcription");
  if (heading == std::string_view::npos) return std::nullopt;
  std::string text(base::trim(note.substr(heading + std::string_view("## Transcription").size())));
  if (text.empty()) return std::nullopt;
  return text;
}

void mark_voice_proven() {
  auto marker = voice_proven_marker_path();
  std::error_code ec;
  if (!marker || fs::exists(*marker, ec)) return;
  fs::create_directories(marker->parent_path(), ec);
  if (auto written = base::write_file_atomically(*marker, "proven\n"); !written) {
    append_app_log("voice", "could not write " + marker->string() + ": " + written.error().display());
  }
}

qm::Result<ClipTranscriptReply> clip_transcript(CommandInput&, const ClipTranscriptArgs& a) {
  const std::string given = a.file_path;
  // The page names the note: only a note inside the vault's folders is read.
  auto admitted =
      services::VaultFence::for_registry(vault_root_dir() / "Registry").admit(given, services::FenceAct::read);
  if (!admitted) return qm::fail(admitted.error().display());
  // Never waited on: a FIFO a round put in a note's place is no note.
  auto read = platform::read_regular_file_head(*admitted, kNoteReadCap);
  if (!read) return qm::fail(fmt::format("{}: {}", given, read.error().display()));
  const std::string& note = *read;

  std::string status;
  for (std::size_t start = 0; start < note.size();) {
    std::size_t end = note.find('\n', start);
    if (end == std::string::npos) end = note.size();
    const std::string_view line(note.data() + start, end - start);
    if (line.starts_with("audio_status:")) {
      status = std::string(base::trim(line.substr(13)));
      break;
    }
    start = end + 1;
  }
  ClipTranscriptReply out{.audio_status = status};
  if (status == "done") {
    if (auto transcript = note_transcript(note)) {
      mark_voice_proven();
      out.transcript = std::move(*transcript);
      return out;
    }
  }
  // Paths keep their case here: two notes may differ only in it.
  const auto entry = progress_entry_of(given);
  if (entry && entry->progress_percent && std::isfinite(*entry->progress_percent))
    out.progress_percent = *entry->progress_percent;
  if (entry && entry->status) out.stage = *entry->status;
  return out;
}

qm::Result<void> first_answer_question_close(CommandInput&, const FirstAnswerQuestionCloseArgs&) {
  write_first_run_marker("question_closed");
  return {};
}

qm::Result<bool> first_answer_question_open(CommandInput&) { return first_answer_question_waits(); }

qm::Result<void> first_run_reached(CommandInput&, const FirstRunReachedArgs&) { return {}; }

qm::Result<std::string> merged_answer_body(CommandInput&, const MergedAnswerArgs& a) {
  return merged_answer(a.existing.value_or(""), a.transcript);
}

qm::Result<SubmittedClipReply> submit_clip_body(CommandInput&, const SubmitClipArgs& a) {
  return submit_clip(a.bytes.data, a.mime, a.answers_setup == true);
}

qm::Result<AttachedFileReply> attach_file_body(CommandInput&, const AttachFileArgs& a) {
  return attach_file(a.card, a.name, a.bytes.data, a.locale.value_or("en"));
}

// ---- Engine and sessions ----

qm::Result<models::AgentEngineReply> agent_engine_choose(CommandInput&, const AgentEngineChooseArgs& a) {
  return change_agent_engine(a.engine);
}

qm::Result<std::optional<std::uint64_t>> engine_download_bytes_body(CommandInput&) { return engine_download_bytes(); }

qm::Result<EngineGateReply> engine_gate_body(CommandInput&) { return engine_gate(); }

qm::Result<SessionsPageReply> sessions_page_body(CommandInput&) { return sessions_page(); }

qm::Result<std::string> start_first_work_body(CommandInput&) { return start_first_work(); }

// ---- Demo data sets ----

qm::Result<DemoOfferReply> demo_offer_body(CommandInput&, const DemoOfferArgs& a) { return demo_offer(a.placement); }

qm::Result<void> money_demo_leave(CommandInput& in) {
  if (!chosen_vault() || !demo_household_if_present(vault_root_dir())) {
    return qm::fail(std::string(kNotTheHousehold));
  }
  append_app_log("demo", "leaving the made-up household; its window closes");
  // The person goes back to the primary copy's window.
  for (const WindowRecord& window : list_vault_windows()) {
    if (window.primary) {
      bring_window_forward(window);
      break;
    }
  }
  AppContext& app = in.app;
  app.shell.post([&app] { quit_application(app); });
  return {};
}

qm::Result<models::DemoProvisionReply> provision_demo_body(CommandInput&) { return provision_demo(); }

// ---- Problem reports ----

qm::Result<ReportSheetReply> problem_report_open_body(CommandInput&, const ProblemReportOpenArgs& a) {
  return problem_report_open(a.place, a.period, a.answers == true, a.locale.value_or("en"));
}

qm::Result<ReportPreviewReply> problem_report_preview_body(CommandInput&, const ProblemReportPreviewArgs& a) {
  return problem_report_preview(a.description);
}

qm::Result<ReportScreenshotReply> problem_report_screenshot_body(CommandInput& in, const LocaleArgs& a) {
  return problem_report_screenshot(in.app.shell, in.window, a.locale.value_or("en"), in.app.limits.capture_wait);
}

qm::Result<ReportSentReply> problem_report_submit_body(CommandInput&, const ProblemReportSubmitArgs& a) {
  ProblemReport report;
  report.description = a.description;
  report.email = a.email;
  report.place = a.place;
  report.period = a.period;
  report.screenshot = a.screenshot;
  report.report_ref = a.report_ref;
  report.locale = a.locale;
  report.follow_up_offered = a.follow_up_offered == true;
  report.follow_up = a.follow_up == true;
  return problem_report_submit(report);
}

// The family's rows: one line each in the .inc beside this file.
constexpr NamedBody kBodies[] = {
#define QM_COMMAND QM_COMMAND_ROW
#include "desktop-app/account/account_commands.inc"
#undef QM_COMMAND
};

}  // namespace

// Sorted by name.
BodyList account_bodies() { return kBodies; }

}  // namespace qm::desktop
