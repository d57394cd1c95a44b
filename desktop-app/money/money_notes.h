// The money screens' small readers: every interface text of the money
// screens at once, one item note of the money folder, and one saved view.
// Each reads one note named by the page inside the chosen set's money
// folder and writes nothing.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "desktop-app/dispatch/app_context.h"
#include "desktop-app/money/money_replies.h"
#include "platform/error.h"

namespace qm::desktop {

// Every English key of the group "money" with its text in the locale
// (placeholders unfilled), and `_language`.
json::Value money_words_reply(const std::optional<std::string>& locale);

// {vendor, body} of items/<slug>.md; "<slug> is not an item name" for a
// slug that could leave the folder.
qm::Result<MoneyItemReply> money_item_reply(StateTables& tables, std::string_view slug);

// {title, body} of views/<slug>.md, the title line taken out of the body;
// "<slug> is not a view name" for a slug that could leave the folder.
qm::Result<MoneyViewReply> money_view_reply(StateTables& tables, std::string_view slug);

// {caption, payee, body} of bills/<name>.md; "money_bill: <name> is not a
// bill note's name" for a blank name or one that could leave the folder,
// "money_bill: no bills/<name>.md" without the note.
qm::Result<MoneyBillReply> money_bill_reply(StateTables& tables, std::string_view name,
                                            const std::optional<std::string>& locale);

}  // namespace qm::desktop
