#include "desktop-app/daemon_link/setup_card_reader.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "core-lib/utils/text.h"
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

// The heads of the cards of each folder read so far, by file name, kept
// while the file's stamp holds: the window asks for the setup question every
// few seconds, and with thousands of cards on the Questions screen reading
// every card's head again each time cost a steady share of a core for
// nothing. One for the process, as every window shows the same vault.
struct SetupCardHeads {
  std::mutex lock;
  std::map<fs::path, std::map<std::string, KeptHead, std::less<>>> folders;
  std::atomic<std::uint64_t> reads{0};
};

SetupCardHeads& heads() {
  static SetupCardHeads kept;
  return kept;
}

}  // namespace

std::uint64_t setup_card_reads() { return heads().reads.load(); }

decisions::SetupQuestionState read_setup_question(const fs::path& folder) {
  std::vector<decisions::SetupCardSummary> cards;
  DIR* dir = ::opendir(folder.c_str());
  SetupCardHeads& kept = heads();
  std::lock_guard hold(kept.lock);
  if (dir == nullptr) {
    kept.folders.erase(folder);
    return decisions::pick_setup_question(cards);
  }
  std::map<std::string, KeptHead, std::less<>>& before = kept.folders[folder];
  std::map<std::string, KeptHead, std::less<>> now;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    // "x.md" has the extension ".md"; ".md" alone has none.
    if (name.size() <= 3 || !name.ends_with(".md")) continue;
    struct stat st {};
    // A link is followed, as the read follows it; anything but a regular
    // file (a pipe, a device, a folder) is no card and is not read.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    const CardStamp stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                          st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
    auto was = before.find(name);
    if (was != before.end() && was->second.stamp == stamp) {
      now.insert(before.extract(was));
      continue;
    }
    KeptHead head{stamp, std::nullopt};
    kept.reads.fetch_add(1);
    if (auto text = read_card(folder / name)) {
      head.card = decisions::SetupCardSummary{std::string(name), question_card_fields(*text, "kind"),
                                              question_card_fields(*text, "status"),
                                              question_card_fields(*text, "asked_at")};
    }
    now.emplace(std::string(name), std::move(head));
  }
  ::closedir(dir);
  // In file-name order, as the map keeps them.
  for (const auto& [name, head] : now)
    if (head.card) cards.push_back(*head.card);
  before = std::move(now);
  return decisions::pick_setup_question(cards);
}

}  // namespace qm::desktop
