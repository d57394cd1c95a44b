#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "core-lib/services/vault_repo/repo_parts.h"
#include "base/log.h"
#include "platform/stamped_folder.h"

namespace qm::vault_repo {

namespace {

using OtherNames = RepoParts::OtherNames;

std::uint64_t mix(std::uint64_t h, std::uint64_t v) { return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2)); }

// Never 0, which marks a stamp to be told again.
std::uint64_t stamp_hash(const platform::FileStamp& s) {
  std::uint64_t h = 0x51ed270b27ull;
  for (const std::uint64_t v : {static_cast<std::uint64_t>(s.id.device), static_cast<std::uint64_t>(s.id.inode),
                                static_cast<std::uint64_t>(s.size), static_cast<std::uint64_t>(s.modified_ns),
                                static_cast<std::uint64_t>(s.changed_ns)})
    h = mix(h, v);
  return h | 1;
}

std::uint64_t path_hash(std::string_view path) { return std::hash<std::string_view>{}(path); }

struct FolderFd {
  explicit FolderFd(const std::filesystem::path& folder)
      : fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;
  ~FolderFd() {
    if (fd >= 0) ::close(fd);
  }
  const int fd;
};

// The folder whose files a call of the round stamps, open while it does:
// each file is then looked up by its own name alone, not by its path from
// the root, folder by folder again. Opened by the path the walk listed it
// by; the root's own descriptor serves the root. None (-1) for a folder
// gone since it was listed, whose files are gone too.
class OpenFolder {
 public:
  explicit OpenFolder(int root) : root_(root) {}
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder() { close(); }
  int at(const std::string& folder) {
    if (!path_ || *path_ != folder) {
      close();
      path_ = folder;
      if (!folder.empty()) fd_ = ::openat(root_, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    }
    return folder.empty() ? root_ : fd_;
  }

 private:
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  const int root_;
  int fd_ = -1;
  std::optional<std::string> path_;
};

struct OtherNamesLook {
  RepoParts& parts;
  int root;
  long long tick;  // the file clock read before any stamp of this call
  OtherNames& o;
};

// The entries a round of the working tree's walk takes: the last whole
// round's, or, in the first, the most of the files git tracks and of those
// the round has taken or listed so far. Counting only those taken, a first
// round beside a pass over a large folder of cards was given a sliver of
// the share until it had walked far, and went slowly for many minutes.
std::size_t entries_of_a_round(const OtherNames& o) {
  if (o.round != 0) return o.last_round_steps;
  std::size_t known = o.round_steps;
  for (const OtherNames::Level& level : o.walk) known += level.entries.size() - level.next;
  return std::max(known, o.tracked);
}

void forget_linked(OtherNames& o, std::map<std::string, OtherNames::Linked, std::less<>>::iterator it) {
  if (o.watches) o.watches->unwatch(it->first);
  o.linked.erase(it);
}

// Watches a file found with more than one name, and stamps it again once
// watched: a write between the round's stat and the watch shows there.
// None when no watch is to be had: the file waits for the rounds with the
// others.
std::optional<platform::EntryStamp> watch_linked(OtherNamesLook& l, const std::string& path) {
  OtherNames& o = l.o;
  if (!o.watches_tried) {
    o.watches_tried = true;
    if (auto made = platform::FileWatches::open())
      o.watches = std::move(*made);
    else
      log::warn(kLogTarget,
                "vault-sync: no file watches ({}): files with other names are checked at the pace of "
                "the pass over every tracked file",
                made.error().display());
  }
  if (!o.watches) return std::nullopt;
  // Asked again of a file watched already: a file renamed over its name
  // since is another, whose watch takes the name's place.
  switch (o.watches->watch(l.parts.root / path, path)) {
    case platform::FileWatches::Added::watched:
      return platform::stamp_entry(l.root, path, false);
    case platform::FileWatches::Added::no_watches:
      if (!o.out_of_watches_told) {
        o.out_of_watches_told = true;
        log::warn(
            kLogTarget,
            "vault-sync: the user's inotify watches ran out ({} files with other names watched): the rest "
            "are checked at the pace of the pass over every tracked file, about {} s a round",
            o.watches->size(),
            std::chrono::duration_cast<std::chrono::seconds>(platform::round_latency(o.share, entries_of_a_round(o)))
                .count());
      }
      return std::nullopt;
    case platform::FileWatches::Added::failed:
      return std::nullopt;
  }
  return std::nullopt;
}

// Takes the events of the watched files: true when one changed since it
// was last stamped. Lost events stamp every one watched.
bool take_linked_events(OtherNamesLook& l) {
  OtherNames& o = l.o;
  if (!o.watches || o.linked.empty()) return false;
  std::vector<std::string> keys;
  if (!o.watches->changed(keys))
    for (const auto& [path, file] : o.linked) keys.push_back(path);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  bool changed = false;
  for (const std::string& path : keys) {
    const auto it = o.linked.find(path);
    if (it == o.linked.end()) continue;
    const platform::EntryStamp now = platform::stamp_entry(l.root, path, false);
    // Gone through its name in the tree, which the tree's watch reported.
    if (!now.stamp) {
      forget_linked(o, it);
      continue;
    }
    if (*now.stamp != it->second.stamp || it->second.tell_again) changed = true;
    if (!now.every_look) {
      // Its other names are gone: the rounds take it among the others,
      // under no key, which tells it again (its change time moved with the
      // name that went).
      forget_linked(o, it);
      continue;
    }
    it->second.stamp = *now.stamp;
    it->second.tell_again = platform::stamped_within(*now.stamp, l.tick);
    // A name put in place of the one watched is another file.
    if (o.watches->watch(l.parts.root / path, path) != platform::FileWatches::Added::watched) forget_linked(o, it);
  }
  return changed;
}

// The key a file with one name is kept under from one round to the next:
// its path and its stamp together, so that a file found under the same key
// did not change since. Never 0.
std::uint64_t file_key(std::string_view path, const platform::FileStamp& stamp) {
  return mix(path_hash(path), stamp_hash(stamp)) | 1;
}

// One file stamped by the round, `name` in the open folder `dir` (its path
// `path`): true when it changed since the last round stamped it (or, for
// one watched, since its last stamp), or is new to the round and changed
// since the last round began. A file not found under its key changed since
// the last round (or is new) only when its change time says so: a change
// of any of its stamp sets that time to the clock. So a file whose change
// time is older than the last round's start is not looked up at all, and
// only those that changed after the round in progress began are kept: no
// other key can match one looked up by the next round.
bool judge_in_round(OtherNamesLook& l, int dir, const std::string& name, const std::string& path) {
  OtherNames& o = l.o;
  platform::EntryStamp now = platform::stamp_entry(dir, name, false);
  const auto was_linked = o.linked.empty() ? o.linked.end() : o.linked.find(path);
  // A file gone, or no regular file now, went through its name in the
  // tree, which the tree's watch reported.
  if (!now.stamp) {
    if (was_linked != o.linked.end()) forget_linked(o, was_linked);
    return false;
  }
  const bool recent = now.stamp->changed_ns >= o.round_tick;
  bool changed = false;
  if (was_linked != o.linked.end())
    changed = *now.stamp != was_linked->second.stamp;
  else
    changed = now.stamp->changed_ns >= o.passed_tick &&
              !std::binary_search(o.single.begin(), o.single.end(), file_key(path, *now.stamp));
  if (now.every_look) {
    if (std::optional<platform::EntryStamp> watched = watch_linked(l, path); watched && watched->stamp) {
      if (*watched->stamp != *now.stamp) changed = true;
      const platform::FileStamp& stamp = *watched->stamp;
      o.linked.insert_or_assign(path, OtherNames::Linked{stamp, platform::stamped_within(stamp, l.tick), o.round});
      return changed;
    }
  }
  if (was_linked != o.linked.end()) forget_linked(o, was_linked);
  // One stamped within its tick is left out: a write in that same tick
  // would leave the same stamp, so the next round tells it again.
  if (recent && !platform::stamped_within(*now.stamp, l.tick)) o.next_single.push_back(file_key(path, *now.stamp));
  return changed;
}

// The round ends: what it stamped is what the next compares with, and a
// file watched that it no longer found is no longer watched.
void end_tracked_round(OtherNamesLook& l) {
  OtherNames& o = l.o;
  std::sort(o.next_single.begin(), o.next_single.end());
  o.next_single.erase(std::unique(o.next_single.begin(), o.next_single.end()), o.next_single.end());
  o.single = std::move(o.next_single);
  o.next_single = {};
  for (auto it = o.linked.begin(); it != o.linked.end();) {
    const auto next = std::next(it);
    if (it->second.round != o.round) forget_linked(o, it);
    it = next;
  }
  o.passed_tick = o.round_tick;
  o.first_round = false;
  ++o.round;
  o.last_round_steps = o.round_steps;
  o.round_steps = 0;
}

// The entries of the folder `folder` (relative to the root; empty: the root
// itself) in byte order, with their kinds; none for a folder the round
// passes over: git's own, one git ignores, or another repository's work
// tree.
std::vector<OtherNames::Entry> list_folder(OtherNamesLook& l, const std::string& folder) {
  std::vector<OtherNames::Entry> out;
  if (!folder.empty()) {
    int ignored = 0;
    const std::string probe = folder + "/";
    if (git_ignore_path_is_ignored(&ignored, l.parts.repo.get(), probe.c_str()) < 0 || ignored) return out;
  }
  const int fd =
      ::openat(l.root, folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return out;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return out;
  }
  bool repository = false;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    if (name == ".git") {
      repository = true;
      continue;
    }
    out.push_back({std::string(name), e->d_type});
  }
  ::closedir(dir);
  // Below the vault's own folder, a ".git" makes a repository of its own,
  // which the vault's history passes over.
  if (repository && !folder.empty()) return {};
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

// Stamps the files the share allows this call, from where the last call
// left the round's walk of the working tree: true when one changed (never
// in the first round). The walk keeps only the listings of the folders on
// its way down, so its memory is a key a file, however large the vault.
bool trickle_tracked(OtherNamesLook& l) {
  OtherNames& o = l.o;
  // The part of the process's passes over every file kept, by the entries
  // of a round.
  o.share.set_share(o.part.of(o.given, entries_of_a_round(o)));
  const bool whole = o.share.share() >= platform::CpuShare::kWhole;
  // A whole share takes at least one whole round: the rest of one under
  // way, and the next from its start.
  int rounds_to_end = whole ? (o.walk.empty() ? 1 : 2) : -1;
  // A paced round begins no sooner than platform::kRoundsApart after the last began.
  const bool paced = o.share.share() > 0 && !whole;
  const auto now = std::chrono::steady_clock::now();
  bool changed = false;
  OpenFolder folder(l.root);
  std::string path;
  for (platform::CpuShare::Run run = o.share.run(); rounds_to_end != 0 && run.more();) {
    if (o.walk.empty()) {
      if (paced && o.round_began && now < *o.round_began + platform::kRoundsApart) break;
      o.round_began = now;
      o.round_tick = l.tick;
      o.walk.push_back({std::string(), list_folder(l, std::string()), 0});
    }
    OtherNames::Level& top = o.walk.back();
    if (top.next >= top.entries.size()) {
      o.walk.pop_back();
      if (o.walk.empty()) {
        end_tracked_round(l);
        if (rounds_to_end > 0) --rounds_to_end;
      }
      continue;
    }
    ++o.round_steps;
    const OtherNames::Entry& entry = top.entries[top.next++];
    path.assign(top.folder);
    if (!path.empty()) path += '/';
    path += entry.name;
    unsigned char kind = entry.kind;
    if (kind == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(l.root, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      kind = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    if (kind == DT_DIR) {
      std::vector<OtherNames::Entry> entries = list_folder(l, path);
      o.walk.push_back({path, std::move(entries), 0});
      continue;
    }
    // A link is staged as itself: a change of it is one of the tree.
    if (kind != DT_REG) continue;
    if (judge_in_round(l, folder.at(top.folder), entry.name, path) && !o.first_round) changed = true;
  }
  return changed;
}

}  // namespace

bool look_through_other_names(RepoParts& parts) {
  OtherNames& o = parts.other_names;
  // Read before any stamp is taken: a file stamped at or after it may yet
  // change within the same tick.
  const long long tick = platform::file_clock_ns();
  const FolderFd root(parts.root);
  if (root.fd < 0) return false;
  OtherNamesLook l{parts, root.fd, tick, o};
  const bool told = take_linked_events(l);
  return trickle_tracked(l) || told;
}

bool changed_through_other_names(VaultRepo& repo, double share) {
  OtherNames& o = repo.parts().other_names;
  o.given = share;
  const bool changed = look_through_other_names(repo.parts()) || o.told;
  o.told = false;
  return changed;
}

std::chrono::nanoseconds other_names_latency(VaultRepo& repo) {
  const OtherNames& o = repo.parts().other_names;
  return platform::round_latency(o.share, entries_of_a_round(o));
}

void let_go_of_caches(VaultRepo& repo) { (void)git_repository__cleanup(repo.parts().repo.get()); }

}  // namespace qm::vault_repo
