// Parameter records of tools whose forms sit beside the configuration
// records: identities and sources, and the tools whose every parameter may be
// left out. Only read, never written; handlers apply their own defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/codec/describe.h"

namespace qm::models {

// create_identity
struct CreateIdentityParams {
  std::string id;
  std::string display_name;
  std::optional<bool> set_active;
  std::optional<std::string> demo_dataset_root;
};

// add_cloud_source
struct AddCloudSourceParams {
  std::string identity_id;
  std::string provider;
  std::string label;
  std::optional<std::vector<std::string>> content_types;
};

// One partition as add_device_source receives it.
struct McpPartitionInput {
  std::string name;
  std::optional<std::string> mount_point;
  std::optional<std::string> volume_uuid;
};

// add_device_source
struct AddDeviceSourceParams {
  std::string identity_id;
  std::string device_name;
  std::string label;
  std::vector<McpPartitionInput> partitions;
};

// Tools without parameters: any object of arguments reads.
struct VaultSyncParams {};
struct RoundStatusParams {};
struct LocalLlmStatusParams {};

// list_areas
struct ListAreasParams {
  std::optional<std::string> set;
};

// trigger_dreamer
struct TriggerDreamerParams {
  std::optional<std::string> cadence;
  std::optional<std::string> period;
  std::optional<std::string> note;
  std::optional<std::string> map;
};

// create_workstream
struct CreateWorkstreamParams {
  std::optional<std::string> name;
  std::optional<std::string> area;
  std::optional<std::string> purpose;
  std::optional<std::string> title;
  std::optional<std::string> wake_at;
  std::optional<std::string> wake_repeat;
};

// period_close_write_round
struct PeriodCloseRoundParams {
  std::optional<std::string> status;
  std::optional<std::string> current_activity;
  std::optional<std::string> swept_from;
  std::optional<std::string> swept_to;
  std::optional<std::string> scanned;
  std::optional<std::string> produced;
};

// lwf_map
struct LwfMapParams {
  std::optional<std::string> map;
  std::optional<std::string> as_of;
  std::optional<std::int64_t> past_days;
  std::optional<std::string> graph_from;
};

// archive_map
struct ArchiveMapParams {
  std::optional<std::string> map;
  std::optional<bool> restore;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::CreateIdentityParams> = record<models::CreateIdentityParams>(
    "CreateIdentityParams", field(&models::CreateIdentityParams::id, "id"),
    field(&models::CreateIdentityParams::display_name, "display_name"),
    field(&models::CreateIdentityParams::set_active, "set_active"),
    field(&models::CreateIdentityParams::demo_dataset_root, "demo_dataset_root").defaulted());

template <>
inline constexpr auto describe<models::AddCloudSourceParams> = record<models::AddCloudSourceParams>(
    "AddCloudSourceParams", field(&models::AddCloudSourceParams::identity_id, "identity_id"),
    field(&models::AddCloudSourceParams::provider, "provider"), field(&models::AddCloudSourceParams::label, "label"),
    field(&models::AddCloudSourceParams::content_types, "content_types"));

template <>
inline constexpr auto describe<models::McpPartitionInput> = record<models::McpPartitionInput>(
    "McpPartitionInput", field(&models::McpPartitionInput::name, "name"),
    field(&models::McpPartitionInput::mount_point, "mount_point"),
    field(&models::McpPartitionInput::volume_uuid, "volume_uuid"));

template <>
inline constexpr auto describe<models::AddDeviceSourceParams> = record<models::AddDeviceSourceParams>(
    "AddDeviceSourceParams", field(&models::AddDeviceSourceParams::identity_id, "identity_id"),
    field(&models::AddDeviceSourceParams::device_name, "device_name"),
    field(&models::AddDeviceSourceParams::label, "label"),
    field(&models::AddDeviceSourceParams::partitions, "partitions"));

template <>
inline constexpr auto describe<models::VaultSyncParams> = record<models::VaultSyncParams>("VaultSyncParams");
template <>
inline constexpr auto describe<models::RoundStatusParams> = record<models::RoundStatusParams>("RoundStatusParams");
template <>
inline constexpr auto describe<models::LocalLlmStatusParams> =
    record<models::LocalLlmStatusParams>("LocalLlmStatusParams");

template <>
inline constexpr auto describe<models::ListAreasParams> =
    record<models::ListAreasParams>("ListAreasParams", field(&models::ListAreasParams::set, "set").defaulted());

template <>
inline constexpr auto describe<models::TriggerDreamerParams> = record<models::TriggerDreamerParams>(
    "TriggerDreamerParams", field(&models::TriggerDreamerParams::cadence, "cadence").defaulted(),
    field(&models::TriggerDreamerParams::period, "period").defaulted(),
    field(&models::TriggerDreamerParams::note, "note").defaulted(),
    field(&models::TriggerDreamerParams::map, "map").defaulted());

template <>
inline constexpr auto describe<models::CreateWorkstreamParams> = record<models::CreateWorkstreamParams>(
    "CreateWorkstreamParams", field(&models::CreateWorkstreamParams::name, "name").defaulted(),
    field(&models::CreateWorkstreamParams::area, "area").defaulted(),
    field(&models::CreateWorkstreamParams::purpose, "purpose").defaulted(),
    field(&models::CreateWorkstreamParams::title, "title").defaulted(),
    field(&models::CreateWorkstreamParams::wake_at, "wake_at").defaulted(),
    field(&models::CreateWorkstreamParams::wake_repeat, "wake_repeat").defaulted());

template <>
inline constexpr auto describe<models::PeriodCloseRoundParams> = record<models::PeriodCloseRoundParams>(
    "PeriodCloseRoundParams", field(&models::PeriodCloseRoundParams::status, "status").defaulted(),
    field(&models::PeriodCloseRoundParams::current_activity, "current_activity").defaulted(),
    field(&models::PeriodCloseRoundParams::swept_from, "swept_from").defaulted(),
    field(&models::PeriodCloseRoundParams::swept_to, "swept_to").defaulted(),
    field(&models::PeriodCloseRoundParams::scanned, "scanned").defaulted(),
    field(&models::PeriodCloseRoundParams::produced, "produced").defaulted());

template <>
inline constexpr auto describe<models::LwfMapParams> = record<models::LwfMapParams>(
    "LwfMapParams", field(&models::LwfMapParams::map, "map").defaulted(),
    field(&models::LwfMapParams::as_of, "as_of").defaulted(),
    field(&models::LwfMapParams::past_days, "past_days").defaulted(),
    field(&models::LwfMapParams::graph_from, "graph_from").defaulted());

template <>
inline constexpr auto describe<models::ArchiveMapParams> = record<models::ArchiveMapParams>(
    "ArchiveMapParams", field(&models::ArchiveMapParams::map, "map").defaulted(),
    field(&models::ArchiveMapParams::restore, "restore").defaulted());

}  // namespace qm::codec
