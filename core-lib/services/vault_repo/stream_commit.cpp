// A commit of a few changes without the library's index: the changes come
// from the streamed status, the files are written to the object store one by
// one, git's index is rewritten by streaming the old one into index.lock with
// the changes merged in (its optional extensions left out, the cached trees
// among them, which git rebuilds), the tree is HEAD's with the changed paths
// updated, checked entry by entry against the index written before the lock
// is renamed into place. Anything unusual leaves everything as it was and
// the library's road commits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "core-lib/services/vault_repo/index_stream.h"
#include "core-lib/services/vault_repo/repo_parts.h"

namespace qm::vault_repo {

namespace {

// One path's new state in the index: its entry, or none to remove it.
struct Update {
  std::string path;
  std::optional<IndexEntry> entry;
};

void fill_stat(IndexEntry& e, const struct stat& st) {
  e.ctime_s = static_cast<std::uint32_t>(st.st_ctim.tv_sec);
  e.ctime_ns = static_cast<std::uint32_t>(st.st_ctim.tv_nsec);
  e.mtime_s = static_cast<std::uint32_t>(st.st_mtim.tv_sec);
  e.mtime_ns = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  e.dev = static_cast<std::uint32_t>(st.st_dev);
  e.ino = static_cast<std::uint32_t>(st.st_ino);
  e.mode = IndexEntry::mode_of(st.st_mode);
  e.uid = st.st_uid;
  e.gid = st.st_gid;
  e.size = static_cast<std::uint32_t>(st.st_size);
  e.flags = 0;
  e.extended = 0;
}

// Writes the file at `full` (a link: its target's text) into the object
// store as it stands, read in pieces; its id into `e`. False when it
// cannot be read whole (it changed meanwhile, it went away).
bool store_blob(git_repository* r, const std::filesystem::path& full, const struct stat& st, IndexEntry& e) {
  git_oid id;
  if (S_ISLNK(st.st_mode)) {
    std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlink(full.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) != static_cast<std::size_t>(st.st_size)) return false;
    if (git_blob_create_from_buffer(&id, r, target.data(), static_cast<std::size_t>(n)) < 0) return false;
  } else {
    const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    git_odb* odb = nullptr;
    git_odb_stream* stream = nullptr;
    bool ok = git_repository_odb(&odb, r) == 0 &&
              git_odb_open_wstream(&stream, odb, static_cast<git_object_size_t>(st.st_size), GIT_OBJECT_BLOB) == 0;
    std::vector<char> piece(64 * 1024);
    for (std::uint64_t left = static_cast<std::uint64_t>(st.st_size); ok && left > 0;) {
      const ssize_t n = ::read(fd, piece.data(), std::min<std::uint64_t>(left, piece.size()));
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0 && git_odb_stream_write(stream, piece.data(), static_cast<std::size_t>(n)) == 0;
      if (ok) left -= static_cast<std::uint64_t>(n);
    }
    char extra = 0;
    ok = ok && ::read(fd, &extra, 1) == 0 && git_odb_stream_finalize_write(&id, stream) == 0;
    if (stream) git_odb_stream_free(stream);
    git_odb_free(odb);
    ::close(fd);
    if (!ok) return false;
  }
  std::memcpy(e.id.data(), id.id, e.id.size());
  return true;
}

bool same_entry(const std::string& path, std::uint32_t mode, const git_oid& id, const IndexEntry& e) {
  return path == e.path && mode == e.mode && std::memcmp(id.id, e.id.data(), e.id.size()) == 0;
}

// Whether the tree `tree` holds exactly the entries of the index file
// `file`: the same paths, modes and ids in the same order.
bool tree_matches_index(git_repository* r, const git_oid& tree, const std::filesystem::path& file) {
  git_tree* raw = nullptr;
  if (git_tree_lookup(&raw, r, &tree) < 0) return false;
  TreeCursor cursor(r, TreePtr(raw));
  IndexStream stream(file);
  IndexEntry e;
  TreeCursor::Item item;
  while (cursor.next(item))
    if (!stream.next(e) || !same_entry(item.path, item.mode, item.id, e)) return false;
  if (cursor.failed()) return false;
  return !stream.next(e) && !stream.declined();
}

class LockFile {
 public:
  explicit LockFile(std::filesystem::path path) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  }
  ~LockFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!renamed_ && fd_ >= 0) ::unlink(path_.c_str());
  }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  int fd() const { return fd_; }
  bool commit_to(const std::filesystem::path& target) {
    if (::close(fd_) != 0) {
      fd_ = -1;
      ::unlink(path_.c_str());
      return false;
    }
    fd_ = -1;
    renamed_ = ::rename(path_.c_str(), target.c_str()) == 0;
    if (!renamed_) ::unlink(path_.c_str());
    return renamed_;
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool renamed_ = false;
};

}  // namespace

