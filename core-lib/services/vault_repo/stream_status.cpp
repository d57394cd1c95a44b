// The status of the working tree without the library's index: git's index
// streamed twice beside HEAD's tree and beside the work tree walked in
// git's order, holding one entry of each and the listings of the folders on
// the way. It gives what the library's status list gives with the options
// the status walks use (untracked files, folders recursed, ignored ones
// left out), and declines wherever the two could differ: the library's
// road then answers.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core-lib/services/vault_repo/index_stream.h"
#include "core-lib/services/vault_repo/repo_parts.h"

namespace qm::vault_repo {

namespace {

// More changes than this are a large change (a vault grown, a first commit)
// and go the library's way, which holds them all anyhow.
constexpr std::size_t kMostChanges = 10000;

struct Declined {
  std::string why;
  bool lasting = true;  // the next walk would decline for it again
};
constexpr bool kPassing = false;

int compare_paths(std::string_view a, std::string_view b) {
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// --- settings and attributes ---------------------------------------------------

// Settings under which the library compares files otherwise than the walk
// below does.
std::optional<std::string> unusual_settings(git_repository* r) {
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, r) < 0) return "the settings cannot be read";
  ConfigPtr config(raw);
  const struct {
    const char* key;
    bool usual;
  } flags[] = {{"core.ignorecase", false}, {"core.filemode", true},           {"core.symlinks", true},
               {"core.trustctime", true},  {"core.precomposeunicode", false}, {"core.sparsecheckout", false},
               {"core.ignorestat", false}};
  for (const auto& f : flags) {
    int value = 0;
    if (git_config_get_bool(&value, raw, f.key) == 0 && (value != 0) != f.usual) return fmt::format("{}", f.key);
  }
  for (const char* key : {"core.autocrlf", "extensions.objectformat", "extensions.worktreeconfig"}) {
    const char* value = nullptr;
    if (git_config_get_string(&value, raw, key) == 0 && value != nullptr) {
      const std::string_view v(value);
      if (std::string_view(key) == "core.autocrlf" && (v == "false" || v == "0" || v == "no" || v == "off")) continue;
      if (std::string_view(key) == "extensions.objectformat" && v == "sha1") continue;
      return fmt::format("{}", key);
    }
  }
  return std::nullopt;
}

// Whether every line of an attribute file sets only what leaves the bytes
// as they are (merge and diff drivers, text unset, export rules): anything
// that can filter (text, eol, ident, filter, working-tree-encoding) or a
// macro makes the library hash otherwise than the walk.
bool attributes_leave_bytes(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const std::size_t from = line.find_first_not_of(" \t\r");
    if (from == std::string_view::npos || line[from] == '#') continue;
    line.remove_prefix(from);
    if (line.front() == '"' || line.starts_with("[attr]")) return false;
    std::size_t at = line.find_first_of(" \t\r");
    while (at != std::string_view::npos) {
      const std::size_t begin = line.find_first_not_of(" \t\r", at);
      if (begin == std::string_view::npos) break;
      at = line.find_first_of(" \t\r", begin);
      std::string_view token = line.substr(begin, at == std::string_view::npos ? line.npos : at - begin);
      const bool unset = token.front() == '-' || token.front() == '!';
      if (unset) token.remove_prefix(1);
      const std::string_view name = token.substr(0, token.find('='));
      if (name == "text" && unset) continue;
      if (name == "merge" || name == "diff" || name == "binary" || name == "delta" || name == "whitespace" ||
          name == "export-ignore" || name == "export-subst" || name == "conflict-marker-size" ||
          name.starts_with("linguist-"))
        continue;
      return false;
    }
  }
  return true;
}

bool file_attributes_leave_bytes(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return true;
  auto text = read_whole_file(path);
  return text && attributes_leave_bytes(*text);
}

// --- the walk -------------------------------------------------------------------------

class Walk {
 public:
  Walk(RepoParts& parts, IndexStream& stream) : parts_(parts), stream_(stream) {}

  std::vector<StatusChange> head_to_index(TreePtr head) {
    stream_.rewind();
    std::vector<StatusChange> out;
    TreeCursor tree(parts_.repo.get(), std::move(head));
    const auto next_in_tree = [&]() -> std::optional<TreeCursor::Item> {
      TreeCursor::Item item;
      if (tree.next(item)) return item;
      if (tree.failed()) throw Declined{*tree.failed()};
      return std::nullopt;
    };
    auto h = next_in_tree();
    bool in = advance();
    while (h || in) {
      const int c = !h ? 1 : !in ? -1 : compare_paths(h->path, entry_.path);
      if (c < 0) {
        add(out, h->path, GIT_STATUS_INDEX_DELETED);
        h = next_in_tree();
      } else if (c > 0) {
        add(out, entry_.path, GIT_STATUS_INDEX_NEW);
        in = advance();
      } else {
        if (h->mode != entry_.mode || std::memcmp(h->id.id, entry_.id.data(), entry_.id.size()) != 0) {
          const bool retyped = (h->mode & IndexEntry::kTypeMask) != (entry_.mode & IndexEntry::kTypeMask);
          add(out, entry_.path, retyped ? GIT_STATUS_INDEX_TYPECHANGE : GIT_STATUS_INDEX_MODIFIED);
        }
        h = next_in_tree();
        in = advance();
      }
    }
    finished();
    return out;
  }

