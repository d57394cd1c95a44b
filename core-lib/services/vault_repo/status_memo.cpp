#include <fmt/core.h>

#include <atomic>
#include <string_view>
#include <system_error>

#include "core-lib/services/vault_repo/repo_parts.h"
#include "platform/files.h"

namespace qm::vault_repo {

void add_stamp(std::string& out, const std::filesystem::path& path) {
  const auto entry = platform::look_at(path);
  if (!entry || !*entry) {
    out += "-;";
    return;
  }
  const platform::FileStamp& st = (*entry)->stamp;
  fmt::format_to(std::back_inserter(out), "{}:{}:{}:{}:{};", st.id.device, st.id.inode, st.size, st.modified_ns,
                 st.changed_ns);
}

namespace {

// What HEAD names, as its file says ("refs/heads/main"); empty when detached.
std::string head_ref_name(const std::filesystem::path& git_dir) {
  std::string text;
  if (auto* f = std::fopen((git_dir / "HEAD").c_str(), "rb")) {
    char buf[512];
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    text.assign(buf, n);
  }
  constexpr std::string_view kRef = "ref: ";
  if (!text.starts_with(kRef)) return {};
  text.erase(0, kRef.size());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // Only a plain name below refs/heads is looked at: HEAD is git's file, but
  // the stamp must never be read from outside the repository's folder.
  if (!text.starts_with("refs/heads/") || text.find("..") != std::string::npos) return {};
  return text;
}

}  // namespace

std::string git_stamps(RepoParts& parts) {
  const std::filesystem::path git_dir = git_repository_path(parts.repo.get());
  std::string out;
  for (const char* name : {"index", "HEAD", "packed-refs", "config", "info/exclude", "info/attributes", "MERGE_HEAD",
                           "CHERRY_PICK_HEAD", "REVERT_HEAD"}) {
    add_stamp(out, git_dir / name);
  }
  for (const char* name : {".gitignore", ".gitattributes"}) add_stamp(out, parts.root / name);
  if (const std::string ref = head_ref_name(git_dir); !ref.empty()) {
    add_stamp(out, git_dir / ref);
    const std::string branch = ref.substr(std::string_view("refs/heads/").size());
    add_stamp(out, git_dir / "refs/remotes" / kOriginRemote / branch);
    out += ref;
  }
  return out;
}

void keep_status_between_changes(VaultRepo& repo) { repo.parts().memo_on = true; }

void keep_checks_in(VaultRepo& repo, const std::filesystem::path& folder) { repo.parts().checks_folder = folder; }

void note_worktree_change(VaultRepo& repo) { ++repo.parts().generation; }

namespace {
std::atomic<std::uint64_t> g_status_walks{0};
}  // namespace

void count_status_walk() { g_status_walks.fetch_add(1, std::memory_order_relaxed); }

std::uint64_t status_walks() { return g_status_walks.load(std::memory_order_relaxed); }

Result<models::VaultRepoStatus> repo_status(VaultRepo& repo) {
  RepoParts& parts = repo.parts();
  if (!parts.memo_on) return walk_repo_status(repo);
  // Whoever asks for the status, a change no watch reports is counted in
  // it; the caller watching the tree still hears of it from
  // changed_through_other_names.
  if (look_through_other_names(parts)) {
    note_worktree_change(repo);
    parts.other_names.told = true;
  }
  // Taken before the walk: a change during it makes the next call walk again.
  const std::uint64_t generation = parts.generation;
  std::string stamps = git_stamps(parts);
  if (parts.memo && parts.memo->generation == generation && parts.memo->git_stamps == stamps) {
    return parts.memo->status;
  }
  auto status = walk_repo_status(repo);
  if (!status) {
    parts.memo.reset();
    return status;
  }
  parts.memo = RepoParts::StatusMemo{generation, std::move(stamps), *status};
  return status;
}

std::vector<std::string> versioned_top_folders(VaultRepo& repo) {
  std::vector<std::string> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(repo.root(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
    const std::string name = it->path().filename().string();
    if (name == ".git") continue;
    int ignored = 0;
    const std::string probe = name + "/";
    if (git_ignore_path_is_ignored(&ignored, repo.parts().repo.get(), probe.c_str()) < 0 || ignored) continue;
    out.push_back(name);
  }
  return out;
}

}  // namespace qm::vault_repo
