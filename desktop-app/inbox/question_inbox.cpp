#include "desktop-app/inbox/question_inbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/persons_channel.h"
#include "core-lib/runtime/parallel_map.h"
#include "core-lib/services/demo_dataset/demo_household.h"
#include "core-lib/services/granting_cards.h"
#include "core-lib/services/persons_answer.h"
#include "base/log_rate.h"
#include "base/text.h"
#include "base/unicode.h"
#include "core/models/daemon_routes.h"
#include "decisions/card_answer_pieces.h"
#include "decisions/card_file.h"
#include "decisions/language.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/card_folder_stamps.h"
#include "desktop-app/daemon_link/shown_cards.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/screen_kit/ui_words.h"
#include "platform/stamped_folder.h"
#include "platform/files.h"
#include "platform/error.h"

namespace qm::desktop {

namespace fs = std::filesystem;
using decisions::desk::QuestionCard;

namespace {

constexpr std::uint64_t kCardFileCap = 4u * 1024u * 1024u;
// Cards are read, and their entries written, on several threads once there
// are this many for each: fewer gain less than a thread's start costs.
constexpr std::size_t kCardsPerThread = 256;

// The folder's path as a card-reading thread's cards hold it: a copy of its
// own, since threads that each took a reference to the one the calling
// thread holds passed its count back and forth between their cores at every
// card.
thread_local std::shared_ptr<const fs::path> own_folder_path;

// Lines split at "\n", a "\r" before it dropped.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<fs::path> md_files_in(const fs::path& folder, std::error_code& ec) {
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // A link is never a card: the daemon refuses one, and it may lead out
    // of the vault.
    if (it->path().extension() == ".md" && !it->is_symlink(type_ec) && it->is_regular_file(type_ec))
      files.push_back(it->path());
  }
  // One folder's entries: their texts differ only in the name, so the texts'
  // order is the paths' order, without comparing component by component.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  return files;
}

struct OwnedFd {
  explicit OwnedFd(int opened) : fd(opened) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
  const int fd;
};

// One card file as it was read. Shared by every call that finds the file
// unchanged, and never changed once made, so a call holds its cards without
// copying them. Kept small, as thousands of them are: the folder's path is
// the folder's cards' one, and of what the card shows only its hash is kept.
struct KeptCard {
  std::shared_ptr<const fs::path> folder;
  std::string name;  // the file's name
  std::string text;
  QuestionCard card;
  // The hash of shown_card_of its text, for an open card (the only ones an
  // inbox lists); empty for any other.
  std::string shown_sha256;
  services::CardClaim claim;  // what its text claims of the daemon's records

  fs::path path() const { return *folder / name; }
  std::string_view stem() const { return std::string_view(name).substr(0, name.size() - 3); }
  CardFile file() const { return CardFile{path(), text, card}; }
};
using KeptCards = std::vector<std::shared_ptr<const KeptCard>>;

// What was read of each card file of a folder, by name, while the file keeps
// its stamp (identity, size, modification and change times): the inbox,
// the badge and the screens read the same folder on every call, and at
// thousands of cards reading and parsing each one again costs more than the
// answer is worth. One cache in the application's state tables, since every
// window shows the same vault's cards.
class CardReads {
 public:
  // The cards of the folder's regular files (never a link: the daemon
  // refuses one, and it may lead out of the vault) with the extension
  // exactly "md", in file-name order. A file is read again only when the
  // folder's stamped files tell it changed since it was last read. `ec`
  // tells a folder that cannot be read.
  KeptCards cards_in(const fs::path& folder, std::error_code& ec) {
    // One call at a time: a call that found nothing told of since the last
    // one gives what the last one found, which must be done by then.
    std::lock_guard one_at_a_time(calls_);
    ec.clear();
    const OwnedFd opened{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (opened.fd < 0) ec.assign(errno, std::generic_category());
    // On the folder's first look every card is read: each is read where it
    // is stamped, from the descriptor the stamp was taken of.
    const auto known = folders_.find(folder.native());
    const bool first = known == folders_.end() || known->second.names.empty();
    ReadOpen first_reads(known != folders_.end() && known->second.path ? known->second.path
                                                                       : std::make_shared<const fs::path>(folder));
    const platform::StampedFolders::Look look = stamps_.look(folder, first ? &first_reads : nullptr);
    if (opened.fd < 0 || !look.opened) {
      if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
      folders_.erase(folder.native());
      return {};
    }
    Folder& f = folders_[folder.native()];
    if (look.changes.empty()) return f.cards;
    if (!f.path) f.path = first_reads.folder_path;
    // The changes come in name order, as the names are kept: each is looked
    // for next to where the last one was before it is looked up from the
    // root, whose comparisons were most of the map's part of a first listing
    // of thousands of cards (each one then added at the end).
    const auto next_to = [&](Names::iterator at, const std::string& name) {
      if (at != f.names.end() && at->first < name)
        at = std::next(at) == f.names.end() || !(std::next(at)->first < name) ? std::next(at)
                                                                              : f.names.lower_bound(name);
      return at;
    };
    // The files to read, with what was kept of each, read first and on the
    // cores this process has when there are many (a first listing of
    // thousands of cards is mostly the files' opening and reading, which
    // the threads do side by side), then put in their places in turn.
    struct Read {
      const platform::StampedFolders::Change* change;
      std::shared_ptr<const KeptCard> before;
    };
    std::vector<Read> reads;
    // By change with a stamp, in order: what the look read of it, when it
    // was read at the stamp it is told with.
    std::vector<Slot*> read_at_look;
    std::size_t done = 0;
    auto at_look = first_reads.done.begin();
    for (auto at = f.names.begin(); const platform::StampedFolders::Change& change : look.changes) {
      at = next_to(at, change.name);
      if (!change.stamp) continue;
      while (at_look != first_reads.done.end() && at_look->name < change.name) ++at_look;
      if (at_look != first_reads.done.end() && at_look->read && at_look->name == change.name &&
          at_look->stamp == *change.stamp) {
        read_at_look.push_back(&at_look->slot);
        ++done;
        continue;
      }
      read_at_look.push_back(nullptr);
      const bool found = at != f.names.end() && at->first == change.name;
      reads.push_back({&change, found ? at->second.card : nullptr});
    }
    const auto read = [&](const Read& r) {
      return read_card(opened.fd, own_folder_path ? own_folder_path : f.path, r.change->name, *r.change->stamp,
                       r.before);
    };
    // Each reading thread opens and closes its cards in a table of
    // descriptors of its own, which keeps the folder.
    std::vector<Slot> slots =
        runtime::parallel_map(reads, read, runtime::threads_for(reads.size(), kCardsPerThread), [&] {
          (void)platform::own_descriptor_table(opened.fd);
          (void)platform::own_credentials();
          own_folder_path = std::make_shared<const fs::path>(folder);
          return true;
        });
    auto slot = slots.begin();
    auto was_read = read_at_look.begin();
    for (auto at = f.names.begin(); const platform::StampedFolders::Change& change : look.changes) {
      at = next_to(at, change.name);
      const bool found = at != f.names.end() && at->first == change.name;
      if (!change.stamp) {
        if (found) at = f.names.erase(at);
        continue;
      }
      Slot& read = *was_read ? **was_read : *slot++;
      ++was_read;
      if (found)
        at->second = std::move(read);
      else
        at = f.names.emplace_hint(at, change.name, std::move(read));
      ++at;
    }
    files_read_.fetch_add(reads.size() + done, std::memory_order_relaxed);
    f.cards.clear();
    f.cards.reserve(f.names.size());
    for (const auto& [name, slot] : f.names)
      if (slot.card) f.cards.push_back(slot.card);
    return f.cards;
  }

  std::uint64_t files_read() const { return files_read_.load(std::memory_order_relaxed); }

 private:
  struct Slot {
    std::shared_ptr<const KeptCard> card;  // none: not a card
  };
  using Names = std::map<std::string, Slot, std::less<>>;
  struct Folder {
    std::shared_ptr<const fs::path> path;
    Names names;      // in file-name order
    KeptCards cards;  // the cards of `names`, in their order
  };

  // The cards a folder's first look hands over open, read on the stamping
  // threads: by their index in name order, each with the stamp it was
  // read at.
  struct ReadOpen final : platform::StampedFolders::Opened {
    explicit ReadOpen(std::shared_ptr<const fs::path> path) : folder_path(std::move(path)) {}
    struct Done {
      std::string name;
      platform::FileStamp stamp;
      Slot slot;
      bool read = false;
    };
    void stamping(std::size_t count) override { done.resize(count); }
    void opened(std::size_t index, int fd, const std::string& name, const platform::FileStamp& stamp) override {
      // Each stamping thread's cards hold a copy of the folder's path of its
      // own, as the reading threads' do (own_folder_path).
      thread_local std::shared_ptr<const fs::path> stamping_path;
      if (!stamping_path || stamping_path->native() != folder_path->native())
        stamping_path = std::make_shared<const fs::path>(*folder_path);
      Done& d = done[index];
      d.name = name;
      d.stamp = stamp;
      d.slot = read_open_card(fd, stamping_path, name, stamp, nullptr);
      d.read = true;
    }
    std::shared_ptr<const fs::path> folder_path;
    std::vector<Done> done;
  };

  // Reads the card `name`, a regular file of the size `stamp` tells when it
  // was stamped; `before` is what was kept of an earlier form.
  static Slot read_card(int dir, const std::shared_ptr<const fs::path>& folder_path, const std::string& name,
                        const platform::FileStamp& stamp, const std::shared_ptr<const KeptCard>& before) {
    // The stamp was taken of a regular file. What the name holds now is
    // not asked again: whatever took its place meanwhile cannot stall or
    // flood the read (a link is not followed, a pipe is not waited on, and
    // the read stops at the cap), and it reads as a card only if it is one.
    const OwnedFd opened{::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)};
    if (opened.fd < 0) return Slot{};
    return read_open_card(opened.fd, folder_path, name, stamp, before);
  }