  std::vector<StatusChange> index_to_workdir() {
    stream_.rewind();
    have_ = advance();
    const int root = ::open(parts_.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) throw Declined{"the work tree cannot be opened", kPassing};
    std::string prefix;
    folder(root, prefix, true);
    // What the index holds beyond the last entry of the tree is gone.
    while (have_) deleted();
    finished();
    return std::move(changes_);
  }

 private:
  struct Listed {
    std::string key;  // the name, a folder's with "/" after it
    struct stat st;
  };

  bool advance() {
    if (!stream_.next(entry_)) {
      if (stream_.declined()) throw Declined{*stream_.declined(), kPassing};
      return false;
    }
    if (entry_.stage() != 0) throw Declined{"a conflict", kPassing};
    if (entry_.extended & IndexEntry::kIntentToAdd) throw Declined{"an entry to be added", kPassing};
    if ((entry_.flags & IndexEntry::kAssumeValid) || entry_.extended != 0)
      throw Declined{"an entry git is told to take as it is"};
    if (entry_.mode != IndexEntry::kFileMode && entry_.mode != IndexEntry::kExecMode &&
        entry_.mode != IndexEntry::kLinkMode)
      throw Declined{"a submodule in the index"};
    const std::string_view p(entry_.path);
    if (p == ".gitattributes" || p.ends_with("/.gitattributes")) check_index_attributes();
    return true;
  }

  void finished() {
    if (stream_.declined()) throw Declined{*stream_.declined(), kPassing};
    parts_.other_names.tracked = stream_.count();
  }

  void check_index_attributes() {
    git_oid id;
    std::memcpy(id.id, entry_.id.data(), entry_.id.size());
    git_blob* raw = nullptr;
    if (git_blob_lookup(&raw, parts_.repo.get(), &id) < 0) throw Declined{"an attribute file cannot be read"};
    BlobPtr blob(raw);
    const std::string_view text(static_cast<const char*>(git_blob_rawcontent(raw)),
                                static_cast<std::size_t>(git_blob_rawsize(raw)));
    if (!attributes_leave_bytes(text)) throw Declined{"attributes that can filter"};
  }

  static void add(std::vector<StatusChange>& out, std::string path, unsigned status) {
    if (out.size() >= kMostChanges) throw Declined{"many changes", kPassing};
    out.push_back({std::move(path), status});
  }

  void deleted() {
    add(changes_, entry_.path, GIT_STATUS_WT_DELETED);
    have_ = advance();
  }

  bool ignored(const std::string& path) {
    int is = 0;
    if (git_ignore_path_is_ignored(&is, parts_.repo.get(), path.c_str()) < 0) throw Declined{"an ignore rule"};
    return is != 0;
  }

