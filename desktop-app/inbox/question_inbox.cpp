#include "desktop-app/inbox/question_inbox.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "core-lib/services/demo_dataset/demo_household.h"
#include "core-lib/services/persons_answer.h"
#include "core-lib/utils/atomic_write.h"
#include "core-lib/utils/log_rate.h"
#include "core-lib/utils/text.h"
#include "core-lib/utils/unicode.h"
#include "decisions/card_answer_pieces.h"
#include "decisions/language.h"
#include "desktop-app/daemon_link/app_log.h"
#include "desktop-app/daemon_link/shown_cards.h"
#include "desktop-app/daemon_link/ui_words.h"
#include "platform/files.h"
#include "platform/error.h"

namespace qm::desktop {

namespace fs = std::filesystem;
using decisions::desk::QuestionCard;

namespace {

constexpr std::uint64_t kCardFileCap = 4u * 1024u * 1024u;

json::Value opt_json(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); }

json::Value text_array(const std::vector<std::string>& items) {
  json::Value out = json::Value::array();
  for (const std::string& item : items) out.push_back(json::Value(item));
  return out;
}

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

// What was read of each card file, by path, while the file keeps its
// identity, size and change time: the inbox, the badge and the screens read
// the same folder on every call, and at thousands of cards reading and
// parsing each one again costs more than the answer is worth. One cache in
// the application's state tables, since every window shows the same vault's
// cards.
class CardReads {
 public:
  // The card of `file` (none when it is not one), read again only when the
  // file changed since it was last read.
  std::optional<CardFile> read(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const Stamp stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec,
                      st.st_ctim.tv_nsec};
    {
      std::lock_guard hold(lock_);
      if (auto it = kept_.find(file.native()); it != kept_.end() && it->second.stamp == stamp) return it->second.card;
    }
    std::optional<CardFile> card;
    if (auto text = platform::read_regular_file(file, kCardFileCap)) {
      if (auto parsed = decisions::parse_question_card(*text)) card = CardFile{file, std::move(*text), std::move(*parsed)};
    }
    std::lock_guard hold(lock_);
    kept_[file.native()] = {stamp, card};
    return card;
  }

  // Forgets the files of `folder` that its listing no longer holds.
  void keep_only(const fs::path& folder, const std::vector<fs::path>& listed) {
    std::unordered_set<std::string_view> names;
    names.reserve(listed.size());
    for (const fs::path& file : listed) names.insert(file.native());
    const std::string prefix = folder.native() + "/";
    std::lock_guard hold(lock_);
    std::erase_if(kept_, [&](const auto& entry) { return entry.first.starts_with(prefix) && !names.contains(entry.first); });
  }

 private:
  struct Stamp {
    dev_t device;
    ino_t inode;
    off_t size;
    std::int64_t modified_s, modified_ns, changed_s, changed_ns;
    bool operator==(const Stamp&) const = default;
  };
  struct Kept {
    Stamp stamp;
    std::optional<CardFile> card;
  };
  std::mutex lock_;
  std::unordered_map<std::string, Kept> kept_;
};

std::vector<CardFile> cards_of(CardReads& reads, const std::vector<fs::path>& files) {
  std::vector<CardFile> cards;
  cards.reserve(files.size());
  for (const fs::path& file : files) {
    if (auto card = reads.read(file)) cards.push_back(std::move(*card));
  }
  return cards;
}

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
  if (card.asked_by && utils::ascii_lower(utils::trim(*card.asked_by)) == "accountant") return "triage_from_accountant";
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
    const utils::Utf8Char c = utils::decode_utf8_at(cluster, i);
    if (!utils::is_alphabetic(c.cp) && !utils::is_numeric(c.cp)) return false;
    i += c.len;
  }
  return true;
}

std::string join_clusters(const std::vector<std::string_view>& clusters, std::size_t end) {
  std::string out;
  for (std::size_t i = 0; i < end; ++i) out += clusters[i];
  return std::string(utils::trim(out));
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
      std::string_view name = utils::trim(line.substr(5));
      if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front()) {
        name = name.substr(1, name.size() - 2);
      }
      if (!utils::trim(name).empty()) names.emplace_back(utils::trim(name));
      break;
    }
  }
  return names;
}

