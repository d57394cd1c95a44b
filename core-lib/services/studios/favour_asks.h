// Favour asks: after the books of a period are closed, or work was done on
// the growth maps, the person may be asked a favour. The asks ledger
// (Notes/bookkeeping/asks.md) records each ask; the state says whether an
// ask is due; the facts brief is what the asking round may cite.
//
//   if (favour_ask_state(config, vault, "2026-03") == FavourAskState::ask) {
//     record_favour_ask(vault, "2026-03", std::nullopt, std::nullopt, now);
//     start_round("after-close", favour_ask_facts_brief(vault, "2026-03"));
//   }
#pragma once

#include <cstdint>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/config_record.h"
#include "core/models/favour_ask_ledger.h"
#include "platform/error.h"

namespace qm::services {

enum class FavourAskState { ask, silenced, closed_outside, already_asked, run_live, not_closed, not_fennick };
std::string_view favour_ask_state_name(FavourAskState state);

std::filesystem::path asks_ledger_path(const std::filesystem::path& vault);
// An unreadable or malformed ledger reads as empty.
models::AskLedger read_ask_ledger(const std::filesystem::path& vault);
// The ledger note's body, for the person: the switch, then every ask, the
// newest first.
std::string asks_ledger_body(const models::AskLedger& ledger);
// Updates the first entry of the period (its time and outcome kept), else
// appends one asked now; then writes the whole ledger.
Result<void> record_favour_ask(const std::filesystem::path& vault, std::string_view period,
                               const std::optional<std::string>& what, const std::optional<models::Facts>& facts,
                               std::int64_t now_unix);

// A card of the growth round that asks a favour and is still open (or
// answered, its answer not yet picked up).
bool is_open_favour_ask(const std::filesystem::path& card);
// The count plus one when the card holds `text` anywhere and is no favour ask.
std::int64_t count_round_card(std::int64_t count, const std::filesystem::path& card, std::string_view text);
// count_round_card over every identity's questions folder.
std::int64_t count_round_cards(const std::filesystem::path& vault, std::string_view marker);
// The open favour-ask cards of the growth round, by file name.
std::vector<std::string> open_growth_round_asks(const std::filesystem::path& vault);
// The open favour-ask cards of the money round about `subject` (their
// `period`), by file name.
std::vector<std::string> open_money_round_asks(const std::filesystem::path& vault, std::string_view subject);

// The accepted money periods of Notes/money/accepted.md, and the latest one
// the ledger has not asked about.
bool money_period_accepted(std::string_view period, std::string_view accepted);
std::optional<std::string> money_favour_ask_subject(const std::filesystem::path& vault);
// The latest month of work on the maps that the ledger has not asked about.
std::vector<std::string> map_activity_months(const std::filesystem::path& vault, std::string_view today);
std::optional<std::string> map_favour_ask_subject(const std::filesystem::path& vault, std::string_view today);

// The edition's favour-ask state for a period; `round_live` answers whether
// any round session runs (a failed listing counts as yes).
FavourAskState favour_ask_state(const models::AppConfig& config, const std::filesystem::path& vault,
                                std::string_view period, const std::function<bool()>& round_live,
                                std::string_view today);

// The figures of the close that an ask is recorded with: the money round's
// questions and the period's rows; the maps' parties and the growth round's
// questions.
models::Facts money_round_facts(const std::filesystem::path& vault, std::string_view period);
models::Facts growth_round_facts(const std::filesystem::path& vault);

// The brief of the close that an asking round may cite, figures included.
std::string favour_ask_facts_brief(const std::filesystem::path& vault, std::string_view period);

}  // namespace qm::services
