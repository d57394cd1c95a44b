#include <fmt/core.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core-lib/services/vault_repo/index_stream.h"
#include "core-lib/services/vault_repo/repo_parts.h"
#include "base/atomic_write.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace qm::vault_repo {

namespace {

constexpr std::string_view kEnd = "# <<< managed by the app\n";
constexpr std::string_view kIgnoreStart = "# >>> managed by the app: documents each app writes for its own phone\n";
constexpr std::string_view kAttributesStartPrefix = "# >>> managed by the app:";
constexpr std::string_view kAttributesStart = "# >>> managed by the app: files it regenerates resolve to either side\n";
constexpr std::string_view kRule = "app-regenerated";
constexpr std::string_view kRegeneratedPatterns[] = {"Notes/life/people/INDEX.md", "Registry/*/cloud/**/*.md",
                                                     "Registry/*/devices/**/*.md", "Registry/*/sources/*.md",
                                                     "Notes/questions/reviews/*.md"};
constexpr std::string_view kExcludeStart = "# >>> managed by the app: its files while they are written\n";
constexpr std::string_view kHookMarker = "# vault-sync: the app owns pulling in this vault";

// The text without the first managed block (start before end), and whether
// one was removed.
std::pair<std::string, bool> without_block(const std::string& text, std::string_view start) {
  const auto s = text.find(start);
  const auto e = text.find(kEnd);
  if (s == std::string::npos || e == std::string::npos || s >= e) return {text, false};
  return {text.substr(0, s) + text.substr(e + kEnd.size()), true};
}

// A new temporary file of its own beside the target (never a link, never a
// name another writer could have planted), renamed over it.
Result<void> replace_through(const std::filesystem::path& target, const std::string& text,
                             std::optional<unsigned> mode = std::nullopt) {
  if (auto written =
          base::write_file_atomically(target, text, {.mode = mode, .before_rename = {}, .follow_link = true});
      !written) {
    return fail(Error(written.error().display()).context("cannot replace " + target.string()));
  }
  return {};
}

std::string appended(const std::string& rest, const std::string& block) {
  std::string out = rest;
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out + block;
}

bool matches_pattern(std::string_view path, std::string_view pattern) {
  if (pattern.ends_with('/')) return path.starts_with(pattern);
  return path == pattern;
}

// A path the phone documents' rules (`patterns`) keep out of git: one of
// them, or below one that names a folder.
bool ignored_by(std::string_view path, const std::vector<std::string>& patterns) {
  return std::any_of(patterns.begin(), patterns.end(), [path](const auto& p) { return matches_pattern(path, p); });
}

// A path whose name one of the exclude rules (`patterns`) matches.
bool excluded_by(std::string_view path, const std::vector<std::string>& patterns) {
  const auto slash = path.rfind('/');
  const std::string name(path.substr(slash == std::string_view::npos ? 0 : slash + 1));
  return std::any_of(patterns.begin(), patterns.end(),
                     [&name](const auto& p) { return ::fnmatch(p.c_str(), name.c_str(), FNM_PERIOD) == 0; });
}

// Stops tracking the index entries whose path `matches`; the number removed.
// Each start asks this, and reading git's index of every tracked file for it
// costs hundreds of megabytes at a million files: where the caller keeps
// checks (keep_checks_in), an index found without such an entry is recorded
// by its stamp, under `check` and the rules `rules` name, and not read again
// while it stays the same file.
template <class Matches>
Result<std::size_t> untrack_matching(VaultRepo& repo, std::string_view check, const std::vector<std::string>& rules,
                                     const Matches& matches) {
  RepoParts& parts = repo.parts();
  std::optional<std::filesystem::path> record;
  std::string seen;
  if (parts.checks_folder) {
    record = *parts.checks_folder / fmt::format("untracked-{}", check);
    for (const std::string& rule : rules) seen += rule + "\n";
    // Stamped before it is read: an index replaced meanwhile is read again next time.
    add_stamp(seen, std::filesystem::path(git_repository_path(parts.repo.get())) / "index");
    if (auto text = platform::read_regular_file(*record, 1 << 20); text && *text == seen) return 0;
  }
  const auto keep_record = [&] {
    // Unkept, the next start only reads the index again.
    if (record && base::is_valid_utf8(seen) && platform::make_private_folders(record->parent_path())) {
      (void)base::write_file_atomically(*record, seen, {.mode = 0600, .before_rename = {}, .follow_link = false});
    }
  };
  // Streamed first, so that the usual answer (nothing to stop tracking)
  // holds one entry at a time; the library's index is loaded only to
  // remove what matched, or where the stream declines.
  {
    IndexStream stream(std::filesystem::path(git_repository_path(parts.repo.get())) / "index");
    IndexEntry e;
    bool any = false;
    while (!any && stream.next(e)) any = base::is_valid_utf8(e.path) && matches(std::string_view(e.path));
    if (!any && !stream.declined()) {
      keep_record();
      return 0;
    }
  }
  git_index* raw = nullptr;
  if (int rc = git_repository_index(&raw, parts.repo.get()); rc < 0) return fail(lib_error(rc));
  IndexPtr index(raw);
  if (int rc = git_index_read(raw, 0); rc < 0) return fail(lib_error(rc));
  std::vector<std::string> taken;
  const std::size_t n = git_index_entrycount(raw);
  for (std::size_t i = 0; i < n; ++i) {
    const git_index_entry* e = git_index_get_byindex(raw, i);
    if (!e || !base::is_valid_utf8(e->path)) continue;
    if (matches(std::string_view(e->path)) && (taken.empty() || taken.back() != e->path)) taken.emplace_back(e->path);
  }
  for (const auto& path : taken) {
    if (int rc = git_index_remove_bypath(raw, path.c_str()); rc < 0) return fail(lib_error(rc));
  }
  if (!taken.empty()) {
    if (int rc = git_index_write(raw); rc < 0) return fail(lib_error(rc));
  } else {
    keep_record();
  }
  return taken.size();
}

}  // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

