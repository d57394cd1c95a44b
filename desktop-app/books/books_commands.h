// The commands of the bookkeeping screen of one set of books and one
// period, over the books screen model (books_view.h) and the daemon: the
// ledger tab, the material review, steering the close, the rail, the books
// switcher, the period arrows, the run's status line, the letter's buttons
// and the two that hand a file to the desktop.
//
//   auto rows = ledger_rows_view("acme", "2025-03", ",", ".");
//   auto sent = letter_mark_sent("acme", "2025-03");   // null, or the daemon's refusal
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "desktop-app/books/books_replies.h"
#include "desktop-app/dispatch/app_context.h"
#include "platform/error.h"

namespace qm::desktop {

using BooksReply = qm::Result<json::Value>;
// A step that only acts: the page is answered null once it is done.
using BooksDone = qm::Result<void>;

LedgerReply ledger_rows_view(std::string_view books, std::string_view period, std::string_view group_sep,
                             std::string_view decimal_sep);

// "included" or "excluded" (trimmed, exact), else none.
std::optional<std::string> parse_verdict(std::string_view text);
MaterialReviewReply material_review_view(std::string_view books, std::string_view period,
                                         const std::map<std::string, std::string>& decided);
BooksDone set_material_verdict(std::string_view books, std::string_view period, std::string_view line_key,
                               std::string_view status);

// Seconds since 1970 of the last steer that reached the daemon in this run;
// 0 for none.
struct LastSteer {
  std::atomic<std::int64_t> at{0};
};
std::int64_t last_steer_at(StateTables& tables);
bool steer_moves_status(const std::optional<std::string>& status);
qm::Result<SteerReply> steer_period(StateTables& tables, std::string_view books, std::string_view period,
                                    std::string_view text, const std::optional<std::string>& status);
BooksReply favour_try(std::string_view period);

PeriodRailReply period_rail(std::string_view books, std::string_view period);
BooksScopesReply books_scopes(std::string_view current, const std::optional<std::string>& period);
StepperReply stepper(std::string_view books, std::string_view period, const std::optional<std::string>& locale);
RunLivenessReply run_liveness(StateTables& tables, std::string_view books, std::string_view period);
// The liveness line cut to 96 grapheme clusters at a space, with "…".
std::string shortened_liveness_line(std::string_view line);

// The letter's buttons: done, or the error text.
BooksDone letter_mark_sent(std::string_view books, std::string_view period);
BooksDone letter_mark_filed(std::string_view books, std::string_view period, std::string_view activity);
BooksDone letter_mark_received(std::string_view books, std::string_view period);
BooksDone letter_send_for_me(std::string_view books, std::string_view period);
BooksDone letter_set_up_in_mail(std::string_view books, std::string_view period);
BooksDone letter_go_ahead(StateTables& tables, std::string_view books, std::string_view period,
                          std::string_view request);
BooksDone letter_ask_if_arrived(std::string_view books, std::string_view period);
BooksDone letter_open_in_mail(std::string_view books, std::string_view period);
// "mailto:<address>?subject=…[&body=…]" of the letter on screen.
std::string letter_mailto(std::string_view recipient_line, std::string_view subject, std::string_view letter_plain);

BooksDone letter_reveal_files(std::string_view books, std::string_view period);
qm::Result<std::string> open_document(std::string_view books, std::string_view period, std::string_view key);
// The existing file a line's receipt path names, tried as the path itself
// and under the vault, its notes, the period folder and its files to send.
std::optional<std::filesystem::path> find_ledger_document(const std::optional<std::string>& receipt_path,
                                                          const std::filesystem::path& vault,
                                                          const std::filesystem::path& notes,
                                                          const std::filesystem::path& period_folder,
                                                          const std::filesystem::path& home);

}  // namespace qm::desktop
