// The replies of the daemon's setting-up and work-starting routes: a set or
// the week ahead made, a studio told, the growth maps' actions, and the steps
// that start a job (index rebuild, entity generation, a rescan, a sidecar
// restart, a skill's shaping session). A key
// the daemon writes as null is an optional without omit_if_none; one it
// leaves out is omit_if_none. A round's own reply is passed through whole.
//
//   AddSetReply r{.card = "…/questions/x.md", .set = {.name = "Oak", .slug = "oak"}};
//   codec::to_json_value(r);  // {"card":…,"ok":true,"set":{"name":"Oak","recipient":null,"slug":"oak"}}
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "core/models/wakeup_record.h"

namespace qm::models {

struct AddedSet {
  std::string name{};
  std::optional<std::string> recipient{};
  std::string slug{};
};

// POST /sets: the set made and the card that asks for its list.
struct AddSetReply {
  std::optional<std::string> error{};
  std::string card{};
  bool ok = true;
  AddedSet set{};
};

// What setting up the week ahead did; each part is looked for first, so a
// second run adds nothing.
struct WeekSetUp {
  bool area_added = false;
  bool workstream_made = false;
  Wakeup wakeup{};
  bool wakeup_added = false;
};

// POST /week/setup.
struct WeekSetupReply {
  bool ok = true;
  WeekSetUp set_up{};
};

// POST /studios/message: the brief saved, and whether the studio's round
// took it now (`session` is the round's own reply).
struct StudiosMessageReply {
  std::optional<std::string> error{};
  bool ok = true;
  std::string path{};
  std::string said{};
  json::Value session{};
  bool started = false;
};

struct MapEntry {
  std::string name{};
  std::string slug{};
};

// POST /lwf/maps. Each action answers its own keys: list the maps, their
// archive and states; scan and create the round started; create, archive
// and restore the map's folder (pause and resume its slug, with `paused`);
// archive the round sessions it stopped, also when the move failed.
struct MapActionReply {
  std::optional<std::vector<MapEntry>> archived{};
  std::optional<std::string> error{};
  std::optional<json::Value> map{};
  std::optional<std::vector<MapEntry>> maps{};
  bool ok = false;
  std::optional<bool> paused{};
  std::optional<json::Value> round{};
  std::optional<json::Value> states{};
  std::optional<std::vector<std::string>> stopped{};
};

// POST /sidecar/vlm/restart.
struct VlmRestartReply {
  std::string backend{};
  bool ok = true;
  bool swiftlm_running = false;
};

// POST /photos/rescan.
struct RescanReply {
  bool ok = true;
  std::string scans{};
  bool started = true;
};

// POST /index/rebuild and /generate-entities: the job started; its progress
// comes as events.
struct JobStartedReply {
  std::string message{};
  bool ok = true;
};

// POST /skill-seeds/shape: the terminal session opened, or `error` why not.
struct ShapeSessionReply {
  std::optional<std::string> error{};
  bool ok = true;
  std::optional<std::string> session{};
};

// POST /workspaces: the workspace made (this build makes none yet, and
// refuses).
struct AddWorkspaceReply {
  std::optional<std::string> error{};
  bool ok = false;
  std::optional<json::Value> workspace{};
};

// POST /demo/provision: the made-up month's vault, or `why` it was not made
// (`ok` false, also under an error status). The counts of what was copied
// are kept as they came.
struct DemoProvisionReply {
  bool ok = false;
  std::optional<std::string> vault{};
  std::optional<std::string> why{};
  json::Object rest{};
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::AddedSet> = record<models::AddedSet>(
    "AddedSet", field(&models::AddedSet::name, "name").defaulted(), field(&models::AddedSet::recipient, "recipient"),
    field(&models::AddedSet::slug, "slug").defaulted());

template <>
inline constexpr auto describe<models::AddSetReply> = record<models::AddSetReply>(
    "AddSetReply", field(&models::AddSetReply::error, "error").omit_if_none(),
    field(&models::AddSetReply::card, "card").defaulted(), field(&models::AddSetReply::ok, "ok").defaulted(),
    field(&models::AddSetReply::set, "set").defaulted());

template <>
inline constexpr auto describe<models::WeekSetUp> = record<models::WeekSetUp>(
    "WeekSetUp", field(&models::WeekSetUp::area_added, "area_added"),
    field(&models::WeekSetUp::workstream_made, "workstream_made"), field(&models::WeekSetUp::wakeup, "wakeup"),
    field(&models::WeekSetUp::wakeup_added, "wakeup_added"));

template <>
inline constexpr auto describe<models::WeekSetupReply> = record<models::WeekSetupReply>(
    "WeekSetupReply", field(&models::WeekSetupReply::ok, "ok"), field(&models::WeekSetupReply::set_up, "set_up"));

template <>
inline constexpr auto describe<models::StudiosMessageReply> = record<models::StudiosMessageReply>(
    "StudiosMessageReply", field(&models::StudiosMessageReply::error, "error").omit_if_none(),
    field(&models::StudiosMessageReply::ok, "ok").defaulted(),
    field(&models::StudiosMessageReply::path, "path").defaulted(),
    field(&models::StudiosMessageReply::said, "said").defaulted(),
    field(&models::StudiosMessageReply::session, "session").defaulted(),
    field(&models::StudiosMessageReply::started, "started").defaulted());

template <>
inline constexpr auto describe<models::MapEntry> = record<models::MapEntry>("MapEntry",
                                                                            field(&models::MapEntry::name, "name"),
                                                                            field(&models::MapEntry::slug, "slug"));

template <>
inline constexpr auto describe<models::MapActionReply> = record<models::MapActionReply>(
    "MapActionReply", field(&models::MapActionReply::archived, "archived").omit_if_none(),
    field(&models::MapActionReply::error, "error").omit_if_none(),
    field(&models::MapActionReply::map, "map").omit_if_none(),
    field(&models::MapActionReply::maps, "maps").omit_if_none(), field(&models::MapActionReply::ok, "ok").defaulted(),
    field(&models::MapActionReply::paused, "paused").omit_if_none(),
    field(&models::MapActionReply::round, "round").omit_if_none(),
    field(&models::MapActionReply::states, "states").omit_if_none(),
    field(&models::MapActionReply::stopped, "stopped").omit_if_none());

template <>
inline constexpr auto describe<models::VlmRestartReply> = record<models::VlmRestartReply>(
    "VlmRestartReply", field(&models::VlmRestartReply::backend, "backend"), field(&models::VlmRestartReply::ok, "ok"),
    field(&models::VlmRestartReply::swiftlm_running, "swiftlm_running"));

template <>
inline constexpr auto describe<models::RescanReply> = record<models::RescanReply>(
    "RescanReply", field(&models::RescanReply::ok, "ok"), field(&models::RescanReply::scans, "scans"),
    field(&models::RescanReply::started, "started"));

template <>
inline constexpr auto describe<models::JobStartedReply> = record<models::JobStartedReply>(
    "JobStartedReply", field(&models::JobStartedReply::message, "message"), field(&models::JobStartedReply::ok, "ok"));

template <>
inline constexpr auto describe<models::ShapeSessionReply> = record<models::ShapeSessionReply>(
    "ShapeSessionReply", field(&models::ShapeSessionReply::error, "error").omit_if_none(),
    field(&models::ShapeSessionReply::ok, "ok"), field(&models::ShapeSessionReply::session, "session").omit_if_none());

template <>
inline constexpr auto describe<models::AddWorkspaceReply> = record<models::AddWorkspaceReply>(
    "AddWorkspaceReply", field(&models::AddWorkspaceReply::error, "error").omit_if_none(),
    field(&models::AddWorkspaceReply::ok, "ok").defaulted(),
    field(&models::AddWorkspaceReply::workspace, "workspace").omit_if_none());

template <>
inline constexpr auto describe<models::DemoProvisionReply> =
    record<models::DemoProvisionReply>("DemoProvisionReply", field(&models::DemoProvisionReply::ok, "ok").defaulted(),
                                       field(&models::DemoProvisionReply::vault, "vault").omit_if_none(),
                                       field(&models::DemoProvisionReply::why, "why").omit_if_none())
        .capture(&models::DemoProvisionReply::rest);

}  // namespace qm::codec
