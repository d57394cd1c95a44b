// The replies of the app's own commands as records: the acceptance asked
// for a question or a close, the inbox's layout and a terminal line's
// links. The codec writes them; the page reads these keys and no others.
// Fields are declared in the byte order of their keys, the order the page
// has always received them in; a field absent from some replies (not null)
// is marked to be left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "desktop-app/screen_kit/reply_record.h"
#include "desktop-app/terminal/pane_link.h"

namespace qm::desktop {

// The decision for a question (null: none is asked) and, with a decision,
// the card's copy when it is "present" (else null).
struct AcceptanceReply {
  std::optional<json::Value> copy;
  std::optional<std::string> decision;
};

// The inbox's cards drawn whole, its rows, and how many are behind "more".
struct InboxLayoutReply {
  std::vector<std::string> cards;
  std::uint64_t hidden = 0;
  std::vector<std::string> rows;
};

// A folder that carries the gone vault's id without being the same folder:
// where it is and when it last changed (UTC, RFC 3339), for the person to
// say whether it is the vault.
struct VaultCopyRow {
  std::string changed;
  std::string path;
};

// A terminal line's links, or null for a line with none.
struct NoLinks {};
using PaneLinkReply = std::variant<PaneLinks, NoLinks>;

}  // namespace qm::desktop

namespace qm::codec {

template <>
inline constexpr auto describe<desktop::AcceptanceReply> =
    record<desktop::AcceptanceReply>("AcceptanceReply", QM_REPLY_FIELD(desktop::AcceptanceReply, copy).omit_if_none(),
                                     QM_REPLY_FIELD(desktop::AcceptanceReply, decision));
template <>
inline constexpr auto describe<desktop::InboxLayoutReply> = record<desktop::InboxLayoutReply>(
    "InboxLayoutReply", QM_REPLY_FIELD(desktop::InboxLayoutReply, cards),
    QM_REPLY_FIELD(desktop::InboxLayoutReply, hidden), QM_REPLY_FIELD(desktop::InboxLayoutReply, rows));
template <>
inline constexpr auto describe<desktop::VaultCopyRow> = record<desktop::VaultCopyRow>(
    "VaultCopyRow", QM_REPLY_FIELD(desktop::VaultCopyRow, changed), QM_REPLY_FIELD(desktop::VaultCopyRow, path));
template <>
inline constexpr auto describe<desktop::PaneLinks> = record<desktop::PaneLinks>(
    "PaneLinks", QM_REPLY_FIELD(desktop::PaneLinks, latest), QM_REPLY_FIELD(desktop::PaneLinks, sign_in));
template <>
inline constexpr auto describe_enum<desktop::PaneLinkReply> =
    variants<desktop::PaneLinkReply>("PaneLinkReply", struct_variant<desktop::PaneLinks>("links"),
                                     unit_variant<desktop::NoLinks>("none"))
        .untagged();

}  // namespace qm::codec