Result<std::size_t> update_ignore_block(VaultRepo& repo, const std::filesystem::path& root,
                                        const std::vector<std::string>& patterns) {
  const std::string text = read_whole_file(root / ".gitignore").value_or("");
  auto [rest, removed] = without_block(text, kIgnoreStart);
  std::vector<std::string> chosen;
  for (const auto& p : patterns) {
    bool present = false;
    std::istringstream lines(rest);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (base::trim(line) == p) present = true;
    }
    if (!present) chosen.push_back(p);
  }
  std::optional<std::string> new_text;
  if (chosen.empty()) {
    if (removed) new_text = rest;
  } else {
    std::string block(kIgnoreStart);
    for (const auto& p : chosen) block += p + "\n";
    block += kEnd;
    if (text.find(block) == std::string::npos) new_text = appended(rest, block);
  }
  if (new_text) {
    if (auto w = replace_through(root / ".gitignore", *new_text); !w) {
      return fail(w.error());
    }
  }
  return untrack_matching(repo, "ignored", patterns,
                          [&patterns](std::string_view path) { return ignored_by(path, patterns); });
}

Result<std::size_t> update_exclude_block(VaultRepo& repo, const std::vector<std::string>& patterns) {
  git_repository* r = repo.parts().repo.get();
  const char* git_dir = git_repository_path(r);
  const std::filesystem::path exclude =
      (git_dir ? std::filesystem::path(git_dir) : repo.root() / ".git") / "info" / "exclude";
  const std::string text = read_whole_file(exclude).value_or("");
  std::string block(kExcludeStart);
  for (const auto& p : patterns) block += p + "\n";
  block += kEnd;
  if (text.find(block) == std::string::npos) {
    std::string rest = text;
    if (const auto s = rest.find(kExcludeStart); s != std::string::npos) {
      const auto e = rest.find(kEnd, s);
      rest.erase(s, e == std::string::npos ? std::string::npos : e + kEnd.size() - s);
    }
    if (auto w = replace_through(exclude, appended(rest, block)); !w) return fail(w.error());
  }
  // A file an older build committed under such a name leaves the index (it
  // stays on disk for the sweep at start).
  return untrack_matching(repo, "excluded", patterns,
                          [&patterns](std::string_view path) { return excluded_by(path, patterns); });
}

void carry_untracked_checks(RepoParts& parts, const std::string& index_before, const std::string& index_after,
                            const std::vector<std::string>& added) {
  if (!parts.checks_folder || index_before == index_after) return;
  const struct {
    std::string_view check;
    bool (*matches)(std::string_view, const std::vector<std::string>&);
  } checks[] = {{"ignored", ignored_by}, {"excluded", excluded_by}};
  for (const auto& [check, matches] : checks) {
    const std::filesystem::path record = *parts.checks_folder / fmt::format("untracked-{}", check);
    auto text = platform::read_regular_file(record, 1 << 20);
    if (!text || !text->ends_with(index_before)) continue;
    // The rules, a line each, then the stamp of the index found without
    // an entry they match.
    const std::string rules_text = text->substr(0, text->size() - index_before.size());
    std::vector<std::string> rules;
    for (std::size_t at = 0; at < rules_text.size();) {
      const std::size_t end = rules_text.find('\n', at);
      if (end == std::string::npos) break;
      rules.push_back(rules_text.substr(at, end - at));
      at = end + 1;
    }
    if (std::any_of(added.begin(), added.end(), [&](const std::string& path) { return matches(path, rules); }))
      continue;
    (void)base::write_file_atomically(record, rules_text + index_after,
                                      {.mode = 0600, .before_rename = {}, .follow_link = false});
  }
}

