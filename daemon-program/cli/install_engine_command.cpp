#include "daemon-program/cli/install_engine_command.h"

#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>

#include "core-lib/integrations/node_runtime.h"
#include "core-lib/services/program_lookup.h"
#include "base/text.h"
#include "platform/child_process.h"

namespace qm::cli {
namespace fs = std::filesystem;

namespace {

void out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}
void err(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

int run_install_engine(std::string_view engine, std::chrono::milliseconds download_retry) {
  if (engine != "codex") {
    err(fmt::format("install-engine: only `codex` is installed this way (asked for `{}`)\n", engine));
    return 2;
  }
  out("Getting Node.js ready (needed to install Codex)\xe2\x80\xa6\n");
  if (auto runtime = integrations::ensure_node_runtime({.retry_delay = download_retry}); !runtime) {
    err(fmt::format("Could not get Node.js: {}\n", runtime.error().text()));
    return 1;
  }
  platform::SpawnOptions npm;
  npm.program = "npm";
  npm.args = {"install", "-g", "@openai/codex"};
  npm.in = platform::Stdio::inherit;
  if (const std::optional<fs::path> runtime = services::managed_node_runtime_dir()) {
    const fs::path bin = *runtime / "bin";
    if (auto own = services::find_in_folder(bin, "npm")) npm.program = *own;
    const char* path = std::getenv("PATH");
    npm.env.emplace_back("PATH", bin.string() + ":" + (path != nullptr ? base::lossy_utf8(path) : std::string()));
  }
  for (auto& [name, value] : integrations::node_runtime_env()) npm.env.emplace_back(name, value);
  out("Installing Codex\xe2\x80\xa6\n");
  auto child = platform::Child::spawn(npm);
  if (!child) {
    err(fmt::format("Could not run npm: {}\n", child.error().display()));
    return 1;
  }
  const platform::ExitStatus status = child->wait();
  if (!status.success()) {
    const int code = status.signal != 0 ? 128 + status.signal : status.code;
    err(status.signal != 0 ? fmt::format("npm exited signal: {}\n", status.signal)
                           : fmt::format("npm exited exit code: {}\n", status.code));
    return code;
  }
  if (auto codex = services::resolve_program("codex")) {
    out(fmt::format("Codex is installed: {}\n", *codex));
    return 0;
  }
  err("npm finished, but Codex was not found afterwards.\n");
  return 1;
}

}  // namespace qm::cli
