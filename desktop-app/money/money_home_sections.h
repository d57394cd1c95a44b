// The money home's smaller sections: the catch-up card and the shown
// report, the sources read and what the report does not cover, the shelf of
// reports, the regular payments with their decisions, and the texts around
// the groups (saved money, the naming line, the details panel).
//
//   auto [card, put_off] = catch_up_card(demo, honoured, ignored, words);
//   reply.report = report_view(report_text);          // reply: a MoneyHomeReply
//   reply.recurring = recurring_view(read_commitments(ledger), items, words);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decisions/text_tables.h"
#include "desktop-app/money/money_catch_up.h"
#include "desktop-app/money/money_dates.h"
#include "desktop-app/money/money_ledger.h"
#include "desktop-app/money/money_replies.h"

namespace qm::desktop {

// (catch_up, catch_up_put_off).
std::pair<std::optional<MoneyCatchUpCard>, bool> catch_up_card(bool demo,
                                                               const std::optional<CatchUpPlan>& honouring_not_now,
                                                               const std::optional<CatchUpPlan>& ignoring_not_now,
                                                               const decisions::TextLocale& words);
std::optional<MoneyReportView> report_view(const std::optional<std::string>& report_text);
// One flag a column after the first: a cell of over 24 characters or of
// five words or more.
std::vector<bool> text_columns(const MarkdownTable& table);

std::vector<MoneySourceRead> sources_read(const std::vector<CoverageRow>& rows, const decisions::TextLocale& words);
std::vector<std::string> coverage_notes(const std::vector<CoverageRow>& rows, const std::optional<std::string>& show,
                                        const decisions::TextLocale& words);

std::vector<MoneyShelfYear> report_shelf(const std::vector<std::string>& filled, const std::optional<std::string>& show,
                                         bool joint, const decisions::TextLocale& words);
std::vector<MoneyJointView> joint_views(const std::vector<std::string>& joint_periods,
                                        const std::optional<std::string>& show, bool joint,
                                        const decisions::TextLocale& words);

struct MoneyItem {
  std::string slug;
  std::string vendor;
};
std::optional<std::string> commitment_item(const Commitment& c, const std::vector<MoneyItem>& items);
std::string commitment_amount(const Commitment& c, const decisions::TextLocale& words);
std::string decision_words(std::string_view status, const decisions::TextLocale& words);
std::vector<MoneyRecurring> recurring_view(const std::vector<Commitment>& commitments,
                                           const std::vector<MoneyItem>& items, const decisions::TextLocale& words);

// The saved-money line of ledger.md's "Running total of verified savings:".
std::optional<std::string> saved_money_line(std::string_view ledger_text, const decisions::TextLocale& words);
// The first paragraph of round.md's section whose title starts "named".
std::optional<std::string> named_line(std::string_view round_text);
// ledger.md holds a table with rows but no regular payment.
bool ledger_unreadable(std::string_view ledger_text);

}  // namespace qm::desktop
