#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>

#include "base/atomic_write.h"
#include "base/log.h"
#include "base/text.h"
#include "codec/codec.h"
#include "core-lib/services/vault_repo/index_stream.h"
#include "core-lib/services/vault_repo/repo_parts.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace qm::vault_repo {
namespace {

// Another layout of the file is another number: a file of an older build
// is never read as this one's.
constexpr std::uint64_t kKeptStatusVersion = 1;
constexpr std::uint64_t kKeptStatusLimitBytes = 16 * 1024 * 1024;
// Deeper than any vault git can take; a tree deeper still is walked by the status.
constexpr std::size_t kDeepestDigestFolder = 512;

struct KeptStatusFile {
  std::uint64_t version = 0;
  std::string root;
  std::string settings;
  std::string git;
  std::string digest;
  // The entries git ignores that it tracks all the same (a file added by
  // force, a folder holding one): the digest counts them. Usually none.
  std::vector<std::string> tracked_ignored;
  models::VaultRepoStatus status;
};

}  // namespace
}  // namespace qm::vault_repo

namespace qm::codec {

template <>
inline constexpr auto describe<vault_repo::KeptStatusFile> = record<vault_repo::KeptStatusFile>(
    "KeptStatusFile", field(&vault_repo::KeptStatusFile::version, "version"),
    field(&vault_repo::KeptStatusFile::root, "root"), field(&vault_repo::KeptStatusFile::settings, "settings"),
    field(&vault_repo::KeptStatusFile::git, "git"), field(&vault_repo::KeptStatusFile::digest, "digest"),
    field(&vault_repo::KeptStatusFile::tracked_ignored, "tracked_ignored"),
    field(&vault_repo::KeptStatusFile::status, "status"));

}  // namespace qm::codec

namespace qm::vault_repo {
namespace {

std::string memo_key(std::uint64_t generation, std::string_view stamps) {
  return fmt::format("{}\n{}", generation, stamps);
}

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// What git reads from outside the repository that can change a status: the
// person's and the system's configuration, ignore and attribute files, as
// the library finds them, and the home they are found from.
std::string settings_stamps(RepoParts& parts) {
  std::string out = fmt::format("HOME={}\nXDG_CONFIG_HOME={}\n", env_text("HOME"), env_text("XDG_CONFIG_HOME"));
  const struct {
    int level;
    std::vector<const char*> files;
  } kLevels[] = {{GIT_CONFIG_LEVEL_SYSTEM, {"gitconfig", "gitattributes"}},
                 {GIT_CONFIG_LEVEL_XDG, {"config", "ignore", "attributes"}},
                 {GIT_CONFIG_LEVEL_GLOBAL, {".gitconfig"}}};
  for (const auto& level : kLevels) {
    for (const std::filesystem::path& folder : search_path(level.level)) {
      out += folder.string() + "=";
      for (const char* name : level.files) add_stamp(out, folder / name);
      out += "\n";
    }
  }
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, parts.repo.get()) == 0) {
    ConfigPtr config(raw);
    for (const char* name : {"core.excludesFile", "core.attributesFile"}) {
      git_buf buf = GIT_BUF_INIT;
      if (git_config_get_path(&buf, raw, name) == 0 && buf.ptr) {
        const std::string path(buf.ptr, buf.size);
        out += fmt::format("{}={}=", name, path);
        add_stamp(out, path);
        out += "\n";
      }
      git_buf_dispose(&buf);
    }
  }
  return out;
}

