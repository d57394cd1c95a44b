// The person's asks to the money round: a research ask from the holdings
// screen and an ask from any money screen are written as ask notes into the
// money folder's asks/ (where every round finds them) and handed to the
// round at once.
//
//   money_research(app.tables, {.kind = "cost", .holding = "Global fund"});   // asks/<stamp>.md, then the round
//   money_ask(app.tables, {.verb = "said", .words = "why so much on food?"});
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "desktop-app/dispatch/app_context.h"
#include "desktop-app/money/money_replies.h"
#include "platform/error.h"

namespace qm::desktop {

// What an ask answers: nothing when the running round took it, or that it
// was kept for the next round and why.
using AskAnswer = std::optional<MoneyAskKept>;

// The text's ASCII digits, the first 14 as "YYYY-MM-DD-HHMMSS"; fewer than
// 14 digits stay as they are.
std::string file_stamp_from(std::string_view text);
// The page's stamp when it is "YYYY-MM-DD-HHMMSS", else that of `now`.
std::string ask_stem(const std::optional<std::string>& stamp, std::string_view now);

// Ends a sentence with "." unless it already ends like one.
std::string finish_sentence(std::string_view text);

// The label key of a research kind; none for another kind.
std::optional<std::string> research_label_key(std::string_view kind);
std::string research_question(std::string_view kind, const std::optional<std::string>& holding,
                              const std::optional<std::string>& isin, const std::optional<std::string>& account);

// One row of the ledger's rows files, as an ask names it.
struct AskedRow {
  std::string id, date, bank_text, amount, name;
};
// The rows of the tables with an `id` and an `amount` column.
std::vector<AskedRow> read_asked_rows(std::string_view text);
std::string money_ask_prompt(std::string_view verb, const std::vector<AskedRow>& rows,
                             const std::optional<std::string>& group, const std::optional<std::string>& words);

// `request` is the page's id of one ask of the person (one click): a
// retry of that ask (its answer lost to a kill) finds the note it already
// wrote, while two asks alike, each asked, are both written.
struct ResearchAsk {
  std::string kind;
  std::optional<std::string> holding, isin, account, stamp, locale, request;
};
qm::Result<AskAnswer> money_research(StateTables& tables, const ResearchAsk& ask);

struct MoneyAsk {
  std::string verb;
  std::vector<std::string> rows;
  std::optional<std::string> group, words, period, stamp, catch_up, request;
};
qm::Result<AskAnswer> money_ask(StateTables& tables, const MoneyAsk& ask);

}  // namespace qm::desktop
