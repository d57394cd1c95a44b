// The replies of the books screens as records: the ledger tab, the material
// review, a steer, the rail, the books switcher, the period arrows, the
// run's status line, and the parts of the letter screen (the door to the
// review, the next period, the empty books, the letter's prose, what was
// sent and the delivery plan). The codec writes them; the page reads these
// keys and no others. Fields are declared in the byte order of their keys,
// the order the page has always received them in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "core/models/books_replies.h"
#include "desktop-app/screen_kit/reply_record.h"

namespace qm::desktop {

// ---- The ledger tab ----

struct BooksLedgerRow {
  std::optional<std::string> amount, date, doc_path;
  std::string key;
  std::optional<std::string> origin;
  std::string state, state_text;
  std::optional<std::string> vendor;
};
struct LedgerReconciliation {
  std::uint64_t accounted = 0;
  std::string accounted_label;
  std::uint64_t lines = 0;
  std::string lines_label, total, total_label;
};
struct GoingRow {
  std::optional<std::string> files;
  std::string state, tone;
  std::optional<std::string> what;
};
struct WhatIsGoing {
  std::string col_files, col_state, col_what;
  std::vector<GoingRow> rows;
  std::string title;
};
struct LedgerReply {
  bool empty = false;
  std::string every_line_label, ledger_is_for_checking;
  std::optional<LedgerReconciliation> reconciliation;  // while the letter is open and has lines
  std::vector<BooksLedgerRow> rows;
  std::string title;
  WhatIsGoing what_is_going;
};

// ---- The material review ----

struct ReviewTile {
  bool agents_own_words = false;
  std::optional<double> amount;
  std::optional<std::string> currency, date, label;
  std::string line_key, origin;
  std::optional<std::string> vendor, verdict;
};
struct LeftOutLine {
  std::optional<std::string> date, label;
  std::string line_key;
  std::optional<std::string> vendor, why;
};
struct MaterialReviewReply {
  bool dropped_open = false;
  std::optional<std::string> error;
  std::vector<LeftOutLine> excluded;
  std::string headline, progress_line;
  bool shows_explainer = false;
  std::optional<std::string> summary_line;
  std::vector<ReviewTile> tiles;
};

// ---- A steer ----

struct SteerReply {
  bool ok = true;
  bool status_moved = false;
};

// ---- The rail ----

struct RailTally {
  std::uint64_t count = 0;
  std::string label;
};
struct RailLater {
  std::string body;
  bool stage_allows = false;
  std::string title;
};
struct RailEveryLine {
  std::string action;
  std::optional<std::string> line;
  std::string title;
};
struct PeriodRailReply {
  RailEveryLine every_line;
  RailLater not_finished_today;
  bool shows_rail = false;
  std::vector<RailTally> tallies;
  std::string title;
};

// ---- The switcher, the arrows and the status line ----

struct BooksScope {
  std::optional<std::string> dot;  // "needs_you", "collecting" or none
  std::string name, slug;
};
struct BooksScopesReply {
  std::optional<std::string> active_name;
  std::uint64_t books_seen = 0, runs_seen = 0;
  std::vector<BooksScope> scopes;
  std::string selected, vault;
};
struct StepperReply {
  std::optional<std::string> back, forward;
  std::uint64_t known_count = 0;
  std::string label;
};
struct RunLivenessReply {
  std::string line;
  bool sessions_known = false, stopped = false, working = false;
};

// ---- The letter screen's parts ----

// The door to the material review: a card while photos wait for a verdict,
// a quiet line when some were left out, else none.
struct DoorCard {
  std::string body, button, heading;
};
struct DoorQuiet {
  std::string label;
};
struct DoorNone {};
using BooksDoor = std::variant<DoorCard, DoorQuiet, DoorNone>;

struct NextUp {
  std::string button, heading, line, period;
};
struct EmptyBooks {
  std::string blurb, heading;
  bool offers_demo = true;
  std::vector<std::string> shape;
  std::string subheading, verdict;
};

// The letter's prose: the skeleton of an unwritten letter, one being filled
// in around a marker, or one written.
struct ProseSkeleton {
  std::string greeting, sign_off;
};
struct ProseFilling {
  std::vector<std::string> after, before;
};
struct ProseWritten {
  std::vector<std::string> paragraphs;
};
using LetterProse = std::variant<ProseSkeleton, ProseFilling, ProseWritten>;

// Where the letter stands, as the send block says it.
struct WhereNotSent {
  std::optional<std::string> last_note;
};
struct WhereAsked {
  bool send_for_me = false;
};
struct WhereSaysSent {
  std::optional<std::string> at;
  std::string line;
};
using WhereaboutsReply = std::variant<WhereNotSent, WhereAsked, WhereSaysSent>;

// The delivery plan: the letter's own step and the other steps' cards (the
// cards are the plan's own JSON).
struct DeliveryLetter {
  std::optional<std::string> waiting;
};
struct DeliveryCard {
  json::Value card;
  json::Value sent_card;  // the card once sent, for a step that is ready; else null
};
using DeliveryItem = std::variant<DeliveryLetter, DeliveryCard>;
struct DeliveryDone {
  std::string button, line;
};
struct DeliveryReply {
  std::optional<DeliveryDone> delivered;
  bool has_email = false;
  std::vector<DeliveryItem> items;
  bool material = false;
  std::vector<json::Value> record;
};

// The part of the screen after sending.
struct AfterFinished {
  std::string activity, body, button, title;
};
struct AfterFollowUp {
  std::string ask, body, have_it, title;
};
struct AfterThreadRow {
  std::string attribution;
  std::optional<std::string> day;
  std::string line, voice;
};
struct AfterReply {
  std::string empty_hint, empty_line;
  std::optional<AfterFinished> finished;
  std::optional<AfterFollowUp> follow_up;
  std::optional<std::string> how_it_went;
  std::string lead, sent_row;
  std::vector<AfterThreadRow> thread;
  std::string thread_heading;
  std::uint64_t thread_hidden = 0;
};
// The favour's ask as the page reads it: the daemon's reply, or its refusal
// as it came, the refusal's own words beside the reply's keys.
struct FavourAskAnswer {
  models::FavourAskReply reply;
  std::optional<std::string> error;
};

}  // namespace qm::desktop