std::uint64_t mixed(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// The sum of every entry's own hash in two lanes, and their count: the same
// entries give the same digest in whatever order a folder lists them.
struct TreeDigest {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::uint64_t entries = 0;

  void add(std::string_view path, const struct stat& st) {
    std::uint64_t ha = 0x9e3779b97f4a7c15ull ^ path.size();
    std::uint64_t hb = 0xc2b2ae3d27d4eb4full + path.size();
    const auto put = [&](std::uint64_t v) {
      ha = mixed(ha ^ v);
      hb = mixed(hb + v * 0xff51afd7ed558ccdull + 1);
    };
    for (std::size_t at = 0; at < path.size(); at += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, path.data() + at, std::min<std::size_t>(8, path.size() - at));
      put(word);
    }
    for (const auto v : {static_cast<std::uint64_t>(st.st_mode), static_cast<std::uint64_t>(st.st_dev),
                         static_cast<std::uint64_t>(st.st_ino)})
      put(v);
    // A folder's size and times move with its entries, each of which counts
    // on its own: an ignored file made in a folder git keeps changes nothing.
    if (S_ISDIR(st.st_mode)) return finish(ha, hb);
    for (const auto v : {static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                         static_cast<std::uint64_t>(st.st_mtim.tv_nsec), static_cast<std::uint64_t>(st.st_ctim.tv_sec),
                         static_cast<std::uint64_t>(st.st_ctim.tv_nsec)})
      put(v);
    finish(ha, hb);
  }

  void finish(std::uint64_t ha, std::uint64_t hb) {
    a += ha;
    b += hb;
    ++entries;
  }

  std::string text() const { return fmt::format("{}:{:016x}{:016x}", entries, a, b); }
};

struct OpenListing {
  DIR* dir = nullptr;
  std::size_t path_size = 0;  // the path's length before this folder's name was added
  bool ask_files = false;     // whether git is asked about each file here (asks_about_files)
};

// Asking git about every file costs more than the status walk itself (each
// question stamps the ignore files of every folder above it), so files are
// asked about only in a folder whose files git may ignore whatever their
// name (a rule such as "folder/*"): where a name no file has is ignored.
// Elsewhere a file that git ignores by its name (a "*.tmp" rule) is counted
// all the same, which can only make a start walk that need not have.
Result<bool> asks_about_files(RepoParts& parts, std::string& folder_path) {
  constexpr std::string_view kNoSuchName = "qm\x01no-such-entry";
  const std::size_t size = folder_path.size();
  folder_path += kNoSuchName;
  int ignored = 0;
  const int rc = git_ignore_path_is_ignored(&ignored, parts.repo.get(), folder_path.c_str());
  folder_path.resize(size);
  if (rc < 0) return fail(lib_error(rc));
  return ignored != 0;
}

// An entry git ignores stays in the digest when this says so (the name of
// a folder ends in "/"), and is then reported to `kept`.
using KeepIgnored = std::function<bool(const std::string& entry)>;