  // The same of the card open on `fd`.
  static Slot read_open_card(int fd, const std::shared_ptr<const fs::path>& folder_path, const std::string& name,
                             const platform::FileStamp& stamp, const std::shared_ptr<const KeptCard>& before) {
    const fs::path& folder = *folder_path;
    Slot slot;
    if (stamp.size > kCardFileCap) {
      not_shown(folder / name, fmt::format("it is over {} MiB", kCardFileCap >> 20));
      return slot;
    }
    std::optional<std::string> text = read_rest(fd, static_cast<std::size_t>(stamp.size));
    if (!text) {
      not_shown(folder / name, "it cannot be read");
      return slot;
    }
    if (before && before->text == *text) {
      slot.card = before;
      return slot;
    }
    auto read = decisions::read_question_card_whole(*text);
    if (text->empty()) {
      // Cut to nothing (an editor that crashed, a write cut short).
      not_shown(folder / name, "it is empty");
    } else if (!read) {
      not_shown(folder / name, "it does not read as a card (no closed front matter, or no slug)");
    } else if (!read->names_question) {
      // The daemon's index and its tools list a card as a question by the
      // type it names: a card that names none is no question to them, so
      // none here either, or the person would wait on one no agent sees.
      not_shown(folder / name, "it does not name itself a question (no \"entity_type: question\")");
    } else {
      const services::ShownCard shown = services::shown_card_of(std::move(read->shown));
      std::string shown_sha256 = read->card.status == "open" ? services::shown_card_sha256(shown) : std::string();
      // Made in its place: a card's fields moved twice were a part of a
      // first listing of thousands.
      slot.card = std::make_shared<const KeptCard>(folder_path, name, std::move(*text), std::move(read->card),
                                                   std::move(shown_sha256), services::card_claim_of(shown));
    }
    return slot;
  }

  // A card file the screens leave out is named in the application's log,
  // once while it stays so: the person can find the one that went missing.
  static void not_shown(const fs::path& card, std::string_view why) {
    const std::string line = fmt::format("{} is not shown: {}", card.string(), why);
    if (base::should_log_again("card-not-shown:" + card.string(), line)) append_app_log("cards", line);
  }

  // The rest of an open file, none past the cap or on a failed read.
  static std::optional<std::string> read_rest(int fd, std::size_t expected) {
    // A byte of room past the size told, so that the read of a file that
    // kept its size ends without growing the buffer, and in one read: a
    // read that gave all the size told and left the room is at the file's
    // end, so the read that would say so is not made. A file that grew
    // meanwhile fills the room, and one cut short gives less than its size:
    // both are read on to their end.
    std::string out(expected + 1, '\0');
    std::size_t done = 0;
    for (;;) {
      if (done == out.size()) out.resize(std::min<std::size_t>(kCardFileCap + 1, out.size() * 2 + 4096));
      const std::size_t asked = out.size() - done;
      const ssize_t n = ::read(fd, out.data() + done, asked);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
      if (done > kCardFileCap) return std::nullopt;
      if (done == expected && static_cast<std::size_t>(n) < asked) break;
    }
    out.resize(done);
    return out;
  }

  std::mutex calls_;
  std::unordered_map<std::string, Folder> folders_;
  CardFolderStamps stamps_{false};
  std::atomic<std::uint64_t> files_read_{0};
};

std::uint64_t work_seconds(AskKind kind) {
  switch (kind) {
    case AskKind::login:
    case AskKind::setup:
      return 60;
    case AskKind::missing_doc:
      return 120;
    case AskKind::judgment:
    case AskKind::allocation:
    case AskKind::payment:
    case AskKind::photos:
      return 30;
    default:
      return 0;
  }
}

std::optional<std::string_view> triage_key(const QuestionCard& card, AskKind kind) {
  if (card.asked_by && base::ascii_lower(base::trim(*card.asked_by)) == "accountant") return "triage_from_accountant";
  switch (kind) {
    case AskKind::login:
    case AskKind::photos:
      return "triage_needs_mac";
    case AskKind::judgment:
    case AskKind::allocation:
      return "triage_judgement";
    case AskKind::setup:
      return "triage_few_details";
    case AskKind::missing_doc:
      return "triage_something_to_find";
    case AskKind::payment:
      return "triage_bill";
    default:
      return std::nullopt;
  }
}

std::string_view placeholder_key(bool has_actions, AskKind kind) {
  if (!has_actions) return "answer_placeholder_resting";
  switch (kind) {
    case AskKind::login:
      return "answer_placeholder_login";
    case AskKind::missing_doc:
      return "answer_placeholder_missing_doc";
    case AskKind::allocation:
      return "answer_placeholder_allocation";
    default:
      return "answer_placeholder_neutral";
  }
}

bool alphanumeric_cluster(std::string_view cluster) {
  if (cluster.empty()) return false;
  for (std::size_t i = 0; i < cluster.size();) {
    const base::Utf8Char c = base::decode_utf8_at(cluster, i);
    if (!base::is_alphabetic(c.cp) && !base::is_numeric(c.cp)) return false;
    i += c.len;
  }
  return true;
}

std::string join_clusters(const std::vector<std::string_view>& clusters, std::size_t end) {
  std::string out;
  for (std::size_t i = 0; i < end; ++i) out += clusters[i];
  return std::string(base::trim(out));
}

// The slugs of the vault's growth maps: folders under Notes/lurewell/maps
// that hold a map.md.
std::vector<std::string> growth_map_slugs(const fs::path& vault) {
  std::vector<std::string> slugs;
  std::error_code ec;
  for (fs::directory_iterator it(vault / "Notes" / "lurewell" / "maps", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec) && fs::is_regular_file(it->path() / "map.md", type_ec)) {
      slugs.push_back(it->path().filename().string());
    }
  }
  std::sort(slugs.begin(), slugs.end());
  return slugs;
}

// The names of the sets of books: the first "name:" line of each book file.
std::vector<std::string> book_names(const fs::path& vault) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::path& file : md_files_in(vault / "Notes" / "bookkeeping" / "books", ec)) {
    auto text = platform::read_regular_file(file, kCardFileCap);
    if (!text) continue;
    for (std::string_view line : text_lines(*text)) {
      if (!line.starts_with("name:")) continue;
      std::string_view name = base::trim(line.substr(5));
      if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front()) {
        name = name.substr(1, name.size() - 2);
      }
      if (!base::trim(name).empty()) names.emplace_back(base::trim(name));
      break;
    }
  }
  return names;
}

}  // namespace

