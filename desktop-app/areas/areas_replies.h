// The areas home's reply: the daemon's screen with what only the desktop
// knows added to its cards and to the areas handed to another edition.
// The daemon's keys are kept as they came (another build's too), beside
// the desktop's fields; the codec writes the whole in byte order of the
// keys, the order the page has always received them in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "desktop-app/screen_kit/reply_record.h"

namespace qm::desktop {

// A workspace asked for in a vault window's page. Fixed words, kept as they
// are in the reply: the page tells them in the person's language by knowing
// them (its table of them is written from this constant).
inline constexpr std::string_view kWorkspaceOwnWindowText = "make a separate workspace from your own window";

// A card that waits for the person: its suggested actions split into the
// buttons' labels and the answers they send.
struct AreaCardReply {
  std::vector<std::string> suggested_actions;
  std::vector<std::string> suggested_answers;
  json::Object card;  // the card's other keys, as they came
};
// An area handed to another edition: whether that edition's application is
// installed here, and its waiting count in words (null without a count).
struct AreaHandOverReply {
  bool installed = false;
  std::optional<std::string> waiting_words;
  json::Object entry;  // the entry's other keys, as they came
};
// The screen. A member that is no list is left as it came; in a list, an
// item that is no object too.
struct AreasScreenReply {
  std::optional<std::vector<json::Value>> handed_to;  // AreaHandOverReply, or an item as it came
  std::optional<std::vector<json::Value>> needs_you;  // AreaCardReply, or an item as it came
  json::Object screen;                                // the screen's other keys, as they came
};
// A screen that is no object, handed on as it came.
struct AreasScreenAsCame {
  json::Value screen;
};
using AreasScreenAnswer = std::variant<AreasScreenReply, AreasScreenAsCame>;
// The daemon's week as it came (null before there is one): the keys the
// week screen reads; its panel draws the rest as they are.
struct DaemonWeek {
  std::optional<std::string> title;
  std::optional<std::string> sub;
  std::optional<bool> set_up;
  json::Object week;  // the week's other keys, as they came
};
// The keys of the daemon's objects that the areas screens read, as the
// daemon writes them: a card that waits (kept in AreaCardReply), and the
// screen's own (kept in AreasScreenReply) with its sets, its areas run here
// and their workstreams, and the tabs still open elsewhere.
struct DaemonAreaCard {
  std::optional<std::string> list;
  std::optional<std::string> note;
  std::optional<std::string> question;
  std::optional<std::string> slug;
  std::optional<bool> tap_only;
};
struct DaemonAreaSet {
  std::optional<std::string> name;
  std::optional<std::string> slug;
  std::optional<std::int64_t> waiting;
};
struct DaemonWorkstream {
  std::optional<std::string> last;
  std::optional<std::string> name;
  std::optional<std::string> purpose;
  std::optional<std::string> title;
  std::optional<std::string> wake;
  std::optional<bool> working;
};
struct DaemonArea {
  std::optional<std::string> name;
  std::optional<std::string> slug;
  std::optional<std::int64_t> waiting;
  std::optional<std::vector<DaemonWorkstream>> workstreams;
};
struct DaemonStillTab {
  std::optional<std::string> name;
  std::optional<std::vector<std::string>> tabs;
};
struct DaemonAreasScreen {
  std::optional<std::string> getting_ready;
  std::optional<std::vector<DaemonArea>> run_here;
  std::optional<std::vector<DaemonAreaSet>> sets;
  std::optional<std::string> setting_up;
  std::optional<std::vector<DaemonStillTab>> still_tabs;
  std::optional<std::string> sub;
  std::optional<std::string> title;
};
template <>
struct kept_keys<AreaCardReply> {
  using type = DaemonAreaCard;
};
template <>
struct kept_keys<AreasScreenReply> {
  using type = DaemonAreasScreen;
};
// A workspace the daemon made, handed on as it came: the page only tells
// that one was made, and reads none of its keys.
struct MadeWorkspace {
  json::Object workspace;
};

}  // namespace qm::desktop

