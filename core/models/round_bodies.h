// Request bodies of the routes that start agent rounds or hand the person's
// note to them, end round sessions, message studios, run areas, add
// workspaces, shape skill seeds and withdraw round permissions. The daemon
// reads them (and builds `DreamerTriggerBody` itself for area runs, studio
// messages, map scans and queued notes). An optional field is none when
// absent or null and may be left off the end of the array form; writers
// leave out what is none (and the flags that are false), so a body written
// from a record has the keys a hand-made one had.
#pragma once

#include <optional>
#include <string>

#include "codec/describe.h"
#include "core/models/life_records.h"

namespace qm::models {

// POST /dreamer/trigger: every field may be left out (no cadence means the
// narrative round).
struct DreamerTriggerBody {
  std::optional<std::string> cadence;
  std::optional<EraRef> selected_era;
  std::optional<std::string> period;
  std::optional<std::string> books;
  std::optional<std::string> note;
  std::optional<std::string> map;
  std::optional<std::string> about;
  bool from_queue = false;      // only the daemon sets it, replaying a queued note
  bool after_captions = false;  // a monthly round that waits for photo captions
  friend bool operator==(const DreamerTriggerBody&, const DreamerTriggerBody&) = default;
};

// POST /dreamer/message.
struct DreamerMessageBody {
  std::string text;
  std::optional<std::string> cadence;
  std::optional<std::string> map;
  friend bool operator==(const DreamerMessageBody&, const DreamerMessageBody&) = default;
};

// POST /dreamer/sessions/kill.
struct DreamerKillBody {
  std::string name;
  friend bool operator==(const DreamerKillBody&, const DreamerKillBody&) = default;
};

// POST /dreamer/sessions/start (the whole body may be left out).
struct OwnSessionBody {
  std::optional<std::string> note;
  friend bool operator==(const OwnSessionBody&, const OwnSessionBody&) = default;
};

// POST /studios/message: `from` absent or blank reads as "app" in the route.
struct StudiosMessageBody {
  std::string studio;
  std::string text;
  std::optional<std::string> map{};
  std::optional<std::string> from{};
  friend bool operator==(const StudiosMessageBody&, const StudiosMessageBody&) = default;
};

// POST /areas/run.
struct AreaRunBody {
  std::string area;
  friend bool operator==(const AreaRunBody&, const AreaRunBody&) = default;
};

// POST /workspaces.
struct AddWorkspaceBody {
  std::string project;
  std::string name;
  std::optional<std::string> folder;
  bool own_claude = false;
  friend bool operator==(const AddWorkspaceBody&, const AddWorkspaceBody&) = default;
};

// POST /round-permissions/remove.
struct RoundPermissionRemoveBody {
  std::string card;
  friend bool operator==(const RoundPermissionRemoveBody&, const RoundPermissionRemoveBody&) = default;
};

// POST /skill-seeds/shape.
struct ShapeBody {
  std::string id;
  friend bool operator==(const ShapeBody&, const ShapeBody&) = default;
};

}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe<models::DreamerTriggerBody> = record<models::DreamerTriggerBody>(
    "DreamerTriggerBody", field(&models::DreamerTriggerBody::cadence, "cadence").defaulted().omit_if_none(),
    field(&models::DreamerTriggerBody::selected_era, "selected_era").defaulted().omit_if_none(),
    field(&models::DreamerTriggerBody::period, "period").defaulted().omit_if_none(),
    field(&models::DreamerTriggerBody::books, "books").defaulted().omit_if_none(),
    field(&models::DreamerTriggerBody::note, "note").defaulted().omit_if_none(),
    field(&models::DreamerTriggerBody::map, "map").defaulted().omit_if_none(),
    field(&models::DreamerTriggerBody::about, "about").defaulted().omit_if_none(),
    field(&models::DreamerTriggerBody::from_queue, "from_queue").defaulted().omit_if_false(),
    field(&models::DreamerTriggerBody::after_captions, "after_captions").defaulted().omit_if_false());
template <>
inline constexpr auto describe<models::DreamerMessageBody> = record<models::DreamerMessageBody>(
    "DreamerMessageBody", field(&models::DreamerMessageBody::text, "text"),
    field(&models::DreamerMessageBody::cadence, "cadence").defaulted().omit_if_none(),
    field(&models::DreamerMessageBody::map, "map").defaulted().omit_if_none());
template <>
inline constexpr auto describe<models::DreamerKillBody> =
    record<models::DreamerKillBody>("DreamerKillBody", field(&models::DreamerKillBody::name, "name"));
template <>
inline constexpr auto describe<models::OwnSessionBody> = record<models::OwnSessionBody>(
    "OwnSessionBody", field(&models::OwnSessionBody::note, "note").defaulted().omit_if_none());
template <>
inline constexpr auto describe<models::StudiosMessageBody> = record<models::StudiosMessageBody>(
    "StudiosMessageBody", field(&models::StudiosMessageBody::studio, "studio"),
    field(&models::StudiosMessageBody::text, "text"), field(&models::StudiosMessageBody::map, "map").defaulted(),
    field(&models::StudiosMessageBody::from, "from").defaulted());
template <>
inline constexpr auto describe<models::AreaRunBody> =
    record<models::AreaRunBody>("AreaRunBody", field(&models::AreaRunBody::area, "area"));
template <>
inline constexpr auto describe<models::AddWorkspaceBody> =
    record<models::AddWorkspaceBody>("AddWorkspaceBody", field(&models::AddWorkspaceBody::project, "project"),
                                     field(&models::AddWorkspaceBody::name, "name"),
                                     field(&models::AddWorkspaceBody::folder, "folder").defaulted().omit_if_none(),
                                     field(&models::AddWorkspaceBody::own_claude, "own_claude").defaulted());
template <>
inline constexpr auto describe<models::RoundPermissionRemoveBody> = record<models::RoundPermissionRemoveBody>(
    "RoundPermissionRemoveBody", field(&models::RoundPermissionRemoveBody::card, "card"));
template <>
inline constexpr auto describe<models::ShapeBody> = record<models::ShapeBody>("ShapeBody",
                                                                              field(&models::ShapeBody::id, "id"));
QM_CODEC_COMPILED_ONCE(models::DreamerTriggerBody);
QM_CODEC_COMPILED_ONCE(models::DreamerMessageBody);
QM_CODEC_COMPILED_ONCE(models::DreamerKillBody);
QM_CODEC_COMPILED_ONCE(models::OwnSessionBody);
QM_CODEC_COMPILED_ONCE(models::StudiosMessageBody);
QM_CODEC_COMPILED_ONCE(models::AreaRunBody);
QM_CODEC_COMPILED_ONCE(models::AddWorkspaceBody);
QM_CODEC_COMPILED_ONCE(models::RoundPermissionRemoveBody);
QM_CODEC_COMPILED_ONCE(models::ShapeBody);

}  // namespace qm::codec
