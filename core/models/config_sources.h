// Whose material the vault holds and where it comes from: identities, known
// accounts, cloud and device sources, and importer (breadcrumb) sources.
//
// Credentials (`AccountInfo::token`, `CloudSource::auth_token` and
// `known_tokens`, `SlackApi::token`) are plain texts in memory; the JSON
// writers seal them and the readers accept sealed and plain values alike.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codec/describe.h"

namespace qm::models {

// One person or group whose assets the vault holds.
struct Identity {
  std::string id;
  std::string display_name;
  std::string created_at;
  bool is_default = false;
  std::optional<std::string> demo_dataset_root;
  friend bool operator==(const Identity&, const Identity&) = default;
};

// One known account of the person.
struct AccountInfo {
  std::string id;
  std::string name;
  std::string folder_name;
  std::string token;  // secret
  std::string token_source;
  std::string first_seen;
  std::string last_seen;
  friend bool operator==(const AccountInfo&, const AccountInfo&) = default;
};

// A cloud service from which an identity's files come.
struct CloudSource {
  std::string id;
  std::string identity_id;
  std::string provider;
  std::string label;
  std::optional<std::string> auth_token;  // secret
  std::vector<std::string> known_tokens;  // secrets
  std::vector<std::string> content_types;
  std::string created_at;
  std::string last_seen;
  friend bool operator==(const CloudSource&, const CloudSource&) = default;
};

// One volume of a device source.
struct Partition {
  std::string name;
  std::optional<std::string> mount_point;
  std::optional<std::string> volume_uuid;
  friend bool operator==(const Partition&, const Partition&) = default;
};

// An external drive or other device from which an identity's material comes.
struct DeviceSource {
  std::string id;
  std::string identity_id;
  std::string device_name;
  std::string label;
  std::vector<Partition> partitions;
  std::string created_at;
  std::optional<std::string> last_seen;
  friend bool operator==(const DeviceSource&, const DeviceSource&) = default;
};

// The kinds of importer source, each with its own settings.
namespace breadcrumb {
struct GitRepo {
  std::string path;
  std::optional<std::string> author_email;
  friend bool operator==(const GitRepo&, const GitRepo&) = default;
};
struct GitLogFile {
  std::string path;
  std::string repo_name;
  friend bool operator==(const GitLogFile&, const GitLogFile&) = default;
};
struct BrowserHistory {
  std::string browser;
  std::optional<std::string> profile_path;
  std::vector<std::string> exclude_patterns;
  friend bool operator==(const BrowserHistory&, const BrowserHistory&) = default;
};
struct IMessage {
  std::vector<std::string> filter_contacts;
  friend bool operator==(const IMessage&, const IMessage&) = default;
};
struct AppleHealthExport {
  std::string path;
  friend bool operator==(const AppleHealthExport&, const AppleHealthExport&) = default;
};
struct SlackApi {
  std::string token;  // secret
  std::vector<std::string> channels;
  friend bool operator==(const SlackApi&, const SlackApi&) = default;
};
struct Telegram {
  std::vector<std::string> filter_chats;
  friend bool operator==(const Telegram&, const Telegram&) = default;
};
struct WhatsApp {
  std::optional<std::string> store_path;
  std::vector<std::string> filter_chats;
  friend bool operator==(const WhatsApp&, const WhatsApp&) = default;
};
struct ChatExportFile {
  std::string path;
  std::string platform;
  std::string channel;
  friend bool operator==(const ChatExportFile&, const ChatExportFile&) = default;
};
struct Transactions {
  std::string path;
  std::string account_name;
  friend bool operator==(const Transactions&, const Transactions&) = default;
};
}  // namespace breadcrumb

using BreadcrumbSourceType =
    std::variant<breadcrumb::GitRepo, breadcrumb::GitLogFile, breadcrumb::BrowserHistory, breadcrumb::IMessage,
                 breadcrumb::AppleHealthExport, breadcrumb::SlackApi, breadcrumb::Telegram, breadcrumb::WhatsApp,
                 breadcrumb::ChatExportFile, breadcrumb::Transactions>;

// One importer source of an identity.
struct BreadcrumbSource {
  std::string id;
  std::string identity_id;
  std::string account_id;
  bool enabled = false;
  BreadcrumbSourceType source_type;
  std::string label;
  std::optional<std::string> last_imported_at;
  friend bool operator==(const BreadcrumbSource&, const BreadcrumbSource&) = default;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::Identity> = record<models::Identity>(
    "Identity", field(&models::Identity::id, "id"), field(&models::Identity::display_name, "display_name"),
    field(&models::Identity::created_at, "created_at"), field(&models::Identity::is_default, "is_default").defaulted(),
    field(&models::Identity::demo_dataset_root, "demo_dataset_root").defaulted());

template <>
inline constexpr auto describe<models::AccountInfo> = record<models::AccountInfo>(
    "AccountInfo", field(&models::AccountInfo::id, "id"), field(&models::AccountInfo::name, "name"),
    field(&models::AccountInfo::folder_name, "folder_name").defaulted(),
    field(&models::AccountInfo::token, "token").secret_value(),
    field(&models::AccountInfo::token_source, "token_source"), field(&models::AccountInfo::first_seen, "first_seen"),
    field(&models::AccountInfo::last_seen, "last_seen"));

template <>
inline constexpr auto describe<models::CloudSource> = record<models::CloudSource>(
    "CloudSource", field(&models::CloudSource::id, "id"), field(&models::CloudSource::identity_id, "identity_id"),
    field(&models::CloudSource::provider, "provider"), field(&models::CloudSource::label, "label"),
    field(&models::CloudSource::auth_token, "auth_token").defaulted().secret_value(),
    field(&models::CloudSource::known_tokens, "known_tokens").defaulted().secret_value(),
    field(&models::CloudSource::content_types, "content_types").defaulted(),
    field(&models::CloudSource::created_at, "created_at"), field(&models::CloudSource::last_seen, "last_seen"));

template <>
inline constexpr auto describe<models::Partition> =
    record<models::Partition>("Partition", field(&models::Partition::name, "name"),
                              field(&models::Partition::mount_point, "mount_point").defaulted(),
                              field(&models::Partition::volume_uuid, "volume_uuid").defaulted());

template <>
inline constexpr auto describe<models::DeviceSource> = record<models::DeviceSource>(
    "DeviceSource", field(&models::DeviceSource::id, "id"), field(&models::DeviceSource::identity_id, "identity_id"),
    field(&models::DeviceSource::device_name, "device_name"), field(&models::DeviceSource::label, "label"),
    field(&models::DeviceSource::partitions, "partitions").defaulted(),
    field(&models::DeviceSource::created_at, "created_at"),
    field(&models::DeviceSource::last_seen, "last_seen").defaulted());

template <>
inline constexpr auto describe<models::breadcrumb::GitRepo> =
    record<models::breadcrumb::GitRepo>("GitRepo", field(&models::breadcrumb::GitRepo::path, "path"),
                                        field(&models::breadcrumb::GitRepo::author_email, "author_email"));
template <>
inline constexpr auto describe<models::breadcrumb::GitLogFile> =
    record<models::breadcrumb::GitLogFile>("GitLogFile", field(&models::breadcrumb::GitLogFile::path, "path"),
                                           field(&models::breadcrumb::GitLogFile::repo_name, "repo_name"));
template <>
inline constexpr auto describe<models::breadcrumb::BrowserHistory> = record<models::breadcrumb::BrowserHistory>(
    "BrowserHistory", field(&models::breadcrumb::BrowserHistory::browser, "browser"),
    field(&models::breadcrumb::BrowserHistory::profile_path, "profile_path"),
    field(&models::breadcrumb::BrowserHistory::exclude_patterns, "exclude_patterns").defaulted());
template <>
inline constexpr auto describe<models::breadcrumb::IMessage> = record<models::breadcrumb::IMessage>(
    "IMessage", field(&models::breadcrumb::IMessage::filter_contacts, "filter_contacts").defaulted());
template <>
inline constexpr auto describe<models::breadcrumb::AppleHealthExport> = record<models::breadcrumb::AppleHealthExport>(
    "AppleHealthExport", field(&models::breadcrumb::AppleHealthExport::path, "path"));
template <>
inline constexpr auto describe<models::breadcrumb::SlackApi> = record<models::breadcrumb::SlackApi>(
    "SlackApi", field(&models::breadcrumb::SlackApi::token, "token").secret_value(),
    field(&models::breadcrumb::SlackApi::channels, "channels").defaulted());
template <>
inline constexpr auto describe<models::breadcrumb::Telegram> = record<models::breadcrumb::Telegram>(
    "Telegram", field(&models::breadcrumb::Telegram::filter_chats, "filter_chats").defaulted());
template <>
inline constexpr auto describe<models::breadcrumb::WhatsApp> = record<models::breadcrumb::WhatsApp>(
    "WhatsApp", field(&models::breadcrumb::WhatsApp::store_path, "store_path"),
    field(&models::breadcrumb::WhatsApp::filter_chats, "filter_chats").defaulted());
template <>
inline constexpr auto describe<models::breadcrumb::ChatExportFile> = record<models::breadcrumb::ChatExportFile>(
    "ChatExportFile", field(&models::breadcrumb::ChatExportFile::path, "path"),
    field(&models::breadcrumb::ChatExportFile::platform, "platform"),
    field(&models::breadcrumb::ChatExportFile::channel, "channel"));
template <>
inline constexpr auto describe<models::breadcrumb::Transactions> =
    record<models::breadcrumb::Transactions>("Transactions", field(&models::breadcrumb::Transactions::path, "path"),
                                             field(&models::breadcrumb::Transactions::account_name, "account_name"));

template <>
inline constexpr auto describe_enum<models::BreadcrumbSourceType> =
    variants<models::BreadcrumbSourceType>("BreadcrumbSourceType",
                                           struct_variant<models::breadcrumb::GitRepo>("GitRepo"),
                                           struct_variant<models::breadcrumb::GitLogFile>("GitLogFile"),
                                           struct_variant<models::breadcrumb::BrowserHistory>("BrowserHistory"),
                                           struct_variant<models::breadcrumb::IMessage>("IMessage"),
                                           struct_variant<models::breadcrumb::AppleHealthExport>("AppleHealthExport"),
                                           struct_variant<models::breadcrumb::SlackApi>("SlackApi"),
                                           struct_variant<models::breadcrumb::Telegram>("Telegram"),
                                           struct_variant<models::breadcrumb::WhatsApp>("WhatsApp"),
                                           struct_variant<models::breadcrumb::ChatExportFile>("ChatExportFile"),
                                           struct_variant<models::breadcrumb::Transactions>("Transactions"))
        .internally_tagged("type");

template <>
inline constexpr auto describe<models::BreadcrumbSource> = record<models::BreadcrumbSource>(
    "BreadcrumbSource", field(&models::BreadcrumbSource::id, "id"),
    field(&models::BreadcrumbSource::identity_id, "identity_id").defaulted(),
    field(&models::BreadcrumbSource::account_id, "account_id").defaulted(),
    field(&models::BreadcrumbSource::enabled, "enabled"), field(&models::BreadcrumbSource::source_type, "source_type"),
    field(&models::BreadcrumbSource::label, "label"),
    field(&models::BreadcrumbSource::last_imported_at, "last_imported_at"));

QM_CODEC_COMPILED_ONCE(models::Identity);
QM_CODEC_COMPILED_ONCE(models::AccountInfo);
QM_CODEC_COMPILED_ONCE(models::CloudSource);
QM_CODEC_COMPILED_ONCE(models::Partition);
QM_CODEC_COMPILED_ONCE(models::DeviceSource);
QM_CODEC_COMPILED_ONCE(models::breadcrumb::GitRepo);
QM_CODEC_COMPILED_ONCE(models::breadcrumb::GitLogFile);
QM_CODEC_COMPILED_ONCE(models::breadcrumb::BrowserHistory);
QM_CODEC_COMPILED_ONCE(models::breadcrumb::IMessage);
QM_CODEC_COMPILED_ONCE(models::breadcrumb::AppleHealthExport);
QM_CODEC_COMPILED_ONCE(models::breadcrumb::SlackApi);
QM_CODEC_COMPILED_ONCE(models::breadcrumb::Telegram);
QM_CODEC_COMPILED_ONCE(models::breadcrumb::WhatsApp);
QM_CODEC_COMPILED_ONCE(models::breadcrumb::ChatExportFile);
QM_CODEC_COMPILED_ONCE(models::breadcrumb::Transactions);
QM_CODEC_COMPILED_ONCE(models::BreadcrumbSource);

}  // namespace qm::codec
