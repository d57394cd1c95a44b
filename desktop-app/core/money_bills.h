// The bill rows of the money screens: each bill of bills.md as the page
// shows it (its amount in the person's language, when it is due, where it
// stands, the note the money round keeps on it and that note's warning
// when a check before paying did not pass), and the lookup of that note.
//
//   auto rows = bill_rows(decisions::read_bill_rows(text), "EUR", "2025-03-01", words,
//                         folder_texts(money_folder_path(decisions::MoneyEntry::bills)));
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/codec/json_value.h"
#include "decisions/bill_rows.h"
#include "decisions/text_tables.h"

namespace qm::desktop {

using BillTexts = std::map<std::string, std::string>;

// "needs_you", "pays_itself", "on_its_way", "not_paying" or "paid".
std::string_view bill_section_slug(const std::optional<decisions::BillStatus>& status);
// The status word of a status (the word of its interface key).
std::string_view bill_status_word(decisions::BillStatus status);

// The pieces of a status detail that say more than the status word.
std::vector<std::string> detail_pieces(std::string_view detail, std::string_view status_word_lower);

// The first note (by name) whose `payee` and `due` are the bill's.
std::optional<std::string> bill_file_for(const decisions::BillRow& bill, const BillTexts& texts);

// One {name, from, amount, due, status, file, warning} per bill, in order.
json::Value bill_rows(const std::vector<decisions::BillRow>& bills, const std::optional<std::string>& default_currency,
                      std::string_view today, const decisions::TextLocale& words, const BillTexts& texts);

}  // namespace qm::desktop
