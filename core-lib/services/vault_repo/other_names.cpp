#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "core-lib/services/vault_repo/repo_parts.h"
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

// A pass stamps this many tracked files at a time, so that it never holds
// the names of a whole large vault at once.
constexpr std::size_t kBatch = 16384;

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

// Stamps the tracked files with more than one name: true when one of them
// changed, or was stamped within its tick last time. One that lost its
// other names leaves the set; the next pass takes it among the others.
bool restamp_linked(int root, OtherNames& o, long long tick) {
  if (o.linked.empty()) return false;
  std::vector<std::string> names;
  names.reserve(o.linked.size());
  for (const auto& [name, file] : o.linked) names.push_back(name);
  const std::vector<platform::EntryStamp> stamps = platform::stamp_entries(root, names, false);
  bool changed = false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto it = o.linked.find(names[i]);
    const platform::EntryStamp& now = stamps[i];
    if (!now.stamp || *now.stamp != it->second.stamp || it->second.tell_again) changed = true;
    if (!now.stamp || !now.every_look) {
      o.linked.erase(it);
      continue;
    }
    it->second = {*now.stamp, platform::stamped_within(*now.stamp, tick)};
  }
  return changed;
}

// Stamps every file the index tracks: true when one changed since the last
// pass (or, for those with more than one name, since the last call), or is
// new to the index and changed since the last pass began.
bool pass_over_tracked(RepoParts& parts, int root, OtherNames& o, long long tick) {
  git_index* raw = nullptr;
  if (git_repository_index(&raw, parts.repo.get()) < 0) return false;
  IndexPtr index(raw);
  // Read again only when git's file changed; a failure keeps what was read.
  (void)git_index_read(raw, 0);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> single;
  single.reserve(o.single.size());
  std::map<std::string, OtherNames::Linked, std::less<>> linked;
  bool changed = false;
  std::vector<std::string> batch;
  const auto judge = [&] {
    const std::vector<platform::EntryStamp> stamps = platform::stamp_entries(root, batch, false);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      // A tracked file gone, or no regular file now, went through its name
      // in the tree, which the watch reported.
      if (!stamps[i].stamp) continue;
      const platform::FileStamp& stamp = *stamps[i].stamp;
      const bool within = platform::stamped_within(stamp, tick);
      const auto was_linked = o.linked.find(batch[i]);
      if (was_linked != o.linked.end()) {
        if (stamp != was_linked->second.stamp || was_linked->second.tell_again) changed = true;
      } else {
        // One name at the last pass, or new to the index since.
        const std::uint64_t key = path_hash(batch[i]);
        const auto old = std::lower_bound(o.single.begin(), o.single.end(), std::pair{key, std::uint64_t{0}});
        if (old != o.single.end() && old->first == key) {
          if (old->second == 0 || old->second != stamp_hash(stamp)) changed = true;
        } else if (stamp.changed_ns >= o.passed_tick) {
          changed = true;
        }
      }
      if (stamps[i].every_look)
        linked.emplace(std::move(batch[i]), OtherNames::Linked{stamp, within});
      else
        single.emplace_back(path_hash(batch[i]), within ? 0 : stamp_hash(stamp));
    }
    batch.clear();
  };
  const std::size_t n = git_index_entrycount(raw);
  std::string_view previous;
  for (std::size_t i = 0; i < n; ++i) {
    const git_index_entry* e = git_index_get_byindex(raw, i);
    if (!e || !e->path || previous == e->path) continue;  // a conflict's stages share one path
    previous = e->path;
    batch.emplace_back(e->path);
    if (batch.size() == kBatch) judge();
  }
  judge();
  std::sort(single.begin(), single.end());
  o.single = std::move(single);
  o.linked = std::move(linked);
  o.passed_tick = tick;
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
  const auto now = std::chrono::steady_clock::now();
  if (o.taken && now - o.passed < o.every) return restamp_linked(root.fd, o, tick);
  const bool first = !o.taken;
  const bool changed = pass_over_tracked(parts, root.fd, o, tick);
  o.taken = true;
  o.passed = now;
  return changed && !first;
}

bool changed_through_other_names(VaultRepo& repo, std::chrono::milliseconds restamp_every) {
  OtherNames& o = repo.parts().other_names;
  o.every = restamp_every;
  const bool changed = look_through_other_names(repo.parts()) || o.told;
  o.told = false;
  return changed;
}

}  // namespace qm::vault_repo