  // The folder open at `fd` (taken over), `prefix` its path with "/" after
  // it (empty at the root).
  void folder(int fd, std::string& prefix, bool top) {
    const std::unique_ptr<DIR, int (*)(DIR*)> owned(::fdopendir(fd), ::closedir);
    DIR* dir = owned.get();
    if (!dir) {
      ::close(fd);
      throw Declined{"a folder cannot be listed", kPassing};
    }
    std::vector<Listed> listed;
    for (;;) {
      errno = 0;
      const dirent* d = ::readdir(dir);
      if (!d) break;
      const char* name = d->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      if (std::strcmp(name, ".git") == 0) {
        if (top) continue;
        throw Declined{"a repository inside the work tree"};
      }
      Listed l{name, {}};
      if (::fstatat(::dirfd(dir), name, &l.st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        throw Declined{"an entry cannot be looked at", kPassing};
      }
      // The library passes over what is neither file, link nor folder (a
      // socket, a pipe, a device): as if it were not there.
      if (S_ISDIR(l.st.st_mode)) {
        l.key += '/';
      } else if (!S_ISREG(l.st.st_mode) && !S_ISLNK(l.st.st_mode)) {
        continue;
      }
      listed.push_back(std::move(l));
    }
    if (errno != 0) throw Declined{"a folder cannot be listed", kPassing};
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.key < b.key; });
    const std::size_t size = prefix.size();
    for (const Listed& l : listed) {
      prefix.resize(size);
      prefix += l.key;
      while (have_ && compare_paths(entry_.path, prefix) < 0) deleted();
      if (S_ISDIR(l.st.st_mode)) {
        const bool tracked_inside = have_ && std::string_view(entry_.path).starts_with(prefix);
        if (!tracked_inside && ignored(prefix)) continue;
        const std::string name = l.key.substr(0, l.key.size() - 1);
        // Where the library's walk gives up, it leaves the folder out,
        // which is its road's to do.
        if (depth_ + 1 >= kDeepestFolder || prefix.size() >= kLongestFolderPath)
          throw Declined{"a folder git cannot take", kPassing};
        const int below = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (below < 0) throw Declined{"a folder cannot be opened", kPassing};
        ++depth_;
        folder(below, prefix, false);
        --depth_;
        continue;
      }
      if (l.key == ".gitattributes" && !file_attributes_leave_bytes(parts_.root / prefix))
        throw Declined{"attributes that can filter"};
      if (have_ && entry_.path == prefix) {
        if (const unsigned status = compare(dir, l); status != 0) add(changes_, prefix, status);
        have_ = advance();
      } else if (!ignored(prefix)) {
        add(changes_, prefix, GIT_STATUS_WT_NEW);
      }
    }
    prefix.resize(size);
    // What the index holds below this folder that the folder lacks is gone.
    while (have_ && !prefix.empty() && std::string_view(entry_.path).starts_with(prefix)) deleted();
  }

  // The library's comparison of a tracked entry with its file: the kind,
  // the mode, the size, then the stat data (times to the nanosecond, inode,
  // owner) and the racy rule, a file whose stat data says it may have
  // changed hashed to be sure.
  unsigned compare(DIR* dir, const Listed& l) {
    const struct stat& st = l.st;
    const std::uint32_t mode = IndexEntry::mode_of(st.st_mode);
    if ((mode & IndexEntry::kTypeMask) != (entry_.mode & IndexEntry::kTypeMask)) return GIT_STATUS_WT_TYPECHANGE;
    const auto size = static_cast<std::uint32_t>(st.st_size);
    bool uncertain = false;
    if (mode != entry_.mode || size != entry_.size) {
      uncertain = entry_.size == 0 && size > 0;
      if (!uncertain || mode != entry_.mode) return GIT_STATUS_WT_MODIFIED;
    } else {
      const bool racy = stream_.mtime_s() < st.st_mtim.tv_sec ||
                        (stream_.mtime_s() == st.st_mtim.tv_sec && stream_.mtime_ns() <= st.st_mtim.tv_nsec);
      uncertain = entry_.mtime_s != static_cast<std::uint32_t>(st.st_mtim.tv_sec) ||
                  entry_.mtime_ns != static_cast<std::uint32_t>(st.st_mtim.tv_nsec) ||
                  entry_.ctime_s != static_cast<std::uint32_t>(st.st_ctim.tv_sec) ||
                  entry_.ctime_ns != static_cast<std::uint32_t>(st.st_ctim.tv_nsec) ||
                  entry_.ino != static_cast<std::uint32_t>(st.st_ino) ||
                  entry_.uid != static_cast<std::uint32_t>(st.st_uid) ||
                  entry_.gid != static_cast<std::uint32_t>(st.st_gid) || racy;
      if (!uncertain) return 0;
    }
    git_oid id;
    if (!hash(dir, l, id)) throw Declined{"a file cannot be read", kPassing};
    return std::memcmp(id.id, entry_.id.data(), entry_.id.size()) == 0 ? 0 : GIT_STATUS_WT_MODIFIED;
  }

  // The blob id of the file (a link: of its target's text), without the
  // library's filters: the attributes were found to set none.
  bool hash(DIR* dir, const Listed& l, git_oid& id) {
    const std::string full = (parts_.root / entry_.path).string();
    if (S_ISLNK(l.st.st_mode)) {
      std::string target(static_cast<std::size_t>(l.st.st_size) + 1, '\0');
      const ssize_t n = ::readlinkat(::dirfd(dir), l.key.c_str(), target.data(), target.size());
      if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return false;
      return git_odb_hash(&id, target.data(), static_cast<std::size_t>(n), GIT_OBJECT_BLOB) == 0;
    }
    return git_odb_hashfile(&id, full.c_str(), GIT_OBJECT_BLOB) == 0;
  }

  RepoParts& parts_;
  IndexStream& stream_;
  IndexEntry entry_;
  bool have_ = false;
  int depth_ = 0;  // of the folder being listed below the root
  std::vector<StatusChange> changes_;
};