namespace {

std::vector<CardFile> copies_of(const KeptCards& cards) {
  std::vector<CardFile> out;
  out.reserve(cards.size());
  for (const auto& c : cards) out.push_back(c->file());
  return out;
}

// A granting card's record as this listing showed it.
struct GrantView {
  services::GrantingCard record;
  HeldPayload payload;
  bool operator==(const GrantView&) const = default;
};
using GrantViews = std::map<std::string, GrantView, std::less<>>;

// The open cards as open_cards_in lists them, shared with what was kept;
// `granting`, when given, gets the daemon's record of each granting card
// listed.
// The open cards newest first (a card with no time last), cards of the
// same time in file-name order, as last sorted: with thousands of cards the
// sort's comparisons of their times were most of a call, so the order is
// kept, and the cards changed are taken out of it, sorted among themselves
// and merged back in one walk.
struct OpenOrder {
  std::mutex lock;
  KeptCards open, newest_first;
};

bool comes_first(const std::shared_ptr<const KeptCard>& x, const std::shared_ptr<const KeptCard>& y) {
  const QuestionCard& a = x->card;
  const QuestionCard& b = y->card;
  if (a.asked_at.has_value() != b.asked_at.has_value()) return a.asked_at.has_value();
  if (a.asked_at && *a.asked_at != *b.asked_at) return *a.asked_at > *b.asked_at;
  // One folder's cards: their names are in their paths' order.
  return x->name < y->name;
}

// Sorts the cards as comes_first orders them, on keys that hold the start
// of each card's time and name side by side: at thousands of cards the
// comparisons, each following two cards' pointers to their texts, were most
// of a first listing's sort.
void sort_newest_first(KeptCards& cards) {
  constexpr std::size_t kAt = 24, kName = 16;
  struct Key {
    std::array<char, kAt> at{};  // the starts of its time and name, padded with zeros
    std::array<char, kName> name{};
    std::size_t at_size = 0, name_size = 0;
    std::uint32_t index = 0;
    bool has_at = false;
  };
  std::vector<Key> keys(cards.size());
  for (std::size_t i = 0; i < cards.size(); ++i) {
    Key& k = keys[i];
    const KeptCard& c = *cards[i];
    k.index = static_cast<std::uint32_t>(i);
    if (c.card.asked_at) {
      k.has_at = true;
      k.at_size = c.card.asked_at->size();
      std::memcpy(k.at.data(), c.card.asked_at->data(), std::min(kAt, k.at_size));
    }
    k.name_size = c.name.size();
    std::memcpy(k.name.data(), c.name.data(), std::min(kName, k.name_size));
  }
  // Two texts whose starts are the same: where both fit in them, the
  // shorter comes first, as it does among the texts themselves; else the
  // texts decide.
  const auto order = [](const auto& x_start, const auto& y_start, std::size_t x_size, std::size_t y_size,
                        const auto& x_text, const auto& y_text) {
    const int c = std::memcmp(x_start.data(), y_start.data(), x_start.size());
    if (c != 0) return c;
    if (x_size <= x_start.size() && y_size <= y_start.size()) return x_size < y_size ? -1 : x_size > y_size ? 1 : 0;
    return x_text().compare(y_text());
  };
  std::sort(keys.begin(), keys.end(), [&](const Key& x, const Key& y) {
    if (x.has_at != y.has_at) return x.has_at;
    const auto card = [&](const Key& k) -> const KeptCard& { return *cards[k.index]; };
    if (x.has_at) {
      const int c = order(
          x.at, y.at, x.at_size, y.at_size, [&]() -> const std::string& { return *card(x).card.asked_at; },
          [&]() -> const std::string& { return *card(y).card.asked_at; });
      if (c != 0) return c > 0;
    }
    return order(
               x.name, y.name, x.name_size, y.name_size, [&]() -> const std::string& { return card(x).name; },
               [&]() -> const std::string& { return card(y).name; }) < 0;
  });
  KeptCards sorted;
  sorted.reserve(cards.size());
  for (const Key& k : keys) sorted.push_back(std::move(cards[k.index]));
  cards = std::move(sorted);
}

KeptCards newest_first(StateTables& tables, KeptCards open) {
  OpenOrder& kept = tables.get<OpenOrder>();
  std::lock_guard hold(kept.lock);
  if (kept.open == open) return kept.newest_first;
  // Both lists are in file-name order: one walk finds the cards that went
  // and those that came.
  std::unordered_set<const KeptCard*> gone;
  KeptCards came;
  // Each list is of one folder, in file-name order; a card of another
  // folder under the same name is a card that went and one that came.
  const auto by_name = [](const auto& x, const auto& y) { return x->name < y->name; };
  std::size_t i = 0, j = 0;
  while (i < kept.open.size() || j < open.size()) {
    if (i < kept.open.size() && j < open.size() && kept.open[i] == open[j]) {
      ++i, ++j;
    } else if (j == open.size() || (i < kept.open.size() && by_name(kept.open[i], open[j]))) {
      gone.insert(kept.open[i++].get());
    } else if (i == kept.open.size() || by_name(open[j], kept.open[i])) {
      came.push_back(open[j++]);
    } else {  // the same name, read again
      gone.insert(kept.open[i++].get());
      came.push_back(open[j++]);
    }
  }
  KeptCards stayed;
  stayed.reserve(open.size() - came.size());
  for (const auto& c : kept.newest_first)
    if (!gone.contains(c.get())) stayed.push_back(c);
  sort_newest_first(came);
  KeptCards sorted;
  sorted.reserve(open.size());
  std::merge(std::make_move_iterator(stayed.begin()), std::make_move_iterator(stayed.end()),
             std::make_move_iterator(came.begin()), std::make_move_iterator(came.end()), std::back_inserter(sorted),
             comes_first);
  kept.open = std::move(open);
  kept.newest_first = sorted;
  return sorted;
}

KeptCards open_kept(StateTables& tables, const fs::path& folder, GrantViews* granting = nullptr,
                    std::error_code* unread = nullptr) {
  std::error_code ec;
  KeptCards cards = tables.get<CardReads>().cards_in(folder, ec);
  // No folder yet holds no card; one that is there and cannot be read may.
  if (unread != nullptr) *unread = ec == std::errc::no_such_file_or_directory ? std::error_code() : ec;
  std::erase_if(cards, [](const auto& c) { return c->card.status != "open"; });
  // A card the daemon's records tell settled (an older copy of it put back
  // reads open) waits for no one, until the daemon writes it back.
  if (!cards.empty()) {
    const fs::path vault = vault_root_dir();
    const std::unordered_set<std::string> settled = services::slugs_settled_on_record(vault);
    if (!settled.empty())
      std::erase_if(cards, [&](const std::shared_ptr<const KeptCard>& c) {
        return settled.contains(c->card.slug) && services::card_settled(vault, c->path(), c->text).has_value();
      });
  }
  // Sorted before the granting cards are picked out: the order is a total
  // one (the file name last), so picking out after it leaves the same order.
  cards = newest_first(tables, std::move(cards));
  if (!cards.empty()) {
    // A card that claims to grant is shown only as the daemon's record has
    // it, and only when its file is the record's own.
    // A daemon that hangs costs the listing its granting cards after the
    // usual read limit, never the screen a minute.
    const GrantingRecords records = granting_records(std::nullopt, models::kReadLimit);
    std::unordered_set<std::string_view> slugs;
    for (const services::GrantingCard& r : records.cards) slugs.insert(r.shown.slug);
    const std::function<bool(std::string_view)> recorded = [&](std::string_view slug) { return slugs.contains(slug); };
    std::erase_if(cards, [&](const std::shared_ptr<const KeptCard>& kept) {
      // A card whose text claims no granting kind, and whose slug and name
      // no record holds, is a plain card (cards_in lists no link).
      if (services::claims_nothing(kept->claim, kept->stem(), recorded)) return false;
      const CardFile c = kept->file();
      const CardCheck check = check_card(records, c.path, c.text);
      if (check.listed == Listing::not_systems) return true;
      if (check.listed == Listing::systems) {
        // The words shown are the file's as YAML reads them, only when they
        // are the record's; a card whose file reads otherwise is left out.
        if (!reads_as_recorded(*check.record, c.card.question, c.card.note)) {
          const std::string line = c.path.string() + " reads otherwise than the daemon asked; not shown";
          if (base::should_log_again("granting-card:" + c.path.string(), line)) append_app_log("cards", line);
          return true;
        }
        // A card the daemon has carried out waits for nothing, whatever
        // its file says now.
        if (check.record->settled_at) return true;
        remember_shown(tables, *check.record);
        if (granting) {
          const HeldPayload* payload = records.payload_of(check.record->shown.slug);
          (*granting)[check.record->shown.slug] = {*check.record, payload ? *payload : HeldPayload{}};
        }
      }
      return false;
    });
  }
  return cards;
}

}  // namespace

std::vector<CardFile> question_cards_in(StateTables& tables, const fs::path& folder) {
  std::error_code ec;
  return copies_of(tables.get<CardReads>().cards_in(folder, ec));
}

std::uint64_t card_files_read(StateTables& tables) { return tables.get<CardReads>().files_read(); }

std::vector<CardFile> open_cards_in(StateTables& tables, const fs::path& folder) {
  return copies_of(open_kept(tables, folder));
}

std::uint64_t open_card_count(StateTables& tables, const fs::path& vault) {
  return open_kept(tables, identity_questions_dir_of(vault)).size();
}

std::vector<QuestionCard> open_questions_list(StateTables& tables, const fs::path& folder) {
  std::vector<QuestionCard> out;
  for (CardFile& c : open_cards_in(tables, folder)) out.push_back(std::move(c.card));
  return out;
}

std::string row_summary(std::string_view question) {
  // Pieces between runs of Unicode white space, joined by one space.
  std::string compact;
  compact.reserve(question.size());
  bool gap = false;
  for (std::size_t i = 0; i < question.size();) {
    // A run of ASCII bytes that are no white space is taken whole: most
    // questions are mostly such runs, each of its bytes a character.
    std::size_t run = i;
    while (run < question.size()) {
      const auto b = static_cast<unsigned char>(question[run]);
      if (b >= 0x80 || b == ' ' || (b >= 0x09 && b <= 0x0D)) break;
      ++run;
    }
    if (run != i) {
      if (gap) compact.push_back(' ');
      gap = false;
      compact.append(question.substr(i, run - i));
      i = run;
      continue;
    }
    const base::Utf8Char c = base::decode_utf8_at(question, i);
    const bool space = c.cp == ' ' || (c.cp >= 0x09 && c.cp <= 0x0D) || c.cp == 0x85 || c.cp == 0xA0 ||
                       c.cp == 0x1680 || (c.cp >= 0x2000 && c.cp <= 0x200A) || c.cp == 0x2028 || c.cp == 0x2029 ||
                       c.cp == 0x202F || c.cp == 0x205F || c.cp == 0x3000;
    if (space) {
      gap = !compact.empty();
    } else {
      if (gap) compact.push_back(' ');
      gap = false;
      compact.append(question.substr(i, c.len));
    }
    i += c.len;
  }
  // No more bytes than the clusters the summary keeps: nothing to cut.
  if (compact.size() <= 96) return compact;
  const std::vector<std::string_view> clusters = base::grapheme_clusters(compact);
  if (clusters.size() <= 96) return compact;
  for (std::size_t p = 24; p <= 96 && p < clusters.size(); ++p) {
    const std::string_view at = clusters[p];
    std::optional<std::size_t> cut;
    const bool last = p + 1 == clusters.size();
    if ((at == "." || at == "!" || at == "?" || at == ";") && (last || clusters[p + 1] == " ")) {
      if (at != ".") {
        cut = p + 1;
      } else {
        std::size_t letters = 0;
        for (std::size_t q = p; q > 0 && alphanumeric_cluster(clusters[q - 1]); --q) ++letters;
        if (letters != 1) cut = p + 1;
      }
    } else if (at == " " && p + 2 < clusters.size() && clusters[p + 2] == " " &&
               (clusters[p + 1] == "-" || clusters[p + 1] == "\u2013" || clusters[p + 1] == "\u2014")) {
      cut = p;
    }
    if (cut) {
      std::string candidate = join_clusters(clusters, *cut);
      if (!candidate.empty()) return candidate;
    }
  }
  return compact;
}

