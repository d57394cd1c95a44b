#include "core-lib/daemon/verify/automation_port.h"

#include <fmt/core.h>

#include <cstdlib>

#include "core-lib/integrations/node_runtime.h"
#include "core-lib/services/program_lookup.h"
#include "base/http_client.h"
#include "base/text.h"
#include "platform/child_process.h"
#include "platform/port_owner.h"

namespace qm::daemon {

namespace {

using namespace std::chrono_literals;

constexpr auto kPortCommandLimit = std::chrono::milliseconds(15s);
constexpr auto kStatusCommandLimit = std::chrono::milliseconds(15s);
constexpr auto kRequestLimit = std::chrono::milliseconds(5s);

// The helper with the managed Node.js runtime first on PATH and its npm
// settings, so an npm-installed helper finds the node it was installed with.
HelperRun run_helper(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  auto program = services::resolve_program("browser-automation");
  if (!program) return HelperRun::exited(127);
  platform::SpawnOptions options;
  options.program = *program;
  options.args = args;
  options.out = platform::Stdio::pipe;
  options.err = platform::Stdio::pipe;
  if (auto runtime = services::managed_node_runtime_dir()) {
    const char* path = std::getenv("PATH");
    const std::string bin = (*runtime / "bin").string();
    options.env.emplace_back("PATH", path && *path ? bin + ":" + path : bin);
  }
  for (auto& [name, value] : integrations::node_runtime_env()) options.env.emplace_back(name, value);
  auto run = platform::run_captured(options, limit);
  if (!run) {
    HelperRun failed;
    failed.start_error = run.error().display();
    return failed;
  }
  if (run->timed_out) return {};
  // A helper ended by a signal did not answer.
  if (run->status.signal != 0) return {};
  return HelperRun::exited(run->status.code, std::move(run->out), std::move(run->err));
}

bool devtools_answers(std::uint16_t port) {
  base::HttpClient client({.connect_timeout = kRequestLimit, .timeout = kRequestLimit});
  auto reply = client.send(base::HttpRequest::get(fmt::format("http://127.0.0.1:{}/json/version", port)));
  return reply && reply->status() >= 200 && reply->status() <= 299;
}

bool listener_of_this_user(std::uint16_t port) { return platform::loopback_port_owner(port).has_value(); }

}  // namespace

PortProbe classify_port_probe(bool ran, int exit_code, std::string_view output) {
  if (!ran) return {};
  if (exit_code == 126 || exit_code == 127) return {PortProbe::Kind::not_installed};
  if (exit_code != 0) return {PortProbe::Kind::port, kFallbackAutomationPort};
  std::string_view text = base::trim(output);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.size() > 5) return {};
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return {};
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > 65535) return {};
  return {PortProbe::Kind::port, static_cast<std::uint16_t>(value)};
}

AutomationPortSteps default_automation_port_steps() {
  return {.helper = run_helper, .browser_answers = devtools_answers, .listener_is_mine = listener_of_this_user};
}

PortOwner probe_automation_port(const AutomationPortSteps& steps) {
  std::optional<std::uint16_t> port;
  for (int attempt = 0; attempt < 2 && !port; ++attempt) {
    const HelperRun run = steps.helper({"port"}, kPortCommandLimit);
    const PortProbe probe = classify_port_probe(run.ran, run.exit_code, run.out);
    if (probe.kind == PortProbe::Kind::not_installed) return {PortOwner::Kind::unknown};
    if (probe.kind == PortProbe::Kind::port) port = probe.port;
  }
  if (!port) return {PortOwner::Kind::unknown};
  if (steps.browser_answers(*port)) {
    if (steps.listener_is_mine(*port)) return {PortOwner::Kind::mine};
    return {PortOwner::Kind::foreign, *port};
  }
  const HelperRun status = steps.helper({"launch", "--status"}, kStatusCommandLimit);
  if (status.ran && status.exit_code == 0) return {PortOwner::Kind::mine};
  return {PortOwner::Kind::free};
}

std::optional<std::string> launch_automation_browser(const AutomationPortSteps& steps,
                                                     std::chrono::milliseconds limit) {
  const HelperRun run = steps.helper({"launch"}, limit);
  if (run.start_error) return fmt::format("could not run browser-automation: {}", *run.start_error);
  if (!run.ran) return fmt::format("browser-automation launch did not finish within {} s", limit.count() / 1000);
  if (run.exit_code == 0) return std::nullopt;
  if (run.exit_code == 127) return "browser-automation is not installed";
  return fmt::format("browser-automation launch exited {}: {}", run.exit_code, base::trim(run.err));
}

}  // namespace qm::daemon
