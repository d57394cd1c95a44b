#include "platform/stamped_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <system_error>
#include <thread>
#include <utility>

namespace qm::platform {

namespace {

struct FolderFd {
  explicit FolderFd(int opened) : fd(opened) {}
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;
  ~FolderFd() {
    if (fd >= 0) ::close(fd);
  }
  const int fd;
};

// The stats, not the listing, are most of a whole look at a folder of
// thousands of files: a few threads stamp it at once, each its own run.
constexpr std::size_t kStampsPerThread = 4096;
constexpr std::size_t kStampThreads = 4;

// The cores this process may run on: on one, threads stamping side by side
// only take turns, each started and ended for nothing.
std::size_t usable_cores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return kStampThreads;
  return static_cast<std::size_t>(std::max(1, CPU_COUNT(&allowed)));
}

// The stamp of a file its folder's listing found a regular file, taken from
// a descriptor opened on it and handed to `to` open: its reader is spared a
// second lookup of the name. Only a regular file is opened (the listing's
// word for it, and the open refusing a link and waiting on nothing), so no
// device is ever opened for a stamp; whatever is not one by now, or cannot
// be opened, is stamped by its name as any other entry.
EntryStamp stamp_opening(int dir, const std::string& name, bool follow_links, std::size_t index,
                         StampedFolders::Opened& to) {
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return stamp_entry(dir, name, follow_links);
  const FolderFd held{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return stamp_entry(dir, name, follow_links);
  EntryStamp out;
  out.stamp = stamp_of(st);
  out.every_look = st.st_nlink > 1;
  to.opened(index, fd, name, *out.stamp);
  return out;
}

// `regular`, when given, tells by name which entries the listing found
// regular files, and `opened` is handed those.
void stamp_each(int dir, const std::vector<std::string>& names, std::vector<EntryStamp>& out, bool follow_links,
                const std::vector<bool>* regular = nullptr, StampedFolders::Opened* opened = nullptr) {
  out.assign(names.size(), EntryStamp{});
  if (!regular) opened = nullptr;
  if (opened) opened->stamping(names.size());
  const auto stamp_run = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      out[i] = opened && (*regular)[i] ? stamp_opening(dir, names[i], follow_links, i, *opened)
                                       : stamp_entry(dir, names[i], follow_links);
  };
  const std::size_t wanted = (names.size() + kStampsPerThread - 1) / kStampsPerThread;
  const std::size_t threads =
      wanted <= 1 ? 1 : std::clamp<std::size_t>(wanted, 1, std::min(kStampThreads, usable_cores()));
  const std::size_t run = (names.size() + threads - 1) / threads;
  std::vector<std::jthread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    const std::size_t from = t * run, to = std::min(names.size(), from + run);
    try {
      // A helper that opens every file it stamps opens them in its own table.
      helpers.emplace_back([&, from, to] {
        if (opened) {
          (void)own_descriptor_table(dir);
          (void)own_credentials();
        }
        stamp_run(from, to);
      });
    } catch (const std::system_error&) {
      stamp_run(from, to);  // no thread to be had: this one stamps the run
    }
  }
  stamp_run(0, std::min(names.size(), run));
}

}  // namespace

bool own_descriptor_table(int keep) {
  if (keep < 3) return false;
  if (::close_range(static_cast<unsigned>(keep) + 1, ~0U, CLOSE_RANGE_UNSHARE) != 0) return false;
  if (keep > 3) (void)::close_range(3, static_cast<unsigned>(keep) - 1, 0);
  return true;
}

bool own_credentials() {
  // Setting the keep-capabilities flag to what it is already makes the
  // kernel give the calling thread alone a fresh copy of its credentials.
  const int keep = ::prctl(PR_GET_KEEPCAPS, 0, 0, 0, 0);
  return keep >= 0 && ::prctl(PR_SET_KEEPCAPS, static_cast<unsigned long>(keep), 0, 0, 0) == 0;
}

