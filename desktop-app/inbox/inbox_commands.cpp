// The question inbox's commands: the inbox and the open questions, and the
// person's answer, confirmation, refusal, dismissal or sending back of a
// card.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/log_rate.h"
#include "base/paths.h"
#include "base/text.h"
#include "core/models/daemon_routes.h"
#include "decisions/card_answer_pieces.h"
#include "decisions/something_off.h"
#include "decisions/text_tables.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/shown_cards.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/dispatch/command_args.h"
#include "desktop-app/dispatch/command_record.h"
#include "desktop-app/dispatch/shared_arg_records.h"
#include "desktop-app/inbox/page_drafts.h"
#include "desktop-app/inbox/question_inbox.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "desktop-app/screen_kit/ui_words.h"
#include "platform/error.h"

namespace qm::desktop {
namespace {

struct AnswerQuestionArgs {
  std::string slug;
  std::string text;
  std::optional<std::vector<std::string>> attachments;
  std::optional<std::string> question_sha256;  // of the question as the page drew it
};
struct DismissQuestionArgs {
  std::string slug;
  std::optional<std::string> reason;
};
struct InboxArgs {
  std::string books;
  std::string period;
  std::optional<std::string> status;
  std::optional<std::string> since;
  std::optional<std::uint64_t> from, count;
};
struct KeepPageDraftsArgs {
  json::Value drafts;  // a PageDrafts object
};
struct SendBackQuestionArgs {
  std::string slug;
  ArgSendBack send;
  std::optional<std::string> locale;
  std::optional<std::vector<std::string>> attachments;
};

}  // namespace
}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::AnswerQuestionArgs> = record<desktop::AnswerQuestionArgs>(
    "AnswerQuestionArgs", field(&desktop::AnswerQuestionArgs::slug, "slug"),
    field(&desktop::AnswerQuestionArgs::text, "text"), field(&desktop::AnswerQuestionArgs::attachments, "attachments"),
    field(&desktop::AnswerQuestionArgs::question_sha256, "questionSha256"));
template <>
inline constexpr auto describe<desktop::DismissQuestionArgs> =
    record<desktop::DismissQuestionArgs>("DismissQuestionArgs", field(&desktop::DismissQuestionArgs::slug, "slug"),
                                         field(&desktop::DismissQuestionArgs::reason, "reason"));
template <>
inline constexpr auto describe<desktop::InboxArgs> = record<desktop::InboxArgs>(
    "InboxArgs", field(&desktop::InboxArgs::books, "books"), field(&desktop::InboxArgs::period, "period"),
    field(&desktop::InboxArgs::status, "status"), field(&desktop::InboxArgs::since, "since"),
    field(&desktop::InboxArgs::from, "from"), field(&desktop::InboxArgs::count, "count"));
template <>
inline constexpr auto describe<desktop::KeepPageDraftsArgs> =
    record<desktop::KeepPageDraftsArgs>("KeepPageDraftsArgs", field(&desktop::KeepPageDraftsArgs::drafts, "drafts"));
template <>
inline constexpr auto describe<desktop::SendBackQuestionArgs> = record<desktop::SendBackQuestionArgs>(
    "SendBackQuestionArgs", field(&desktop::SendBackQuestionArgs::slug, "slug"),
    field(&desktop::SendBackQuestionArgs::send, "send"), field(&desktop::SendBackQuestionArgs::locale, "locale"),
    field(&desktop::SendBackQuestionArgs::attachments, "attachments"));
}  // namespace qm::codec

