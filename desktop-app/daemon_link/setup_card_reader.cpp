#include "desktop-app/daemon_link/setup_card_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "base/text.h"
#include "core-lib/services/persons_answer.h"
#include "desktop-app/daemon_link/card_folder_stamps.h"
#include "desktop-app/screen_kit/app_log.h"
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
      std::string value = unquote_card_value(base::trim(line.substr(head.size())));
      if (value.empty()) return std::nullopt;
      return value;
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return std::nullopt;
}

namespace {

// The heads of the cards of each folder read so far, by file name, kept
// while the file's stamp holds: the window asks for the setup question every
// few seconds, and with thousands of cards on the Questions screen even a
// stat of every card each time cost a steady share of a core for nothing.
// Links among the cards are followed, as the read follows them. One for the
// process, as every window shows the same vault.
struct FolderHeads {
  std::map<std::string, std::optional<decisions::SetupCardSummary>, std::less<>> heads;  // none: unreadable
  // The setup cards that read answered or set aside, with their text: whether
  // that is the person's hangs on their receipts, outside the card, so it is
  // asked again at every look (a settings folder lost or put back while the
  // window is open changes it).
  std::map<std::string, std::string, std::less<>> settled_texts;
  std::map<std::string, bool, std::less<>> reopened;
  std::optional<decisions::SetupQuestionState> picked;  // none: pick again
};

struct SetupCardHeads {
  std::mutex lock;
  std::map<fs::path, FolderHeads> folders;
  CardFolderStamps stamps{true};
  std::atomic<std::uint64_t> reads{0};
};

SetupCardHeads& heads() {
  static SetupCardHeads kept;
  return kept;
}

}  // namespace

std::uint64_t setup_card_reads() { return heads().reads.load(); }

namespace {

// The head of one card as its file reads.
decisions::SetupCardSummary card_head(const std::string& name, std::string_view text) {
  return {name, question_card_fields(text, "kind"), question_card_fields(text, "status"),
          question_card_fields(text, "asked_at")};
}

bool settled_setup_card(const decisions::SetupCardSummary& head) {
  return (head.status == "answered" || head.status == "dismissed") && decisions::is_business_setup_card(head);
}

// A setup card's answer or skip that is not the person's reads as the
// question still open; asked at every look. Logged as it turns so.
void look_at_settled_cards(FolderHeads& f, const fs::path& vault) {
  for (const auto& [name, text] : f.settled_texts) {
    const auto why = services::setup_answer_not_the_persons(vault, text);
    bool& was = f.reopened[name];
    if (was == why.has_value()) continue;
    was = why.has_value();
    f.picked.reset();
    if (why) {
      const auto head = f.heads.find(name);
      const bool answered = head != f.heads.end() && head->second && head->second->status == "answered";
      append_app_log("setup", std::string(answered ? "the answer on " : "the skip of ") + name +
                                  " was not taken as the person's, as " + *why + ": the first question still waits");
    }
  }
}

}  // namespace

decisions::SetupQuestionState read_setup_question(const fs::path& folder, const fs::path& vault) {
  SetupCardHeads& kept = heads();
  std::lock_guard hold(kept.lock);
  const platform::StampedFolders::Look look = kept.stamps.look(folder);
  if (!look.opened) {
    kept.folders.erase(folder);
    return decisions::pick_setup_question({});
  }
  FolderHeads& f = kept.folders[folder];
  for (const platform::StampedFolders::Change& change : look.changes) {
    f.picked.reset();
    f.settled_texts.erase(change.name);
    f.reopened.erase(change.name);
    if (!change.stamp) {
      f.heads.erase(change.name);
      continue;
    }
    std::optional<decisions::SetupCardSummary> head;
    kept.reads.fetch_add(1);
    if (auto text = read_card(folder / change.name)) {
      head = card_head(change.name, *text);
      if (settled_setup_card(*head)) f.settled_texts.emplace(change.name, std::move(*text));
    }
    f.heads.insert_or_assign(change.name, std::move(head));
  }
  look_at_settled_cards(f, vault);
  if (!f.picked) {
    std::vector<decisions::SetupCardSummary> cards;
    // In file-name order, as the map keeps them.
    for (const auto& [name, head] : f.heads) {
      if (!head) continue;
      cards.push_back(*head);
      if (const auto reopened = f.reopened.find(name); reopened != f.reopened.end() && reopened->second)
        cards.back().status = "open";
    }
    f.picked = decisions::pick_setup_question(cards);
  }
  return *f.picked;
}

}  // namespace qm::desktop
