// The letter to the accountant as the books screen shows it: the agent's
// draft read into its parts, the letter's fields, the block that says how
// to send it and where it stands, the delivery plan's cards, and the part
// of the screen after sending. Pure over the texts of the period folder's
// files (`accountant-email-draft.md`, `delivery.md`,
// `accountant-correspondence.md`), the run and the clock.
//
//   auto draft = read_letter_draft(text);
//   LetterFields f = letter_fields(draft, "Acme Ltd", "March 2025", "Rudi <r@x.org>");
//   f.subject;   // "Acme Ltd — March 2025" when the draft names none
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "decisions/correspondence_log.h"
#include "decisions/delivery_plan.h"
#include "decisions/text_tables.h"
#include "desktop-app/books/books_replies.h"

namespace qm::desktop {

inline constexpr std::string_view kSetUpRequest = "Set it up in my mail, and stop before sending.";
inline constexpr std::string_view kSendForMeRequest =
    "Send the letter now, then check it is in my Sent folder and mark it sent.";
inline constexpr std::string_view kSignOff = "Many thanks,";

struct LetterDraft {
  std::optional<std::string> to, subject, cc, from;
  std::string body;
  std::optional<std::string> notes;
};

LetterDraft read_letter_draft(std::string_view text);
std::string decode_html_entities(std::string_view text);

struct LetterFields {
  std::string subject;
  std::string greeting;
  std::string sign_off;
  LetterProse prose;
  std::optional<std::string> notes;
  std::optional<std::string> recipient_line;
  std::string letter_markdown;
  std::string letter_plain;
};

LetterFields letter_fields(const std::optional<LetterDraft>& draft, std::string_view books_name,
                           std::string_view period_label, const std::optional<std::string>& accountant);

struct SendStep {
  std::string title, body, act;
  std::vector<std::string> buttons;
};

struct Whereabouts {
  enum class Kind : std::uint8_t { not_sent, asked, fennick_says_sent };
  Kind kind = Kind::not_sent;
  std::optional<std::string> last_note;  // not_sent
  bool send_for_me = false;              // asked
  std::optional<std::string> at;         // fennick_says_sent
  std::string line;                      // fennick_says_sent
};

Whereabouts letter_whereabouts(const std::vector<decisions::CorrespondenceEntry>& log, std::string_view run_status);

struct SendBlock {
  std::string heading, set_up_title, set_up_badge, set_up_body, set_up_button, set_up_request, send_for_me_button,
      send_for_me_request, send_for_me_note, by_hand_title, by_hand_lead;
  std::vector<SendStep> steps;
  std::string mail_note, mail_button, sent_label, sent_pending_label, sent_note, confirm_label;
  WhereaboutsReply whereabouts;
  std::string whereabouts_line;
};

SendBlock send_block(const std::optional<std::string>& recipient_word, std::size_t files_held,
                     const std::vector<decisions::CorrespondenceEntry>& log, std::string_view run_status,
                     const decisions::TextLocale& words);

// The plan object of the screen; none without a step.
std::optional<DeliveryReply> delivery_view(const std::vector<decisions::PlanStep>& plan, std::string_view run_status,
                                           const decisions::TextLocale& locale);
json::Value plan_card_json(const decisions::PlanStepView& card);

struct AfterInput {
  std::string period;
  std::string run_status;
  std::string updated_at;
  std::string accountant;
  bool sent_stage = false;  // "sent" (else "filed")
  std::size_t missing = 0;
  std::string recipient_word;  // "accountant" when the books file names none
  std::int64_t now = 0;
};

AfterReply letter_after_view(const std::vector<decisions::CorrespondenceEntry>& log, const AfterInput& in,
                             const decisions::TextLocale& words);

}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::SendStep> = record<desktop::SendStep>(
    "SendStep", QM_REPLY_FIELD(desktop::SendStep, act), QM_REPLY_FIELD(desktop::SendStep, body),
    QM_REPLY_FIELD(desktop::SendStep, buttons), QM_REPLY_FIELD(desktop::SendStep, title));
template <>
inline constexpr auto describe<desktop::SendBlock> = record<desktop::SendBlock>(
    "SendBlock", QM_REPLY_FIELD(desktop::SendBlock, by_hand_lead), QM_REPLY_FIELD(desktop::SendBlock, by_hand_title),
    QM_REPLY_FIELD(desktop::SendBlock, confirm_label), QM_REPLY_FIELD(desktop::SendBlock, heading),
    QM_REPLY_FIELD(desktop::SendBlock, mail_button), QM_REPLY_FIELD(desktop::SendBlock, mail_note),
    QM_REPLY_FIELD(desktop::SendBlock, send_for_me_button), QM_REPLY_FIELD(desktop::SendBlock, send_for_me_note),
    QM_REPLY_FIELD(desktop::SendBlock, send_for_me_request), QM_REPLY_FIELD(desktop::SendBlock, sent_label),
    QM_REPLY_FIELD(desktop::SendBlock, sent_note), QM_REPLY_FIELD(desktop::SendBlock, sent_pending_label),
    QM_REPLY_FIELD(desktop::SendBlock, set_up_badge), QM_REPLY_FIELD(desktop::SendBlock, set_up_body),
    QM_REPLY_FIELD(desktop::SendBlock, set_up_button), QM_REPLY_FIELD(desktop::SendBlock, set_up_request),
    QM_REPLY_FIELD(desktop::SendBlock, set_up_title), QM_REPLY_FIELD(desktop::SendBlock, steps),
    QM_REPLY_FIELD(desktop::SendBlock, whereabouts), QM_REPLY_FIELD(desktop::SendBlock, whereabouts_line));
}  // namespace qm::codec