std::vector<PaymentCheck> payment_checks(std::string_view note) {
  std::vector<PaymentCheck> failed, passed, plain;
  for (std::string_view raw : text_lines(note)) {
    const std::string_view line = base::trim(raw);
    if (line.empty()) continue;
    auto rest_after = [&](std::string_view mark) -> std::optional<std::string> {
      if (!line.starts_with(mark)) return std::nullopt;
      return std::string(base::trim(line.substr(mark.size())));
    };
    std::optional<std::string> rest;
    if ((rest = rest_after("\u26D4")) || (rest = rest_after("\u2717")) || (rest = rest_after("\u26A0"))) {
      failed.push_back({"failed", *rest});
    } else if ((rest = rest_after("\u2713")) || (rest = rest_after("\u2714"))) {
      passed.push_back({"passed", *rest});
    } else {
      plain.push_back({"plain", std::string(line)});
    }
  }
  failed.insert(failed.end(), passed.begin(), passed.end());
  failed.insert(failed.end(), plain.begin(), plain.end());
  return failed;
}

std::optional<std::string> remaining_work_text(std::uint64_t seconds, const decisions::TextLocale& locale) {
  if (seconds == 0) return std::nullopt;
  const auto minutes = static_cast<std::uint64_t>(std::llround(static_cast<double>(seconds) / 60.0));
  if (minutes >= 60) return ui_text("shell", "inbox_work_over_an_hour", locale);
  return ui_text("shell", "inbox_work_minutes", locale, {{"count", std::to_string(minutes)}});
}

namespace {

// Everything the inbox's reply is made from. The cards are the ones kept
// of their files, so an unchanged card is the very same one; a changed,
// added or removed card, or any other part that differs, makes the reply
// again.
struct InboxFrom {
  KeptCards open;
  GrantViews granting;
  fs::path vault, questions;
  std::string books, period;
  std::optional<std::string> status;
  decisions::TextLocale locale;
  std::vector<std::string> map_slugs, book_names;
  bool demo = false;
  bool operator==(const InboxFrom&) const = default;
};

// The last reply and what it was made from: a window asks every few
// seconds, and at thousands of cards making the reply again costs more
// than the answer is worth.
struct LastInboxReply {
  std::mutex lock;
  std::optional<InboxFrom> from;
  std::string log_line;
  // Each card's entry as last written, by the card kept, for the words and
  // books it was written with: a reply made again for one changed card
  // writes only that card's.
  decisions::TextLocale entries_locale;
  std::vector<std::string> entries_books;
  struct Entry {
    std::shared_ptr<const KeptCard> card;  // held, so that its address names no other card
    // What it was written with, apart: few cards grant, and thousands of
    // entries each holding room for a record cost their pages.
    std::unique_ptr<const GrantView> grant;
    // Written when a reply first carries it: a screen that asks for a few
    // cards of thousands has no need of the others' text. Its text is a
    // part of the run of entries written with it, one after another with a
    // comma between (`chunk`, held by each of them): a reply copies the
    // entries of a run that stay neighbours in one piece, and the run is
    // one allocation, not one for each entry.
    std::shared_ptr<const std::string> chunk;
    std::string_view json;
    bool written = false;
    std::uint64_t reply = 0;  // the last reply that holds it
    std::uint64_t id = 0;     // this writing of it: never given to another
  };
  std::unordered_map<const KeptCard*, Entry> entries;
  std::uint64_t replies = 0, written_entries = 0;
  // The last reply's entries in order, and what follows its list of cards:
  // its count, then from `demo_at` its made-up household's note, then from
  // `label_at` its other members, where a part of the list puts its `from`
  // between.
  std::vector<Entry*> held;
  std::string tail;
  std::size_t demo_at = 0, label_at = 0;
  // The last few replies by their version, each as the ids of its entries
  // in order: a screen that holds one of them is told only what differs.
  struct Shown {
    std::string version;
    std::vector<std::uint64_t> ids;
  };
  std::deque<Shown> shown;
};

// The versions name replies of this run of the program alone: a page that
// outlives it is sent the whole list again.
const std::string& inbox_epoch() {
  static const std::string epoch = std::to_string(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  return epoch;
}

// How the reply of `to` is made of the one of `from`: runs of [start, count]
// taken from the older list, and [-1, count] taken in turn from the entries
// the reply carries. Its length follows what changed, not the count.
std::string runs_between(const std::vector<std::uint64_t>& from, const std::vector<std::uint64_t>& to,
                         std::vector<std::size_t>& carried) {
  std::unordered_map<std::uint64_t, std::size_t> at;
  at.reserve(from.size());
  for (std::size_t i = 0; i < from.size(); ++i) at.emplace(from[i], i);
  std::string out = "[";
  std::int64_t start = 0, count = 0;  // the run being made; start -1 for carried entries
  const auto close = [&] {
    if (count == 0) return;
    if (out.size() > 1) out += ',';
    out += '[' + std::to_string(start) + ',' + std::to_string(count) + ']';
  };
  for (std::size_t i = 0; i < to.size(); ++i) {
    const auto found = at.find(to[i]);
    const std::int64_t old = found == at.end() ? -1 : static_cast<std::int64_t>(found->second);
    if (old < 0) carried.push_back(i);
    const bool extends = count > 0 && (old < 0 ? start < 0 : start >= 0 && start + count == old);
    if (!extends) {
      close();
      start = old;
      count = 0;
    }
    ++count;
  }
  close();
  return out + ']';
}

void make_inbox_reply(const InboxFrom& from, LastInboxReply& last, std::string& log_line);
std::string whole_inbox_reply(const LastInboxReply& last);
// Writes the last reply's entries from `begin` to `end` not yet written.
void write_entries(LastInboxReply& last, std::size_t begin, std::size_t end);

// The bytes of the last reply's entries from `begin` to `end`, each with the
// comma after it.
std::size_t entries_size(const LastInboxReply& last, std::size_t begin, std::size_t end) {
  std::size_t size = 0;
  for (std::size_t i = begin; i < end; ++i) size += last.held[i]->json.size() + 1;
  return size;
}

// The last reply's entries from `begin` to `end`, written, appended to
// `out` with a comma between each two: the entries of one run that follow
// each other there too are copied in one piece.
void append_entries(std::string& out, const LastInboxReply& last, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end;) {
    const LastInboxReply::Entry& first = *last.held[i];
    const char* const from = first.json.data();
    const char* to = from + first.json.size();
    for (++i; i < end; ++i) {
      const LastInboxReply::Entry& next = *last.held[i];
      if (next.chunk != first.chunk || next.json.data() != to + 1) break;
      to = next.json.data() + next.json.size();
    }
    if (from != last.held[begin]->json.data()) out += ',';
    out.append(from, static_cast<std::size_t>(to - from));
  }
}

// A part of the last reply: the cards from `from` on, `count` of them at
// most, with the whole list's number of cards; its version when asked.
std::string inbox_part_reply(const LastInboxReply& last, std::uint64_t from, std::optional<std::uint64_t> count,
                             bool with_version) {
  const std::size_t total = last.held.size();
  const std::size_t begin = static_cast<std::size_t>(std::min<std::uint64_t>(from, total));
  const std::size_t end =
      count ? begin + static_cast<std::size_t>(std::min<std::uint64_t>(*count, total - begin)) : total;
  std::string out;
  out.reserve(entries_size(last, begin, end) + last.tail.size() + 96);
  out += R"({"cards":[)";
  append_entries(out, last, begin, end);
  out += R"(],"count":)";
  out += std::to_string(end - begin);
  const std::string_view tail = last.tail;
  out += tail.substr(last.demo_at, last.label_at - last.demo_at);
  out += R"(,"from":)";
  out += std::to_string(from);
  out += tail.substr(last.label_at);
  out += R"(,"total":)";
  out += std::to_string(total);
  if (with_version) {
    out += R"(,"version":)";
    json::append_string(out, last.shown.back().version);
  }
  out += '}';
  return out;
}

// The last reply as told to a screen that holds the reply `since`: only the
// entries it lacks, with the runs that place them among those it has; the
// whole list (runs null) when `since` is not one of the last few.
std::string inbox_changes_reply(const LastInboxReply& last, std::string_view since) {
  const LastInboxReply::Shown& now = last.shown.back();
  const auto held = std::ranges::find(last.shown, since, &LastInboxReply::Shown::version);
  std::vector<std::size_t> carried;
  std::string runs = "null";
  if (held != last.shown.end()) {
    runs = runs_between(held->ids, now.ids, carried);
  } else {
    carried.resize(now.ids.size());
    std::iota(carried.begin(), carried.end(), std::size_t{0});
  }
  std::size_t size = runs.size() + last.tail.size() + now.version.size() + 64;
  for (std::size_t i : carried) size += last.held[i]->json.size() + 1;
  std::string out;
  out.reserve(size);
  out += R"({"cards":[)";
  for (std::size_t k = 0; k < carried.size(); ++k) {
    if (k != 0) out += ',';
    out += last.held[carried[k]]->json;
  }
  out += ']';
  out += last.tail;
  out += R"(,"runs":)";
  out += runs;
  out += R"(,"version":)";
  json::append_string(out, now.version);
  out += '}';
  return out;
}

}  // namespace

