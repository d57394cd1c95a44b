#include "core-lib/integrations/node_runtime.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cctype>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/integrations/download_counters.h"
#include "core-lib/integrations/downloader.h"
#include "core-lib/services/program_lookup.h"
#include "base/debug_quote.h"
#include "base/http_client.h"
#include "base/log.h"
#include "base/text.h"
#include "base/zip_archive.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/sha256.h"

namespace qm::integrations {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNodeRuntimeLog = "quillmoor::services::node_runtime";
constexpr std::chrono::seconds kProbeLimit{15};
// index.json and SHASUMS256.txt are a few hundred kilobytes: a site that
// never stops sending one must not fill the memory.
constexpr std::uint64_t kLongestDistText = std::uint64_t{16} << 20;

NodeRuntimeError error(NodeRuntimeError::Kind kind, std::string message) { return {kind, std::move(message)}; }
std::unexpected<NodeRuntimeError> failed(NodeRuntimeError::Kind kind, std::string message) {
  return std::unexpected(error(kind, std::move(message)));
}

// A program's answer: its standard output, trimmed, when it ran to a zero
// exit within the limit and said something.
std::optional<std::string> capture(const fs::path& program, std::vector<std::string> args) {
  platform::SpawnOptions options;
  options.program = program;
  options.args = std::move(args);
  options.in = platform::Stdio::null;
  options.out = platform::Stdio::pipe;
  options.err = platform::Stdio::pipe;
  auto run = platform::run_captured(options, std::chrono::milliseconds(kProbeLimit));
  if (!run || run->timed_out || !run->status.success()) return std::nullopt;
  std::string text(base::trim(base::lossy_utf8(run->out)));
  if (text.empty()) return std::nullopt;
  return text;
}

std::string first_line(std::string_view text) {
  const std::size_t end = text.find('\n');
  return std::string(base::trim(text.substr(0, end)));
}

NodeResult<std::string> fetch_dist_text(const base::HttpClient& client, const std::string& url) {
  auto reply = client.send(base::HttpRequest::get(url));
  if (!reply) return failed(NodeRuntimeError::Kind::download, fmt::format("{}: {}", url, reply.error().display()));
  if (auto status = reply->error_for_status(); !status) {
    return failed(NodeRuntimeError::Kind::download, fmt::format("{}: {}", url, status.error().display()));
  }
  auto body = reply->text(kLongestDistText);
  if (!body) return failed(NodeRuntimeError::Kind::download, fmt::format("{}: {}", url, body.error().display()));
  return std::move(*body);
}

// The new folder takes the old one's place in one step; the old one ends up
// where the new one was. Without an old one it is a plain rename.
std::error_code swap_into_place(const fs::path& fresh, const fs::path& target) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(target, ec))) {
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
      return std::error_code(errno, std::generic_category());
    }
    fs::remove_all(fresh, ec);
    return {};
  }
  fs::rename(fresh, target, ec);
  return ec;
}

// The version names a folder and a file here: only letters, digits, dots and
// hyphens, never "..", so an index cannot lead the download elsewhere.
bool plain_version(std::string_view version) {
  return !version.empty() && version.find("..") == std::string_view::npos && std::ranges::all_of(version, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
  });
}

struct CounterReset {
  CounterReset() { node_download_bytes.store(0); }
  ~CounterReset() { node_download_bytes.store(0); }
};

}  // namespace

std::string NodeRuntime::text() const {
  if (kind == Kind::system) return fmt::format("System {{ version: {} }}", base::debug_quoted(version));
  return fmt::format("Managed {{ version: {}, bin_dir: {} }}", base::debug_quoted(version),
                     base::debug_quoted(bin_dir.string()));
}

std::string NodeRuntimeError::text() const {
  const char* name = kind == Kind::download ? "Download" : kind == Kind::checksum ? "Checksum" : "Setup";
  return fmt::format("{}({})", name, base::debug_quoted(message));
}