// Why the repository is not one for the stream, and whether that lasts.
std::optional<std::pair<std::string, bool>> unusual_repository(RepoParts& parts) {
  {
    std::lock_guard lock(parts.unreadable_lock);
    if (!parts.unreadable.empty() || !parts.left_out.empty())
      return std::pair<std::string, bool>("paths left out of the commits", kPassing);
  }
  if (git_repository_is_bare(parts.repo.get()) != 0) return std::pair<std::string, bool>("a bare repository", true);
  if (auto settings = unusual_settings(parts.repo.get())) return std::pair<std::string, bool>(*settings, true);
  bool unknown = false;
  for (const auto& file : shared_attribute_files(parts, unknown))
    if (!file_attributes_leave_bytes(file)) return std::pair<std::string, bool>("attributes that can filter", true);
  if (unknown) return std::pair<std::string, bool>("the attribute files cannot be found", kPassing);
  return std::nullopt;
}

}  // namespace

TreeCursor::TreeCursor(git_repository* r, TreePtr root) : repo_(r) { frames_.push_back({std::move(root), 0, {}}); }

bool TreeCursor::next(Item& item) {
  while (!failed_ && !frames_.empty()) {
    Frame& f = frames_.back();
    if (f.next == git_tree_entrycount(f.tree.get())) {
      frames_.pop_back();
      continue;
    }
    const git_tree_entry* e = git_tree_entry_byindex(f.tree.get(), f.next++);
    const auto mode = static_cast<std::uint32_t>(git_tree_entry_filemode(e));
    std::string path = f.prefix + git_tree_entry_name(e);
    if (mode == GIT_FILEMODE_TREE) {
      git_tree* sub = nullptr;
      if (git_tree_lookup(&sub, repo_, git_tree_entry_id(e)) < 0) {
        failed_ = "a tree cannot be read";
        break;
      }
      frames_.push_back({TreePtr(sub), 0, path + "/"});
      continue;
    }
    if (mode != IndexEntry::kFileMode && mode != IndexEntry::kExecMode && mode != IndexEntry::kLinkMode) {
      failed_ = "a submodule in the tree";
      break;
    }
    item.path = std::move(path);
    item.mode = mode;
    item.id = *git_tree_entry_id(e);
    return true;
  }
  return false;
}

std::optional<std::vector<StatusChange>> streamed_status(RepoParts& parts, std::string* why, bool* lasting) {
  const auto declined = [&](std::string reason, bool stays = true) -> std::optional<std::vector<StatusChange>> {
    if (why) *why = std::move(reason);
    if (lasting) *lasting = stays;
    return std::nullopt;
  };
  if (auto unusual = unusual_repository(parts)) return declined(unusual->first, unusual->second);
  auto head = head_commit_id(parts.repo.get());
  if (!head) return declined("no commit yet", kPassing);
  git_commit* c = nullptr;
  if (git_commit_lookup(&c, parts.repo.get(), &*head) < 0) return declined("HEAD cannot be read");
  CommitPtr commit(c);
  git_tree* t = nullptr;
  if (git_commit_tree(&t, c) < 0) return declined("HEAD's tree cannot be read");
  TreePtr tree(t);
  IndexStream stream(std::filesystem::path(git_repository_path(parts.repo.get())) / "index");
  try {
    Walk walk(parts, stream);
    std::vector<StatusChange> worked = walk.index_to_workdir();
    // Where the tree git cached for the whole index is HEAD's, the index
    // holds HEAD's entries exactly; otherwise HEAD's tree is walked beside it.
    const auto& cached = stream.cached_root_tree();
    const bool as_head = cached && std::memcmp(cached->data(), git_tree_id(tree.get())->id, cached->size()) == 0;
    std::vector<StatusChange> staged = as_head ? std::vector<StatusChange>{} : walk.head_to_index(std::move(tree));
    // One entry a path, both comparisons' flags together, in git's order.
    std::vector<StatusChange> out;
    out.reserve(staged.size() + worked.size());
    std::size_t i = 0, j = 0;
    while (i < staged.size() || j < worked.size()) {
      const int cmp = i == staged.size() ? 1 : j == worked.size() ? -1 : compare_paths(staged[i].path, worked[j].path);
      if (cmp < 0) {
        out.push_back(std::move(staged[i++]));
      } else if (cmp > 0) {
        out.push_back(std::move(worked[j++]));
      } else {
        out.push_back({std::move(staged[i].path), staged[i].status | worked[j].status});
        ++i;
        ++j;
      }
    }
    if (out.size() > kMostChanges) return declined("many changes", kPassing);
    return out;
  } catch (const Declined& d) {
    return declined(d.why, d.lasting);
  }
}

}  // namespace qm::vault_repo