EntryStamp stamp_entry(int dir, const std::string& name, bool follow_links) {
  EntryStamp out;
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return out;
  if (S_ISLNK(st.st_mode)) {
    out.link = true;
    if (!follow_links || ::fstatat(dir, name.c_str(), &st, 0) != 0) return out;
    out.every_look = true;
  }
  if (!S_ISREG(st.st_mode)) return out;
  out.stamp = stamp_of(st);
  out.every_look = out.every_look || st.st_nlink > 1;
  return out;
}

std::vector<EntryStamp> stamp_entries(int dir, const std::vector<std::string>& names, bool follow_links) {
  std::vector<EntryStamp> out;
  stamp_each(dir, names, out, follow_links);
  return out;
}

bool stamped_within(const FileStamp& stamp, long long tick) {
  // The change time alone: every change of the file sets it to the clock,
  // and no one can set it back, while the modification time may be set to
  // any time at all. One in a thousand million stamps of a file system of
  // finer times falls on a whole second too, and is told again once more.
  constexpr long long kSecond = 1'000'000'000;
  if (stamp.changed_ns >= tick) return true;
  return stamp.changed_ns % kSecond == 0 && tick - stamp.changed_ns < 2 * kSecond;
}

StampedFolders::StampedFolders(Options options) : options_(std::move(options)) {
  taken_[0] = true;
  follows_[0] = options_.follow_links;
}

std::optional<StampedFolders::Reader> StampedFolders::add_reader(bool follow_links) {
  std::lock_guard hold(lock_);
  for (Reader r = 1; r < kReaders; ++r) {
    if (taken_[r]) continue;
    taken_[r] = true;
    follows_[r] = follow_links;
    return r;
  }
  return std::nullopt;
}

void StampedFolders::drop_reader(Reader reader) {
  if (reader == 0 || reader >= kReaders) return;
  std::lock_guard hold(lock_);
  if (!taken_[reader]) return;
  taken_[reader] = false;
  for (auto it = folders_.begin(); it != folders_.end();) {
    const auto next = std::next(it);
    forget_reader(it, reader);
    it = next;
  }
}

void StampedFolders::forget(const std::filesystem::path& folder, Reader reader) {
  std::lock_guard hold(lock_);
  if (auto it = folders_.find(folder.native()); it != folders_.end()) forget_reader(it, reader);
}

void StampedFolders::forget_reader(std::unordered_map<std::string, Folder>::iterator folder, Reader reader) {
  Folder& f = folder->second;
  f.seen[reader] = 0;
  const std::uint64_t bit = std::uint64_t{1} << reader;
  for (auto file = f.files.begin(); file != f.files.end();) {
    const auto next = std::next(file);
    file->second.told &= ~bit;
    drop_if_untold(f, file);
    file = next;
  }
  // No reader holds anything of it: the next look is a first one.
  if (std::all_of(f.seen.begin(), f.seen.end(), [](std::uint64_t seen) { return seen == 0; })) {
    for (auto& [name, file] : f.files) unwatch_file(folder->first, file, name);
    folders_.erase(folder);
  }
}

