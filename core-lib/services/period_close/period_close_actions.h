// What the person does to a period close from the bookkeeping screen: set
// the run's status (with what "sent", "review" and "done" carry along), close
// a period handled outside the app (its open question cards dismissed), set
// one line item's verdict, add to the thread with the accountant, and record
// how a favour ask was answered. `books` none is the vault's unnamed set.
//
//   set_period_close_run_status(vault, std::nullopt, "2026-03", "sent", std::nullopt, "> Marked as sent.");
//   close_period_outside(vault, std::string("acme"), "2026-03", "Filed by hand");
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::services {

inline constexpr std::string_view kMarkedSentNote = "> Marked as sent.";
inline constexpr std::string_view kClosedOutsideNote = "Marked closed by you \u2014 handled outside Fennick";

// Appends a dated entry to the period's accountant-correspondence.md (made
// with its title line when missing or empty); the file's path. A thread that
// exists but cannot be read is left alone and the append fails.
Result<std::filesystem::path> write_accountant_correspondence(const std::filesystem::path& vault,
                                                              const std::optional<std::string>& books,
                                                              std::string_view period, std::string_view title,
                                                              std::string_view text);

// Sets the run's status. "sent": the draft step done, phase "sent", a default
// activity, and (the first time only) an entry "Sent to accountant" with
// `note` in the thread. "review": a default activity. "done": closed_via
// "user". The run's path.
Result<std::filesystem::path> set_period_close_run_status(const std::filesystem::path& vault,
                                                          const std::optional<std::string>& books,
                                                          std::string_view period, std::string_view status,
                                                          const std::optional<std::string>& current_activity,
                                                          std::string_view note);

// Closes the period as handled outside the app: its open question cards
// (favour asks excepted, cards of other books left alone) dismissed with the
// note, every step done, status "done", closed_via "outside".
Result<std::filesystem::path> close_period_outside(const std::filesystem::path& vault,
                                                   const std::optional<std::string>& books, std::string_view period,
                                                   std::string_view note);

// Sets the status of one line item (its note made when missing), keeping its
// other fields; the note's path.
Result<std::filesystem::path> write_period_close_material_status(const std::filesystem::path& vault,
                                                                 const std::optional<std::string>& books,
                                                                 std::string_view period, std::string_view line_key,
                                                                 std::string_view status);

// Sets the outcome of the first ask of exactly `period` in the asks ledger;
// no such ask changes nothing. A ledger that exists but cannot be read is
// refused, not rewritten.
Result<void> record_favour_ask_outcome(const std::filesystem::path& vault, std::string_view period,
                                       std::string_view outcome);

}  // namespace qm::services
