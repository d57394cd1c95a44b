// What the person owns, read from the Markdown tables agent rounds keep in
// the vault, totalled per account; and research asks on a holding, filed
// for the next round.
//
//   auto rows = holdings_from_tables(note);            // tables with holding and value columns
//   auto totals = holding_totals_by_account(rows);     // ("ISK", 120050), ...
//   research_ask_text("inside", "Global Index", "IE00B4L5Y983", "ISK");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::decisions {

struct HoldingRow {
  std::optional<std::int64_t> amount;  // `value` in hundredths, when it reads
  std::string account;
  std::string holding;
  std::string isin;
  std::string units;
  std::string value;  // as written
  std::string currency;
  std::string read_at;
  std::string source;
  friend bool operator==(const HoldingRow&, const HoldingRow&) = default;
};

std::vector<HoldingRow> holdings_from_tables(std::string_view text);

// One (account, total in hundredths) per account, in the order each account
// first appears; a row without an amount adds nothing.
std::vector<std::pair<std::string, std::int64_t>> holding_totals_by_account(const std::vector<HoldingRow>& rows);

// The interface-text key of a research kind ("cost", "where", "inside",
// "overlap", "top_companies", "reset"); nothing for any other kind.
std::optional<std::string_view> research_text_key(std::string_view kind);

// The message that tells the next round what the person asked.
std::string research_ask_text(std::string_view kind, std::optional<std::string_view> name,
                              std::optional<std::string_view> isin, std::optional<std::string_view> account);

}  // namespace qm::decisions