// A file kept that got a second name in another folder since the last look
// sent this folder no event: its stamp tells, the new name having set its
// change time. The round stats each kept file in place, on this thread: on
// an idle machine the helpers' starts and their contention for the same
// folder cost more CPU than the pass's wall time they save, and no name
// is copied nor looked up again for it.
void StampedFolders::trickle(int dir, Folder& f, std::vector<std::string>& names) {
  // Each folder its part of the share by its files, with every other pass
  // of the process over the files it keeps.
  f.share.set_share(f.part.of(options_.pass_share, f.files.size()));
  if (f.files.empty()) return;
  // A whole share takes one whole round's worth of files.
  const std::size_t most = f.share.share() >= CpuShare::kWhole ? f.files.size() : SIZE_MAX;
  // A paced round begins no sooner than kRoundsApart after the last began.
  const bool paced = f.share.share() > 0 && f.share.share() < CpuShare::kWhole;
  const auto now = std::chrono::steady_clock::now();
  const auto round_begins = [&] {
    if (paced && f.round_began && now < *f.round_began + kRoundsApart) return false;
    f.round_began = now;
    return true;
  };
  if (!f.after && !round_begins()) return;
  auto at = f.after ? f.files.upper_bound(*f.after) : f.files.begin();
  std::size_t taken = 0;
  for (CpuShare::Run run = f.share.run(); taken < most && run.more(); ++taken) {
    if (at == f.files.end()) {
      if (!round_begins()) break;
      at = f.files.begin();
    }
    const auto& [name, file] = *at;
    ++at;
    f.after = at == f.files.end() ? std::nullopt : std::optional<std::string>(name);
    if (!file.stamp || file.every_look || file.watched || file.tell_again) continue;
    const EntryStamp now = stamp_entry(dir, name, true);
    if (!now.stamp || now.link || *now.stamp != *file.stamp) names.push_back(name);
  }
}

std::chrono::nanoseconds StampedFolders::pass_latency(const std::filesystem::path& folder) const {
  std::lock_guard hold(lock_);
  const auto it = folders_.find(folder.native());
  return it == folders_.end() ? std::chrono::nanoseconds(0) : round_latency(it->second.share, it->second.files.size());
}

bool StampedFolders::watch_file(const std::string& folder, const std::string& name, Look& out) {
  if (!file_watches_tried_) {
    file_watches_tried_ = true;
    if (auto made = FileWatches::open()) file_watches_ = std::move(*made);
  }
  if (!file_watches_) return false;
  switch (file_watches_->watch(folder + "/" + name, folder + "/" + name)) {
    case FileWatches::Added::watched:
      return true;
    case FileWatches::Added::no_watches:
      if (!out_of_watches_told_) out.out_of_watches = out_of_watches_told_ = true;
      return false;
    case FileWatches::Added::failed:
      return false;
  }
  return false;
}

void StampedFolders::unwatch_file(const std::string& folder, File& file, const std::string& name) {
  if (!file.watched) return;
  file.watched = false;
  if (file_watches_) file_watches_->unwatch(folder + "/" + name);
}

bool StampedFolders::is_file_name(std::string_view name) const {
  return name.size() > options_.suffix.size() && name.ends_with(options_.suffix);
}

void StampedFolders::take_events() {
  if (!watch_.is_open()) return;
  std::vector<ChangeWatch::Entry> entries;
  const bool all_told = watch_.changed_entries(entries);
  for (const ChangeWatch::Entry& e : entries) {
    auto f = folders_.find(e.folder.native());
    if (f == folders_.end()) continue;
    if (e.name.empty())
      f->second.whole = true;  // the folder itself went away; its watch ended
    else if (is_file_name(e.name))
      f->second.told.insert(e.name);
  }
  if (!all_told)
    for (auto& [path, f] : folders_) f.whole = true;
  if (!file_watches_) return;
  std::vector<std::string> keys;
  if (!file_watches_->changed(keys))
    for (auto& [path, f] : folders_)
      for (const auto& [name, file] : f.files)
        if (file.watched) f.told.insert(name);
  for (const std::string& key : keys) {
    const std::size_t slash = key.rfind('/');
    if (slash == std::string::npos) continue;
    if (auto f = folders_.find(key.substr(0, slash)); f != folders_.end()) f->second.told.insert(key.substr(slash + 1));
  }
}

void StampedFolders::mark_changed(Folder& f, Files::iterator file) {
  if (file->second.changed != 0) f.by_change.erase(file->second.changed);
  file->second.changed = ++changes_;
  f.by_change.emplace(file->second.changed, file);
}