// Every entry's path, kind and permission bits, device, inode, and a
// file's size and times, below the root (git's own folder and what git
// ignores left out, as the status leaves them), each folder looked at
// relative to its open parent. None when any part cannot be read or
// listed: the status is then walked.
std::optional<std::string> digest_tree(RepoParts& parts, const KeepIgnored& keep_ignored,
                                       std::vector<std::string>* kept) {
  const int root = ::open(parts.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return std::nullopt;
  std::vector<OpenListing> open;
  const auto close_all = [&] {
    for (OpenListing& level : open) ::closedir(level.dir);
    open.clear();
  };
  DIR* top = ::fdopendir(root);
  if (!top) {
    ::close(root);
    return std::nullopt;
  }
  TreeDigest digest;
  std::string path;
  auto ask_root = asks_about_files(parts, path);
  if (!ask_root) {
    ::closedir(top);
    return std::nullopt;
  }
  open.push_back({top, 0, *ask_root});
  while (!open.empty()) {
    OpenListing& level = open.back();
    errno = 0;
    const dirent* e = ::readdir(level.dir);
    if (!e) {
      if (errno != 0) {
        close_all();
        return std::nullopt;
      }
      path.resize(level.path_size);
      ::closedir(level.dir);
      open.pop_back();
      continue;
    }
    const char* name = e->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // The repository's own folder is stamped by git_stamps; another
    // repository's below (a submodule, a clone put inside) counts whole,
    // its commits included.
    const bool other_git = std::strcmp(name, ".git") == 0;
    if (other_git && open.size() == 1) continue;
    struct stat st {};
    if (::fstatat(::dirfd(level.dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Gone since it was listed (a writer's temporary file renamed): the
      // tree as it stands now has no such entry.
      if (errno == ENOENT) continue;
      close_all();
      return std::nullopt;
    }
    const bool folder = S_ISDIR(st.st_mode);
    const std::size_t before = path.size();
    path += name;
    if (folder) path += '/';
    int ignored = 0;
    if (!other_git && (folder || level.ask_files) &&
        git_ignore_path_is_ignored(&ignored, parts.repo.get(), path.c_str()) < 0) {
      close_all();
      return std::nullopt;
    }
    if (ignored) {
      if (!keep_ignored(path)) {
        path.resize(before);
        continue;
      }
      if (kept) kept->push_back(path);
    }
    digest.add(path, st);
    if (!folder) {
      path.resize(before);
      continue;
    }
    if (open.size() >= kDeepestDigestFolder) {
      close_all();
      return std::nullopt;
    }
    auto ask_files = asks_about_files(parts, path);
    const int fd = ask_files ? ::openat(::dirfd(level.dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    DIR* below = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!below) {
      if (fd >= 0) ::close(fd);
      close_all();
      return std::nullopt;
    }
    open.push_back({below, before, *ask_files});
  }
  return digest.text();
}

bool clean(const models::VaultRepoStatus& s) { return s.dirty == 0 && s.conflicts == 0; }

}  // namespace

std::optional<std::string> keepable_status(VaultRepo& repo) {
  RepoParts& parts = repo.parts();
  if (!parts.memo_on || !parts.memo || parts.memo->generation != parts.generation || !clean(parts.memo->status))
    return std::nullopt;
  {
    // What a walk found it must leave out is known only to the walk.
    std::lock_guard lock(parts.unreadable_lock);
    if (!parts.unreadable.empty() || !parts.left_out.empty()) return std::nullopt;
  }
  if (git_stamps(parts) != parts.memo->git_stamps) return std::nullopt;
  return memo_key(parts.memo->generation, parts.memo->git_stamps);
}

namespace {

// More ignored entries than this asked about are a tree the library's
// index answers for at once.
constexpr std::size_t kMostAsked = 4096;

// Which of `asked` git's index tracks (a folder's name ends in "/": whether
// it tracks a path below it), the index streamed; none where it declines.
std::optional<std::set<std::string, std::less<>>> tracked_among(RepoParts& parts,
                                                                const std::set<std::string, std::less<>>& asked) {
  IndexStream stream(std::filesystem::path(git_repository_path(parts.repo.get())) / "index");
  std::set<std::string, std::less<>> out;
  IndexEntry e;
  while (stream.next(e)) {
    if (e.stage() == 0 && asked.contains(e.path)) out.insert(e.path);
    for (std::size_t slash = e.path.find('/'); slash != std::string::npos; slash = e.path.find('/', slash + 1)) {
      const auto folder = asked.find(std::string_view(e.path).substr(0, slash + 1));
      if (folder != asked.end()) out.insert(*folder);
    }
  }
  if (stream.declined()) return std::nullopt;
  return out;
}

// The digest with the ignored entries git tracks asked of the index
// streamed: each walk asks about the ignored entries it meets, those not
// answered yet are looked up in one pass over the index, and the tree is
// walked again until every entry it met was answered (a tracked folder
// git ignores shows what lies in it only once it is known to be tracked).
// None where the stream declines or the entries asked are many.
std::optional<std::string> digest_with_streamed_index(RepoParts& parts, std::vector<std::string>& kept) {
  std::set<std::string, std::less<>> answered, tracked;
  for (int walk = 0; walk < 4; ++walk) {
    std::set<std::string, std::less<>> unknown;
    const auto is_tracked = [&](const std::string& entry) {
      if (answered.contains(entry)) return tracked.contains(entry);
      unknown.insert(entry);
      return false;
    };
    kept.clear();
    auto digest = digest_tree(parts, is_tracked, &kept);
    if (!digest || unknown.empty()) return digest;
    if (answered.size() + unknown.size() > kMostAsked) return std::nullopt;
    auto found = tracked_among(parts, unknown);
    if (!found) return std::nullopt;
    answered.insert(unknown.begin(), unknown.end());
    tracked.insert(found->begin(), found->end());
  }
  return std::nullopt;
}

// The digest with the ignored entries git tracks asked of the library's
// index, loaded whole.
std::optional<std::string> digest_with_library_index(RepoParts& parts, std::vector<std::string>& kept) {
  git_index* index = nullptr;
  if (git_repository_index(&index, parts.repo.get()) < 0) return std::nullopt;
  IndexPtr owned(index);
  if (git_index_read(index, 0) < 0) return std::nullopt;
  const auto tracked = [&](const std::string& entry) {
    if (entry.ends_with('/')) {
      std::size_t at = 0;
      return git_index_find_prefix(&at, index, entry.c_str()) == 0;
    }
    return git_index_get_bypath(index, entry.c_str(), 0) != nullptr;
  };
  kept.clear();
  return digest_tree(parts, tracked, &kept);
}

}  // namespace

std::optional<KeptStatus> take_kept_status(VaultRepo& repo) {
  RepoParts& parts = repo.parts();
  const auto key = keepable_status(repo);
  if (!key) return std::nullopt;
  KeptStatusFile file;
  file.version = kKeptStatusVersion;
  file.root = parts.root.string();
  file.settings = settings_stamps(parts);
  file.git = parts.memo->git_stamps;
  file.status = parts.memo->status;
  auto digest = digest_with_streamed_index(parts, file.tracked_ignored);
  if (!digest) digest = digest_with_library_index(parts, file.tracked_ignored);
  // A change told meanwhile, or git's files moved: the status may not be
  // the tree's any more.
  if (!digest || keepable_status(repo) != key) return std::nullopt;
  file.digest = std::move(*digest);
  const auto text_ok = [](const std::string& s) { return base::is_valid_utf8(s); };
  if (!text_ok(file.root) || !text_ok(file.settings) ||
      !std::all_of(file.tracked_ignored.begin(), file.tracked_ignored.end(), text_ok))
    return std::nullopt;
  return KeptStatus{*key, codec::to_json_text(file)};
}

bool kept_status_current(VaultRepo& repo, const KeptStatus& kept) { return keepable_status(repo) == kept.key; }

Result<void> write_kept_status(const std::filesystem::path& file, const KeptStatus& kept) {
  if (auto made = platform::make_private_folders(file.parent_path()); !made) return fail(made.error());
  base::AtomicWriteOptions options;
  options.mode = 0600;
  return base::write_file_atomically(file, kept.text, options);
}

std::optional<std::string> take_up_kept_status(VaultRepo& repo, const std::filesystem::path& file) {
  RepoParts& parts = repo.parts();
  if (!parts.memo_on) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return std::nullopt;
  auto bytes = platform::read_regular_file(file, kKeptStatusLimitBytes);
  auto kept = bytes ? codec::read_from_text<KeptStatusFile>(*bytes) : Result<KeptStatusFile>(fail(bytes.error()));
  if (!kept) {
    log::warn(kLogTarget, "vault-sync: the status kept at the last stop cannot be read ({}); the tree is walked",
              kept.error().display());
    return std::nullopt;
  }
  if (kept->version != kKeptStatusVersion || kept->root != parts.root.string() || !clean(kept->status) ||
      kept->settings != settings_stamps(parts))
    return std::nullopt;
  std::string stamps = git_stamps(parts);
  if (stamps != kept->git) return std::nullopt;
  const std::set<std::string> tracked(kept->tracked_ignored.begin(), kept->tracked_ignored.end());
  const auto digest = digest_tree(
      parts, [&](const std::string& entry) { return tracked.contains(entry); }, nullptr);
  if (!digest || *digest != kept->digest) return std::nullopt;
  parts.memo = RepoParts::StatusMemo{parts.generation, stamps, kept->status};
  return memo_key(parts.generation, stamps);
}

}  // namespace qm::vault_repo
