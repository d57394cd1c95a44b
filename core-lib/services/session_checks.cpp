#include "core-lib/services/session_checks.h"

#include <algorithm>

#include "base/text.h"
#include "platform/child_process.h"

namespace qm::services {

namespace {

std::string without_latest(std::string_view name) {
  std::string out(name);
  for (auto at = out.find(":latest"); at != std::string::npos; at = out.find(":latest")) out.erase(at, 7);
  return out;
}

}  // namespace

Result<ReviewRun> run_review_command(std::string_view command, const std::filesystem::path& folder, bool powershell,
                                     std::chrono::milliseconds limit) {
  platform::SpawnOptions opts;
  if (powershell) {
    opts.program = "powershell.exe";
    opts.args = {"-NoProfile", "-Command", std::string(command)};
  } else {
    opts.program = "/bin/zsh";
    opts.args = {"-lc", std::string(command)};
  }
  opts.working_folder = folder;
  opts.in = platform::Stdio::null;
  opts.out = opts.err = platform::Stdio::pipe;
  auto run = platform::run_captured(opts, limit);
  if (!run) return fail(run.error());
  return ReviewRun{run->status.signal ? 128 + run->status.signal : run->status.code, std::move(run->out),
                   std::move(run->err)};
}

std::vector<std::pair<std::size_t, std::string>> find_no_option_lines(std::span<const std::string> lines) {
  std::vector<std::pair<std::size_t, std::string>> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string lower = lines[i];
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string text(base::trim(lower));
    const auto dot = text.find(". ");
    if (dot != std::string::npos && std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(dot),
                                                [](char c) { return c >= '0' && c <= '9'; })) {
      text = text.substr(dot + 2);
    }
    if (text.starts_with("no") && text.find("exit") == std::string::npos) out.emplace_back(i, text);
  }
  return out;
}

bool has_finished_verdict(std::string_view session, std::span<const SessionVerdict> verdicts) {
  return std::any_of(verdicts.begin(), verdicts.end(), [&](const SessionVerdict& v) {
    return v.session == session && (v.verdict == "sentinel" || v.verdict == "signalled");
  });
}

bool installed_model_present(std::span<const std::string> installed, std::string_view configured_without_latest,
                             std::string_view configured) {
  return std::any_of(installed.begin(), installed.end(), [&](const std::string& name) {
    const std::string bare = without_latest(name);
    return bare == configured_without_latest || bare == configured;
  });
}

}  // namespace qm::services