qm::Result<void> write_card(const fs::path& path, std::string_view text) {
  // Written whole or not at all: a card half-written would read as no card.
  if (auto written = utils::write_file_atomically(path, text); !written) {
    return qm::fail(path.string() + ": " + written.error().display());
  }
  return {};
}

}  // namespace

std::vector<CardFile> question_cards_in(StateTables& tables, const fs::path& folder) {
  std::error_code ec;
  const std::vector<fs::path> files = md_files_in(folder, ec);
  CardReads& reads = tables.get<CardReads>();
  reads.keep_only(folder, files);
  return cards_of(reads, files);
}

std::vector<CardFile> open_cards_in(StateTables& tables, const fs::path& folder) {
  std::vector<CardFile> cards = question_cards_in(tables, folder);
  std::erase_if(cards, [](const CardFile& c) { return c.card.status != "open"; });
  if (!cards.empty()) {
    // A card that claims to grant is shown only as the daemon's record has
    // it, and only when its file is the record's own.
    const GrantingRecords records = granting_records();
    std::erase_if(cards, [&](CardFile& c) {
      const CardCheck check = check_card(records, c.path, c.text);
      if (check.listed == Listing::not_systems) return true;
      if (check.listed == Listing::systems) {
        // The words shown are the file's as YAML reads them, only when they
        // are the record's; a card whose file reads otherwise is left out.
        if (!reads_as_recorded(*check.record, c.card.question, c.card.note)) {
          const std::string line = c.path.string() + " reads otherwise than the daemon asked; not shown";
          if (utils::should_log_again("granting-card:" + c.path.string(), line)) append_app_log("cards", line);
          return true;
        }
        remember_shown(tables, *check.record);
      }
      return false;
    });
  }
  // Sorted by place, so that each card is moved once rather than at every
  // step of the merge.
  std::vector<std::size_t> order(cards.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
    const QuestionCard& a = cards[i].card;
    const QuestionCard& b = cards[j].card;
    if (!a.asked_at || !b.asked_at) return a.asked_at.has_value() && !b.asked_at.has_value();
    return *a.asked_at > *b.asked_at;
  });
  std::vector<CardFile> sorted;
  sorted.reserve(cards.size());
  for (std::size_t i : order) sorted.push_back(std::move(cards[i]));
  return sorted;
}

json::Value card_json(const QuestionCard& c) {
  json::Value o = json::Value::object();
  o["slug"] = json::Value(c.slug);
  o["question"] = json::Value(c.question);
  o["status"] = json::Value(c.status);
  o["kind"] = opt_json(c.kind);
  o["period"] = opt_json(c.period);
  o["books"] = opt_json(c.books);
  o["asked_by"] = opt_json(c.asked_by);
  o["asked_at"] = opt_json(c.asked_at);
  o["note"] = opt_json(c.note);
  o["suggested_actions"] = text_array(c.suggested_actions);
  o["answer"] = opt_json(c.answer);
  o["review"] = opt_json(c.review);
  o["copy"] = json::Value(c.copy);
  o["studio"] = opt_json(c.studio);
  o["chores"] = json::Value(c.chores);
  return o;
}

json::Value open_questions_reply(StateTables& tables, const fs::path& folder) {
  json::Value out = json::Value::array();
  for (const CardFile& c : open_cards_in(tables, folder)) out.push_back(card_json(c.card));
  return out;
}

