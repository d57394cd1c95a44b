#include <atomic>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core-lib/services/vault_repo/repo_parts.h"

namespace qm::vault_repo {

namespace {

std::atomic<std::uint64_t> g_lookups{0};

constexpr std::string_view kLfs = "lfs";

// Whether the attribute file at `path` may name LFS: a file that is there
// but cannot be read is taken as one that does, never as a clean one.
bool file_names_lfs(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return ec && ec != std::errc::no_such_file_or_directory;
  std::ifstream in(path, std::ios::binary);
  if (!in) return true;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str().find(kLfs) != std::string::npos;
}

// The folders of the library's search path at `level` (its list, ":"
// between them).
std::vector<std::filesystem::path> search_path(int level) {
  git_buf buf = GIT_BUF_INIT;
  std::vector<std::filesystem::path> out;
  if (git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, level, &buf) == 0 && buf.ptr) {
    std::string_view list(buf.ptr, buf.size);
    while (!list.empty()) {
      const std::size_t sep = list.find(':');
      if (const std::string_view one = list.substr(0, sep); !one.empty()) out.emplace_back(std::string(one));
      list = sep == std::string_view::npos ? std::string_view{} : list.substr(sep + 1);
    }
  }
  git_buf_dispose(&buf);
  return out;
}

// The attribute files that apply to every path, where the library finds
// them: the repository's own, the person's (`core.attributesFile`, else the
// one in git's folder of the person's configuration) and the system's.
bool shared_files_name_lfs(RepoParts& parts) {
  git_repository* r = parts.repo.get();
  if (file_names_lfs(std::filesystem::path(git_repository_path(r)) / "info/attributes")) return true;
  bool persons_named = false;
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, r) == 0) {
    ConfigPtr config(raw);
    git_buf buf = GIT_BUF_INIT;
    bool named = false;
    if (git_config_get_path(&buf, raw, "core.attributesFile") == 0 && buf.ptr) {
      persons_named = true;
      named = file_names_lfs(std::string(buf.ptr, buf.size));
    }
    git_buf_dispose(&buf);
    if (named) return true;
  }
  if (!persons_named)
    for (const auto& folder : search_path(GIT_CONFIG_LEVEL_XDG))
      if (file_names_lfs(folder / "attributes")) return true;
  for (const auto& folder : search_path(GIT_CONFIG_LEVEL_SYSTEM))
    if (file_names_lfs(folder / "gitattributes")) return true;
  return false;
}

}  // namespace

LfsPaths::LfsPaths(RepoParts& parts) : parts_(parts) {
  // A failed lookup of anything leaves every path to git's own lookup.
  if (git_repository_index(&index_, parts.repo.get()) < 0) index_ = nullptr;
  everywhere_ = index_ == nullptr || shared_files_name_lfs(parts);
}

LfsPaths::~LfsPaths() { git_index_free(index_); }

std::uint64_t LfsPaths::lookups() { return g_lookups.load(std::memory_order_relaxed); }

bool LfsPaths::contains(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view folder =
      slash == std::string::npos ? std::string_view{} : std::string_view(path).substr(0, slash);
  if (!folder_may_name_lfs(folder)) return false;
  g_lookups.fetch_add(1, std::memory_order_relaxed);
  return is_lfs(parts_, path);
}

bool LfsPaths::folder_may_name_lfs(std::string_view folder) {
  if (const auto it = folders_.find(folder); it != folders_.end()) return it->second;
  bool may = false;
  if (folder.empty()) {
    may = everywhere_;
  } else {
    const std::size_t slash = folder.rfind('/');
    may = folder_may_name_lfs(slash == std::string_view::npos ? std::string_view{} : folder.substr(0, slash));
  }
  may = may || attribute_file_names_lfs(folder);
  folders_.emplace(std::string(folder), may);
  return may;
}

// The folder's `.gitattributes` in the working tree, and in the index at
// any of its stages.
bool LfsPaths::attribute_file_names_lfs(std::string_view folder) {
  const std::string name = folder.empty() ? std::string(".gitattributes") : std::string(folder) + "/.gitattributes";
  if (file_names_lfs(parts_.root / name)) return true;
  for (int stage = 0; stage <= 3; ++stage) {
    const git_index_entry* entry = git_index_get_bypath(index_, name.c_str(), stage);
    if (!entry) continue;
    git_blob* raw = nullptr;
    if (git_blob_lookup(&raw, parts_.repo.get(), &entry->id) < 0) return true;
    BlobPtr blob(raw);
    const std::string_view text(static_cast<const char*>(git_blob_rawcontent(raw)),
                                static_cast<std::size_t>(git_blob_rawsize(raw)));
    if (text.find(kLfs) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace qm::vault_repo