namespace qm::codec {

template <>
inline constexpr auto describe<desktop::BooksLedgerRow> = record<desktop::BooksLedgerRow>(
    "BooksLedgerRow", QM_REPLY_FIELD(desktop::BooksLedgerRow, amount), QM_REPLY_FIELD(desktop::BooksLedgerRow, date),
    QM_REPLY_FIELD(desktop::BooksLedgerRow, doc_path), QM_REPLY_FIELD(desktop::BooksLedgerRow, key),
    QM_REPLY_FIELD(desktop::BooksLedgerRow, origin), QM_REPLY_FIELD(desktop::BooksLedgerRow, state),
    QM_REPLY_FIELD(desktop::BooksLedgerRow, state_text), QM_REPLY_FIELD(desktop::BooksLedgerRow, vendor));
template <>
inline constexpr auto describe<desktop::LedgerReconciliation> = record<desktop::LedgerReconciliation>(
    "LedgerReconciliation", QM_REPLY_FIELD(desktop::LedgerReconciliation, accounted),
    QM_REPLY_FIELD(desktop::LedgerReconciliation, accounted_label),
    QM_REPLY_FIELD(desktop::LedgerReconciliation, lines), QM_REPLY_FIELD(desktop::LedgerReconciliation, lines_label),
    QM_REPLY_FIELD(desktop::LedgerReconciliation, total), QM_REPLY_FIELD(desktop::LedgerReconciliation, total_label));
template <>
inline constexpr auto describe<desktop::GoingRow> = record<desktop::GoingRow>("GoingRow",
                                                                              QM_REPLY_FIELD(desktop::GoingRow, files),
                                                                              QM_REPLY_FIELD(desktop::GoingRow, state),
                                                                              QM_REPLY_FIELD(desktop::GoingRow, tone),
                                                                              QM_REPLY_FIELD(desktop::GoingRow, what));
template <>
inline constexpr auto describe<desktop::WhatIsGoing> = record<desktop::WhatIsGoing>(
    "WhatIsGoing", QM_REPLY_FIELD(desktop::WhatIsGoing, col_files), QM_REPLY_FIELD(desktop::WhatIsGoing, col_state),
    QM_REPLY_FIELD(desktop::WhatIsGoing, col_what), QM_REPLY_FIELD(desktop::WhatIsGoing, rows),
    QM_REPLY_FIELD(desktop::WhatIsGoing, title));
template <>
inline constexpr auto describe<desktop::LedgerReply> = record<desktop::LedgerReply>(
    "LedgerReply", QM_REPLY_FIELD(desktop::LedgerReply, empty), QM_REPLY_FIELD(desktop::LedgerReply, every_line_label),
    QM_REPLY_FIELD(desktop::LedgerReply, ledger_is_for_checking), QM_REPLY_FIELD(desktop::LedgerReply, reconciliation),
    QM_REPLY_FIELD(desktop::LedgerReply, rows), QM_REPLY_FIELD(desktop::LedgerReply, title),
    QM_REPLY_FIELD(desktop::LedgerReply, what_is_going));

template <>
inline constexpr auto describe<desktop::ReviewTile> = record<desktop::ReviewTile>(
    "ReviewTile", QM_REPLY_FIELD(desktop::ReviewTile, agents_own_words), QM_REPLY_FIELD(desktop::ReviewTile, amount),
    QM_REPLY_FIELD(desktop::ReviewTile, currency), QM_REPLY_FIELD(desktop::ReviewTile, date),
    QM_REPLY_FIELD(desktop::ReviewTile, label), QM_REPLY_FIELD(desktop::ReviewTile, line_key),
    QM_REPLY_FIELD(desktop::ReviewTile, origin), QM_REPLY_FIELD(desktop::ReviewTile, vendor),
    QM_REPLY_FIELD(desktop::ReviewTile, verdict));
template <>
inline constexpr auto describe<desktop::LeftOutLine> = record<desktop::LeftOutLine>(
    "LeftOutLine", QM_REPLY_FIELD(desktop::LeftOutLine, date), QM_REPLY_FIELD(desktop::LeftOutLine, label),
    QM_REPLY_FIELD(desktop::LeftOutLine, line_key), QM_REPLY_FIELD(desktop::LeftOutLine, vendor),
    QM_REPLY_FIELD(desktop::LeftOutLine, why));
template <>
inline constexpr auto describe<desktop::MaterialReviewReply> = record<desktop::MaterialReviewReply>(
    "MaterialReviewReply", QM_REPLY_FIELD(desktop::MaterialReviewReply, dropped_open),
    QM_REPLY_FIELD(desktop::MaterialReviewReply, error), QM_REPLY_FIELD(desktop::MaterialReviewReply, excluded),
    QM_REPLY_FIELD(desktop::MaterialReviewReply, headline), QM_REPLY_FIELD(desktop::MaterialReviewReply, progress_line),
    QM_REPLY_FIELD(desktop::MaterialReviewReply, shows_explainer),
    QM_REPLY_FIELD(desktop::MaterialReviewReply, summary_line), QM_REPLY_FIELD(desktop::MaterialReviewReply, tiles));

template <>
inline constexpr auto describe<desktop::SteerReply> = record<desktop::SteerReply>(
    "SteerReply", QM_REPLY_FIELD(desktop::SteerReply, ok), QM_REPLY_FIELD(desktop::SteerReply, status_moved));

template <>
inline constexpr auto describe<desktop::RailTally> = record<desktop::RailTally>(
    "RailTally", QM_REPLY_FIELD(desktop::RailTally, count), QM_REPLY_FIELD(desktop::RailTally, label));
template <>
inline constexpr auto describe<desktop::RailLater> = record<desktop::RailLater>(
    "RailLater", QM_REPLY_FIELD(desktop::RailLater, body), QM_REPLY_FIELD(desktop::RailLater, stage_allows),
    QM_REPLY_FIELD(desktop::RailLater, title));
template <>
inline constexpr auto describe<desktop::RailEveryLine> = record<desktop::RailEveryLine>(
    "RailEveryLine", QM_REPLY_FIELD(desktop::RailEveryLine, action), QM_REPLY_FIELD(desktop::RailEveryLine, line),
    QM_REPLY_FIELD(desktop::RailEveryLine, title));
template <>
inline constexpr auto describe<desktop::PeriodRailReply> = record<desktop::PeriodRailReply>(
    "PeriodRailReply", QM_REPLY_FIELD(desktop::PeriodRailReply, every_line),
    QM_REPLY_FIELD(desktop::PeriodRailReply, not_finished_today), QM_REPLY_FIELD(desktop::PeriodRailReply, shows_rail),
    QM_REPLY_FIELD(desktop::PeriodRailReply, tallies), QM_REPLY_FIELD(desktop::PeriodRailReply, title));

template <>
inline constexpr auto describe<desktop::BooksScope> =
    record<desktop::BooksScope>("BooksScope", QM_REPLY_FIELD(desktop::BooksScope, dot),
                                QM_REPLY_FIELD(desktop::BooksScope, name), QM_REPLY_FIELD(desktop::BooksScope, slug));
template <>
inline constexpr auto describe<desktop::BooksScopesReply> = record<desktop::BooksScopesReply>(
    "BooksScopesReply", QM_REPLY_FIELD(desktop::BooksScopesReply, active_name),
    QM_REPLY_FIELD(desktop::BooksScopesReply, books_seen), QM_REPLY_FIELD(desktop::BooksScopesReply, runs_seen),
    QM_REPLY_FIELD(desktop::BooksScopesReply, scopes), QM_REPLY_FIELD(desktop::BooksScopesReply, selected),
    QM_REPLY_FIELD(desktop::BooksScopesReply, vault));
template <>
inline constexpr auto describe<desktop::StepperReply> = record<desktop::StepperReply>(
    "StepperReply", QM_REPLY_FIELD(desktop::StepperReply, back), QM_REPLY_FIELD(desktop::StepperReply, forward),
    QM_REPLY_FIELD(desktop::StepperReply, known_count), QM_REPLY_FIELD(desktop::StepperReply, label));
template <>
inline constexpr auto describe<desktop::RunLivenessReply> = record<desktop::RunLivenessReply>(
    "RunLivenessReply", QM_REPLY_FIELD(desktop::RunLivenessReply, line),
    QM_REPLY_FIELD(desktop::RunLivenessReply, sessions_known), QM_REPLY_FIELD(desktop::RunLivenessReply, stopped),
    QM_REPLY_FIELD(desktop::RunLivenessReply, working));

template <>
inline constexpr auto describe<desktop::DoorCard> =
    record<desktop::DoorCard>("DoorCard", QM_REPLY_FIELD(desktop::DoorCard, body),
                              QM_REPLY_FIELD(desktop::DoorCard, button), QM_REPLY_FIELD(desktop::DoorCard, heading));
template <>
inline constexpr auto describe<desktop::DoorQuiet> =
    record<desktop::DoorQuiet>("DoorQuiet", QM_REPLY_FIELD(desktop::DoorQuiet, label));
template <>
inline constexpr auto describe_enum<desktop::BooksDoor> =
    variants<desktop::BooksDoor>("BooksDoor", struct_variant<desktop::DoorCard>("card"),
                                 struct_variant<desktop::DoorQuiet>("quiet"), unit_variant<desktop::DoorNone>("none"))
        .internally_tagged("kind");
template <>
inline constexpr auto describe<desktop::NextUp> = record<desktop::NextUp>("NextUp",
                                                                          QM_REPLY_FIELD(desktop::NextUp, button),
                                                                          QM_REPLY_FIELD(desktop::NextUp, heading),
                                                                          QM_REPLY_FIELD(desktop::NextUp, line),
                                                                          QM_REPLY_FIELD(desktop::NextUp, period));
template <>
inline constexpr auto describe<desktop::EmptyBooks> = record<desktop::EmptyBooks>(
    "EmptyBooks", QM_REPLY_FIELD(desktop::EmptyBooks, blurb), QM_REPLY_FIELD(desktop::EmptyBooks, heading),
    QM_REPLY_FIELD(desktop::EmptyBooks, offers_demo), QM_REPLY_FIELD(desktop::EmptyBooks, shape),
    QM_REPLY_FIELD(desktop::EmptyBooks, subheading), QM_REPLY_FIELD(desktop::EmptyBooks, verdict));

template <>
inline constexpr auto describe<desktop::ProseSkeleton> =
    record<desktop::ProseSkeleton>("ProseSkeleton", QM_REPLY_FIELD(desktop::ProseSkeleton, greeting),
                                   QM_REPLY_FIELD(desktop::ProseSkeleton, sign_off));
template <>
inline constexpr auto describe<desktop::ProseFilling> = record<desktop::ProseFilling>(
    "ProseFilling", QM_REPLY_FIELD(desktop::ProseFilling, after), QM_REPLY_FIELD(desktop::ProseFilling, before));
template <>
inline constexpr auto describe<desktop::ProseWritten> =
    record<desktop::ProseWritten>("ProseWritten", QM_REPLY_FIELD(desktop::ProseWritten, paragraphs));
template <>
inline constexpr auto describe_enum<desktop::LetterProse> =
    variants<desktop::LetterProse>("LetterProse", struct_variant<desktop::ProseSkeleton>("skeleton"),
                                   struct_variant<desktop::ProseFilling>("filling"),
                                   struct_variant<desktop::ProseWritten>("written"))
        .internally_tagged("kind");

template <>
inline constexpr auto describe<desktop::WhereNotSent> =
    record<desktop::WhereNotSent>("WhereNotSent", QM_REPLY_FIELD(desktop::WhereNotSent, last_note));
template <>
inline constexpr auto describe<desktop::WhereAsked> =
    record<desktop::WhereAsked>("WhereAsked", QM_REPLY_FIELD(desktop::WhereAsked, send_for_me));
template <>
inline constexpr auto describe<desktop::WhereSaysSent> = record<desktop::WhereSaysSent>(
    "WhereSaysSent", QM_REPLY_FIELD(desktop::WhereSaysSent, at), QM_REPLY_FIELD(desktop::WhereSaysSent, line));
template <>
inline constexpr auto describe_enum<desktop::WhereaboutsReply> =
    variants<desktop::WhereaboutsReply>("WhereaboutsReply", struct_variant<desktop::WhereNotSent>("not_sent"),
                                        struct_variant<desktop::WhereAsked>("asked"),
                                        struct_variant<desktop::WhereSaysSent>("fennick_says_sent"))
        .internally_tagged("kind");

template <>
inline constexpr auto describe<desktop::DeliveryLetter> =
    record<desktop::DeliveryLetter>("DeliveryLetter", QM_REPLY_FIELD(desktop::DeliveryLetter, waiting));
template <>
inline constexpr auto describe<desktop::DeliveryCard> = record<desktop::DeliveryCard>(
    "DeliveryCard", QM_REPLY_FIELD(desktop::DeliveryCard, card), QM_REPLY_FIELD(desktop::DeliveryCard, sent_card));
template <>
inline constexpr auto describe_enum<desktop::DeliveryItem> =
    variants<desktop::DeliveryItem>("DeliveryItem", struct_variant<desktop::DeliveryLetter>("letter"),
                                    struct_variant<desktop::DeliveryCard>("card"))
        .internally_tagged("kind");
template <>
inline constexpr auto describe<desktop::DeliveryDone> = record<desktop::DeliveryDone>(
    "DeliveryDone", QM_REPLY_FIELD(desktop::DeliveryDone, button), QM_REPLY_FIELD(desktop::DeliveryDone, line));
template <>
inline constexpr auto describe<desktop::DeliveryReply> = record<desktop::DeliveryReply>(
    "DeliveryReply", QM_REPLY_FIELD(desktop::DeliveryReply, delivered),
    QM_REPLY_FIELD(desktop::DeliveryReply, has_email), QM_REPLY_FIELD(desktop::DeliveryReply, items),
    QM_REPLY_FIELD(desktop::DeliveryReply, material), QM_REPLY_FIELD(desktop::DeliveryReply, record));

template <>
inline constexpr auto describe<desktop::AfterFinished> = record<desktop::AfterFinished>(
    "AfterFinished", QM_REPLY_FIELD(desktop::AfterFinished, activity), QM_REPLY_FIELD(desktop::AfterFinished, body),
    QM_REPLY_FIELD(desktop::AfterFinished, button), QM_REPLY_FIELD(desktop::AfterFinished, title));
template <>
inline constexpr auto describe<desktop::AfterFollowUp> = record<desktop::AfterFollowUp>(
    "AfterFollowUp", QM_REPLY_FIELD(desktop::AfterFollowUp, ask), QM_REPLY_FIELD(desktop::AfterFollowUp, body),
    QM_REPLY_FIELD(desktop::AfterFollowUp, have_it), QM_REPLY_FIELD(desktop::AfterFollowUp, title));
template <>
inline constexpr auto describe<desktop::AfterThreadRow> = record<desktop::AfterThreadRow>(
    "AfterThreadRow", QM_REPLY_FIELD(desktop::AfterThreadRow, attribution),
    QM_REPLY_FIELD(desktop::AfterThreadRow, day), QM_REPLY_FIELD(desktop::AfterThreadRow, line),
    QM_REPLY_FIELD(desktop::AfterThreadRow, voice));
template <>
inline constexpr auto describe<desktop::AfterReply> = record<desktop::AfterReply>(
    "AfterReply", QM_REPLY_FIELD(desktop::AfterReply, empty_hint), QM_REPLY_FIELD(desktop::AfterReply, empty_line),
    QM_REPLY_FIELD(desktop::AfterReply, finished), QM_REPLY_FIELD(desktop::AfterReply, follow_up),
    QM_REPLY_FIELD(desktop::AfterReply, how_it_went), QM_REPLY_FIELD(desktop::AfterReply, lead),
    QM_REPLY_FIELD(desktop::AfterReply, sent_row), QM_REPLY_FIELD(desktop::AfterReply, thread),
    QM_REPLY_FIELD(desktop::AfterReply, thread_heading), QM_REPLY_FIELD(desktop::AfterReply, thread_hidden));

template <>
inline constexpr auto describe<desktop::FavourAskAnswer> =
    record<desktop::FavourAskAnswer>("FavourAskAnswer", QM_REPLY_FIELD(desktop::FavourAskAnswer, reply).flattened(),
                                     QM_REPLY_FIELD(desktop::FavourAskAnswer, error).omit_if_none());

}  // namespace qm::codec
