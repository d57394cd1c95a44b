#include "platform/stamped_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <thread>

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

EntryStamp stamp_entry(int dir, const std::string& name, bool follow_links) {
  EntryStamp out;
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return out;
  if (S_ISLNK(st.st_mode)) {
    if (!follow_links || ::fstatat(dir, name.c_str(), &st, 0) != 0) return out;
    out.every_look = true;
  }
  if (!S_ISREG(st.st_mode)) return out;
  out.stamp = stamp_of(st);
  out.every_look = out.every_look || st.st_nlink > 1;
  return out;
}

// The stats, not the listing, are most of a whole look at a folder of
// thousands of files: a few threads stamp it at once, each its own run.
constexpr std::size_t kStampsPerThread = 4096;
constexpr std::size_t kStampThreads = 4;

void stamp_each(int dir, const std::vector<std::string>& names, std::vector<EntryStamp>& out, bool follow_links) {
  out.assign(names.size(), EntryStamp{});
  const auto stamp_run = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) out[i] = stamp_entry(dir, names[i], follow_links);
  };
  const std::size_t threads =
      std::clamp<std::size_t>((names.size() + kStampsPerThread - 1) / kStampsPerThread, 1, kStampThreads);
  const std::size_t run = (names.size() + threads - 1) / threads;
  std::vector<std::jthread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    const std::size_t from = t * run, to = std::min(names.size(), from + run);
    try {
      helpers.emplace_back(stamp_run, from, to);
    } catch (const std::system_error&) {
      stamp_run(from, to);  // no thread to be had: this one stamps the run
    }
  }
  stamp_run(0, std::min(names.size(), run));
}

}  // namespace

std::vector<EntryStamp> stamp_entries(int dir, const std::vector<std::string>& names, bool follow_links) {
  std::vector<EntryStamp> out;
  stamp_each(dir, names, out, follow_links);
  return out;
}

bool stamped_within(const FileStamp& stamp, long long tick) {
  // The change time alone: every change of the file sets it to the clock,
  // and no one can set it back, while the modification time may be set to
  // any time at all.
  return stamp.changed_ns >= tick;
}

StampedFolders::StampedFolders(Options options) : options_(std::move(options)) {}

// A file kept that got a second name in another folder since the last look
// sent this folder no event: its stamp tells, the new name having set its
// change time.
void StampedFolders::add_restamped(int dir, const Folder& f, std::vector<std::string>& names) const {
  std::vector<std::string> kept;
  for (const auto& [name, file] : f.files)
    if (!file.every_look && !file.tell_again) kept.push_back(name);
  std::vector<EntryStamp> stamped;
  stamp_each(dir, kept, stamped, options_.follow_links);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const auto it = f.files.find(kept[i]);
    if (!stamped[i].stamp || *stamped[i].stamp != it->second.stamp) names.push_back(kept[i]);
  }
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
}

StampedFolders::Look StampedFolders::look(const std::filesystem::path& folder) {
  Look out;
  // Read before any stamp is taken: a file stamped at or after it may yet
  // change within the same tick.
  const long long tick = file_clock_ns();
  const FolderFd opened{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  struct stat self {};
  ++stats_;
  if (opened.fd < 0 || ::fstat(opened.fd, &self) != 0) {
    folders_.erase(folder.native());
    return out;
  }
  out.opened = true;
  take_events();
  Folder& f = folders_[folder.native()];
  const FileId id{static_cast<unsigned long long>(self.st_dev), static_cast<unsigned long long>(self.st_ino)};
  std::vector<std::string> names;
  const auto now = std::chrono::steady_clock::now();
  if (f.watched && !f.whole && f.id == id) {
    names.assign(f.told.begin(), f.told.end());
    names.insert(names.end(), f.stamped_again.begin(), f.stamped_again.end());
    if (now - f.restamped >= options_.restat_every) {
      f.restamped = now;
      add_restamped(opened.fd, f, names);
    }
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
    f.restamped = now;
    out.whole = true;
    if (const int listing = ::dup(opened.fd); listing >= 0) {
      if (DIR* stream = ::fdopendir(listing)) {
        while (const dirent* entry = ::readdir(stream)) {
          const std::string_view name = entry->d_name;
          if (!is_file_name(name)) continue;
          if (entry->d_type == DT_DIR || (entry->d_type == DT_LNK && !options_.follow_links)) continue;
          names.emplace_back(name);
        }
        ::closedir(stream);
      } else {
        ::close(listing);
      }
    }
    // The files kept that the listing lacks are gone: their stat tells.
    for (const auto& [name, file] : f.files) names.push_back(name);
  }
  f.told.clear();
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());

  std::vector<EntryStamp> stamped;
  stamp_each(opened.fd, names, stamped, options_.follow_links);
  stats_ += names.size();
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto it = f.files.find(names[i]);
    if (!stamped[i].stamp) {
      if (it != f.files.end()) {
        out.changes.push_back({names[i], std::nullopt});
        f.files.erase(it);
        f.stamped_again.erase(names[i]);
      }
      continue;
    }
    const FileStamp& stamp = *stamped[i].stamp;
    if (it == f.files.end() || it->second.stamp != stamp || it->second.tell_again)
      out.changes.push_back({names[i], stamp});
    const File file{stamp, stamped_within(stamp, tick), stamped[i].every_look};
    if (file.tell_again || file.every_look)
      f.stamped_again.insert(names[i]);
    else
      f.stamped_again.erase(names[i]);
    f.files.insert_or_assign(names[i], file);
  }
  if (!f.watched) f.whole = true;
  out.watched = f.watched;
  return out;
}

}  // namespace qm::platform
