#include "core-lib/daemon/port_file.h"

#include <cstdlib>
#include <string>

#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/log.h"
#include "base/text.h"
#include "core-lib/services/vault/vault_paths.h"
#include "platform/files.h"

namespace qm::daemon {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kPortFileLog = "quillmoor::daemon::state";
}

fs::path daemon_port_file_path() { return base::vault_cache_dir() / "daemon.port"; }

Result<void> write_daemon_port_file(std::uint16_t port) {
  // Only this user's programs need to find the daemon's API.
  base::AtomicWriteOptions private_file;
  private_file.mode = 0600;
  return base::write_file_atomically(daemon_port_file_path(), std::to_string(port), private_file);
}

std::optional<std::uint16_t> parse_port_text(std::string_view text) {
  text = base::trim(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> read_port_file(const fs::path& path) {
  auto bytes = base::read_bounded(path, base::FileKind::data);
  if (!bytes || !base::is_valid_utf8(*bytes)) return std::nullopt;
  return parse_port_text(*bytes);
}

std::uint16_t default_daemon_port() {
  const char* text = std::getenv("QM_DAEMON_PORT");
  if (text == nullptr) return kDefaultDaemonPort;
  const std::optional<std::uint16_t> port = parse_port_text(text);
  return port && *port != 0 ? *port : kDefaultDaemonPort;
}

std::optional<std::uint16_t> read_daemon_port() { return read_port_file(daemon_port_file_path()); }

void remove_daemon_port_file(std::uint16_t ours) { remove_daemon_port_file_at(daemon_port_file_path(), ours); }

void remove_daemon_port_file_at(const fs::path& path, std::uint16_t ours) {
  if (auto named = read_port_file(path); named && *named != ours) {
    log::info(kPortFileLog, "Not removing daemon.port: it names port {} and we are {} — a newer daemon owns this vault",
              *named, ours);
    return;
  }
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace qm::daemon
