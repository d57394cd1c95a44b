// The money home's payments: one payment as the page shows it (its day,
// amount, certainty, evidence, verbs and the lines behind it), the shown
// period's payments grouped along an axis, and the payments nobody has
// named yet with their neighbours on the same account.
//
//   auto groups = group_rows(rows, std::nullopt, {}, {}, words);   // by category, unnamed first
//   reply.groups = groups_view(groups, {report_text, live_row, settling, notes}, words);
//   reply.unnamed = unnamed_view(all_rows, notes, words);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decisions/text_tables.h"
#include "desktop-app/money/money_ledger.h"
#include "desktop-app/money/money_replies.h"

namespace qm::desktop {

using NamedTexts = std::vector<std::pair<std::string, std::string>>;

// The notes behind single payments: ("evidence/<file>.md", text) and
// (row id, text).
struct RowNotes {
  NamedTexts evidence;
  NamedTexts lines;
};

MoneyRowView ledger_row_view(const LedgerRow& row, const RowNotes& notes, const decisions::TextLocale& words);

struct ReportGroup {
  std::string label;
  std::vector<LedgerRow> rows;
  std::int64_t total = 0;
  bool unnamed = false;
};

// The row's category without an axis, else its cell of the axis's column.
std::string row_group_key(const LedgerRow& row, const std::optional<std::string>& axis);
std::vector<ReportGroup> group_rows(const std::vector<LedgerRow>& rows, const std::optional<std::string>& axis,
                                    const std::vector<std::string>& listed, const std::vector<std::string>& settling,
                                    const decisions::TextLocale& words);

struct GroupsContext {
  std::optional<std::string> report_text;
  std::optional<std::string> live_row;
  std::vector<std::string> settling;
  RowNotes notes;
};
std::vector<MoneyGroupView> groups_view(const std::vector<ReportGroup>& groups, const GroupsContext& context,
                                        const decisions::TextLocale& words);

// The card that counts and sums the unnamed payments; none without one.
std::optional<std::string> unnamed_card(const std::vector<LedgerRow>& all_rows, const decisions::TextLocale& words);
std::vector<MoneyUnnamedView> unnamed_view(const std::vector<LedgerRow>& all_rows, const RowNotes& notes,
                                           const decisions::TextLocale& words);

}  // namespace qm::desktop
