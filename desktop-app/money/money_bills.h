// The household's bills in the money folder's bills.md as the money screens
// show them: the bills due within two weeks or overdue, every bill in one of
// five fixed sections (needs you, pays itself, on its way, not paying,
// paid), and each bill as a row (its amount in the person's language, when
// it is due, where it stands, the note the money round keeps on it and that
// note's warning when a check before paying did not pass).
//
//   auto bills = read_bill_entries(bills_md);
//   auto soon = bills_due_soon(bills, today_day);   // in bill order
//   auto rows = bill_rows(soon, "EUR", "2025-03-01", words,
//                         folder_texts(money_folder_path(app.tables, decisions::MoneyEntry::bills)));
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "decisions/bill_rows.h"
#include "decisions/text_tables.h"
#include "desktop-app/money/money_replies.h"

namespace qm::desktop {

using BillTexts = std::map<std::string, std::string>;

// One row of a bills table: `status_word` and `status_note` are the status
// cell's parts before and after its first ":".
using BillEntry = decisions::BillRow;

// The bills of bills.md, their amounts read the money screens' one way.
std::vector<BillEntry> read_bill_entries(std::string_view text);

// The slug of a bill's section: "needs_you", "pays_itself", "on_its_way",
// "not_paying" or "paid".
std::string_view bill_section_slug(const std::optional<decisions::BillStatus>& status);
inline constexpr std::string_view kBillSectionSlugs[] = {"needs_you", "pays_itself", "on_its_way", "not_paying",
                                                         "paid"};

// Bills with a readable due date first, earliest first, then by name.
void sort_bills(std::vector<BillEntry>& bills);

// Due in under 15 days from today (overdue included), neither paid nor
// declined; in bill order.
std::vector<BillEntry> bills_due_soon(const std::vector<BillEntry>& bills, std::int64_t today);
// The status word of a status (the word of its interface key).
std::string_view bill_status_word(decisions::BillStatus status);

// The pieces of a status detail that say more than the status word.
std::vector<std::string> detail_pieces(std::string_view detail, std::string_view status_word_lower);

// The first note (by name) whose `payee` and `due` are the bill's.
std::optional<std::string> bill_file_for(const decisions::BillRow& bill, const BillTexts& texts);

// One {name, from, amount, due, status, file, warning} per bill, in order.
std::vector<MoneyBillRowView> bill_rows(const std::vector<decisions::BillRow>& bills,
                                        const std::optional<std::string>& default_currency, std::string_view today,
                                        const decisions::TextLocale& words, const BillTexts& texts);

}  // namespace qm::desktop