Result<void> update_merge_rule(VaultRepo& repo, const std::filesystem::path& root) {
  git_config* raw = nullptr;
  if (int rc = git_repository_config(&raw, repo.parts().repo.get()); rc < 0) return fail(lib_error(rc));
  ConfigPtr config(raw);
  const std::string driver_key = fmt::format("merge.{}.driver", kRule);
  git_buf buf = GIT_BUF_INIT;
  bool driver_set =
      git_config_get_string_buf(&buf, raw, driver_key.c_str()) == 0 && std::string_view(buf.ptr) == "true";
  git_buf_dispose(&buf);
  if (!driver_set) {
    // The repository's own file, whatever the levels above it say.
    git_config* local = nullptr;
    if (int rc = git_config_open_level(&local, raw, GIT_CONFIG_LEVEL_LOCAL); rc < 0) return fail(lib_error(rc));
    ConfigPtr local_owned(local);
    if (int rc = git_config_set_string(local, fmt::format("merge.{}.name", kRule).c_str(),
                                       "a file the app regenerates: keep either side");
        rc < 0) {
      return fail(lib_error(rc));
    }
    if (int rc = git_config_set_string(local, driver_key.c_str(), "true"); rc < 0) return fail(lib_error(rc));
  }
  const std::string text = read_whole_file(root / ".gitattributes").value_or("");
  std::string block(kAttributesStart);
  for (auto p : kRegeneratedPatterns) block += fmt::format("{} merge={}\n", p, kRule);
  block += kEnd;
  if (text.find(block) != std::string::npos) return {};
  auto [rest, removed] = without_block(text, kAttributesStartPrefix);
  (void)removed;
  return replace_through(root / ".gitattributes", appended(rest, block));
}

Result<std::filesystem::path> hooks_folder(VaultRepo& repo) {
  git_repository* r = repo.parts().repo.get();
  git_config* raw = nullptr;
  if (int rc = git_repository_config(&raw, r); rc < 0) return fail(lib_error(rc));
  ConfigPtr config(raw);
  std::filesystem::path hooks = std::filesystem::path(git_repository_path(r)) / "hooks";
  git_buf buf = GIT_BUF_INIT;
  if (git_config_get_path(&buf, raw, "core.hooksPath") == 0) {
    std::filesystem::path set(buf.ptr);
    hooks = set.is_absolute() ? set : repo.root() / set;
  }
  git_buf_dispose(&buf);
  return hooks;
}

Result<void> set_pre_rebase_hook(VaultRepo& repo, bool wanted, std::string_view program) {
  auto folder = hooks_folder(repo);
  if (!folder) return fail(folder.error());
  const std::filesystem::path& hooks = *folder;
  const auto hook = hooks / "pre-rebase";
  const auto existing = read_whole_file(hook);
  if (!existing && !wanted) return {};
  if (existing && existing->find(kHookMarker) == std::string::npos) return {};  // the person's own hook
  if (existing && !wanted) {
    std::error_code ec;
    std::filesystem::remove(hook, ec);
    if (ec) return fail(Error(ec.message()).context("cannot delete " + hook.string()));
    return {};
  }
  const std::string text = fmt::format(
      "#!/bin/sh\n{}\n"
      "echo \"This vault is pulled and pushed by the app, so a rebase here races it.\" >&2\n"
      "echo \"Commit your own files, then run: {} tool vault_sync\" >&2\n"
      "echo \"(It commits, merges and pushes, and says what happened. To rebase anyway: --no-verify.)\" >&2\n"
      "exit 1\n",
      kHookMarker, program);
  struct stat st {};
  const bool executable = ::stat(hook.c_str(), &st) == 0 && (st.st_mode & 0111) == 0111;
  if (existing && *existing == text && executable) return {};
  std::error_code ec;
  std::filesystem::create_directories(hooks, ec);
  if (ec) return fail(Error(ec.message()).context("cannot create " + hooks.string()));
  // git runs a hook only when it is executable.
  return replace_through(hook, text, 0755);
}

}  // namespace qm::vault_repo
