// The books' commands: the scopes and the period rail, the ledger and the
// material review, steering and the stepper, the favour, and the letter to
// the accountant and its steps.
#include <string>

#include "core/models/books_replies.h"
#include "desktop-app/books/books_commands.h"
#include "desktop-app/books/books_view.h"
#include "desktop-app/books/period_opening.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/dispatch/command_record.h"
#include "desktop-app/dispatch/shared_arg_records.h"
#include "platform/error.h"

namespace qm::desktop {
namespace {

struct BooksScopesArgs {
  std::string current;
  std::optional<std::string> period;
};
struct LedgerRowsArgs {
  std::string books;
  std::string period;
  std::string group_sep;
  std::string decimal_sep;
};
struct LetterGoAheadArgs {
  std::string books;
  std::string period;
  std::string request;
};
struct LetterMarkFiledArgs {
  std::string books;
  std::string period;
  std::string activity;
};
struct MaterialReviewArgs {
  std::string books;
  std::string period;
  ArgTextMap decided;
};
struct OpenDocumentArgs {
  std::string books;
  std::string period;
  std::string key;
};
struct SetMaterialVerdictArgs {
  std::string books;
  std::string period;
  std::string line_key;
  std::string status;
};
struct SteerPeriodArgs {
  std::string books;
  std::string period;
  std::string text;
  std::optional<std::string> status;
};
// The page's language goes with it: the label is in the page's words.
struct StepperArgs {
  std::string books;
  std::string period;
  std::optional<std::string> locale;
};

}  // namespace
}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::BooksScopesArgs> =
    record<desktop::BooksScopesArgs>("BooksScopesArgs", field(&desktop::BooksScopesArgs::current, "current"),
                                     field(&desktop::BooksScopesArgs::period, "period"));
template <>
inline constexpr auto describe<desktop::LedgerRowsArgs> = record<desktop::LedgerRowsArgs>(
    "LedgerRowsArgs", field(&desktop::LedgerRowsArgs::books, "books"),
    field(&desktop::LedgerRowsArgs::period, "period"), field(&desktop::LedgerRowsArgs::group_sep, "groupSep"),
    field(&desktop::LedgerRowsArgs::decimal_sep, "decimalSep"));
template <>
inline constexpr auto describe<desktop::LetterGoAheadArgs> = record<desktop::LetterGoAheadArgs>(
    "LetterGoAheadArgs", field(&desktop::LetterGoAheadArgs::books, "books"),
    field(&desktop::LetterGoAheadArgs::period, "period"), field(&desktop::LetterGoAheadArgs::request, "request"));
template <>
inline constexpr auto describe<desktop::LetterMarkFiledArgs> = record<desktop::LetterMarkFiledArgs>(
    "LetterMarkFiledArgs", field(&desktop::LetterMarkFiledArgs::books, "books"),
    field(&desktop::LetterMarkFiledArgs::period, "period"), field(&desktop::LetterMarkFiledArgs::activity, "activity"));
template <>
inline constexpr auto describe<desktop::MaterialReviewArgs> = record<desktop::MaterialReviewArgs>(
    "MaterialReviewArgs", field(&desktop::MaterialReviewArgs::books, "books"),
    field(&desktop::MaterialReviewArgs::period, "period"), field(&desktop::MaterialReviewArgs::decided, "decided"));
template <>
inline constexpr auto describe<desktop::OpenDocumentArgs> = record<desktop::OpenDocumentArgs>(
    "OpenDocumentArgs", field(&desktop::OpenDocumentArgs::books, "books"),
    field(&desktop::OpenDocumentArgs::period, "period"), field(&desktop::OpenDocumentArgs::key, "key"));
template <>
inline constexpr auto describe<desktop::SetMaterialVerdictArgs> = record<desktop::SetMaterialVerdictArgs>(
    "SetMaterialVerdictArgs", field(&desktop::SetMaterialVerdictArgs::books, "books"),
    field(&desktop::SetMaterialVerdictArgs::period, "period"),
    field(&desktop::SetMaterialVerdictArgs::line_key, "lineKey"),
    field(&desktop::SetMaterialVerdictArgs::status, "status"));
template <>
inline constexpr auto describe<desktop::SteerPeriodArgs> = record<desktop::SteerPeriodArgs>(
    "SteerPeriodArgs", field(&desktop::SteerPeriodArgs::books, "books"),
    field(&desktop::SteerPeriodArgs::period, "period"), field(&desktop::SteerPeriodArgs::text, "text"),
    field(&desktop::SteerPeriodArgs::status, "status"));