std::optional<Result<std::optional<std::string>>> commit_streamed(VaultRepo& repo, const std::string& message) {
  RepoParts& parts = repo.parts();
  git_repository* r = parts.repo.get();
  const std::filesystem::path git_dir = git_repository_path(r);
  const std::filesystem::path index_file = git_dir / "index";
  std::string index_before;
  add_stamp(index_before, index_file);
  if (parts.stream_status_declined) return std::nullopt;
  auto status = streamed_status(parts);
  if (!status) return std::nullopt;
  auto head = head_commit_id(r);
  if (!head) return std::nullopt;

  // What the staging leaves out, as the library's road judges it.
  StagingFilter filter{&parts, nullptr, {}, {}, 0, {}, std::nullopt, {}};
  for (const StatusChange& c : *status)
    if (c.status & GIT_STATUS_WT_NEW) filter.untracked.insert(c.path);
  std::vector<Update> updates;
  for (const StatusChange& c : *status) {
    if ((c.status & (GIT_STATUS_WT_NEW | GIT_STATUS_WT_MODIFIED | GIT_STATUS_WT_DELETED | GIT_STATUS_WT_TYPECHANGE)) ==
        0)
      continue;
    if (staging_filter(c.path.c_str(), &filter) != 0) continue;
    const std::filesystem::path full = parts.root / c.path;
    struct stat st {};
    const bool there = ::lstat(full.c_str(), &st) == 0;
    if (!there && errno != ENOENT && errno != ENOTDIR) return std::nullopt;
    // A folder in the file's place is the file gone (what it holds are
    // entries of their own), and so is a pipe or a socket, which git
    // passes over.
    if (!there || (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))) {
      updates.push_back({c.path, std::nullopt});
      continue;
    }
    IndexEntry e;
    fill_stat(e, st);
    e.path = c.path;
    if (!store_blob(r, full, st, e)) return std::nullopt;
    updates.push_back({c.path, std::move(e)});
    filter.added.push_back(c.path);
  }

  // The lock is git's: while it is held no git writes the index. One held
  // already (another git, a kill) is left for the library's road to meet.
  LockFile lock(git_dir / "index.lock");
  if (lock.fd() < 0) return std::nullopt;
  std::string index_locked;
  add_stamp(index_locked, index_file);
  if (index_locked != index_before) return std::nullopt;

  // Entries an older build committed of the tools' files leave the index,
  // as on the library's road; counted before the index is written.
  IndexStream stream(index_file);
  IndexEntry e;
  std::vector<Update> leaving;
  while (stream.next(e))
    if (in_tool_entry(filter, e.path)) leaving.push_back({e.path, std::nullopt});
  if (stream.declined()) return std::nullopt;
  if (!leaving.empty()) {
    std::vector<Update> merged;
    std::merge(std::make_move_iterator(updates.begin()), std::make_move_iterator(updates.end()),
               std::make_move_iterator(leaving.begin()), std::make_move_iterator(leaving.end()),
               std::back_inserter(merged), [](const Update& a, const Update& b) { return a.path < b.path; });
    // A path both staged and leaving leaves.
    updates.clear();
    for (Update& m : merged) {
      if (!updates.empty() && updates.back().path == m.path) {
        updates.back().entry.reset();
        continue;
      }
      updates.push_back(std::move(m));
    }
  }
  if (updates.empty() && status->empty()) return Result<std::optional<std::string>>(std::optional<std::string>());
  std::int64_t count = stream.count();
  for (const Update& u : updates) {
    const bool tracked = !filter.untracked.contains(u.path);
    count += (u.entry && !tracked) ? 1 : (!u.entry && tracked) ? -1 : 0;
  }
  if (count < 0) return std::nullopt;

  // The index rewritten with the updates merged in, and the final state of
  // every path whose entry may differ from HEAD's.
  std::vector<std::string> differ;
  for (const StatusChange& c : *status)
    if (c.status &
        (GIT_STATUS_INDEX_NEW | GIT_STATUS_INDEX_MODIFIED | GIT_STATUS_INDEX_DELETED | GIT_STATUS_INDEX_TYPECHANGE))
      differ.push_back(c.path);
  for (const Update& u : updates) differ.push_back(u.path);
  std::sort(differ.begin(), differ.end());
  differ.erase(std::unique(differ.begin(), differ.end()), differ.end());
  std::vector<std::optional<IndexEntry>> final_state(differ.size());
  const auto note_final = [&](const IndexEntry& entry) {
    const auto at = std::lower_bound(differ.begin(), differ.end(), entry.path);
    if (at != differ.end() && *at == entry.path) final_state[static_cast<std::size_t>(at - differ.begin())] = entry;
  };
  stream.rewind();
  IndexWriter writer(lock.fd(), stream.version() == 0 ? 2 : stream.version(), static_cast<std::uint32_t>(count));
  // An entry kept as it was that the old index held as racily clean
  // (stamped in the index's own tick or after) has its size smudged, as
  // git does: the next look hashes its file, which a write in that tick
  // may have changed unseen by the stamp.
  const auto racy = [&](const IndexEntry& entry) {
    return entry.mtime_s > stream.mtime_s() ||
           (entry.mtime_s == stream.mtime_s() && entry.mtime_ns >= stream.mtime_ns());
  };
  std::size_t u = 0;
  bool have = stream.next(e);
  while (have || u < updates.size()) {
    const int c = !have ? 1 : u == updates.size() ? -1 : e.path.compare(updates[u].path);
    const IndexEntry* out = nullptr;
    if (c < 0) {
      if (racy(e)) e.size = 0;
      out = &e;
    } else if (updates[u].entry) {
      out = &*updates[u].entry;
    }
    if (out) {
      if (!writer.put(*out)) return std::nullopt;
      note_final(*out);
    }
    if (c <= 0) have = stream.next(e);
    if (c >= 0) ++u;
  }
  if (stream.declined()) return std::nullopt;

  // HEAD's tree with the changed paths updated.
  git_commit* hc = nullptr;
  if (git_commit_lookup(&hc, r, &*head) < 0) return std::nullopt;
  CommitPtr head_commit(hc);
  git_tree* ht = nullptr;
  if (git_commit_tree(&ht, hc) < 0) return std::nullopt;
  TreePtr head_tree(ht);
  std::vector<git_tree_update> changes;
  for (std::size_t i = 0; i < differ.size(); ++i) {
    git_tree_update change{};
    change.path = differ[i].c_str();
    if (final_state[i]) {
      change.action = GIT_TREE_UPDATE_UPSERT;
      std::memcpy(change.id.id, final_state[i]->id.data(), final_state[i]->id.size());
      change.filemode = static_cast<git_filemode_t>(final_state[i]->mode);
    } else {
      git_tree_entry* there = nullptr;
      if (git_tree_entry_bypath(&there, ht, change.path) < 0) continue;
      git_tree_entry_free(there);
      change.action = GIT_TREE_UPDATE_REMOVE;
    }
    changes.push_back(change);
  }
  // Removals first, then the rest on what they left: a file that became a
  // folder is gone before anything is put below its name.
  std::stable_partition(changes.begin(), changes.end(),
                        [](const git_tree_update& c) { return c.action == GIT_TREE_UPDATE_REMOVE; });
  const auto upserts = std::find_if(changes.begin(), changes.end(),
                                    [](const git_tree_update& c) { return c.action != GIT_TREE_UPDATE_REMOVE; });
  git_oid tree_id = *git_tree_id(ht);
  TreePtr removed;
  if (upserts != changes.begin()) {
    if (git_tree_create_updated(&tree_id, r, ht, static_cast<std::size_t>(upserts - changes.begin()), changes.data()) <
        0)
      return std::nullopt;
    git_tree* t = nullptr;
    if (git_tree_lookup(&t, r, &tree_id) < 0) return std::nullopt;
    removed.reset(t);
  }
  if (upserts != changes.end() &&
      git_tree_create_updated(&tree_id, r, removed ? removed.get() : ht,
                              static_cast<std::size_t>(changes.end() - upserts), &*upserts) < 0)
    return std::nullopt;
  // The index names the tree it makes as git's cached root, so that the
  // next status need not read HEAD's tree to know it; checked against
  // the tree itself, entry by entry, before it is put in place.
  std::array<unsigned char, 20> root{};
  std::memcpy(root.data(), tree_id.id, root.size());
  if (!writer.finish(root) || !tree_matches_index(r, tree_id, git_dir / "index.lock")) return std::nullopt;

  // Looked again as late as can be: a checkout made while the changes were
  // staged has put its own index and HEAD in place.
  if (auto on = check_on_kept_branch(repo); !on) return Result<std::optional<std::string>>(fail(on.error()));
  // The tree is HEAD's as read above: a HEAD moved since (while the lock
  // keeps git's own commits out) is the library's road's to meet.
  if (auto now = head_commit_id(r); !now || !git_oid_equal(&*now, &*head)) return std::nullopt;
  if (!lock.commit_to(index_file)) return std::nullopt;
  // The library's own index, where it holds one, is read afresh when next
  // asked for.
  (void)git_repository_set_index(r, nullptr);
  std::string index_after;
  add_stamp(index_after, index_file);
  carry_untracked_checks(parts, index_before, index_after, filter.added);
  return commit_staged_tree(repo, tree_id, message);
}

}  // namespace qm::vault_repo
