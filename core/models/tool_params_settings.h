// Parameter records of the tools that change the system's own settings: configuration,
// language, identities and sources.
// Each record is the object of one tool call's arguments: read by the tool
// server before the handler runs (unknown keys skipped; an optional value
// absent or null is none), and published, with the help text of each field,
// as the tool's input schema. Handlers apply the defaults that the help texts
// name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"

namespace qm::models {

// update_config
struct UpdateConfigParams {
  json::Value updates;
};

// set_language
struct SetLanguageParams {
  std::string language;
  std::vector<std::string> countries;
};

// create_identity
struct CreateIdentityParams {
  std::string id;
  std::string display_name;
  std::optional<bool> set_active;
  std::optional<std::string> demo_dataset_root;
};

// set_active_identity
struct SetActiveIdentityParams {
  std::string id;
};

// add_cloud_source
struct AddCloudSourceParams {
  std::string identity_id;
  std::string provider;
  std::string label;
  std::optional<std::vector<std::string>> content_types;
};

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

// remove_cloud_source, remove_device_source
struct RemoveSourceParams {
  std::string source_id;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::UpdateConfigParams> = record<models::UpdateConfigParams>(
    "UpdateConfigParams", field(&models::UpdateConfigParams::updates, "updates")
                              .describe("JSON object with config fields to update (merged into current config)"));

template <>
inline constexpr auto describe<models::SetLanguageParams> = record<models::SetLanguageParams>(
    "SetLanguageParams",
    field(&models::SetLanguageParams::language, "language")
        .describe("The language to speak to the person in, as a two-letter code: \"fi\",\n"
                  "\"sv\", \"en\", \"de\", ..."),
    field(&models::SetLanguageParams::countries, "countries")
        .defaulted()
        .describe("Where the person lives, most important first, as two-letter country codes: [\"FI\", \"SE\"].\n"
                  "The first country decides which banks and examples the system names.\n"
                  "An empty list is allowed: the system then uses the language's words\n"
                  "with no country's examples."));

template <>
inline constexpr auto describe<models::CreateIdentityParams> = record<models::CreateIdentityParams>(
    "CreateIdentityParams",
    field(&models::CreateIdentityParams::id, "id")
        .describe("Slug ID for the identity (e.g., \"me-personal\", \"family-shared\")"),
    field(&models::CreateIdentityParams::display_name, "display_name")
        .describe("Display name (e.g., \"Me (Personal)\", \"Family Shared\")"),
    field(&models::CreateIdentityParams::set_active, "set_active").describe("Set as active identity (default true)"),
    field(&models::CreateIdentityParams::demo_dataset_root, "demo_dataset_root")
        .defaulted()
        .describe("Path to the root of a checked-out dataset repository of synthetic demo identities. When set,\n"
                  "the identity is fixture-backed: its photos and voice memos are read from that dataset instead of\n"
                  "from PhotoKit and Apple Voice Memos. The identity's `id` must then match a file\n"
                  "`generate/photos/manifests/{id}.yaml` in that repository.\n"
                  "Leave it out for a normal, real identity (the default)."));

template <>
inline constexpr auto describe<models::SetActiveIdentityParams> = record<models::SetActiveIdentityParams>(
    "SetActiveIdentityParams",
    field(&models::SetActiveIdentityParams::id, "id").describe("Identity ID to set as active"));

template <>
inline constexpr auto describe<models::AddCloudSourceParams> = record<models::AddCloudSourceParams>(
    "AddCloudSourceParams",
    field(&models::AddCloudSourceParams::identity_id, "identity_id").describe("Identity ID to add the source to"),
    field(&models::AddCloudSourceParams::provider, "provider")
        .describe("Cloud provider (e.g., \"icloud\", \"google-drive\", \"google-photos\", \"dropbox\")"),
    field(&models::AddCloudSourceParams::label, "label")
        .describe("Display label (e.g., \"iCloud Photos\", \"Google Drive Work\")"),
    field(&models::AddCloudSourceParams::content_types, "content_types")
        .describe("Content types to enable (e.g., [\"photos\", \"voice\", \"files\"])"));

template <>
inline constexpr auto describe<models::McpPartitionInput> = record<models::McpPartitionInput>(
    "McpPartitionInput",
    field(&models::McpPartitionInput::name, "name").describe("Partition name slug (e.g., \"main\", \"photos-backup\")"),
    field(&models::McpPartitionInput::mount_point, "mount_point")
        .describe("Mount point path (e.g., \"/Volumes/BackupHD\")"),
    field(&models::McpPartitionInput::volume_uuid, "volume_uuid")
        .describe("Volume UUID for auto-detection when plugged in"));

template <>
inline constexpr auto describe<models::AddDeviceSourceParams> = record<models::AddDeviceSourceParams>(
    "AddDeviceSourceParams",
    field(&models::AddDeviceSourceParams::identity_id, "identity_id").describe("Identity ID to add the source to"),
    field(&models::AddDeviceSourceParams::device_name, "device_name")
        .describe("Device name slug (e.g., \"backup-hd\", \"macbook-pro-2024\")"),
    field(&models::AddDeviceSourceParams::label, "label")
        .describe("Display label (e.g., \"Backup External HD\", \"MacBook Pro 2024\")"),
    field(&models::AddDeviceSourceParams::partitions, "partitions").describe("Partitions on the device"));

template <>
inline constexpr auto describe<models::RemoveSourceParams> = record<models::RemoveSourceParams>(
    "RemoveSourceParams", field(&models::RemoveSourceParams::source_id, "source_id").describe("Source ID to remove"));

QM_CODEC_COMPILED_ONCE(models::UpdateConfigParams);
QM_CODEC_COMPILED_ONCE(models::SetLanguageParams);
QM_CODEC_COMPILED_ONCE(models::CreateIdentityParams);
QM_CODEC_COMPILED_ONCE(models::SetActiveIdentityParams);
QM_CODEC_COMPILED_ONCE(models::AddCloudSourceParams);
QM_CODEC_COMPILED_ONCE(models::McpPartitionInput);
QM_CODEC_COMPILED_ONCE(models::AddDeviceSourceParams);
QM_CODEC_COMPILED_ONCE(models::RemoveSourceParams);

}  // namespace qm::codec