std::string inbox_reply(StateTables& tables, const InboxInput& in, std::error_code* unread) {
  InboxFrom from{{}, {}, in.vault, in.questions, in.books, in.period, in.status, in.locale, {}, {}, false};
  from.open = open_kept(tables, in.questions, &from.granting, unread);
  std::error_code ec;
  if (fs::is_directory(in.vault / "Notes" / "lurewell", ec)) from.map_slugs = growth_map_slugs(in.vault);
  if (std::ranges::any_of(from.open, [](const auto& c) { return c->card.kind == "allocation"; }))
    from.book_names = book_names(in.vault);
  from.demo = services::demo::demo_household_present(in.vault);

  LastInboxReply& last = tables.get<LastInboxReply>();
  std::string log_line;
  std::string reply;
  {
    std::lock_guard hold(last.lock);
    if (last.from != from) {
      make_inbox_reply(from, last, last.log_line);
      last.from = std::move(from);
    }
    log_line = last.log_line;
    // Written from the kept entries on each call rather than kept whole:
    // handing out a kept reply copies it, which costs as much as writing it
    // and holds its bytes twice.
    if (in.from || in.count) {
      const std::size_t total = last.held.size();
      const std::size_t begin = static_cast<std::size_t>(std::min<std::uint64_t>(in.from.value_or(0), total));
      write_entries(last, begin, in.count ? begin + std::min<std::size_t>(*in.count, total - begin) : total);
      reply = inbox_part_reply(last, in.from.value_or(0), in.count, in.since.has_value());
    } else {
      write_entries(last, 0, last.held.size());
      reply = in.since ? inbox_changes_reply(last, *in.since) : whole_inbox_reply(last);
    }
  }
  if (base::should_log_again("inbox", log_line)) append_app_log("inbox", log_line);
  return reply;
}

namespace {

// The few texts every card repeats, looked up once a reply, before the
// entries are written on several threads at once: a handful of keys, so a
// walk over them finds one sooner than a tree. A key not among them is
// looked up when asked.
class TextOf {
 public:
  explicit TextOf(const decisions::TextLocale& locale) : locale_(locale) {
    static constexpr std::pair<std::string_view, std::string_view> kRepeated[] = {
        {"shell", "answer_placeholder_resting"},
        {"shell", "answer_placeholder_login"},
        {"shell", "answer_placeholder_missing_doc"},
        {"shell", "answer_placeholder_allocation"},
        {"shell", "answer_placeholder_neutral"},
        {"shell", "card_send"},
        {"shell", "triage_from_accountant"},
        {"shell", "triage_needs_mac"},
        {"shell", "triage_judgement"},
        {"shell", "triage_few_details"},
        {"shell", "triage_something_to_find"},
        {"shell", "triage_bill"},
        {"money", "payment_bank_confirms"}};
    for (const auto& [group, key] : kRepeated) texts_.push_back(Text{group, key, ui_text(group, key, locale_)});
  }
  const std::string& operator()(std::string_view group, std::string_view key) const {
    for (const Text& t : texts_)
      if (t.key == key && t.group == group) return t.text;
    std::lock_guard hold(lock_);
    for (const Text& t : others_)
      if (t.key == key && t.group == group) return t.text;
    return others_.emplace_back(Text{group, key, ui_text(group, key, locale_)}).text;
  }

 private:
  struct Text {
    std::string_view group, key;
    std::string text;
  };
  const decisions::TextLocale& locale_;
  std::vector<Text> texts_;
  mutable std::mutex lock_;
  mutable std::deque<Text> others_;  // a deque: a text handed out stays where it is
};

// A granting card's kind as the screen reads it, from the daemon's record,
// whatever its file says now: the daemon writes its permission and send
// cards as judgments and its consent card as consent; a bill card is the
// payment or judgment the round raised it as, which its record holds.
std::string granting_card_kind(const services::GrantingCard& record, const std::optional<std::string>& file_kind) {
  if (record.shown.kind == services::kConsentCard) return "consent";
  if (record.shown.kind == services::kPaymentCard && file_kind &&
      services::names_a_bill(*file_kind, record.shown.question))
    return std::string(base::trim(*file_kind));
  if (record.shown.kind == services::kPaymentCard) return "payment";
  return "judgment";
}

// One card's entry as the compact form of its record (InboxCard) writes it:
// members in key order. Written here from the card itself, with no record
// between (at thousands of cards the record's copies of every value were a
// tenth of a first listing), and its keys as the text they are: the general
// writer looks each key over for escapes and keeps a stack of what it
// opened, which was a quarter of writing an entry.
class EntryText {
 public:
  explicit EntryText(std::string& out) : out_(out) {}
  // JSON text as it stands: a member's key with the comma before it (none
  // for the first) and the colon after it, a bracket, null.
  EntryText& operator<<(std::string_view json_text) {
    out_ += json_text;
    return *this;
  }
  void text(std::string_view v) { json::append_string(out_, v); }
  // A text, or null when there is none.
  void maybe(const std::optional<std::string>& v) {
    if (v)
      text(*v);
    else
      out_ += "null";
  }
  void boolean(bool v) { out_ += v ? "true" : "false"; }
  template <class Texts, class Of>
  void texts(const Texts& all, Of of) {
    out_ += '[';
    bool first = true;
    for (const auto& t : all) {
      if (!first) out_ += ',';
      first = false;
      text(of(t));
    }
    out_ += ']';
  }
  std::string& buffer() { return out_; }