std::optional<std::uint32_t> node_major_version(std::string_view text) {
  text = base::trim(text);
  if (text.starts_with('v')) text.remove_prefix(1);
  text = text.substr(0, text.find('.'));
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> node_version_if_supported(const std::optional<std::string>& output) {
  if (!output) return std::nullopt;
  std::string line = first_line(*output);
  const auto major = node_major_version(line);
  if (!major || *major < kNodeMinMajor) return std::nullopt;
  return line;
}

bool dir_is_writable(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return false;
  const fs::path probe = folder / fmt::format(".cw-write-probe-{}", ::getpid());
  // Exclusive and never through a link: a probe name someone planted cannot
  // make this write land elsewhere.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

std::optional<std::string> probe_node_in_dir(const fs::path& bin_folder) {
  return node_version_if_supported(capture(bin_folder / "node", {"--version"}));
}

std::optional<std::string> machine_node_if_usable() {
  const std::optional<std::string> version = node_version_if_supported(capture("node", {"--version"}));
  if (!version) return std::nullopt;
  if (services::resolve_program("browser-automation")) return version;
  const std::optional<std::string> prefix = capture("npm", {"prefix", "-g"});
  if (!prefix) return std::nullopt;
  const std::string folder = first_line(*prefix);
  if (folder.empty() || !dir_is_writable(folder)) return std::nullopt;
  return version;
}

std::vector<std::pair<std::string, std::string>> node_runtime_env() {
  if (auto runtime = services::managed_node_runtime_dir()) return {{"npm_config_prefix", runtime->string()}};
  return {};
}

std::optional<std::string> pick_node_release(const json::Value& index, std::string_view key) {
  if (!index.is_array()) return std::nullopt;
  for (const json::Value& release : index.as_array()) {
    if (!release.is_object()) continue;
    const json::Value* lts = release.find("lts");
    if (lts == nullptr || (lts->is_bool() && !lts->as_bool())) continue;
    const json::Value* version = release.find("version");
    if (version == nullptr || !version->is_string() || !plain_version(version->as_string())) continue;
    const auto major = node_major_version(version->as_string());
    if (!major || *major < kNodeMinMajor) continue;
    const json::Value* files = release.find("files");
    if (files == nullptr || !files->is_array()) continue;
    for (const json::Value& file : files->as_array()) {
      if (file.is_string() && file.as_string() == key) return version->as_string();
    }
  }
  return std::nullopt;
}

std::optional<std::string> find_sha256_in_shasums(std::string_view text, std::string_view file_name) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
      while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
      std::size_t stop = at;
      while (stop < line.size() && !std::isspace(static_cast<unsigned char>(line[stop]))) ++stop;
      if (stop > at) fields.push_back(line.substr(at, stop - at));
      at = stop;
    }
    if (fields.size() >= 2 && fields[1] == file_name && fields[0].size() == 64) {
      std::string digest(fields[0]);
      for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return digest;
    }
  }
  return std::nullopt;
}

std::pair<std::string, std::string> node_dist_file_names(std::string_view version, std::string_view arch) {
  return {fmt::format("linux-{}", arch), fmt::format("node-{}-linux-{}.tar.xz", version, arch)};
}

std::string node_dist_base() {
  const char* value = std::getenv("QUILLMOOR_NODE_DIST_BASE");
  std::string base = value != nullptr && *value != '\0' ? value : std::string(kDefaultNodeDistBase);
  while (base.ends_with('/')) base.pop_back();
  return base;
}

bool download_address_allowed(std::string_view url) {
  if (url.starts_with("https://")) return url.size() > 8;
  if (!url.starts_with("http://")) return false;
  std::string_view host = url.substr(7);
  host = host.substr(0, host.find_first_of("/?#"));
  if (host.find('@') != std::string_view::npos) return false;
  if (host.starts_with("[::1]")) return host.size() == 5 || host[5] == ':';
  host = host.substr(0, host.find(':'));
  if (host == "localhost") return true;
  // 127.0.0.0/8, written as four decimal numbers.
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  while (!host.empty()) {
    const std::size_t dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || value > 255) return false;
    ++parts;
    host = dot == std::string_view::npos ? std::string_view() : host.substr(dot + 1);
  }
  return parts == 4;
}

