#include "desktop-app/daemon_link/setup_card_reader.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "base/text.h"
#include "platform/change_watch.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace qm::desktop {

namespace {

constexpr std::size_t kCardReadCap = 1024 * 1024;

}  // namespace

std::optional<std::string> read_card(const fs::path& path) {
  // Rounds write the cards' folder: a FIFO or a device put in a card's
  // place is no card, and is never waited on.
  auto text = platform::read_regular_file_head(path, kCardReadCap);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::string unquote_card_value(std::string_view v) {
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::string(v);
  std::string out;
  for (std::size_t i = 1; i + 1 < v.size(); ++i) {
    if (v[i] == '\\' && i + 2 < v.size()) {
      const char c = v[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += v[i];
    }
  }
  return out;
}

std::optional<std::string> question_card_fields(std::string_view text, std::string_view key) {
  const std::string head = std::string(key) + ":";
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("# ")) return std::nullopt;
    if (line.starts_with(head)) {
      std::string value = unquote_card_value(utils::trim(line.substr(head.size())));
      if (value.empty()) return std::nullopt;
      return value;
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return std::nullopt;
}

namespace {

// What a stat says of a file that changes whenever its text does: its
// identity, size and modification and change times to the nanosecond.
struct CardStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtime_sec = 0, mtime_nsec = 0, ctime_sec = 0, ctime_nsec = 0;
  bool operator==(const CardStamp&) const = default;
};

struct KeptHead {
  CardStamp stamp;
  std::optional<decisions::SetupCardSummary> card;  // none: it could not be read
};

// One folder's card heads by file name, and what the folder's change
// events said since the last call.
struct FolderHeads {
  std::map<std::string, KeptHead, std::less<>> heads;
  // The links among the cards: a change to what one leads to comes with no
  // event of this folder, so they are looked at on every call.
  std::set<std::string, std::less<>> links;
  bool watched = false;                                 // every change since the last listing is told
  bool whole = true;                                    // list it whole at the next call
  std::set<std::string, std::less<>> changed;           // entries told of since the last call
  std::optional<decisions::SetupQuestionState> picked;  // none: pick again
};

// The heads of the cards of each folder read so far, kept while the file's
// stamp holds, and the folders' change events: the window asks for the
// setup question every few seconds, and with thousands of cards on the
// Questions screen even a stat of every card each time cost a steady share
// of a core for nothing. With the folder watched a call with no event
// looks at no card; a folder that cannot be watched (or whose events were
// lost) is listed, each card's stamp compared. One for the process, as
// every window shows the same vault.
struct SetupCardHeads {
  std::mutex lock;
  std::map<fs::path, FolderHeads> folders;
  platform::ChangeWatch watch;
  bool watch_tried = false;
  std::atomic<std::uint64_t> reads{0};
};

SetupCardHeads& heads() {
  static SetupCardHeads kept;
  return kept;
}

bool is_card_name(std::string_view name) {
  // "x.md" has the extension ".md"; ".md" alone has none.
  return name.size() > 3 && name.ends_with(".md");
}

// The events waiting, each handed to its folder; lost events make every
// folder listed whole.
void take_events(SetupCardHeads& kept) {
  if (!kept.watch.is_open()) return;
  std::vector<platform::ChangeWatch::Entry> entries;
  const bool all_told = kept.watch.changed_entries(entries);
  for (const platform::ChangeWatch::Entry& e : entries) {
    auto f = kept.folders.find(e.folder);
    if (f == kept.folders.end()) continue;
    if (e.name.empty()) {
      f->second.whole = true;  // the folder itself went away; its watch ended
      f->second.watched = false;
    } else if (is_card_name(e.name)) {
      f->second.changed.insert(e.name);
    }
  }
  if (!all_told)
    for (auto& [path, f] : kept.folders) f.whole = true;
}

// Reads the card `name` again when its stamp changed, or lets it go when it
// is gone or no regular file. True when what is kept changed.
bool look_again(SetupCardHeads& kept, const fs::path& folder, FolderHeads& f, int dirfd, const std::string& name) {
  struct stat st {};
  // A link is followed, as the read follows it; anything but a regular
  // file (a pipe, a device, a folder) is no card and is not read.
  if (::fstatat(dirfd, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) {
    f.links.erase(name);
    return f.heads.erase(name) > 0;
  }
  struct stat own {};
  if (::fstatat(dirfd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode))
    f.links.insert(name);
  else
    f.links.erase(name);
  const CardStamp stamp{st.st_dev,          st.st_ino,         st.st_size,        st.st_mtim.tv_sec,
                        st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
  auto was = f.heads.find(name);
  if (was != f.heads.end() && was->second.stamp == stamp) return false;
  KeptHead head{stamp, std::nullopt};
  kept.reads.fetch_add(1);
  if (auto text = read_card(folder / name)) {
    head.card =
        decisions::SetupCardSummary{name, question_card_fields(*text, "kind"), question_card_fields(*text, "status"),
                                    question_card_fields(*text, "asked_at")};
  }
  f.heads.insert_or_assign(name, std::move(head));
  return true;
}

}  // namespace

std::uint64_t setup_card_reads() { return heads().reads.load(); }

decisions::SetupQuestionState read_setup_question(const fs::path& folder) {
  SetupCardHeads& kept = heads();
  std::lock_guard hold(kept.lock);
  take_events(kept);
  FolderHeads& f = kept.folders[folder];
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    kept.folders.erase(folder);
    return decisions::pick_setup_question({});
  }
  if (!f.watched || f.whole) {
    // Watched before it is listed, so that nothing changed in between goes
    // untold.
    if (!kept.watch_tried) {
      kept.watch_tried = true;
      if (auto opened = platform::ChangeWatch::open()) kept.watch = std::move(*opened);
    }
    f.watched = kept.watch.is_open() && platform::ChangeWatch::sees_every_change(folder) &&
                kept.watch.watch(folder, 0).has_value();
    f.whole = false;
    f.changed.clear();
    f.picked.reset();
    std::set<std::string, std::less<>> present;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (!is_card_name(name)) continue;
      present.emplace(name);
      look_again(kept, folder, f, ::dirfd(dir), std::string(name));
    }
    std::erase_if(f.heads, [&](const auto& kv) { return !present.contains(kv.first); });
    std::erase_if(f.links, [&](const std::string& name) { return !present.contains(name); });
    // Events that came while it was listed are looked at next time: a
    // stamp that did not change costs a stat.
    if (!f.watched) f.whole = true;
  } else {
    bool moved = false;
    for (const std::string& name : f.changed) moved |= look_again(kept, folder, f, ::dirfd(dir), name);
    f.changed.clear();
    for (const std::string& name : std::vector<std::string>(f.links.begin(), f.links.end()))
      moved |= look_again(kept, folder, f, ::dirfd(dir), name);
    if (moved) f.picked.reset();
  }
  ::closedir(dir);
  if (!f.picked) {
    std::vector<decisions::SetupCardSummary> cards;
    // In file-name order, as the map keeps them.
    for (const auto& [name, head] : f.heads)
      if (head.card) cards.push_back(*head.card);
    f.picked = decisions::pick_setup_question(cards);
  }
  return *f.picked;
}

}  // namespace qm::desktop
