#include "decisions/holdings.h"

#include <algorithm>
#include <limits>

#include "decisions/bill_rows.h"

namespace qm::decisions {
namespace {

struct ResearchKind {
  std::string_view kind;
  std::string_view question;
  std::string_view key;
};

constexpr std::string_view kResetQuestion =
    "what happens to their payment at this loan's next reset, from its own terms and today's reference rate";

constexpr ResearchKind kResearchKinds[] = {
    {"cost", "what this holding cost them in money over the last year", "research_cost"},
    {"where", "where in the world their money is, by country and region, counting through the funds", "research_where"},
    {"inside", "what is inside this fund, one level down", "research_inside"},
    {"overlap", "whether their funds hold the same companies, and how much of each fund that is", "research_overlap"},
    {"top_companies", "which companies they own most of, across everything, counting through the funds",
     "research_top"},
    {"reset", kResetQuestion, "research_reset"},
};

std::string holding_cell(const std::vector<std::string>& row, std::optional<size_t> column) {
  return column && *column < row.size() ? row[*column] : std::string();
}

bool given(std::optional<std::string_view> text) { return text && !text->empty(); }

}  // namespace

std::vector<HoldingRow> holdings_from_tables(std::string_view text) {
  std::vector<HoldingRow> out;
  for (const auto& table : markdown_tables(text)) {
    const auto& h = table.header;
    const auto holding_col = table_column(h, "holding");
    const auto value_col = table_column(h, "value");
    if (!holding_col || !value_col) continue;
    const auto account_col = table_column(h, "account"), isin_col = table_column(h, "isin"),
               units_col = table_column(h, "units"), currency_col = table_column(h, "currency"),
               read_at_col = table_column(h, "read_at"), source_col = table_column(h, "source");
    for (const auto& r : table.rows) {
      HoldingRow row;
      row.account = holding_cell(r, account_col);
      row.holding = holding_cell(r, holding_col);
      if (row.account.empty() && row.holding.empty()) continue;
      row.isin = holding_cell(r, isin_col);
      row.units = holding_cell(r, units_col);
      row.value = holding_cell(r, value_col);
      row.amount = parse_amount_cents(row.value);
      row.currency = holding_cell(r, currency_col);
      row.read_at = holding_cell(r, read_at_col);
      row.source = holding_cell(r, source_col);
      out.push_back(std::move(row));
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::int64_t>> holding_totals_by_account(const std::vector<HoldingRow>& rows) {
  std::vector<std::pair<std::string, std::int64_t>> totals;
  for (const auto& row : rows) {
    auto it = std::find_if(totals.begin(), totals.end(), [&](const auto& t) { return t.first == row.account; });
    if (it == totals.end()) it = totals.insert(totals.end(), {row.account, 0});
    // Amounts come from agent-written tables: a sum past the 64-bit range
    // stops at its end rather than wrapping round.
    const std::int64_t add = row.amount.value_or(0);
    if (__builtin_add_overflow(it->second, add, &it->second)) {
      it->second = add > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
  }
  return totals;
}

std::optional<std::string_view> research_text_key(std::string_view kind) {
  for (const auto& k : kResearchKinds) {
    if (k.kind == kind) return k.key;
  }
  return std::nullopt;
}

std::string research_ask_text(std::string_view kind, std::optional<std::string_view> name,
                              std::optional<std::string_view> isin, std::optional<std::string_view> account) {
  std::string_view question = kResetQuestion;
  for (const auto& k : kResearchKinds) {
    if (k.kind == kind) question = k.question;
  }
  std::string about;
  if (given(name)) {
    about = " about *" + std::string(*name) + "*";
    if (given(isin)) about += " (ISIN " + std::string(*isin) + ")";
    if (given(account)) about += " in " + std::string(*account);
  }
  return "From What you own: they asked " + std::string(question) + about +
         ". Follow the money-research skill: arithmetic about what they hold, never advice; write the answer to "
         "`research/` with its data and that data's date, and mark the ask done in `asks/`.";
}

}  // namespace qm::decisions
