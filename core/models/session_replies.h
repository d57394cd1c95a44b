// Replies of the routes that start, message, list and end agent rounds and
// the person's own sessions. The daemon writes them with
// `codec::to_json_value` (keys in byte order, as its replies always were);
// the desktop reads them back. A reply that fails is the daemon's
// {"ok": false, "error"} and is no record of these.
//
//   json::Value reply = codec::to_json_value(models::OwnSessionReply{.session = name});
//   // {"ok": true, "session": "qm-own-..."}
//
// Optional members that some answers carry and others leave out are written
// only when present. Where a key is written null in one answer and absent
// in another (the trigger's and the queued note's "map"), it is an optional
// JSON value: none leaves it out, a null value writes null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "core/models/done_reply.h"
#include "core/models/held_round.h"
#include "core/models/loose_values.h"
#include "core/models/queued_note.h"

namespace qm::models {

// POST /dreamer/trigger (and the routes that trigger a round for it).
// "cadence" and "map" once the trigger read its round; "refused" is the
// consent gate's word; "message" on success, "error" when not ok.
struct TriggerReply {
  bool ok = true;
  std::optional<std::string> refused = std::nullopt;
  std::optional<std::string> cadence = std::nullopt;
  std::optional<json::Value> map = std::nullopt;
  std::optional<std::string> session = std::nullopt;
  std::optional<std::string> outcome = std::nullopt;
  std::optional<std::string> message = std::nullopt;
  std::optional<std::string> error = std::nullopt;
};

// POST /dreamer/message: typed into "session", or queued ("outcome":
// "queued") for a round to start ("cadence", "map") or behind a busy one
// ("ahead" notes before it).
struct MessageReply {
  bool ok = true;
  std::optional<std::string> session = std::nullopt;
  std::optional<std::string> outcome = std::nullopt;
  std::optional<std::string> cadence = std::nullopt;
  std::optional<json::Value> map = std::nullopt;
  std::optional<std::uint64_t> ahead = std::nullopt;
  std::optional<std::string> message = std::nullopt;
};

// POST /dreamer/sessions/start: the session started or reused.
struct OwnSessionReply {
  bool ok = true;
  std::string session{};
};

// A round session's name read into its parts; all null when the name is
// no round's.
struct ParsedSession {
  std::string session{};
  std::optional<std::string> cadence = std::nullopt;
  std::optional<std::string> period = std::nullopt;
  std::optional<std::string> map = std::nullopt;
  std::optional<std::int64_t> spawned_at = std::nullopt;
};

// A session showing a choice menu: its options, the one pointed at, and
// the question above it (null when none is found).
struct WaitingMenu {
  std::uint64_t cursor = 0;
  std::vector<std::string> options{};
  std::optional<std::string> question = std::nullopt;
  std::string session{};
};

// A session the sweeper ended because its agent was signed out.
struct SignedOutSession {
  std::string message{};
  std::string session{};
};

// A session paused while the keeper of its vault's folders is stopped, with
// the words its status line shows.
struct KeeperStoppedSession {
  std::string message{};
  std::string session{};
};

// A session waiting on a permission dialog of the system since "since".
struct WaitingOnSystem {
  std::string session{};
  std::string since{};
};

// A session parked on its agent's usage limit until "resets_at" (when the
// agent said).
struct SessionLimit {
  std::string session{};
  std::string message{};
  std::optional<std::string> resets_at = std::nullopt;
  std::string detected_at{};
  friend bool operator==(const SessionLimit&, const SessionLimit&) = default;
};

// A round session that ended: why ("done", "killed", ...) and when.
struct CompletedSession {
  std::string session{};
  std::string reason{};
  std::string at{};
  friend bool operator==(const CompletedSession&, const CompletedSession&) = default;
};

// GET /dreamer/sessions: every live round session, or a round's own view
// of itself (then only its own queued notes and the other lists empty).
// The daemon writes every list and `ok`; a reader takes a list that is
// missing as empty and a reply that does not say `ok` as not ok. "sessions"
// holds the names as they came (a reader that wants names reads each as a
// string), "progress" the agent layer's own entries of each session's
// activity, "completed" the sessions that ended lately (one that ended
// unseen, with the computer's restart or while no daemon followed it, by
// when), "keeper_stopped" the live ones paused while their keeper is
// stopped.
struct SessionsView {
  bool ok = true;
  std::vector<json::Value> sessions{};
  std::vector<ParsedSession> parsed{};
  std::vector<WaitingMenu> waiting{};
  std::vector<json::Value> progress{};
  std::vector<SessionLimit> limits{};
  std::vector<SignedOutSession> signed_out{};
  std::vector<QueuedNote> queued_notes{};
  std::vector<HeldRound> held{};
  std::vector<WaitingOnSystem> waiting_on_system{};
  std::vector<CompletedSession> completed{};
  std::vector<KeeperStoppedSession> keeper_stopped{};
};

// What the desktop's screens read of GET /dreamer/sessions (whose record is
// SessionsView). Lenient, so that a daemon of another build or a damaged
// entry still shows what it can: a reply whose `ok` is no boolean does not
// read, a list that is no array is empty, and each entry is read on its own
// as a SessionEntryGlance or a ParsedSessionGlance, one that is no object
// skipped.
struct SessionsGlance {
  bool ok = false;
  LooseList sessions{};
  LooseList parsed{};
  LooseList waiting{};
  LooseList limits{};
  LooseList signed_out{};
  LooseList keeper_stopped{};
  LooseList completed{};
};

// An entry of the waiting, limits or signed-out lists, each member kept only
// when a text.
struct SessionEntryGlance {
  LooseText session{};
  LooseText message{};
  LooseText question{};
  LooseText resets_at{};
};

// An entry of the ended list, each member kept only when a text.
struct CompletedSessionGlance {
  LooseText session{};
  LooseText reason{};
  LooseText at{};
};

// An entry of the parsed list; a start that is no whole number is none.
struct ParsedSessionGlance {
  LooseText session{};
  LooseText cadence{};
  LooseText period{};
  LooseText map{};
  LooseInteger spawned_at{};
};

// GET /round-permissions: the allowed entries (latest answer first), the
// never-allowed ones, and the settings file they are written to. The daemon
// writes all three; a reader takes one that is missing as empty.
struct RoundPermissionsView {
  bool ok = true;
  std::vector<json::Value> allowed{};
  std::vector<json::Value> never{};
  std::string settings_file{};
};

// POST /round-permissions/remove: whether an allowed entry had that card.
struct RoundPermissionRemoveReply {
  bool ok = true;
  bool removed = false;
};

// One skill seed of GET /skill-seeds and whether the vault has it.
struct SkillSeedEntry {
  std::string id{};
  std::string title{};
  std::string description{};
  std::int64_t sort_order = 0;
  bool installed = false;
};

// The seeds as the daemon wrote them, each a SkillSeedEntry; the desktop
// hands them to its page as they came, so a reader takes a missing list as
// empty and reads no item.
struct SkillSeedsView {
  bool ok = true;
  std::vector<json::Value> seeds{};
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::TriggerReply> =
    record<models::TriggerReply>("TriggerReply", field(&models::TriggerReply::ok, "ok"),
                                 field(&models::TriggerReply::refused, "refused").omit_if_none(),
                                 field(&models::TriggerReply::cadence, "cadence").omit_if_none(),
                                 field(&models::TriggerReply::map, "map").omit_if_none(),
                                 field(&models::TriggerReply::session, "session").omit_if_none(),
                                 field(&models::TriggerReply::outcome, "outcome").omit_if_none(),
                                 field(&models::TriggerReply::message, "message").omit_if_none(),
                                 field(&models::TriggerReply::error, "error").omit_if_none());

template <>
inline constexpr auto describe<models::MessageReply> =
    record<models::MessageReply>("MessageReply", field(&models::MessageReply::ok, "ok"),
                                 field(&models::MessageReply::session, "session").omit_if_none(),
                                 field(&models::MessageReply::outcome, "outcome").omit_if_none(),
                                 field(&models::MessageReply::cadence, "cadence").omit_if_none(),
                                 field(&models::MessageReply::map, "map").omit_if_none(),
                                 field(&models::MessageReply::ahead, "ahead").omit_if_none(),
                                 field(&models::MessageReply::message, "message").omit_if_none());

template <>
inline constexpr auto describe<models::OwnSessionReply> = record<models::OwnSessionReply>(
    "OwnSessionReply", field(&models::OwnSessionReply::ok, "ok"), field(&models::OwnSessionReply::session, "session"));

template <>
inline constexpr auto describe<models::ParsedSession> = record<models::ParsedSession>(
    "ParsedSession", field(&models::ParsedSession::session, "session"),
    field(&models::ParsedSession::cadence, "cadence"), field(&models::ParsedSession::period, "period"),
    field(&models::ParsedSession::map, "map"), field(&models::ParsedSession::spawned_at, "spawned_at"));

template <>
inline constexpr auto describe<models::WaitingMenu> = record<models::WaitingMenu>(
    "WaitingMenu", field(&models::WaitingMenu::cursor, "cursor"), field(&models::WaitingMenu::options, "options"),
    field(&models::WaitingMenu::question, "question"), field(&models::WaitingMenu::session, "session"));

template <>
inline constexpr auto describe<models::SignedOutSession> =
    record<models::SignedOutSession>("SignedOutSession", field(&models::SignedOutSession::message, "message"),
                                     field(&models::SignedOutSession::session, "session"));

template <>
inline constexpr auto describe<models::WaitingOnSystem> =
    record<models::WaitingOnSystem>("WaitingOnSystem", field(&models::WaitingOnSystem::session, "session"),
                                    field(&models::WaitingOnSystem::since, "since"));

template <>
inline constexpr auto describe<models::SessionLimit> = record<models::SessionLimit>(
    "SessionLimit", field(&models::SessionLimit::session, "session"), field(&models::SessionLimit::message, "message"),
    field(&models::SessionLimit::resets_at, "resets_at"), field(&models::SessionLimit::detected_at, "detected_at"));

template <>
inline constexpr auto describe<models::KeeperStoppedSession> = record<models::KeeperStoppedSession>(
    "KeeperStoppedSession", field(&models::KeeperStoppedSession::message, "message"),
    field(&models::KeeperStoppedSession::session, "session"));

template <>
inline constexpr auto describe<models::CompletedSession> = record<models::CompletedSession>(
    "CompletedSession", field(&models::CompletedSession::session, "session"),
    field(&models::CompletedSession::reason, "reason"), field(&models::CompletedSession::at, "at"));

template <>
inline constexpr auto describe<models::SessionsView> =
    record<models::SessionsView>("SessionsView", field(&models::SessionsView::ok, "ok").defaulted([] { return false; }),
                                 field(&models::SessionsView::sessions, "sessions").defaulted(),
                                 field(&models::SessionsView::parsed, "parsed").defaulted(),
                                 field(&models::SessionsView::waiting, "waiting").defaulted(),
                                 field(&models::SessionsView::progress, "progress").defaulted(),
                                 field(&models::SessionsView::limits, "limits").defaulted(),
                                 field(&models::SessionsView::signed_out, "signed_out").defaulted(),
                                 field(&models::SessionsView::queued_notes, "queued_notes").defaulted(),
                                 field(&models::SessionsView::held, "held").defaulted(),
                                 field(&models::SessionsView::waiting_on_system, "waiting_on_system").defaulted(),
                                 field(&models::SessionsView::completed, "completed").defaulted(),
                                 field(&models::SessionsView::keeper_stopped, "keeper_stopped").defaulted());

template <>
inline constexpr auto describe<models::SessionsGlance> =
    record<models::SessionsGlance>("SessionsGlance", field(&models::SessionsGlance::ok, "ok").defaulted(),
                                   field(&models::SessionsGlance::sessions, "sessions").defaulted(),
                                   field(&models::SessionsGlance::parsed, "parsed").defaulted(),
                                   field(&models::SessionsGlance::waiting, "waiting").defaulted(),
                                   field(&models::SessionsGlance::limits, "limits").defaulted(),
                                   field(&models::SessionsGlance::signed_out, "signed_out").defaulted(),
                                   field(&models::SessionsGlance::keeper_stopped, "keeper_stopped").defaulted(),
                                   field(&models::SessionsGlance::completed, "completed").defaulted());

template <>
inline constexpr auto describe<models::CompletedSessionGlance> = record<models::CompletedSessionGlance>(
    "CompletedSessionGlance", field(&models::CompletedSessionGlance::session, "session").defaulted(),
    field(&models::CompletedSessionGlance::reason, "reason").defaulted(),
    field(&models::CompletedSessionGlance::at, "at").defaulted());

template <>
inline constexpr auto describe<models::SessionEntryGlance> = record<models::SessionEntryGlance>(
    "SessionEntryGlance", field(&models::SessionEntryGlance::session, "session").defaulted(),
    field(&models::SessionEntryGlance::message, "message").defaulted(),
    field(&models::SessionEntryGlance::question, "question").defaulted(),
    field(&models::SessionEntryGlance::resets_at, "resets_at").defaulted());

template <>
inline constexpr auto describe<models::ParsedSessionGlance> = record<models::ParsedSessionGlance>(
    "ParsedSessionGlance", field(&models::ParsedSessionGlance::session, "session").defaulted(),
    field(&models::ParsedSessionGlance::cadence, "cadence").defaulted(),
    field(&models::ParsedSessionGlance::period, "period").defaulted(),
    field(&models::ParsedSessionGlance::map, "map").defaulted(),
    field(&models::ParsedSessionGlance::spawned_at, "spawned_at").defaulted());

template <>
inline constexpr auto describe<models::RoundPermissionsView> = record<models::RoundPermissionsView>(
    "RoundPermissionsView", field(&models::RoundPermissionsView::ok, "ok"),
    field(&models::RoundPermissionsView::allowed, "allowed").defaulted(),
    field(&models::RoundPermissionsView::never, "never").defaulted(),
    field(&models::RoundPermissionsView::settings_file, "settings_file").defaulted());

template <>
inline constexpr auto describe<models::RoundPermissionRemoveReply> = record<models::RoundPermissionRemoveReply>(
    "RoundPermissionRemoveReply", field(&models::RoundPermissionRemoveReply::ok, "ok"),
    field(&models::RoundPermissionRemoveReply::removed, "removed"));

template <>
inline constexpr auto describe<models::SkillSeedEntry> = record<models::SkillSeedEntry>(
    "SkillSeedEntry", field(&models::SkillSeedEntry::id, "id"), field(&models::SkillSeedEntry::title, "title"),
    field(&models::SkillSeedEntry::description, "description"),
    field(&models::SkillSeedEntry::sort_order, "sort_order"), field(&models::SkillSeedEntry::installed, "installed"));

template <>
inline constexpr auto describe<models::SkillSeedsView> =
    record<models::SkillSeedsView>("SkillSeedsView", field(&models::SkillSeedsView::ok, "ok"),
                                   field(&models::SkillSeedsView::seeds, "seeds").defaulted());

QM_CODEC_COMPILED_ONCE(models::TriggerReply);
QM_CODEC_COMPILED_ONCE(models::MessageReply);
QM_CODEC_COMPILED_ONCE(models::OwnSessionReply);
QM_CODEC_COMPILED_ONCE(models::ParsedSession);
QM_CODEC_COMPILED_ONCE(models::WaitingMenu);
QM_CODEC_COMPILED_ONCE(models::SignedOutSession);
QM_CODEC_COMPILED_ONCE(models::WaitingOnSystem);
QM_CODEC_COMPILED_ONCE(models::SessionLimit);
QM_CODEC_COMPILED_ONCE(models::CompletedSession);
QM_CODEC_COMPILED_ONCE(models::SessionsView);
QM_CODEC_COMPILED_ONCE(models::SessionsGlance);
QM_CODEC_COMPILED_ONCE(models::SessionEntryGlance);
QM_CODEC_COMPILED_ONCE(models::ParsedSessionGlance);
QM_CODEC_COMPILED_ONCE(models::RoundPermissionsView);
QM_CODEC_COMPILED_ONCE(models::RoundPermissionRemoveReply);
QM_CODEC_COMPILED_ONCE(models::SkillSeedEntry);
QM_CODEC_COMPILED_ONCE(models::SkillSeedsView);

}  // namespace qm::codec