template <>
inline constexpr auto describe<desktop::StepperArgs> = record<desktop::StepperArgs>(
    "StepperArgs", field(&desktop::StepperArgs::books, "books"), field(&desktop::StepperArgs::period, "period"),
    field(&desktop::StepperArgs::locale, "locale"));
}  // namespace qm::codec

namespace qm::desktop {

namespace {

qm::Result<BooksScopesReply> books_scopes_body(CommandInput&, const BooksScopesArgs& a) {
  return books_scopes(a.current, a.period);
}

qm::Result<JsonReply<FavourAskAnswer>> favour_try_body(CommandInput&, const PeriodArgs& a) {
  return json_reply<FavourAskAnswer>(favour_try(a.period));
}

qm::Result<LedgerReply> ledger_rows_body(CommandInput&, const LedgerRowsArgs& a) {
  return ledger_rows_view(a.books, a.period, a.group_sep, a.decimal_sep);
}

qm::Result<BooksView> letter_body(CommandInput&, const BooksPeriodArgs& a) {
  return books_view(vault_root_dir(), a.books, a.period);
}

qm::Result<void> letter_ask_if_arrived_body(CommandInput&, const BooksPeriodArgs& a) {
  return letter_ask_if_arrived(a.books, a.period);
}

qm::Result<void> letter_go_ahead_body(CommandInput& in, const LetterGoAheadArgs& a) {
  return letter_go_ahead(in.app.tables, a.books, a.period, a.request);
}

qm::Result<void> letter_mark_filed_body(CommandInput&, const LetterMarkFiledArgs& a) {
  return letter_mark_filed(a.books, a.period, a.activity);
}

qm::Result<void> letter_mark_received_body(CommandInput&, const BooksPeriodArgs& a) {
  return letter_mark_received(a.books, a.period);
}

qm::Result<void> letter_mark_sent_body(CommandInput&, const BooksPeriodArgs& a) {
  return letter_mark_sent(a.books, a.period);
}

qm::Result<void> letter_open_in_mail_body(CommandInput&, const BooksPeriodArgs& a) {
  return letter_open_in_mail(a.books, a.period);
}

qm::Result<void> letter_reveal_files_body(CommandInput&, const BooksPeriodArgs& a) {
  return letter_reveal_files(a.books, a.period);
}

qm::Result<void> letter_send_for_me_body(CommandInput&, const BooksPeriodArgs& a) {
  return letter_send_for_me(a.books, a.period);
}

qm::Result<void> letter_set_up_in_mail_body(CommandInput&, const BooksPeriodArgs& a) {
  return letter_set_up_in_mail(a.books, a.period);
}

qm::Result<MaterialReviewReply> material_review_body(CommandInput&, const MaterialReviewArgs& a) {
  return material_review_view(a.books, a.period, a.decided);
}

qm::Result<std::string> open_document_body(CommandInput&, const OpenDocumentArgs& a) {
  return open_document(a.books, a.period, a.key);
}

qm::Result<PeriodRailReply> period_rail_body(CommandInput&, const BooksPeriodArgs& a) {
  return period_rail(a.books, a.period);
}

qm::Result<RunLivenessReply> run_liveness_body(CommandInput& in, const BooksPeriodArgs& a) {
  return run_liveness(in.app.tables, a.books, a.period);
}

qm::Result<void> set_material_verdict_body(CommandInput&, const SetMaterialVerdictArgs& a) {
  return set_material_verdict(a.books, a.period, a.line_key, a.status);
}

qm::Result<SteerReply> steer_period_body(CommandInput& in, const SteerPeriodArgs& a) {
  return steer_period(in.app.tables, a.books, a.period, a.text, a.status);
}

qm::Result<StepperReply> stepper_body(CommandInput&, const StepperArgs& a) {
  return stepper(a.books, a.period, a.locale);
}

// The family's rows: one line each in the .inc beside this file.
constexpr NamedBody kBodies[] = {
#define QM_COMMAND QM_COMMAND_ROW
#include "desktop-app/books/books_rows.inc"
#undef QM_COMMAND
};

}  // namespace

BodyList books_bodies() { return kBodies; }

}  // namespace qm::desktop
