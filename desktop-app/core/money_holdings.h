// What the money home takes from the holdings screen's model: the holdings
// section, the bill rows, the done asks and the texts of a money folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/codec/json_value.h"
#include "core-lib/utils/civil_days.h"
#include "decisions/text_tables.h"
#include "decisions/bill_rows.h"

namespace qm::desktop {

// YYYY-MM-DD with a month 1-12 and a day 1-31 (not held to the month).
std::optional<utils::CivilDay> parse_dashed_date(std::string_view text);

// The holdings section of the selected set's money folder; null without a
// reading.
json::Value holdings_section(const decisions::TextLocale& words, bool demo);

// The JSON rows of bills, in the given order.
json::Value bill_rows(const std::vector<decisions::BillRow>& bills, const std::optional<std::string>& default_currency,
                      std::string_view today, const decisions::TextLocale& words,
                      const std::map<std::string, std::string>& bill_texts);

// The asks of the asks folder whose status is exactly "done", without ".md".
std::vector<std::string> done_asks(const std::vector<std::string>& file_names);

// Every non-blank ".md" file of the folder by its name without ".md".
std::map<std::string, std::string> folder_texts(const std::filesystem::path& folder);

}  // namespace qm::desktop
