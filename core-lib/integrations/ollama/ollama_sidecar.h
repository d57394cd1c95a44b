// The local model server the daemon uses for captions and triage: find its
// program, adopt a server of this user that already listens or start one
// ("serve") on the first free port of ours, publish the port in the shared
// cache folder (`ollama.port`), answer whether it is still there, and stop
// the one this daemon started.
//
//   auto sidecar = std::make_shared<OllamaSidecar>();
//   if (auto program = locate_ollama_binary())
//     if (auto started = start_ollama_sidecar(*sidecar, program->string()); !started) log(started.error());
//   OllamaClient client(ollama_base_url());     // http://localhost:<port>
//
// Rules: all calls block (sleeps, probes, child processes); async callers run
// them on the blocking pool. A server is adopted only when its listening
// socket belongs to this user (read from /proc/net/tcp and tcp6), so a port
// another account holds is never trusted. Dropping the last reference to a
// sidecar stops the server it spawned; the port file stays.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/child_process.h"
#include "platform/error.h"

namespace qm::integrations::ollama {

// Where the sidecar looks and publishes, and its ports; tests give their own.
// The default set moves to P, P+1 and P+2 when QM_OLLAMA_PORT=P is set.
struct OllamaPlaces {
  std::filesystem::path port_file;  // <app cache>/ollama.port
  std::filesystem::path log_file;   // <app logs>/ollama-sidecar.log
  std::uint16_t first_port = 21434;
  std::uint16_t range_begin = 21460;  // fallback ports, end exclusive
  std::uint16_t range_end = 21475;
  std::uint16_t users_own_port = 11434;
  std::chrono::milliseconds pause{250};
};
OllamaPlaces default_ollama_places();

class OllamaSidecar {
 public:
  explicit OllamaSidecar(OllamaPlaces places = default_ollama_places()) : places_(std::move(places)) {}
  ~OllamaSidecar();
  OllamaSidecar(const OllamaSidecar&) = delete;
  OllamaSidecar& operator=(const OllamaSidecar&) = delete;

  const OllamaPlaces& places() const { return places_; }
  // The process id of the server this daemon spawned, if any.
  std::optional<int> child_pid();

 private:
  friend Result<void> start_ollama_sidecar(OllamaSidecar&, const std::string&);
  friend Result<void> stop_ollama_sidecar(OllamaSidecar&);
  friend bool ollama_server_alive(OllamaSidecar&);
  OllamaPlaces places_;
  std::mutex mutex_;
  std::optional<platform::Child> child_;
};

Result<void> start_ollama_sidecar(OllamaSidecar& sidecar, const std::string& program);
Result<void> stop_ollama_sidecar(OllamaSidecar& sidecar);
bool ollama_server_alive(OllamaSidecar& sidecar);

// The port of a running server of ours named by the port file, else the
// first of our ports (then the person's own) held by a server of this user.
std::optional<std::uint16_t> read_ollama_port_file(const OllamaPlaces& places = default_ollama_places());
std::uint16_t ollama_port(const OllamaPlaces& places = default_ollama_places());
// "http://localhost:<port>".
std::string ollama_base_url(const OllamaPlaces& places = default_ollama_places());
std::optional<std::filesystem::path> locate_ollama_binary();
// The candidates beside and above the folder of an executable, in order.
std::optional<std::filesystem::path> locate_ollama_binary_from(const std::filesystem::path& exe_folder);

// A TCP connect to 127.0.0.1 succeeds within 300 ms.
bool port_answers(std::uint16_t port);
// It answers, and a listening socket of this user holds it.
bool port_is_ours(std::uint16_t port);
// The version printed by "<program> --version" ("ollama version is 0.5.7").
std::optional<std::string> ollama_binary_version(const std::string& program);

// The listening ports of `uid` in the text of /proc/net/tcp or tcp6, with the
// socket inode of each.
struct Listener {
  std::uint16_t port = 0;
  unsigned uid = 0;
  std::uint64_t inode = 0;
};
std::vector<Listener> parse_proc_net_listeners(std::string_view text);

}  // namespace qm::integrations::ollama