 private:
  std::string& out_;
};

// The list of what may be off with a card, as an entry writes it: one of
// two, by the card's copy flag, each written once.
std::string_view off_reasons_text(bool copy) {
  static const std::array<std::string, 2> lists = [] {
    std::array<std::string, 2> out;
    for (const bool c : {false, true})
      EntryText(out[c]).texts(decisions::something_off_reasons(c), decisions::off_reason_word);
    return out;
  }();
  return lists[copy];
}

// The bytes an entry is likely to take, ahead of writing it.
std::size_t entry_room(const KeptCard& kept) {
  const QuestionCard& c = kept.card;
  return 640 + c.question.size() * 2 + (c.note ? c.note->size() : 0) + c.slug.size();
}

// Appends the card's entry to `out`.
void card_entry(const KeptCard& kept, const std::vector<std::string>& books, const TextOf& text_of,
                const GrantView* grant, std::string& out) {
  const QuestionCard& c = kept.card;
  const std::optional<std::string> kind_text = grant ? granting_card_kind(grant->record, c.kind) : c.kind;
  const AskKind kind = parse_ask_kind(kind_text);
  std::string joined;
  for (const std::string& a : c.suggested_actions) {
    if (!joined.empty()) joined += '|';
    joined += a;
  }
  const auto actions = decisions::suggested_actions_of(joined);
  const bool payment = kind_text && *kind_text == "payment";

  EntryText w(out);
  w << R"({"allocation_choices":[)";
  if (c.kind && *c.kind == "allocation" && !books.empty()) {
    for (const std::string& b : books) {
      w.text(b);
      w << ",";
    }
    w.text("Neither — that's personal");
  }
  w << R"(],"answer_placeholder":)";
  w.text(text_of("shell", placeholder_key(!actions.empty(), kind)));
  w << R"(,"asked_at":)";
  w.maybe(c.asked_at);
  w << R"(,"asked_by":)";
  w.maybe(c.asked_by);
  if (grant) {
    w << R"(,"grant":)";
    const auto view = grant_view(grant->record, &grant->payload);
    json::Writer value(w.buffer());
    codec::Codec<std::decay_t<decltype(view)>>::write(value, view);
  }
  w << R"(,"is_favour":)";
  w.boolean(kind == AskKind::favour);
  w << R"(,"kind":)";
  w.maybe(kind_text);
  w << R"(,"needs_machine":)";
  w.boolean(kind == AskKind::login || kind == AskKind::photos);
  w << R"(,"note":)";
  w.maybe(c.note);
  w << R"(,"off_reasons":)";
  w << off_reasons_text(c.copy);
  w << R"(,"payment_bank_confirms":)";
  if (payment)
    w.text(text_of("money", "payment_bank_confirms"));
  else
    w << "null";
  w << R"(,"payment_checks":)";
  if (payment && c.note) {
    w << "[";
    bool first = true;
    for (const PaymentCheck& p : payment_checks(*c.note)) {
      w << (first ? R"({"mark":)" : R"(,{"mark":)");
      first = false;
      w.text(p.mark);
      w << R"(,"text":)";
      w.text(p.text);
      w << "}";
    }
    w << "]";
  } else {
    w << "null";
  }
  w << R"(,"period":)";
  w.maybe(c.period);
  w << R"(,"question":)";
  w.text(c.question);
  w << R"(,"review":)";
  w.maybe(c.review);
  w << R"(,"row_summary":)";
  w.text(row_summary(c.question));
  w << R"(,"send_label":)";
  w.text(text_of("shell", "card_send"));
  // What the person is shown: the daemon's record for a card it keeps,
  // else the file as it reads.
  w << R"(,"shown_sha256":)";
  w.text(grant ? std::string_view(grant->record.sha256) : std::string_view(kept.shown_sha256));
  w << R"(,"slug":)";
  w.text(c.slug);
  w << R"(,"suggested_actions":)";
  w.texts(actions, [](const auto& a) -> std::string_view { return a.label; });
  w << R"(,"suggested_answers":)";
  w.texts(actions, [](const auto& a) -> std::string_view { return a.answer; });
  w << R"(,"tap_only":)";
  w.boolean(kind_text && base::trim(*kind_text) == "consent");
  w << R"(,"tone":)";
  w.text(kind == AskKind::favour ? "neutral" : "caution");
  w << R"(,"triage_label":)";
  if (const auto triage = triage_key(c, kind))
    w.text(text_of("shell", *triage));
  else
    w << "null";
  w << "}";
}

// Written as the compact form of the reply's JSON value: members in key
// order.
void make_inbox_reply(const InboxFrom& in, LastInboxReply& last, std::string& log_line) {
  const InboxScope scope{in.books, in.map_slugs};
  // A card's studio is that of the first open card of its slug; where no
  // open card names one, every card's is none.
  std::unordered_map<std::string_view, const std::optional<std::string>*> first_studio;
  if (std::ranges::any_of(in.open, [](const auto& c) { return c->card.studio.has_value(); })) {
    first_studio.reserve(in.open.size());
    for (const auto& c : in.open) first_studio.try_emplace(c->card.slug, &c->card.studio);
  }
  const std::optional<std::string> no_studio;
  std::vector<const std::shared_ptr<const KeptCard>*> kept;
  kept.reserve(in.open.size());
  for (const auto& c : in.open) {
    const std::optional<std::string>& studio = first_studio.empty() ? no_studio : *first_studio.at(c->card.slug);
    if (card_in_scope(c->card, studio, scope)) kept.push_back(&c);
  }

  std::string closed = "false";
  if (in.status) {
    const std::string_view s = base::trim(*in.status);
    if (s == "sent" || s == "done") closed = "true";
  }
  log_line = std::to_string(kept.size()) + " of " + std::to_string(in.open.size()) + " cards for books=" + in.books +
             " period=" + in.period + " closed=" + closed;

  if (last.entries_locale != in.locale || last.entries_books != in.book_names) {
    last.entries.clear();
    last.entries_locale = in.locale;
    last.entries_books = in.book_names;
  }
  const std::uint64_t reply = ++last.replies;
  std::vector<std::uint64_t> ids;
  ids.reserve(kept.size());
  last.entries.reserve(kept.size());
  // Each card's entry made anew (each card's first, or one whose grant
  // changed) is written when a reply first carries it (write_entries).
  std::vector<LastInboxReply::Entry*> held;
  held.reserve(kept.size());
  for (const auto* c : kept) {
    auto [at, added] = last.entries.try_emplace(c->get());
    const auto granted = in.granting.find((*c)->card.slug);
    const GrantView* grant = granted == in.granting.end() ? nullptr : &granted->second;
    const GrantView* was = at->second.grant.get();
    if (added || (was != nullptr) != (grant != nullptr) || (grant && *was != *grant))
      at->second = {
          *c, grant ? std::make_unique<const GrantView>(*grant) : nullptr, {}, {}, false, 0, ++last.written_entries};
    at->second.reply = reply;
    held.push_back(&at->second);
  }
  for (const LastInboxReply::Entry* e : held) ids.push_back(e->id);

  std::uint64_t seconds = 0;
  for (const auto* c : kept) seconds += work_seconds(parse_ask_kind((*c)->card.kind));
  std::string& tail = last.tail;
  tail = R"(,"count":)";
  tail += std::to_string(kept.size());
  last.demo_at = tail.size();
  tail += R"(,"demo_note":)";
  if (in.demo) {
    json::append_string(tail, ui_text("money", "demo_asked", in.locale));
  } else {
    tail += "null";
  }
  last.label_at = tail.size();
  tail += R"(,"longest_label":)";
  json::append_string(tail, "from your accountant");
  tail += R"(,"remaining_work":)";
  if (const auto work = remaining_work_text(seconds, in.locale)) {
    json::append_string(tail, *work);
  } else {
    tail += "null";
  }
  // The entries of cards this reply no longer holds are let go.
  if (last.entries.size() != kept.size())
    std::erase_if(last.entries, [&](const auto& entry) { return entry.second.reply != reply; });
  last.held = std::move(held);
  constexpr std::size_t kShownKept = 4;
  if (last.shown.size() == kShownKept) last.shown.pop_front();
  last.shown.push_back({inbox_epoch() + "." + std::to_string(reply), std::move(ids)});
}

void write_entries(LastInboxReply& last, std::size_t begin, std::size_t end) {
  std::vector<LastInboxReply::Entry*> to_write;
  for (std::size_t i = begin; i < end; ++i)
    if (!last.held[i]->written) to_write.push_back(last.held[i]);
  if (to_write.empty()) return;
  const TextOf text_of(last.entries_locale);
  // On the cores this process has when there are many, each thread a run
  // of them in turn, written one after another into the run's one text.
  const std::size_t threads = runtime::threads_for(to_write.size(), kCardsPerThread);
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t t = 0; t < threads; ++t)
    runs.emplace_back(to_write.size() * t / threads, to_write.size() * (t + 1) / threads);
  (void)runtime::parallel_map(
      runs,
      [&](const std::pair<std::size_t, std::size_t>& run) {
        const auto [from, to] = run;
        auto chunk = std::make_shared<std::string>();
        std::size_t room = 0;
        for (std::size_t i = from; i < to; ++i) room += entry_room(*to_write[i]->card) + 1;
        chunk->reserve(room);
        // Each entry's place, taken once the text is whole: a text that
        // grows moves.
        std::vector<std::size_t> starts;
        starts.reserve(to - from + 1);
        for (std::size_t i = from; i < to; ++i) {
          if (i != from) *chunk += ',';
          starts.push_back(chunk->size());
          card_entry(*to_write[i]->card, last.entries_books, text_of, to_write[i]->grant.get(), *chunk);
        }
        starts.push_back(chunk->size() + 1);
        std::shared_ptr<const std::string> whole = std::move(chunk);
        for (std::size_t i = from; i < to; ++i) {
          LastInboxReply::Entry& e = *to_write[i];
          const std::size_t at = starts[i - from];
          e.json = std::string_view(*whole).substr(at, starts[i - from + 1] - 1 - at);
          e.chunk = whole;
          e.written = true;
        }
        return true;
      },
      static_cast<unsigned>(threads));
}

// The last reply whole.
std::string whole_inbox_reply(const LastInboxReply& last) {
  std::string out;
  out.reserve(entries_size(last, 0, last.held.size()) + last.tail.size() + 16);
  out += R"({"cards":[)";
  append_entries(out, last, 0, last.held.size());
  out += ']';
  out += last.tail;
  out += '}';
  return out;
}

}  // namespace