NodeResult<NodeRuntime> install_node_runtime(const NodeInstallOptions& options) {
  const CounterReset counter;
  const std::string& base = options.dist_base;
  if (!download_address_allowed(base + "/")) {
    return failed(NodeRuntimeError::Kind::setup,
                  fmt::format("{} is not an allowed download address (https, or http on the loopback address)", base));
  }
  const base::HttpClient client(base::HttpClientOptions{
      .connect_timeout = std::chrono::seconds(30), .timeout = std::chrono::seconds(60), .user_agent = "quillmoor"});
  auto index_text = fetch_dist_text(client, base + "/index.json");
  if (!index_text) return std::unexpected(index_text.error());
  auto index = json::parse(*index_text);
  if (!index) return failed(NodeRuntimeError::Kind::download, fmt::format("index.json: {}", index.error().display()));
  const std::string key = node_dist_file_names("", kNodeArch).first;
  const std::optional<std::string> version = pick_node_release(*index, key);
  if (!version) {
    return failed(NodeRuntimeError::Kind::setup, fmt::format("no Node.js LTS >= {} for {}", kNodeMinMajor, key));
  }
  const std::string file = node_dist_file_names(*version, kNodeArch).second;
  auto shasums = fetch_dist_text(client, fmt::format("{}/{}/SHASUMS256.txt", base, *version));
  if (!shasums) return std::unexpected(shasums.error());
  const std::optional<std::string> expected = find_sha256_in_shasums(*shasums, file);
  if (!expected) {
    return failed(NodeRuntimeError::Kind::checksum, fmt::format("{} is not in {}/SHASUMS256.txt", file, *version));
  }

  const fs::path archive = options.install_root / "download" / file;
  const std::string url = fmt::format("{}/{}/{}", base, *version, file);
  log::info(kNodeRuntimeLog, "node runtime: downloading {}", url);
  Downloader downloader = new_downloader();
  downloader.stall_timeout = std::chrono::seconds(45);
  downloader = with_retry(std::move(downloader), 3, options.retry_delay);
  node_download_active.store(true);
  Result<void> fetched = download(downloader, url, archive, record_node_download_bytes);
  node_download_active.store(false);
  if (!fetched) return failed(NodeRuntimeError::Kind::download, fetched.error().display());

  auto digest = platform::sha256_file_hex(archive);
  if (!digest) {
    return failed(NodeRuntimeError::Kind::setup, fmt::format("hashing {}: {}", file, digest.error().display()));
  }
  if (*digest != *expected) {
    std::error_code ignored;
    fs::remove(archive, ignored);
    return failed(NodeRuntimeError::Kind::checksum,
                  fmt::format("{}: sha256 {}, SHASUMS256.txt says {}", file, *digest, *expected));
  }
  log::info(kNodeRuntimeLog, "node runtime: {} matches SHASUMS256.txt ({})", file, *digest);

  const fs::path staging = options.install_root / "staging";
  std::error_code ec;
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  if (ec) return failed(NodeRuntimeError::Kind::setup, fmt::format("staging: {}", ec.message()));
  if (auto unpacked = base::extract_archive(archive, staging, base::ArchiveFormat::tar_xz); !unpacked) {
    return failed(NodeRuntimeError::Kind::setup, fmt::format("unpacking: {}", unpacked.error().display()));
  }
  const fs::path extracted = staging / file.substr(0, file.size() - std::string_view(".tar.xz").size());
  if (!fs::is_directory(fs::symlink_status(extracted, ec))) {
    return failed(NodeRuntimeError::Kind::setup, fmt::format("{} is not in the archive", extracted.string()));
  }
  // The new runtime must answer before it replaces the one in use.
  const std::optional<std::string> answer = probe_node_in_dir(extracted / "bin");
  if (!answer) {
    return failed(NodeRuntimeError::Kind::setup,
                  fmt::format("{} --version did not answer", (extracted / "bin" / "node").string()));
  }
  const fs::path runtime = options.install_root / "runtime";
  if (std::error_code moved = swap_into_place(extracted, runtime)) {
    return failed(NodeRuntimeError::Kind::setup, fmt::format("moving into place: {}", moved.message()));
  }
  fs::remove_all(staging, ec);
  fs::remove(archive, ec);
  json::Object record;
  record["file"] = file;
  record["sha256"] = *expected;
  record["version"] = *version;
  (void)platform::write_file_synced(options.install_root / "installed.json",
                                    json::to_text(json::Value(std::move(record))));
  log::info(kNodeRuntimeLog, "node runtime: {} ready at {}", *answer, runtime.string());
  return NodeRuntime{.kind = NodeRuntime::Kind::managed, .version = *answer, .bin_dir = runtime / "bin"};
}

NodeResult<NodeRuntime> ensure_node_runtime(const NodeEnsureOptions& options) {
  static std::mutex install_lock;
  const std::lock_guard hold(install_lock);
  if (const auto runtime = services::managed_node_runtime_dir()) {
    if (auto version = probe_node_in_dir(*runtime / "bin")) {
      return NodeRuntime{.kind = NodeRuntime::Kind::managed, .version = *version, .bin_dir = *runtime / "bin"};
    }
    log::warn(kNodeRuntimeLog, "node runtime: {} does not answer; reinstalling", runtime->string());
  }
  const std::optional<std::string> machine = options.machine_node ? options.machine_node() : machine_node_if_usable();
  if (machine) {
    log::info(kNodeRuntimeLog, "node runtime: using the machine's Node {}", *machine);
    return NodeRuntime{.kind = NodeRuntime::Kind::system, .version = *machine, .bin_dir = {}};
  }
  const std::optional<fs::path> root = services::node_install_root();
  if (!root) return failed(NodeRuntimeError::Kind::setup, "no home directory");
  auto installed =
      install_node_runtime({.dist_base = node_dist_base(), .install_root = *root, .retry_delay = options.retry_delay});
  if (installed) return installed;
  if (const auto runtime = services::managed_node_runtime_dir()) {
    if (auto version = probe_node_in_dir(*runtime / "bin")) {
      log::info(kNodeRuntimeLog, "node runtime: this attempt failed ({}) but {} is installed; taking it",
                installed.error().text(), *version);
      return NodeRuntime{.kind = NodeRuntime::Kind::managed, .version = *version, .bin_dir = *runtime / "bin"};
    }
  }
  return installed;
}

}  // namespace qm::integrations