void StampedFolders::drop_if_untold(Folder& f, Files::iterator file) {
  if (file->second.stamp || file->second.told != 0) return;
  f.by_change.erase(file->second.changed);
  f.stamped_again.erase(file->first);
  f.files.erase(file);
}

void StampedFolders::tell(Folder& f, Reader reader, std::vector<Change>& changes) {
  const std::uint64_t bit = std::uint64_t{1} << reader;
  const bool follows = follows_[reader];
  for (auto at = f.by_change.upper_bound(f.seen[reader]); at != f.by_change.end();) {
    const auto file = at->second;
    ++at;  // before the file, and its entry here, may be dropped
    File& x = file->second;
    if (x.stamp && (follows || !x.link)) {
      changes.push_back({file->first, x.stamp});
      x.told |= bit;
    } else if ((x.told & bit) != 0) {
      changes.push_back({file->first, std::nullopt});
      x.told &= ~bit;
      drop_if_untold(f, file);
    }
  }
  f.seen[reader] = changes_;
  // A whole listing's files changed in name order, and are told so: the
  // sort is then a walk.
  const auto by_name = [](const Change& a, const Change& b) { return a.name < b.name; };
  if (!std::is_sorted(changes.begin(), changes.end(), by_name)) std::sort(changes.begin(), changes.end(), by_name);
}