namespace qm::desktop {

namespace {

OpenCount open_count(StateTables& tables) { return {open_cards_in(tables, identity_questions_dir()).size()}; }

// The open count as a bare number (not the count's record).
std::uint64_t open_count_reply(StateTables& tables) { return open_count(tables).count; }

// An answer or a confirmation that got no reply: the page says it is not
// sure and asks the daemon's record (answer_outcome).
AnswerOutcomeReply unsure_reply(const std::string& slug) {
  return {slug, std::string(answer_outcome_name(AnswerOutcome::unknown))};
}

// A press refused on its way to the daemon, as the person reads it: a card
// that is not open fails with its fixed text ("no open card with slug …",
// or "no card with slug …" from the daemon; one the person answered in
// another window, of a vault that moved, or that this computer's daemon
// never raised, with theirs), which the page
// words for the person; a card not the one on show, answered first by
// another, or whose text can take no answer, in their words; any other
// refusal as nothing
// answered. The refusal's own words go to the log; a system error's stay
// for the page to tell (a full disk, no access). A settings file the
// daemon cannot use is told as nothing answered, with the daemon's words on
// the next line (which file, and what is wrong with it), which the page
// shows as they are.
qm::Error told_refusal(const qm::Error& error) {
  const std::string said = error.display();
  append_app_log("cards", "a press on a card was refused: " + said);
  if (said.find("(os error ") != std::string::npos) return error;
  if (said.starts_with(kSettingsUnusableRefusal)) {
    return qm::Error(ui_text("shell", "answer_not_taken", load_ui_words(std::nullopt)) + "\n" +
                     said.substr(kSettingsUnusableRefusal.size()));
  }
  if (said.starts_with(kNoOpenCard) || said.starts_with("no card with slug ")) return error;
  // Told by the page in the person's words, keyed on these fixed texts.
  if (said.starts_with(kAnsweredInAnotherWindow) || said == kVaultMovedRefusal || said == kNotRaisedHereRefusal)
    return error;
  const decisions::TextLocale words = load_ui_words(std::nullopt);
  if (said.starts_with(kDismissedByAgentRefusal)) {
    // The agent's reason, as the daemon quoted it, on the line after.
    const std::size_t line = said.rfind('\n');
    const std::string reason = line == std::string::npos ? std::string() : said.substr(line + 1);
    if (reason.empty()) return qm::Error(ui_text("shell", "answer_card_dismissed_by_agent_no_reason", words));
    return qm::Error(ui_text("shell", "answer_card_dismissed_by_agent", words) + "\n“" + reason + "”");
  }
  std::string_view key = "answer_not_taken";
  if (said.starts_with(kCardChangedRefusal)) key = "answer_card_changed";
  if (said.starts_with(kCardAnsweredRefusal)) key = "answer_card_answered";
  if (said.starts_with(kAnsweredByYouRefusal)) key = "answer_card_answered_by_you";
  if (said.starts_with(kDismissedByYouRefusal)) key = "answer_card_dismissed_by_you";
  if (said.starts_with(kCardFaultyRefusal)) key = "answer_card_faulty";
  if (said.starts_with(kCardBusyRefusal)) key = "answer_card_busy";
  return qm::Error(ui_text("shell", key, words));
}

qm::Result<AnswerReply> answer_question(CommandInput& in, const AnswerQuestionArgs& a) {
  const decisions::TextLocale locale = load_ui_words(std::nullopt);
  const std::string answer =
      decisions::attachments_note(a.text, a.attachments.value_or(std::vector<std::string>{}), locale);
  if (base::trim(answer).empty()) return qm::fail("nothing was typed");
  if (auto demo = demo_nothing_sent(vault_root_dir(), "answer_question")) return qm::fail(*demo);
  const std::string slug = a.slug;
  auto card = find_card(in.app.tables, identity_questions_dir(), slug);
  if (!card) return qm::fail(told_refusal(card.error()));
  auto answered = answer_card_as_person(in.app.tables, slug, answer, std::nullopt, a.question_sha256);
  if (!answered) return qm::fail(told_refusal(answered.error()));
  if (*answered == AnswerSent::unsure) return unsure_reply(slug);
  note_person_answered(in.app.tables);
  return open_count(in.app.tables);
}

// What the person typed and had not sent when the window last went away.
qm::Result<PageDrafts> page_drafts(CommandInput&) {
  auto path = page_drafts_path();
  if (!path) return PageDrafts{};
  return read_page_drafts(*path);
}

// The page sends these as the person types, one write at a time.
qm::Result<void> keep_page_drafts(CommandInput&, const KeepPageDraftsArgs& a) {
  auto drafts = codec::read_from_value<PageDrafts>(a.drafts);
  if (!drafts) return qm::fail("drafts not understood: " + drafts.error().message());
  auto path = page_drafts_path();
  if (!path) return qm::fail("no folder to keep drafts in");
  if (auto written = write_page_drafts(*path, *drafts); !written) {
    append_app_log("drafts", "drafts not kept: " + written.error().message());
    return qm::fail(written.error());
  }
  return {};
}

qm::Result<AnswerOutcomeReply> answer_outcome_of(CommandInput& in, const SlugArgs& a) {
  auto outcome = answer_outcome(a.slug);
  if (!outcome) return qm::fail(outcome.error());
  if (*outcome == AnswerOutcome::granted || *outcome == AnswerOutcome::not_granted || *outcome == AnswerOutcome::saved)
    note_person_answered(in.app.tables);
  return AnswerOutcomeReply{a.slug, std::string(answer_outcome_name(*outcome))};
}

qm::Result<std::vector<WrittenAnswer>> answers_waiting(CommandInput& in) { return answers_to_confirm(in.app.tables); }

qm::Result<AnswerReply> confirm_answer(CommandInput& in, const SlugArgs& a) {
  auto done = confirm_written_answer(in.app.tables, a.slug);
  if (!done) return qm::fail(told_refusal(done.error()));
  if (*done == AnswerSent::unsure) return unsure_reply(a.slug);
  note_person_answered(in.app.tables);
  return open_count(in.app.tables);
}

qm::Result<AnswerReply> keep_my_answer(CommandInput& in, const SlugArgs& a) {
  auto done = keep_own_written_answer(in.app.tables, a.slug);
  if (!done) return qm::fail(told_refusal(done.error()));
  if (*done == AnswerSent::unsure) return unsure_reply(a.slug);
  note_person_answered(in.app.tables);
  return open_count(in.app.tables);
}

qm::Result<std::uint64_t> not_mine(CommandInput& in, const SlugArgs& a) {
  if (auto done = refuse_written_answer(a.slug); !done) return qm::fail(done.error());
  return open_count_reply(in.app.tables);
}

qm::Result<std::uint64_t> dismiss_question(CommandInput& in, const DismissQuestionArgs& a) {
  if (auto demo = demo_nothing_sent(vault_root_dir(), "dismiss_question")) return qm::fail(*demo);
  auto card = find_card(in.app.tables, identity_questions_dir(), a.slug);
  if (!card) return qm::fail(told_refusal(card.error()));
  const auto reason = a.reason ? std::optional<std::string_view>(*a.reason) : std::nullopt;
  // The daemon writes the person's dismissal, so that its record knows it
  // was theirs; with no daemon there, the file says it, and a card that
  // grants may come back once the daemon looks.
  auto told = dismiss_card_as_person(a.slug, reason);
  if (!told) return qm::fail(told_refusal(told.error()));
  if (*told == AnswerSent::unsure) {
    if (auto done = dismiss_card_file(*card, reason, now_local_stamp()); !done)
      return qm::fail(told_refusal(done.error()));
  }
  return open_count_reply(in.app.tables);
}

// The reply is the text the inbox keeps; the record declares it.
// A questions folder that cannot be read fails the call with why: an inbox
// that cannot be read is not an empty one.
qm::Result<JsonReply<InboxList>> inbox(CommandInput& in, const InboxArgs& a) {
  const auto folder = identity_questions_dir();
  std::error_code unread;
  std::string reply = inbox_reply(
      in.app.tables,
      {vault_root_dir(), folder, a.books, a.period, a.status, load_ui_words(std::nullopt), a.since, a.from, a.count},
      &unread);
  if (unread) {
    const std::string why = fmt::format("the questions folder {} cannot be read: {} (os error {})",
                                        base::lossy_utf8(folder.string()), unread.message(), unread.value());
    if (base::should_log_again("inbox-unread", why)) append_app_log("inbox", why);
    return qm::fail(why);
  }
  in.written_reply = std::move(reply);
  return JsonReply<InboxList>{};
}

qm::Result<std::vector<decisions::desk::QuestionCard>> open_questions(CommandInput& in) {
  return open_questions_list(in.app.tables, identity_questions_dir());
}

// The team's copy of a card sent back, posted through the daemon; none
// when it went, else why it did not.
std::optional<std::string> send_team_copy(std::string_view card_text, const decisions::SendBack& send) {
  const models::BugReportBody body{.description = decisions::send_back_report_text(send, card_text)};
  auto reply = daemon_post_read(models::routes::kBugReportSubmit, body);
  if (!reply) return reply.error().display();
  if (*reply && (*reply)->ok) return std::nullopt;
  const std::optional<std::string> said = *reply ? (*reply)->error : std::nullopt;
  return said.value_or("the server did not say why");
}

qm::Result<SendBackAnswer> send_back_question(CommandInput& in, const SendBackQuestionArgs& a) {
  if (auto demo = demo_nothing_sent(vault_root_dir(), "send_back_question")) return qm::fail(*demo);
  const decisions::TextLocale locale = load_ui_words(a.locale);
  decisions::SendBack send{.comment = a.send.comment, .quote = a.send.quote, .to_team = a.send.to_team};
  for (const std::string& word : a.send.reasons) {
    if (auto reason = decisions::parse_off_reason(word)) send.reasons.push_back(*reason);
  }
  const auto attachments = a.attachments.value_or(std::vector<std::string>{});
  if (!attachments.empty()) send.comment = decisions::attachments_note(send.comment.value_or(""), attachments, locale);
  const std::string slug = a.slug;
  auto card = find_card(in.app.tables, identity_questions_dir(), slug);
  if (!card) return qm::fail(told_refusal(card.error()));
  auto sent = send_back_card_file(*card, send, now_local_stamp(), locale);
  if (!sent) return qm::fail(sent.error());
  // A card set aside as not relevant is the person's dismissal: the daemon
  // keeps it in its record, so that a card that grants is not raised again.
  if (sent->outcome == "dropped") (void)dismiss_card_as_person(slug, std::nullopt);
  std::string keys;
  for (std::string_view word : kOffReasons) {
    if (std::ranges::find(send.reasons, decisions::parse_off_reason(word).value()) != send.reasons.end()) {
      if (!keys.empty()) keys += ',';
      keys += word;
    }
  }
  append_app_log("something-off", slug + ": " + keys + " team=" + (send.to_team ? "true" : "false"));
  std::optional<std::string> team_failure;
  if (send.to_team) {
    // The team reads the card as the person saw it, before it was sent back.
    if (auto why = send_team_copy(sent->card_before, send)) {
      append_app_log("something-off", "the team's report did not go: " + *why);
      const auto text = decisions::lookup_text("shell", "off_team_failed", locale);
      team_failure = text ? decisions::fill_for_display(
                                *text, {{"app", std::string(base::kDefaultAppDisplayName)}, {"error", *why}}, locale)
                          : *why;
    }
  }
  return SendBackAnswer{sent->outcome, sent->receipt, std::move(team_failure)};
}

// The family's rows: one line each in the .inc beside this file.
constexpr NamedBody kBodies[] = {
#define QM_COMMAND QM_COMMAND_ROW
#include "desktop-app/inbox/inbox_commands.inc"
#undef QM_COMMAND
};

}  // namespace

BodyList inbox_bodies() { return kBodies; }

}  // namespace qm::desktop
