// The holdings screen's model: what the household owns (its accounts and
// funds at the newest reading of the money folder's holdings/, and what
// changed since the reading before), its debts, pensions and fund costs,
// the research questions it can ask and the answers already written; and
// the small readers of the money folder the money home shares (done asks,
// a folder's notes by name). Amounts stay whole cents until a money text
// is made in the words' language; nothing is written and nothing fails.
//
//   auto section = holdings_section(app.tables, load_ui_words(locale), demo_household_if_present(vault_root_dir()));
//   // null, or {home_line, read, accounts, total, across, debts, costs, pensions, research, asked_word}
//   money_text(123450, std::nullopt, "sv");           // "1 234,50 €"
//   signed_money_text(0, "SEK", "en");                // "±0"
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "desktop-app/dispatch/app_context.h"
#include "decisions/holdings.h"
#include "decisions/text_tables.h"
#include "desktop-app/money/money_replies.h"

namespace qm::desktop {

// The euro style for no currency or "EUR", else the digits with cents, a
// no-break space and the currency as written.
std::string money_text(std::int64_t cents, const std::optional<std::string>& currency, std::string_view language);
// "±0", "+" and the money text, or the negative money text.
std::string signed_money_text(std::int64_t cents, const std::optional<std::string>& currency,
                              std::string_view language);

// The holdings rows of a reading, amounts read the money folder's way.
std::vector<decisions::HoldingRow> read_holding_rows(std::string_view text);

// One research ask item {kind, label, holding, isin, account, key}; without
// a subject the ask is about all funds.
MoneyResearchAsk research_ask(const decisions::TextLocale& words, std::string_view kind,
                              const decisions::HoldingRow* subject);
// The answers of research/ of the given names, in the order given.
std::vector<MoneyResearchAnswer> research_answers(const std::vector<std::string>& names,
                                                  const std::filesystem::path& folder,
                                                  const decisions::TextLocale& words);

// The names (without ".md") of the asks whose status is exactly "done".
std::vector<std::string> done_asks(const std::vector<std::string>& names, const std::filesystem::path& folder);
// Every readable note of a folder by name without ".md".
std::map<std::string, std::string> folder_texts(const std::filesystem::path& folder);
json::Value folder_texts_value(const std::map<std::string, std::string>& texts);

// The holdings section of the money home; none with no reading to show.
std::optional<MoneyHoldings> holdings_section(StateTables& tables, const decisions::TextLocale& words,
                                              bool demo_in_use);

}  // namespace qm::desktop