StampedFolders::Look StampedFolders::look(const std::filesystem::path& folder, Reader reader, Opened* opened_files) {
  Look out;
  if (reader >= kReaders) return out;
  std::lock_guard hold(lock_);
  // Read before any stamp is taken: a file stamped at or after it may yet
  // change within the same tick.
  const long long tick = file_clock_ns();
  const FolderFd opened{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  struct stat self {};
  ++stats_;
  if (opened.fd < 0 || ::fstat(opened.fd, &self) != 0) {
    const auto it = folders_.find(folder.native());
    if (it == folders_.end()) return out;
    // Every file is gone: this reader's caller drops what it kept, and each
    // other reader is told so at its next look.
    Folder& f = it->second;
    for (auto file = f.files.begin(); file != f.files.end();) {
      const auto next = std::next(file);
      unwatch_file(it->first, file->second, file->first);
      if (file->second.stamp) {
        file->second = File{.changed = file->second.changed, .told = file->second.told};
        mark_changed(f, file);
        drop_if_untold(f, file);
      }
      file = next;
    }
    f.whole = true;
    f.told.clear();
    f.stamped_again.clear();
    std::vector<Change> dropped;
    tell(f, reader, dropped);
    if (f.files.empty()) folders_.erase(it);
    return out;
  }
  out.opened = true;
  take_events();
  Folder& f = folders_[folder.native()];
  const FileId id{static_cast<unsigned long long>(self.st_dev), static_cast<unsigned long long>(self.st_ino)};
  std::vector<std::string> names;
  // A whole listing for a reader that reads what it is told of: each name
  // with whether the listing found it a regular file, to be stamped opening
  // it; sorted with the names, not apart from them.
  std::vector<std::pair<std::string, bool>> listed;
  if (f.watched && !f.whole && f.id == id) {
    names.assign(f.told.begin(), f.told.end());
    names.insert(names.end(), f.stamped_again.begin(), f.stamped_again.end());
    trickle(opened.fd, f, names);
  } else {
    if (!watch_tried_) {
      watch_tried_ = true;
      if (auto made = ChangeWatch::open()) watch_ = std::move(*made);
    }
    // Watched before it is listed, so that nothing changed in between goes
    // untold.
    f.watched = watch_.is_open() && ChangeWatch::sees_every_change(folder) && watch_.watch(folder, 0).has_value();
    f.whole = false;
    f.id = id;
    out.whole = true;
    if (const int listing = ::dup(opened.fd); listing >= 0) {
      if (DIR* stream = ::fdopendir(listing)) {
        while (const dirent* entry = ::readdir(stream)) {
          const std::string_view name = entry->d_name;
          if (!is_file_name(name) || entry->d_type == DT_DIR) continue;
          if (opened_files)
            listed.emplace_back(name, entry->d_type == DT_REG);
          else
            names.emplace_back(name);
        }
        ::closedir(stream);
      } else {
        ::close(listing);
      }
    }
    // The files kept that the listing lacks are gone: their stat tells.
    for (const auto& [name, file] : f.files) {
      if (!file.stamp) continue;
      if (opened_files)
        listed.emplace_back(name, false);
      else
        names.push_back(name);
    }
  }
  // A file its events named changed, whatever its stamp says: a file
  // system that stamps in whole seconds, or not from this machine's clock,
  // may give a second write the stamp of the first.
  const std::set<std::string, std::less<>> told = std::exchange(f.told, {});
  std::vector<bool> regular;
  if (!listed.empty()) {
    // A name both listed and kept keeps the listing's word.
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
      return a.first < b.first || (a.first == b.first && a.second > b.second);
    });
    names.reserve(listed.size());
    regular.reserve(listed.size());
    for (auto& [name, is_regular] : listed) {
      if (!names.empty() && names.back() == name) continue;
      names.push_back(std::move(name));
      regular.push_back(is_regular);
    }
  } else {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
  }

  // Links are stamped as followed whatever the reader: a reader that does
  // not follow them is told nothing of them.
  std::vector<EntryStamp> stamped;
  stamp_each(opened.fd, names, stamped, true, regular.empty() ? nullptr : &regular, opened_files);
  stats_ += names.size();
  // A whole listing names every file kept, in the kept files' order: each
  // is found by walking on from the last, rather than from the root, whose
  // comparisons were most of the map's part of a first listing.
  auto next = f.files.begin();
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto it = f.files.end();
    if (out.whole) {
      while (next != f.files.end() && next->first < names[i]) ++next;
      if (next != f.files.end() && next->first == names[i]) it = next++;
    } else {
      it = f.files.find(names[i]);
    }
    const EntryStamp& now_stamped = stamped[i];
    if (!now_stamped.stamp) {
      if (it != f.files.end() && it->second.stamp) {
        unwatch_file(folder.native(), it->second, names[i]);
        it->second = File{.changed = it->second.changed, .told = it->second.told};
        f.stamped_again.erase(names[i]);
        mark_changed(f, it);
        drop_if_untold(f, it);
      }
      continue;
    }
    const FileStamp& stamp = *now_stamped.stamp;
    const bool changed = it == f.files.end() || !it->second.stamp || *it->second.stamp != stamp ||
                         it->second.link != now_stamped.link || it->second.tell_again || told.contains(names[i]);
    if (it == f.files.end())
      it = out.whole ? f.files.emplace_hint(next, names[i], File{}) : f.files.emplace(names[i], File{}).first;
    File& file = it->second;
    file.stamp = stamp;
    file.link = now_stamped.link;
    file.tell_again = stamped_within(stamp, tick);
    // A file of more than one name in a watched folder is watched on its
    // own; stamped again at the next look once its watch is new, for a
    // write between this stat and the watch. Without a watch it waits for
    // the rounds.
    file.every_look = now_stamped.link && now_stamped.every_look;
    const bool was_watched = file.watched;
    if (f.watched && now_stamped.every_look && !now_stamped.link) {
      file.watched = watch_file(folder.native(), names[i], out);
    } else {
      unwatch_file(folder.native(), file, names[i]);
    }
    if (file.tell_again || file.every_look || (file.watched && !was_watched))
      f.stamped_again.insert(names[i]);
    else
      f.stamped_again.erase(names[i]);
    if (changed) mark_changed(f, it);
  }
  if (!f.watched) f.whole = true;
  out.watched = f.watched;
  tell(f, reader, out.changes);
  return out;
}

}  // namespace qm::platform
