#include <fnmatch.h>

#include <fmt/core.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core-lib/services/vault_repo/repo_parts.h"

namespace qm::vault_repo {

namespace {

std::atomic<std::uint64_t> g_lookups{0};

constexpr std::string_view kLfs = "lfs";

// The lines of one attribute file in `folder` ("" for the top and for the
// files that apply everywhere) that name "lfs", added to `rules`.
void add_rules(std::string_view text, std::string_view folder, LfsPaths::Rules& rules) {
  while (!text.empty() && !rules.any_path) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.find(kLfs) == std::string_view::npos) continue;
    const std::size_t from = line.find_first_not_of(" \t\r");
    if (from == std::string_view::npos || line[from] == '#') continue;
    line.remove_prefix(from);
    const std::size_t to = line.find_first_of(" \t\r");
    const std::string_view pattern = line.substr(0, to);
    const std::string_view attributes = to == std::string_view::npos ? std::string_view{} : line.substr(to);
    // Only what the line sets counts, not a pattern that holds the letters.
    if (attributes.find(kLfs) == std::string_view::npos) continue;
    // A quoted pattern or a macro: nothing short of git's own reading says
    // which paths they reach.
    if (pattern.empty() || pattern.front() == '"' || pattern.front() == '[') {
      rules.any_path = true;
      return;
    }
    if (pattern.find('/') == std::string_view::npos) {
      rules.names.emplace_back(pattern);
      continue;
    }
    std::string_view literal = pattern.substr(pattern.front() == '/' ? 1 : 0);
    literal = literal.substr(0, literal.find_first_of("*?[\\"));
    rules.prefixes.push_back(folder.empty() ? std::string(literal) : fmt::format("{}/{}", folder, literal));
  }
}

bool starts_with_folding_case(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (std::size_t i = 0; i < start.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(start[i])))
      return false;
  return true;
}

// Adds the rules of the attribute file at `path`: one that is there but
// cannot be read may match every path, never none.
void add_file_rules(const std::filesystem::path& path, std::string_view folder, LfsPaths::Rules& rules) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    if (ec && ec != std::errc::no_such_file_or_directory) rules.any_path = true;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    rules.any_path = true;
    return;
  }
  std::ostringstream text;
  text << in.rdbuf();
  add_rules(text.str(), folder, rules);
}

}  // namespace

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

namespace {

void add_shared_rules(RepoParts& parts, LfsPaths::Rules& rules) {
  bool unknown = false;
  for (const auto& file : shared_attribute_files(parts, unknown)) add_file_rules(file, {}, rules);
  if (unknown) rules.any_path = true;
}

}  // namespace

std::vector<std::filesystem::path> shared_attribute_files(RepoParts& parts, bool& unknown) {
  git_repository* r = parts.repo.get();
  std::vector<std::filesystem::path> out{std::filesystem::path(git_repository_path(r)) / "info/attributes"};
  bool persons_named = false;
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, r) == 0) {
    ConfigPtr config(raw);
    git_buf buf = GIT_BUF_INIT;
    if (git_config_get_path(&buf, raw, "core.attributesFile") == 0 && buf.ptr) {
      persons_named = true;
      out.emplace_back(std::string(buf.ptr, buf.size));
    }
    git_buf_dispose(&buf);
  } else {
    unknown = true;
  }
  if (!persons_named)
    for (const auto& folder : search_path(GIT_CONFIG_LEVEL_XDG)) out.push_back(folder / "attributes");
  for (const auto& folder : search_path(GIT_CONFIG_LEVEL_SYSTEM)) out.push_back(folder / "gitattributes");
  return out;
}

LfsPaths::LfsPaths(RepoParts& parts) : parts_(parts) {
  // A failed lookup of anything leaves every path to git's own lookup.
  if (git_repository_index(&index_, parts.repo.get()) < 0) index_ = nullptr;
  shared_.any_path = index_ == nullptr;
  add_shared_rules(parts, shared_);
}

LfsPaths::~LfsPaths() { git_index_free(index_); }

std::uint64_t LfsPaths::lookups() { return g_lookups.load(std::memory_order_relaxed); }

bool LfsPaths::contains(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view folder =
      slash == std::string::npos ? std::string_view{} : std::string_view(path).substr(0, slash);
  const Rules& rules = folder_rules(folder);
  bool may = rules.any_path;
  const char* name = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  for (std::size_t i = 0; !may && i < rules.names.size(); ++i)
    may = ::fnmatch(rules.names[i].c_str(), name, FNM_CASEFOLD) == 0;
  for (std::size_t i = 0; !may && i < rules.prefixes.size(); ++i)
    may = starts_with_folding_case(path, rules.prefixes[i]);
  if (!may) return false;
  g_lookups.fetch_add(1, std::memory_order_relaxed);
  return is_lfs(parts_, path);
}

const LfsPaths::Rules& LfsPaths::folder_rules(std::string_view folder) {
  if (const auto it = folders_.find(folder); it != folders_.end()) return it->second;
  Rules rules;
  if (folder.empty()) {
    rules = shared_;
  } else {
    const std::size_t slash = folder.rfind('/');
    rules = folder_rules(slash == std::string_view::npos ? std::string_view{} : folder.substr(0, slash));
  }
  if (!rules.any_path) add_folder_file(folder, rules);
  // Node-based: what it gives back stays where it is as others are added.
  return folders_.emplace(std::string(folder), std::move(rules)).first->second;
}

// The folder's `.gitattributes` in the working tree, and in the index at
// any of its stages.
void LfsPaths::add_folder_file(std::string_view folder, Rules& rules) {
  const std::string name = folder.empty() ? std::string(".gitattributes") : std::string(folder) + "/.gitattributes";
  add_file_rules(parts_.root / name, folder, rules);
  for (int stage = 0; stage <= 3 && !rules.any_path; ++stage) {
    const git_index_entry* entry = git_index_get_bypath(index_, name.c_str(), stage);
    if (!entry) continue;
    git_blob* raw = nullptr;
    if (git_blob_lookup(&raw, parts_.repo.get(), &entry->id) < 0) {
      rules.any_path = true;
      return;
    }
    BlobPtr blob(raw);
    add_rules(std::string_view(static_cast<const char*>(git_blob_rawcontent(raw)),
                               static_cast<std::size_t>(git_blob_rawsize(raw))),
              folder, rules);
  }
}

}  // namespace qm::vault_repo
