// Node.js 22 or newer for the programs agents install with npm: the managed
// runtime kept under the local data folder when it answers, else the
// machine's own when it is new enough and npm can install globally with it,
// else a fresh download of the first long-term-support release of major 22
// or newer for linux-x64 from the distribution site, checked against the
// release's SHA-256 list before it is unpacked and swapped in.
//
//   auto runtime = ensure_node_runtime();          // blocking; one at a time
//   if (!runtime) eprint(runtime.error().text());  // Checksum("...")
//
// The swap is one rename exchange of the new folder with the old runtime, so
// another process finds the old runtime or the new one, never none; a
// failed download, a bad checksum or a broken archive leaves the old one as
// it was. The site is a setting: QUILLMOOR_NODE_DIST_BASE (https, or http on
// the loopback address only).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/json_value.h"

namespace qm::integrations {

inline constexpr std::uint32_t kNodeMinMajor = 22;
inline constexpr std::string_view kNodeArch = "x64";
inline constexpr std::string_view kDefaultNodeDistBase = "https://nodejs.org/dist";

struct NodeRuntime {
  enum class Kind { system, managed };
  Kind kind = Kind::system;
  std::string version;
  std::filesystem::path bin_dir;  // managed: the runtime folder's "bin"
  // `System { version: "v22.1.0" }` / `Managed { version: "...", bin_dir: "..." }`.
  std::string text() const;
};

struct NodeRuntimeError {
  enum class Kind { download, checksum, setup };
  Kind kind = Kind::setup;
  std::string message;
  // `Checksum("node-v22.1.0-linux-x64.tar.xz: sha256 ...")`.
  std::string text() const;
};

template <class T>
using NodeResult = std::expected<T, NodeRuntimeError>;

// The major number of a version text ("v22.3.1" gives 22); none when it is
// not one.
std::optional<std::uint32_t> node_major_version(std::string_view text);
// The first line of a `node --version` output, trimmed, when its major is at
// least 22.
std::optional<std::string> node_version_if_supported(const std::optional<std::string>& output);

// True when a file can be made in `folder` (made with its parents first):
// an empty probe file created exclusively, never through a link, then
// removed.
bool dir_is_writable(const std::filesystem::path& folder);

// `<folder>/node --version` when it answers within 15 s with major >= 22.
std::optional<std::string> probe_node_in_dir(const std::filesystem::path& bin_folder);

// The version of the machine's own node when it is new enough and usable:
// browser-automation is already installed, or npm's global folder is
// writable.
std::optional<std::string> machine_node_if_usable();

// For child processes: npm_config_prefix set to the managed runtime when
// it is present; nothing otherwise.
std::vector<std::pair<std::string, std::string>> node_runtime_env();

// The version of the first release taken from a parsed index: an "lts" that
// is not false, a major of at least 22, and `key` among its "files".
std::optional<std::string> pick_node_release(const json::Value& index, std::string_view key);
// The lower-cased digest of `file_name` in a SHASUMS256.txt text.
std::optional<std::string> find_sha256_in_shasums(std::string_view text, std::string_view file_name);
// ("linux-x64", "node-<version>-linux-x64.tar.xz").
std::pair<std::string, std::string> node_dist_file_names(std::string_view version, std::string_view arch);

// The site in force: QUILLMOOR_NODE_DIST_BASE without trailing "/", else
// the default.
std::string node_dist_base();
// True for an https address, and for http on the loopback address.
bool download_address_allowed(std::string_view url);

struct NodeInstallOptions {
  std::string dist_base;
  std::filesystem::path install_root;
  std::chrono::milliseconds retry_delay{std::chrono::seconds(2)};
};

// Downloads, checks, unpacks and swaps in the runtime below the install root.
NodeResult<NodeRuntime> install_node_runtime(const NodeInstallOptions& options);

struct NodeEnsureOptions {
  // The machine's node check; machine_node_if_usable when empty.
  std::function<std::optional<std::string>()> machine_node{};
  // The pause before a failed download's next attempt (doubled each time).
  std::chrono::milliseconds retry_delay{NodeInstallOptions{}.retry_delay};
};

// The one way to get a runtime; calls in one process run one after another.
NodeResult<NodeRuntime> ensure_node_runtime(const NodeEnsureOptions& options = {});

}  // namespace qm::integrations
