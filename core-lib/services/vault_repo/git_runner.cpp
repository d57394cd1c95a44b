#include <fmt/core.h>

#include <ctime>

#include "core-lib/services/vault_repo/vault_repo.h"
#include "core-lib/utils/rfc3339.h"
#include "core-lib/utils/text.h"
#include "platform/child_process.h"

namespace qm::vault_repo {

namespace {

constexpr std::chrono::seconds kGitLimit{300};

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

}  // namespace

std::optional<std::filesystem::path> probe_git_program() {
  static const std::optional<std::filesystem::path> found = []() -> std::optional<std::filesystem::path> {
    platform::SpawnOptions opts;
    opts.program = "git";
    opts.args = {"--version"};
    opts.in = platform::Stdio::inherit;
    opts.out = opts.err = platform::Stdio::null;
    auto run = platform::run_captured(opts, std::chrono::seconds(30));
    if (run && run->status.success()) return std::filesystem::path("git");
    return std::nullopt;
  }();
  return found;
}

Result<std::string> run_git(VaultRepo& repo, const std::vector<std::string>& args) {
  return run_git_with_limit(repo, args, kGitLimit);
}

Result<std::string> run_git_with_limit(VaultRepo& repo, const std::vector<std::string>& args,
                                       std::chrono::milliseconds limit) {
  if (!repo.git()) return fail("no git command on this Mac");
  platform::SpawnOptions opts;
  opts.program = *repo.git();
  opts.args = {"-C", repo.root().string()};
  opts.args.insert(opts.args.end(), args.begin(), args.end());
  const char* path = std::getenv("PATH");
  std::string path_text = path && utils::is_valid_utf8(path) ? path : "";
  // git's messages are read as English whatever the person's locale.
  opts.env = {{"PATH", path_text},
              {"GIT_TERMINAL_PROMPT", "0"},
              {"GIT_LFS_SKIP_PUSH_LOCK_VERIFY", "1"},
              {"LC_ALL", "C"},
              {"LANGUAGE", std::nullopt}};
  opts.in = platform::Stdio::null;
  opts.out = opts.err = platform::Stdio::pipe;
  auto run = platform::run_captured(opts, limit);
  if (!run) return fail(Error("cannot run git", run.error()));
  if (run->timed_out) {
    return fail(fmt::format("git {} took longer than {}s and was stopped", joined(args),
                            std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
  }
  if (run->status.success()) return utils::is_valid_utf8(run->out) ? run->out : std::string();
  std::string err = utils::is_valid_utf8(run->err) ? run->err : std::string();
  return fail(fmt::format("git {}: {}", joined(args), utils::trim(err)));
}

std::string utc_now_stamp() { return utils::now_utc_seconds_text(); }

}  // namespace qm::vault_repo
