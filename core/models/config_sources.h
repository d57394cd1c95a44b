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