std::string row_summary(std::string_view question) {
  // Pieces between runs of Unicode white space, joined by one space.
  std::string compact;
  bool gap = false;
  for (std::size_t i = 0; i < question.size();) {
    const utils::Utf8Char c = utils::decode_utf8_at(question, i);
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
  const std::vector<std::string_view> clusters = utils::grapheme_clusters(compact);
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
    const std::string_view line = utils::trim(raw);
    if (line.empty()) continue;
    auto rest_after = [&](std::string_view mark) -> std::optional<std::string> {
      if (!line.starts_with(mark)) return std::nullopt;
      return std::string(utils::trim(line.substr(mark.size())));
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

std::optional<std::string> remaining_work_text(std::uint64_t seconds) {
  if (seconds == 0) return std::nullopt;
  const auto minutes = static_cast<std::uint64_t>(std::llround(static_cast<double>(seconds) / 60.0));
  if (minutes >= 60) return std::string("over an hour");
  return std::to_string(minutes) + " min";
}

json::Value inbox_view(StateTables& tables, const InboxInput& in) {
  const std::vector<CardFile> open = open_cards_in(tables, in.questions);
  InboxScope scope{in.books, {}};
  std::error_code ec;
  if (fs::is_directory(in.vault / "Notes" / "lurewell", ec)) scope.map_slugs = growth_map_slugs(in.vault);

  // A card's studio is that of the first open card of its slug.
  std::unordered_map<std::string_view, const std::optional<std::string>*> first_studio;
  first_studio.reserve(open.size());
  for (const CardFile& c : open) first_studio.try_emplace(c.card.slug, &c.card.studio);
  std::vector<const CardFile*> kept;
  for (const CardFile& c : open) {
    if (card_in_scope(c.card, *first_studio.at(c.card.slug), scope)) kept.push_back(&c);
  }

  std::string closed = "false";
  if (in.status) {
    const std::string_view s = utils::trim(*in.status);
    if (s == "sent" || s == "done") closed = "true";
  }
  const std::string line = std::to_string(kept.size()) + " of " + std::to_string(open.size()) +
                           " cards for books=" + in.books + " period=" + in.period + " closed=" + closed;
  if (utils::should_log_again("inbox", line)) append_app_log("inbox", line);

  const bool any_allocation =
      std::ranges::any_of(kept, [](const CardFile* c) { return c->card.kind && *c->card.kind == "allocation"; });
  const std::vector<std::string> books = any_allocation ? book_names(in.vault) : std::vector<std::string>{};

  // The few texts every card repeats, looked up once a call.
  std::map<std::pair<std::string_view, std::string_view>, std::string> texts;
  const auto text_of = [&](std::string_view group, std::string_view key) -> const std::string& {
    auto at = texts.find({group, key});
    if (at == texts.end()) at = texts.emplace(std::pair{group, key}, ui_text(group, key, in.locale)).first;
    return at->second;
  };
  json::Value cards = json::Value::array();
  std::uint64_t seconds = 0;
  for (const CardFile* file : kept) {
    const QuestionCard& c = file->card;
    const AskKind kind = parse_ask_kind(c.kind);
    seconds += work_seconds(kind);
    json::Value o = json::Value::object();
    json::Value choices = json::Value::array();
    if (c.kind && *c.kind == "allocation" && !books.empty()) {
      for (const std::string& name : books) choices.push_back(json::Value(name));
      choices.push_back(json::Value("Neither — that's personal"));
    }
    std::string joined;
    for (const std::string& a : c.suggested_actions) {
      if (!joined.empty()) joined += '|';
      joined += a;
    }
    const auto actions = decisions::suggested_actions_of(joined);
    json::Value labels = json::Value::array(), answers = json::Value::array();
    for (const auto& a : actions) {
      labels.push_back(json::Value(a.label));
      answers.push_back(json::Value(a.answer));
    }
    o["allocation_choices"] = std::move(choices);
    o["answer_placeholder"] = json::Value(text_of("shell", placeholder_key(!actions.empty(), kind)));
    o["asked_at"] = opt_json(c.asked_at);
    o["asked_by"] = opt_json(c.asked_by);
    o["is_favour"] = json::Value(kind == AskKind::favour);
    o["kind"] = opt_json(c.kind);
    o["needs_machine"] = json::Value(kind == AskKind::login || kind == AskKind::photos);
    o["note"] = opt_json(c.note);
    json::Value reasons = json::Value::array();
    for (decisions::OffReason r : decisions::something_off_reasons(c.copy)) {
      reasons.push_back(json::Value(decisions::off_reason_word(r)));
    }
    o["off_reasons"] = std::move(reasons);
    const bool payment = c.kind && *c.kind == "payment";
    o["payment_bank_confirms"] =
        payment ? json::Value(text_of("money", "payment_bank_confirms")) : json::Value();
    if (payment && c.note) {
      json::Value checks = json::Value::array();
      for (const PaymentCheck& p : payment_checks(*c.note)) {
        json::Value check = json::Value::object();
        check["mark"] = json::Value(p.mark);
        check["text"] = json::Value(p.text);
        checks.push_back(std::move(check));
      }
      o["payment_checks"] = std::move(checks);
    } else {
      o["payment_checks"] = json::Value();
    }
    o["period"] = opt_json(c.period);
    o["question"] = json::Value(c.question);
    o["review"] = opt_json(c.review);
    o["row_summary"] = json::Value(row_summary(c.question));
    o["send_label"] = json::Value(text_of("shell", "card_send"));
    o["slug"] = json::Value(c.slug);
    o["suggested_actions"] = std::move(labels);
    o["suggested_answers"] = std::move(answers);
    o["tap_only"] = json::Value(c.kind && utils::trim(*c.kind) == "consent");
    o["tone"] = json::Value(kind == AskKind::favour ? "neutral" : "caution");
    const auto triage = triage_key(c, kind);
    o["triage_label"] = triage ? json::Value(text_of("shell", *triage)) : json::Value();
    cards.push_back(std::move(o));
  }
  json::Value out = json::Value::object();
  out["cards"] = std::move(cards);
  out["count"] = json::Value(static_cast<unsigned long long>(kept.size()));
  out["demo_note"] = services::demo::demo_household_present(in.vault)
                         ? json::Value(ui_text("money", "demo_asked", in.locale))
                         : json::Value();
  out["longest_label"] = json::Value("from your accountant");
  out["remaining_work"] = opt_json(remaining_work_text(seconds));
  return out;
}

std::optional<std::string> question_card_field(std::string_view text, std::string_view key) {
  for (std::string_view line : text_lines(text)) {
    if (line.starts_with("# ")) break;
    if (!line.starts_with(key) || line.substr(key.size(), 1) != ":") continue;
    std::string_view value = utils::trim(line.substr(key.size() + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = utils::trim(value.substr(1, value.size() - 2));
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
    if (utils::trim(lines[i]) == "---") break;
    if (lines[i].starts_with("status:")) {
      std::string_view v = utils::trim(lines[i].substr(7));
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      status = v;
      break;
    }
  }
  if (status != "answered") return std::nullopt;
  const std::string lower = utils::ascii_lower(text);
  const std::size_t heading = lower.find("## answer");
  if (heading == std::string::npos) return std::nullopt;
  const std::size_t line_end = text.find('\n', heading);
  if (line_end == std::string_view::npos) return std::nullopt;
  const std::string_view answer = utils::trim(text.substr(line_end + 1));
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
  tables.get<LastAnswer>().at.store(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

std::int64_t last_answer_at(StateTables& tables) { return tables.get<LastAnswer>().at.load(); }

std::optional<std::string> demo_nothing_sent(const fs::path& vault, std::string_view command) {
  if (!services::demo::demo_household_present(vault)) return std::nullopt;
  return std::string(command) + ": this is the made-up household, so nothing is sent";
}

qm::Result<CardFile> find_card(StateTables& tables, const fs::path& folder, std::string_view slug) {
  std::error_code ec;
  const std::vector<fs::path> files = md_files_in(folder, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return qm::fail(folder.string() + ": " + ec.message());
  for (CardFile& c : cards_of(tables.get<CardReads>(), files)) {
    if (c.card.slug == slug) return std::move(c);
  }
  return qm::fail("no open card with slug " + std::string(slug));
}

qm::Result<void> answer_card_as_person(StateTables& tables, const std::string& slug,
                                                       const std::string& answer, std::optional<fs::path> channel) {
  auto shown = shown_hash_for_answer(tables, slug, channel);
  if (!shown) return qm::fail(shown.error());
  json::Value request = json::Value::object();
  request["request"] = json::Value("answer_card");
  request["card"] = json::Value(slug);
  request["answer"] = json::Value(answer);
  request["via"] = json::Value("app");
  if (*shown) request["shown_sha256"] = json::Value(**shown);
  auto reply = ask_channel(request, std::move(channel));
  if (!reply) return qm::fail(reply.error());
  return {};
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
  // A round's own name ("dreamer:weekly") is shown as the card gives it.
  return std::string(writer);
}

namespace {
// The daemon's list as the page shows it; `shown`, when given, keeps what a
// granting card showed, for its confirmation.
qm::Result<json::Value> written_answers(std::optional<fs::path> channel, StateTables* shown,
                                                        std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  json::Value request = json::Value::object();
  request["request"] = json::Value("answers_to_confirm");
  auto reply = ask_channel(request, std::move(channel), timeout);
  if (!reply) return qm::fail(reply.error());
  json::Value out = json::Value::array();
  const json::Value* cards = reply->find("cards");
  if (cards == nullptr || !cards->is_array()) return out;
  for (const json::Value& item : cards->as_array()) {
    if (!item.is_object()) continue;
    const auto text = [&](std::string_view key) {
      const json::Value* v = item.find(key);
      return v && v->is_string() ? json::Value(std::string(v->as_string().view())) : json::Value("");
    };
    json::Value card = json::Value::object();
    for (std::string_view key : {"card", "question", "answer", "written_by", "answered_at", "noticed_at", "kind"})
      card[std::string(key)] = text(key);
    if (shown) card["written_by"] = answer_writer_words(card.find("written_by")->as_string().view(), load_ui_words(std::nullopt));
    if (const json::Value* granting = item.find("granting_card")) {
      // Shown with the record's words; a record that does not hold is not shown.
      auto record = services::granting_card_from_json(*granting);
      if (!record || record->shown.slug != card.find("card")->as_string().view()) continue;
      card["question"] = json::Value(record->shown.question);
      if (shown) remember_shown(*shown, *record);
    }
    out.push_back(std::move(card));
  }
  return out;
}

}  // namespace

qm::Result<json::Value> answers_to_confirm(StateTables& tables, std::optional<fs::path> channel) {
  return written_answers(std::move(channel), &tables);
}

std::uint64_t count_answers_to_confirm(std::optional<fs::path> channel) {
  // Asked from the watchdog's pass: a daemon slow to answer costs the badge
  // its count, never the pass its time.
  auto waiting = written_answers(std::move(channel), nullptr, std::chrono::seconds(2));
  return waiting ? waiting->as_array().size() : 0;
}

namespace {
// `tables` holds what was shown, for a confirmation; a refusal passes none.
qm::Result<void> settle_written_answer(std::string_view request_name, const std::string& slug,
                                                       std::optional<fs::path> channel, StateTables* tables) {
  json::Value request = json::Value::object();
  request["request"] = json::Value(std::string(request_name));
  request["card"] = json::Value(slug);
  if (request_name == "confirm_answer") {
    auto shown = shown_hash_for_answer(*tables, slug, channel, ShownFrom::answers_to_confirm);
    if (!shown) return qm::fail(shown.error());
    if (*shown) request["shown_sha256"] = json::Value(**shown);
  }
  auto reply = ask_channel(request, std::move(channel));
  if (!reply) return qm::fail(reply.error());
  return {};
}
}  // namespace

qm::Result<void> confirm_written_answer(StateTables& tables, const std::string& slug,
                                                        std::optional<fs::path> channel) {
  return settle_written_answer("confirm_answer", slug, std::move(channel), &tables);
}

qm::Result<void> refuse_written_answer(const std::string& slug, std::optional<fs::path> channel) {
  return settle_written_answer("not_mine", slug, std::move(channel), nullptr);
}

qm::Result<void> dismiss_card_file(const CardFile& card, std::optional<std::string_view> reason,
                                                   std::string_view now) {
  return write_card(card.path, decisions::dismiss_card(card.text, reason, now));
}

qm::Result<SendBackReply> send_back_card_file(const CardFile& card, const decisions::SendBack& send,
                                                              std::string_view now,
                                                              const decisions::TextLocale& locale) {
  auto next = decisions::apply_send_back(card.text, send, now, locale);
  if (!next) return qm::fail(std::string(decisions::kNothingToSendBack));
  if (auto written = write_card(card.path, *next); !written) return qm::fail(written.error());
  const bool dropped = std::ranges::all_of(send.reasons, [](decisions::OffReason r) { return r == decisions::OffReason::not_relevant; });
  return SendBackReply{dropped ? "dropped" : "sent_back", decisions::send_back_hints(send, locale)};
}

}  // namespace qm::desktop
