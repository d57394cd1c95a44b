#include <fcntl.h>
#include <unistd.h>

#include <strings.h>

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

struct OtherNamesLook {
  RepoParts& parts;
  int root;
  long long tick;  // the file clock read before any stamp of this call
  OtherNames& o;
  std::size_t tracked = 0;  // the index's entries
};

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
            std::chrono::duration_cast<std::chrono::seconds>(platform::round_latency(o.share, l.tracked)).count());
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
      // from a stamp that tells it again.
      o.next_single.emplace_back(path_hash(path), 0);
      forget_linked(o, it);
      continue;
    }
    it->second.stamp = *now.stamp;
    it->second.tell_again = platform::stamped_within(*now.stamp, l.tick);
    // A name put in place of the one watched is another file.
    if (o.watches->watch(l.parts.root / path, path) != platform::FileWatches::Added::watched) {
      o.next_single.emplace_back(path_hash(path), 0);
      forget_linked(o, it);
    }
  }
  return changed;
}

// One tracked file stamped by the round: true when it changed since the
// last round stamped it (or, for one watched, since its last stamp), or is
// new to the index and changed since the last round began.
bool judge_in_round(OtherNamesLook& l, const std::string& path) {
  OtherNames& o = l.o;
  platform::EntryStamp now = platform::stamp_entry(l.root, path, false);
  const auto was_linked = o.linked.find(path);
  // A tracked file gone, or no regular file now, went through its name in
  // the tree, which the tree's watch reported.
  if (!now.stamp) {
    if (was_linked != o.linked.end()) forget_linked(o, was_linked);
    return false;
  }
  bool changed = false;
  if (was_linked != o.linked.end()) {
    changed = *now.stamp != was_linked->second.stamp;
  } else {
    const std::uint64_t key = path_hash(path);
    const auto old = std::lower_bound(o.single.begin(), o.single.end(), std::pair{key, std::uint64_t{0}});
    if (old != o.single.end() && old->first == key)
      changed = old->second == 0 || old->second != stamp_hash(*now.stamp);
    else
      changed = now.stamp->changed_ns >= o.passed_tick;
  }
  if (now.every_look) {
    if (std::optional<platform::EntryStamp> watched = watch_linked(l, path); watched && watched->stamp) {
      if (*watched->stamp != *now.stamp) changed = true;
      const platform::FileStamp& stamp = *watched->stamp;
      o.linked.insert_or_assign(path, OtherNames::Linked{stamp, platform::stamped_within(stamp, l.tick), o.round});
      return changed;
    }
  }
  if (was_linked != o.linked.end()) forget_linked(o, was_linked);
  o.next_single.emplace_back(path_hash(path),
                             platform::stamped_within(*now.stamp, l.tick) ? 0 : stamp_hash(*now.stamp));
  return changed;
}

// The round ends: what it stamped is what the next compares with, and a
// file watched that it no longer found tracked is no longer watched.
void end_tracked_round(OtherNamesLook& l) {
  OtherNames& o = l.o;
  std::sort(o.next_single.begin(), o.next_single.end());
  o.next_single.erase(std::unique(o.next_single.begin(), o.next_single.end(),
                                  [](const auto& a, const auto& b) { return a.first == b.first; }),
                      o.next_single.end());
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
  o.after.reset();
}

// The first entry of the index after `path`, in the index's own order.
std::size_t index_entry_after(git_index* index, std::size_t n, const std::string& path) {
  const bool folded = (git_index_caps(index) & GIT_INDEX_CAPABILITY_IGNORE_CASE) != 0;
  std::size_t low = 0, high = n;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    const git_index_entry* e = git_index_get_byindex(index, mid);
    const int order = !e || !e->path ? -1
                      : folded       ? ::strcasecmp(e->path, path.c_str())
                                     : std::strcmp(e->path, path.c_str());
    if (order <= 0)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

// Stamps the tracked files the share allows this call, from where the last
// call left the round: true when one changed (never in the first round).
bool trickle_tracked(OtherNamesLook& l) {
  OtherNames& o = l.o;
  git_index* raw = nullptr;
  if (git_repository_index(&raw, l.parts.repo.get()) < 0) return false;
  IndexPtr index(raw);
  // Read again only when git's file changed; a failure keeps what was read.
  (void)git_index_read(raw, 0);
  const std::size_t n = git_index_entrycount(raw);
  // The part of the process's passes over every file kept, by the files tracked.
  o.share.set_share(o.part.of(o.given, n));
  // A whole share takes one whole round's worth of files, across the end
  // of a round when one was under way.
  const std::size_t most = o.share.share() >= platform::CpuShare::kWhole ? n : SIZE_MAX;
  bool changed = false;
  l.tracked = n;
  std::size_t at = o.after ? index_entry_after(raw, n, *o.after) : 0;
  if (o.after && at >= n) end_tracked_round(l);  // the round's last files left the index
  if (!o.after) at = 0;
  std::size_t taken = 0;
  // A paced round begins no sooner than platform::kRoundsApart after the last began.
  const bool paced = o.share.share() > 0 && o.share.share() < platform::CpuShare::kWhole;
  const auto now = std::chrono::steady_clock::now();
  for (platform::CpuShare::Run run = o.share.run(); n > 0 && taken < most && run.more();) {
    if (!o.after) {
      if (paced && o.round_began && now < *o.round_began + platform::kRoundsApart) break;
      o.round_began = now;
      o.round_tick = l.tick;
    }
    const git_index_entry* e = git_index_get_byindex(raw, at++);
    // A conflict's stages share one path.
    if (e && e->path && !(o.after && *o.after == e->path)) {
      o.after = e->path;
      ++taken;
      if (judge_in_round(l, *o.after) && !o.first_round) changed = true;
    }
    if (at >= n) {
      end_tracked_round(l);
      at = 0;
    }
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
  RepoParts& parts = repo.parts();
  git_index* raw = nullptr;
  if (git_repository_index(&raw, parts.repo.get()) < 0) return {};
  IndexPtr index(raw);
  return platform::round_latency(parts.other_names.share, git_index_entrycount(raw));
}

}  // namespace qm::vault_repo