namespace qm::codec {

template <>
inline constexpr auto describe<desktop::AreaCardReply> =
    record<desktop::AreaCardReply>("AreaCardReply", QM_REPLY_FIELD(desktop::AreaCardReply, suggested_actions),
                                   QM_REPLY_FIELD(desktop::AreaCardReply, suggested_answers))
        .capture(&desktop::AreaCardReply::card);
template <>
inline constexpr auto describe<desktop::AreaHandOverReply> =
    record<desktop::AreaHandOverReply>("AreaHandOverReply", QM_REPLY_FIELD(desktop::AreaHandOverReply, installed),
                                       QM_REPLY_FIELD(desktop::AreaHandOverReply, waiting_words))
        .capture(&desktop::AreaHandOverReply::entry);
template <>
inline constexpr auto describe<desktop::AreasScreenReply> =
    record<desktop::AreasScreenReply>("AreasScreenReply",
                                      QM_REPLY_FIELD(desktop::AreasScreenReply, handed_to).omit_if_none(),
                                      QM_REPLY_FIELD(desktop::AreasScreenReply, needs_you).omit_if_none())
        .capture(&desktop::AreasScreenReply::screen);
template <>
inline constexpr auto describe<desktop::DaemonWeek> =
    record<desktop::DaemonWeek>("DaemonWeek", QM_REPLY_FIELD(desktop::DaemonWeek, title),
                                QM_REPLY_FIELD(desktop::DaemonWeek, sub), QM_REPLY_FIELD(desktop::DaemonWeek, set_up))
        .capture(&desktop::DaemonWeek::week);
#define QM_KEPT(T, m) QM_REPLY_FIELD(desktop::T, m)
template <>
inline constexpr auto describe<desktop::DaemonAreaCard> = record<desktop::DaemonAreaCard>(
    "DaemonAreaCard", QM_KEPT(DaemonAreaCard, list), QM_KEPT(DaemonAreaCard, note), QM_KEPT(DaemonAreaCard, question),
    QM_KEPT(DaemonAreaCard, slug), QM_KEPT(DaemonAreaCard, tap_only));
template <>
inline constexpr auto describe<desktop::DaemonAreaSet> = record<desktop::DaemonAreaSet>(
    "DaemonAreaSet", QM_KEPT(DaemonAreaSet, name), QM_KEPT(DaemonAreaSet, slug), QM_KEPT(DaemonAreaSet, waiting));
template <>
inline constexpr auto describe<desktop::DaemonWorkstream> = record<desktop::DaemonWorkstream>(
    "DaemonWorkstream", QM_KEPT(DaemonWorkstream, last), QM_KEPT(DaemonWorkstream, name),
    QM_KEPT(DaemonWorkstream, purpose), QM_KEPT(DaemonWorkstream, title), QM_KEPT(DaemonWorkstream, wake),
    QM_KEPT(DaemonWorkstream, working));
template <>
inline constexpr auto describe<desktop::DaemonArea> = record<desktop::DaemonArea>("DaemonArea",
                                                                                  QM_KEPT(DaemonArea, name),
                                                                                  QM_KEPT(DaemonArea, slug),
                                                                                  QM_KEPT(DaemonArea, waiting),
                                                                                  QM_KEPT(DaemonArea, workstreams));
template <>
inline constexpr auto describe<desktop::DaemonStillTab> =
    record<desktop::DaemonStillTab>("DaemonStillTab", QM_KEPT(DaemonStillTab, name), QM_KEPT(DaemonStillTab, tabs));
template <>
inline constexpr auto describe<desktop::DaemonAreasScreen> = record<desktop::DaemonAreasScreen>(
    "DaemonAreasScreen", QM_KEPT(DaemonAreasScreen, getting_ready), QM_KEPT(DaemonAreasScreen, run_here),
    QM_KEPT(DaemonAreasScreen, sets), QM_KEPT(DaemonAreasScreen, setting_up), QM_KEPT(DaemonAreasScreen, still_tabs),
    QM_KEPT(DaemonAreasScreen, sub), QM_KEPT(DaemonAreasScreen, title));
#undef QM_KEPT
template <>
inline constexpr auto describe<desktop::MadeWorkspace> =
    record<desktop::MadeWorkspace>("MadeWorkspace").capture(&desktop::MadeWorkspace::workspace);
template <>
inline constexpr auto describe_enum<desktop::AreasScreenAnswer> =
    variants<desktop::AreasScreenAnswer>(
        "AreasScreenAnswer", struct_variant<desktop::AreasScreenReply>("screen"),
        newtype_variant<desktop::AreasScreenAsCame>("as_came", &desktop::AreasScreenAsCame::screen))
        .untagged();

}  // namespace qm::codec