std::optional<std::string> question_card_field(std::string_view text, std::string_view key) {
  for (std::string_view line : text_lines(text)) {
    if (line.starts_with("# ")) break;
    if (!line.starts_with(key) || line.substr(key.size(), 1) != ":") continue;
    std::string_view value = base::trim(line.substr(key.size() + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = base::trim(value.substr(1, value.size() - 2));
    }
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

std::vector<CardSummary> card_summaries(const fs::path& folder) {
  std::vector<CardSummary> out;
  std::error_code ec;
  for (const fs::path& file : md_files_in(folder, ec)) {
    auto text = platform::read_regular_file(file, kCardFileCap);
    if (!text) continue;
    out.push_back({file.stem().string(), question_card_field(*text, "kind"), question_card_field(*text, "status"),
                   question_card_field(*text, "asked_at")});
  }
  return out;
}

std::optional<std::string> answered_setup_answer(std::string_view text) {
  const std::vector<std::string_view> lines = text_lines(text);
  std::optional<std::string_view> status;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (base::trim(lines[i]) == "---") break;
    if (lines[i].starts_with("status:")) {
      std::string_view v = base::trim(lines[i].substr(7));
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      status = v;
      break;
    }
  }
  if (status != "answered") return std::nullopt;
  const std::string lower = base::ascii_lower(text);
  const std::size_t heading = lower.find("## answer");
  if (heading == std::string::npos) return std::nullopt;
  const std::size_t line_end = text.find('\n', heading);
  if (line_end == std::string_view::npos) return std::nullopt;
  const std::string_view answer = base::trim(text.substr(line_end + 1));
  if (answer.empty()) return std::nullopt;
  return std::string(answer);
}

std::optional<std::string> setup_business_answer(const fs::path& vault) {
  std::vector<fs::path> identities;
  std::error_code ec;
  for (fs::directory_iterator it(vault / "Registry", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec)) identities.push_back(it->path());
  }
  std::sort(identities.begin(), identities.end());
  for (const fs::path& identity : identities) {
    auto text = platform::read_regular_file(identity / "questions" / "setup-business.md", kCardFileCap);
    if (!text) continue;
    // The person's words only: one a round wrote into the card is not shown as theirs.
    if (services::setup_answer_not_the_persons(vault, *text)) continue;
    if (auto answer = answered_setup_answer(*text)) return answer;
  }
  return std::nullopt;
}

namespace {
struct LastAnswer {
  std::atomic<std::int64_t> at{0};
};
}  // namespace

void note_person_answered(StateTables& tables) {
  tables.get<LastAnswer>().at.store(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

std::int64_t last_answer_at(StateTables& tables) { return tables.get<LastAnswer>().at.load(); }

std::optional<std::string> demo_nothing_sent(const fs::path& vault, std::string_view command) {
  if (!services::demo::demo_household_present(vault)) return std::nullopt;
  return std::string(command) + ": this is the made-up household, so nothing is sent";
}

namespace {
std::string not_open_refusal(const KeptCards& cards, std::string_view slug);
}  // namespace

qm::Result<CardFile> find_card(StateTables& tables, const fs::path& folder, std::string_view slug) {
  std::error_code ec;
  const KeptCards cards = tables.get<CardReads>().cards_in(folder, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return qm::fail(folder.string() + ": " + ec.message());
  for (const auto& c : cards) {
    if (c->card.slug == slug && c->card.status == "open") return c->file();
  }
  return qm::fail(not_open_refusal(cards, slug));
}

namespace {
// One exchange whose outcome may be unknown: the daemon's refusal is the
// failure; no reply at all (the daemon went away, or is not there) is
// `unsure`, the exchange's own words kept for the log only.
qm::Result<AnswerSent> exchange_for_answer(const json::Value& request, std::optional<fs::path> channel) {
  const json::Value* card = request.find("card");
  const std::string slug = card && card->is_string() ? std::string(card->as_string().view()) : std::string();
  auto reply = ::qm::daemon::ask_persons_channel(request, std::move(channel));
  if (!reply) {
    append_app_log("cards", "no reply to an answer on the person's channel: " + reply.error().display());
    return AnswerSent::unsure;
  }
  const json::Value* ok = reply->find("ok");
  if (ok && ok->is_bool() && ok->as_bool()) return AnswerSent::recorded;
  const json::Value* error = reply->find("error");
  std::string said = error && error->is_string() ? std::string(error->as_string().view()) : "the daemon refused";
  // The refusals the person is told in their words are marked as such.
  const json::Value* refused = reply->find("refused");
  const std::string_view why = refused && refused->is_string() ? refused->as_string().view() : std::string_view();
  if (why == "card_changed") said = std::string(kCardChangedRefusal) + said;
  if (why == "card_answered") said = std::string(kCardAnsweredRefusal) + said;
  if (why == "card_answered_by_person") said = std::string(kAnsweredByYouRefusal) + said;
  if (why == "card_busy") said = std::string(kCardBusyRefusal) + said;
  if (why == "card_dismissed_by_person") said = std::string(kDismissedByYouRefusal) + said;
  if (why == "card_dismissed_by_agent") {
    const json::Value* reason = reply->find("reason");
    said = std::string(kDismissedByAgentRefusal) + said + "\n" +
           (reason && reason->is_string() ? std::string(reason->as_string().view()) : std::string());
  }
  if (why == "card_faulty") said = std::string(kCardFaultyRefusal) + said;
  if (why == "settings_unusable") said = std::string(kSettingsUnusableRefusal) + said;
  if (why == "card_not_raised_here") {
    append_app_log("cards", "the daemon raised no card " + slug + " that grants: " + said);
    said = std::string(kNotRaisedHereRefusal);
  }
  if (why == "card_gone") {
    append_app_log("cards", "the daemon found no open card " + slug + ": " + said);
    std::error_code ec;
    said = fs::is_directory(vault_root_dir(), ec) ? std::string(kNoOpenCard) + slug : std::string(kVaultMovedRefusal);
  }
  return qm::fail(std::move(said));
}
}  // namespace

qm::Result<AnswerSent> answer_card_as_person(StateTables& tables, const std::string& slug, const std::string& answer,
                                             std::optional<fs::path> channel,
                                             std::optional<std::string> question_sha256) {
  auto shown = shown_hash_for_answer(tables, slug, channel);
  if (!shown) return qm::fail(shown.error());
  const PersonsRequest request{.answer = answer,
                               .card = slug,
                               .request = "answer_card",
                               .question_sha256 = std::move(question_sha256),
                               .shown_sha256 = *shown,
                               .via = "app"};
  auto sent = exchange_for_answer(codec::to_json_value(request), std::move(channel));
  // Answered in another window between this window's look and the daemon's:
  // told as a look finds it now, with the time of that answer.
  if (!sent && sent.error().display().starts_with(kAnsweredByYouRefusal)) {
    auto again = find_card(tables, identity_questions_dir(), slug);
    if (!again && again.error().display().starts_with(kAnsweredInAnotherWindow)) return qm::fail(again.error());
  }
  return sent;
}

qm::Result<AnswerOutcome> answer_outcome(const std::string& slug, std::optional<fs::path> channel) {
  const PersonsRequest request{.card = slug, .request = "answer_outcome"};
  auto reply =
      ::qm::daemon::ask_persons_channel(codec::to_json_value(request), std::move(channel), std::chrono::seconds(5));
  if (!reply) return AnswerOutcome::unknown;
  const auto flag = [&](std::string_view key) {
    const json::Value* v = reply->find(key);
    return v && v->is_bool() && v->as_bool();
  };
  if (!flag("ok")) {
    const json::Value* error = reply->find("error");
    return qm::fail(error && error->is_string() ? std::string(error->as_string().view())
                                                : std::string("the daemon refused"));
  }
  if (!flag("answered")) return AnswerOutcome::not_saved;
  if (flag("granted")) return AnswerOutcome::granted;
  const json::Value* kind = reply->find("kind");
  const bool grants = kind && kind->is_string() &&
                      (kind->as_string().view() == "round_permission" || kind->as_string().view() == "consent");
  return grants ? AnswerOutcome::not_granted : AnswerOutcome::saved;
}

std::string_view answer_outcome_name(AnswerOutcome outcome) {
  switch (outcome) {
    case AnswerOutcome::unknown:
      return "unknown";
    case AnswerOutcome::granted:
      return "granted";
    case AnswerOutcome::not_granted:
      return "not_granted";
    case AnswerOutcome::saved:
      return "saved";
    case AnswerOutcome::not_saved:
      return "not_saved";
  }
  return "unknown";
}

std::string answer_writer_words(std::string_view writer, const decisions::TextLocale& words) {
  using services::kWrittenAsPrefix, services::kWrittenAsSuffix;
  if (writer.size() >= kWrittenAsPrefix.size() + kWrittenAsSuffix.size() && writer.starts_with(kWrittenAsPrefix) &&
      writer.ends_with(kWrittenAsSuffix)) {
    const std::string_view claim =
        writer.substr(kWrittenAsPrefix.size(), writer.size() - kWrittenAsPrefix.size() - kWrittenAsSuffix.size());
    return ui_text("shell", "confirm_writer_unknown", words, {{"claim", std::string(claim)}});
  }
  if (writer == services::kWriterSawOtherWords) return ui_text("shell", "confirm_writer_other_words", words);
  if (writer == services::kNobodyNamed) return ui_text("shell", "confirm_writer_nobody", words);
  if (writer == services::kWriterUnknownProgram) return ui_text("shell", "confirm_writer_program", words);
  if (writer == services::kWriterAnotherComputer) return ui_text("shell", "confirm_writer_other_computer", words);
  // Any other form is told as a claim, never as who wrote it.
  return ui_text("shell", "confirm_writer_unknown", words, {{"claim", std::string(writer)}});
}

namespace {
// The daemon's list as the page shows it; `shown`, when given, keeps what a
// granting card showed, for its confirmation.
qm::Result<std::vector<WrittenAnswer>> written_answers(std::optional<fs::path> channel, StateTables* shown,
                                                       std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  auto reply =
      ask_channel(codec::to_json_value(PersonsRequest{.request = "answers_to_confirm"}), std::move(channel), timeout);
  if (!reply) return qm::fail(reply.error());
  std::vector<WrittenAnswer> out;
  const json::Value* cards = reply->find("cards");
  if (cards == nullptr || !cards->is_array()) return out;
  for (const json::Value& item : cards->as_array()) {
    if (!item.is_object()) continue;
    const auto text = [&](std::string_view key) {
      const json::Value* v = item.find(key);
      return v && v->is_string() ? std::string(v->as_string().view()) : std::string();
    };
    WrittenAnswer card{.answer = text("answer"),
                       .answered_at = text("answered_at"),
                       .card = text("card"),
                       .kind = text("kind"),
                       .noticed_at = text("noticed_at"),
                       .question = text("question"),
                       .written_by = text("written_by")};
    if (const json::Value* yours = item.find("yours"); yours && yours->is_string())
      card.yours = std::string(yours->as_string().view());
    if (shown) card.written_by = answer_writer_words(card.written_by, load_ui_words(std::nullopt));
    if (const json::Value* granting = item.find("granting_card")) {
      // Shown with the record's words; a record that does not hold is not shown.
      auto record = services::granting_card_from_json(*granting);
      if (!record || record->shown.slug != card.card) continue;
      card.question = record->shown.question;
      card.kind = record->shown.kind;
      const HeldPayload payload = held_payload_of(*granting, *record);
      card.grant = grant_view(*record, &payload);
      if (shown) remember_shown(*shown, *record);
    }
    out.push_back(std::move(card));
  }
  return out;
}

}  // namespace

qm::Result<std::vector<WrittenAnswer>> answers_to_confirm(StateTables& tables, std::optional<fs::path> channel) {
  // The questions screen waits for this list before it draws: a daemon that
  // hangs is told after the usual read limit.
  return written_answers(std::move(channel), &tables, models::kReadLimit);
}

std::uint64_t count_answers_to_confirm(std::optional<fs::path> channel) {
  // Asked from the watchdog's pass: a daemon slow to answer costs the badge
  // its count, never the pass its time.
  auto waiting = written_answers(std::move(channel), nullptr, std::chrono::seconds(2));
  return waiting ? waiting->size() : 0;
}

namespace {

// The person's word on a written answer, bound to the card as it was shown.
qm::Result<AnswerSent> settle_written_answer(StateTables& tables, const std::string& slug, std::string request,
                                             std::optional<fs::path> channel) {
  auto shown = shown_hash_for_answer(tables, slug, channel, ShownFrom::answers_to_confirm);
  if (!shown) return qm::fail(shown.error());
  const PersonsRequest asked{.card = slug, .request = std::move(request), .shown_sha256 = *shown};
  return exchange_for_answer(codec::to_json_value(asked), std::move(channel));
}

}  // namespace

qm::Result<AnswerSent> confirm_written_answer(StateTables& tables, const std::string& slug,
                                              std::optional<fs::path> channel) {
  return settle_written_answer(tables, slug, "confirm_answer", std::move(channel));
}

qm::Result<AnswerSent> keep_own_written_answer(StateTables& tables, const std::string& slug,
                                               std::optional<fs::path> channel) {
  return settle_written_answer(tables, slug, "keep_my_answer", std::move(channel));
}

qm::Result<void> refuse_written_answer(const std::string& slug, std::optional<fs::path> channel) {
  auto reply =
      ask_channel(codec::to_json_value(PersonsRequest{.card = slug, .request = "not_mine"}), std::move(channel));
  if (!reply) return qm::fail(reply.error());
  return {};
}

namespace {

// Writes what `change` makes of the card as it reads under its lock, only
// while it is still open: a card answered or set aside meanwhile stays as
// it is, and the failure is the fixed text of a card that is not open.
// A card settled already, as the screens tell who settled it.
std::string settled_words(const services::CardSettled& settled) {
  const std::string said = services::settled_refusal(settled);
  if (settled.by_person)
    return std::string(settled.status == "answered" ? kAnsweredByYouRefusal : kDismissedByYouRefusal) + said;
  if (settled.status == "answered") return std::string(kCardAnsweredRefusal) + said;
  return std::string(kDismissedByAgentRefusal) + said + "\n" + settled.reason;
}

// Why a press finds no open card of the slug, as the screens tell it: the
// vault's folder moved since the cards were shown; the card was settled
// already (answered by the person in another window, with the time of it;
// else as settled_words tells who settled it); else it is gone.
std::string not_open_refusal(const KeptCards& cards, std::string_view slug) {
  const fs::path vault = vault_root_dir();
  std::error_code ec;
  if (!fs::is_directory(vault, ec)) return std::string(kVaultMovedRefusal);
  for (const auto& c : cards) {
    if (c->card.slug != slug) continue;
    const auto settled = services::card_settled(vault, c->path(), c->text);
    if (!settled) continue;
    if (settled->status == "answered" && settled->by_person && settled->receipt && settled->receipt->via == "app")
      return std::string(kAnsweredInAnotherWindow) + "\n" + settled->receipt->at;
    return settled_words(*settled);
  }
  return std::string(kNoOpenCard) + std::string(slug);
}

qm::Result<void> change_open_card(const CardFile& card,
                                  const std::function<std::optional<std::string>(std::string_view)>& change) {
  bool open = true;
  std::optional<std::string> settled_first;
  const fs::path vault = vault_root_dir();
  auto written = decisions::update_card_file(
      card.path,
      [&](std::optional<std::string_view> text) -> qm::Result<std::optional<std::string>> {
        open = text && decisions::question_card_is_open(*text) &&
               decisions::parse_question_card(*text)->slug == card.card.slug;
        if (!open) return std::optional<std::string>();
        // A card whose file reads open again (an older copy put back) stays
        // as whoever settled it first left it.
        if (const auto settled = services::card_settled(vault, card.path, *text)) {
          settled_first = settled_words(*settled);
          return std::optional<std::string>();
        }
        auto next = change(*text);
        if (!next) return qm::fail(std::string(decisions::kNothingToSendBack));
        return next;
      },
      services::kPressLockWait);
  if (settled_first) return qm::fail(std::move(*settled_first));
  if (!open) return qm::fail(std::string(kNoOpenCard) + card.card.slug);
  if (!written) {
    const std::string why = written.error().display();
    if (why == decisions::kNothingToSendBack) return qm::fail(why);
    if (why.starts_with(decisions::kCardBusy)) {
      append_app_log("cards", card.path.string() + ": nothing written: " + why);
      return qm::fail(std::string(kCardBusyRefusal) + why);
    }
    return qm::fail(card.path.string() + ": " + why);
  }
  return {};
}

}  // namespace

qm::Result<void> dismiss_card_file(const CardFile& card, std::optional<std::string_view> reason, std::string_view now) {
  // The setup card set aside keeps the person's receipt of the skip, as the
  // daemon's dismissal does.
  const fs::path vault = vault_root_dir();
  std::optional<services::AnswerReceipt> receipt;
  std::optional<qm::Error> unkept;
  std::optional<services::CardOutcome> noted;
  auto done = change_open_card(card, [&](std::string_view text) -> std::optional<std::string> {
    std::string next = decisions::dismiss_card(text, reason, now);
    auto kept = services::keep_setup_skip_receipt(vault, card.path, text, next);
    if (!kept) {
      unkept = std::move(kept).error();
      return std::nullopt;
    }
    receipt = std::move(*kept);
    // Noted as the daemon notes the person's dismissal: an older copy put
    // back takes no second writer.
    services::CardOutcome outcome{card.card.slug,
                                  services::card_created(next),
                                  "dismissed",
                                  std::string(services::kAnsweredByPerson),
                                  std::string(now),
                                  {},
                                  reason ? services::one_line_reason(*reason) : std::string()};
    if (services::note_card_outcome(vault, outcome)) noted = std::move(outcome);
    return next;
  });
  if (unkept) return qm::fail(card.path.string() + ": " + unkept->display());
  if (!done && receipt) services::forget_receipt_kept(vault, *receipt);
  if (!done && noted) services::forget_card_outcome(vault, *noted);
  return done;
}

qm::Result<AnswerSent> dismiss_card_as_person(const std::string& slug, std::optional<std::string_view> reason,
                                              std::optional<fs::path> channel) {
  PersonsRequest request{.card = slug, .request = "dismiss_card"};
  if (reason && !base::trim(*reason).empty()) request.reason = std::string(*reason);
  return exchange_for_answer(codec::to_json_value(request), std::move(channel));
}

qm::Result<SendBackReply> send_back_card_file(const CardFile& card, const decisions::SendBack& send,
                                              std::string_view now, const decisions::TextLocale& locale) {
  std::string before;
  if (auto written = change_open_card(card,
                                      [&](std::string_view text) {
                                        before = text;
                                        return decisions::apply_send_back(text, send, now, locale);
                                      });
      !written)
    return qm::fail(written.error());
  const bool dropped =
      std::ranges::all_of(send.reasons, [](decisions::OffReason r) { return r == decisions::OffReason::not_relevant; });
  return SendBackReply{dropped ? "dropped" : "sent_back", decisions::send_back_hints(send, locale), std::move(before)};
}

}  // namespace qm::desktop
