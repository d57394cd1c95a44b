#include "core-lib/services/granting_cards.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <initializer_list>
#include <map>
#include <mutex>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core-lib/services/vault/vault_identity.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/atomic_write.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "decisions/answer_attachment.h"
#include "decisions/card_fields.h"
#include "decisions/card_frontmatter.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/kept_folders.h"
#include "platform/sha256.h"
#include "platform/write_fence.h"

namespace qm::codec {

template <>
inline constexpr auto describe<services::ShownCard> = record<services::ShownCard>(
    "ShownCard", field(&services::ShownCard::kind, "kind"), field(&services::ShownCard::slug, "slug"),
    field(&services::ShownCard::created, "created"), field(&services::ShownCard::question, "question"),
    field(&services::ShownCard::note, "note"), field(&services::ShownCard::choices, "choices"),
    field(&services::ShownCard::grants, "grants"), field(&services::ShownCard::asked_for, "asked_for").omit_if_none(),
    field(&services::ShownCard::round, "round").omit_if_none(),
    field(&services::ShownCard::round_words, "round_words").omit_if_none(),
    field(&services::ShownCard::asked_by, "asked_by").omit_if_none(),
    field(&services::ShownCard::card_kind, "card_kind").omit_if_none());

template <>
inline constexpr auto describe<services::GrantingCard> = record<services::GrantingCard>(
    "GrantingCard", field(&services::GrantingCard::shown, "shown"), field(&services::GrantingCard::sha256, "sha256"),
    field(&services::GrantingCard::card, "card"), field(&services::GrantingCard::text, "text"),
    field(&services::GrantingCard::settled_at, "settled_at").omit_if_none());

}  // namespace qm::codec

namespace qm::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kGrantingCardsLog = "quillmoor::services::granting_cards";
constexpr std::uint64_t kRecordLimitBytes = 4 * 1024 * 1024;
// Bound into every hash, so no other hashed text of the system shares it.
constexpr std::string_view kShownPurpose = "quillmoor shown card v1";

std::optional<fs::path> records_dir(const fs::path& vault) {
  auto folder = platform::daemon_private_folder();
  if (!folder) return std::nullopt;
  return *folder / "granting-cards" / vault_private_key(vault);
}

// The folder the records are read from; none while no card was ever kept.
// The questions watcher reads the records at every pass: until the first
// record is written there is nothing to read, and the folder's key (a
// digest, whose first use starts the crypto library, about 2 MB of an idle
// daemon) is not worked out.
std::optional<fs::path> kept_records_dir(const fs::path& vault) {
  auto folder = platform::daemon_private_folder();
  std::error_code ec;
  if (!folder || !fs::is_directory(*folder / "granting-cards", ec)) return std::nullopt;
  return records_dir(vault);
}

// A card's path as its record keeps it: as given, made absolute and plain,
// never as its links resolve. A link a round put on the way must not turn
// the record into one naming a file of the person's.
std::string path_text(const fs::path& path) { return platform::plain_absolute(path).string(); }

// Whether the card file at `card` is the one a record names: by the path as
// given, else by both paths with their links resolved (records kept before
// hold the resolved form, and another process may name the vault through a
// link).
bool names_file(const std::string& recorded, const fs::path& card) {
  const std::string given = path_text(card);
  if (given == recorded) return true;
  std::error_code ec_given, ec_recorded;
  const fs::path a = fs::weakly_canonical(given, ec_given);
  const fs::path b = fs::weakly_canonical(recorded, ec_recorded);
  return !ec_given && !ec_recorded && a == b;
}

// Whether a card path, as a record names it, lies in the vault as written:
// absolute and plain, below the vault (as given or as it resolves now) or
// below a folder whose writes the process fences. What its links lead to is
// not looked at here: every write there goes through the fence.
bool lies_in_vault(const fs::path& vault, const fs::path& card) {
  if (card.empty() || !card.is_absolute() || platform::plain_absolute(card) != card) return false;
  if (!vault.empty() && base::path_lies_under(card, platform::plain_absolute(vault))) return true;
  if (platform::write_fence_watches(card)) return true;
  std::error_code ec;
  const fs::path resolved = vault.empty() ? fs::path() : fs::canonical(vault, ec);
  return !ec && !resolved.empty() && base::path_lies_under(card, resolved);
}

// Refuses a card whose record would name a file outside the vault: a path
// outside it, or one whose folder, or the nearest of its folders that is
// there when it is not made yet, leads out of the fenced folders through a
// link. A link that leads nowhere yet counts as leading out: a folder made
// through it would be made where it points.
Result<void> check_card_place(const fs::path& vault, const fs::path& card) {
  if (!lies_in_vault(vault, card)) return fail(card.string() + " lies outside the vault " + vault.string());
  if (!platform::write_fence_watches(card)) return {};
  for (fs::path folder = card.parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
    auto opened = platform::open_folder_inside_fence(folder);
    if (opened) {
      ::close(*opened);
      return {};
    }
    if (opened.error().os_error() != ENOENT) return fail(std::move(opened).error());
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(folder, ec))) {
      const fs::path target = fs::read_symlink(folder, ec);
      return fail(
          platform::leads_out_of_fence_text(folder, target.is_absolute() ? target : folder.parent_path() / target));
    }
  }
  return {};
}

std::optional<GrantingCard> read_record_file(const fs::path& path) {
  auto text = platform::read_regular_file(path, kRecordLimitBytes);
  if (!text) return std::nullopt;
  auto record = codec::read_from_text<GrantingCard>(*text);
  if (!record || record->sha256 != shown_card_sha256(record->shown)) return std::nullopt;
  return std::move(*record);
}

// The records last read, by path, each with the stamp its file had: the
// questions watcher and the consent route read the same few records every
// few seconds, and a record is only ever replaced whole (a new file, so a
// new stamp). A file stamped within the clock's current tick is read again.
struct ReadRecords {
  std::mutex lock;
  struct Read {
    platform::FileStamp stamp;
    std::optional<GrantingCard> record;
  };
  std::map<std::string, Read, std::less<>> by_path;
};

ReadRecords& read_records() {
  static ReadRecords records;
  return records;
}

std::optional<GrantingCard> read_record(const fs::path& path) {
  const long long tick = platform::file_clock_ns();
  // The entry itself, never what a link leads to: a link is no record.
  struct ::stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  const platform::FileStamp stamp = platform::stamp_of(st);
  ReadRecords& kept = read_records();
  {
    std::lock_guard hold(kept.lock);
    if (auto it = kept.by_path.find(path.native()); it != kept.by_path.end() && it->second.stamp == stamp)
      return it->second.record;
  }
  auto record = read_record_file(path);
  std::lock_guard hold(kept.lock);
  if (stamp.changed_ns < tick)
    kept.by_path.insert_or_assign(path.native(), ReadRecords::Read{stamp, record});
  else
    kept.by_path.erase(path.native());
  return record;
}

// Whether any of `words` (in lower case) is a word of `text`, in one walk
// over it: words are runs of letters (ASCII ones, and every byte of a
// character beyond ASCII), compared with ASCII lowercased.
bool has_any_word(std::string_view text, std::initializer_list<std::string_view> words) {
  const auto in_word = [](unsigned char c) { return static_cast<unsigned>((c | 0x20) - 'a') < 26u || c >= 0x80; };
  std::size_t i = 0;
  while (i < text.size()) {
    if (!in_word(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && in_word(static_cast<unsigned char>(text[i]))) ++i;
    for (const std::string_view word : words) {
      if (i - start != word.size()) continue;
      bool same = true;
      for (std::size_t k = 0; same && k < word.size(); ++k) {
        const auto c = static_cast<unsigned char>(text[start + k]);
        same = static_cast<char>(c < 0x80 ? std::tolower(c) : c) == word[k];
      }
      if (same) return true;
    }
  }
  return false;
}

std::string_view field_view(const std::optional<std::string>& v) {
  return v ? std::string_view(*v) : std::string_view();
}

// A field's text, taken from fields the caller gives up, else copied.
template <class Field>
std::string field_text(Field&& field) {
  return field ? std::forward<Field>(field).value() : std::string();
}

// What both forms of shown_card_of make: from fields the caller keeps, each
// value copied; from fields it gives up, each value moved (the inbox reads
// every card it lists through this, and the copies were a tenth of a read).
template <class Fields>
ShownCard shown_card_from(Fields&& card) {
  ShownCard shown;
  if (card.round_permission) {
    shown.kind = kRoundPermissionCard;
    shown.grants = field_text(std::forward<Fields>(card).round_permission);
  } else if (card.leaving_send) {
    shown.kind = kLeavingCard;
    shown.grants = field_text(std::forward<Fields>(card).leaving_sha256);
  } else if (card.kind == kConsentCard) {
    shown.kind = kConsentCard;
    shown.grants = field_text(std::forward<Fields>(card).accept_answer);
  } else if (names_a_bill(field_view(card.kind), field_view(card.question))) {
    shown.kind = kPaymentCard;
    shown.grants = field_text(std::forward<Fields>(card).context);
  } else {
    shown.kind = kPlainCard;
  }
  if (card.asked_by && !card.asked_by->empty()) shown.asked_by = std::forward<Fields>(card).asked_by;
  if (card.kind && !card.kind->empty()) shown.card_kind = std::forward<Fields>(card).kind;
  shown.slug = field_text(std::forward<Fields>(card).slug);
  shown.created = std::forward<Fields>(card).created;  // card_created's reading
  shown.question = field_text(std::forward<Fields>(card).question);
  shown.note = field_text(std::forward<Fields>(card).note);
  shown.choices = field_text(std::forward<Fields>(card).suggested_actions);
  return shown;
}

}  // namespace

bool names_a_bill(std::string_view kind, std::string_view question) {
  kind = base::trim(kind);
  return kind == kPaymentCard || (kind == "judgment" && has_any_word(question, {"pay", "approve"}));
}

ShownCard shown_card_of(std::string_view text) { return shown_card_of(decisions::read_card_fields(text)); }

ShownCard shown_card_of(const decisions::CardFields& card) { return shown_card_from(card); }

ShownCard shown_card_of(decisions::CardFields&& card) { return shown_card_from(std::move(card)); }

ShownCard shown_card_of(decisions::CardShownFields&& card) { return shown_card_from(std::move(card)); }

bool file_shows(const ShownCard& file, const ShownCard& recorded) {
  ShownCard in_file = recorded;
  in_file.asked_for = file.asked_for;
  in_file.round = file.round;
  in_file.round_words = file.round_words;
  if (!recorded.asked_by) in_file.asked_by = file.asked_by;
  if (!recorded.card_kind) in_file.card_kind = file.card_kind;
  return file == in_file;
}

std::string recorded_form(std::string_view value) {
  if (value.empty()) return {};
  return decisions::frontmatter_field("---\nv: " + decisions::yaml_quote(value) + "\n---\n", "v").value_or("");
}

std::string shown_card_sha256(const ShownCard& shown) {
  // Written into one buffer a thread keeps: the inbox hashes every card it
  // lists, and the joined copies cost as much as the hash of a short card.
  // The record's compact JSON text, written here member by member (in the
  // record's order, a field of none left out, each value as the writer
  // writes a text): the general writer's stack of what it opened cost more
  // than the hash. The bytes are the record's, since kept records hold
  // their hash and answers send it back.
  thread_local std::string hashed;
  hashed.assign(kShownPurpose);
  const auto member = [&](std::string_view key, std::string_view value) {
    hashed += key;
    json::append_string(hashed, value);
  };
  const auto maybe = [&](std::string_view key, const std::optional<std::string>& value) {
    if (value) member(key, *value);
  };
  member("\n{\"kind\":", shown.kind);
  member(",\"slug\":", shown.slug);
  member(",\"created\":", shown.created);
  member(",\"question\":", shown.question);
  member(",\"note\":", shown.note);
  member(",\"choices\":", shown.choices);
  member(",\"grants\":", shown.grants);
  maybe(",\"asked_for\":", shown.asked_for);
  maybe(",\"round\":", shown.round);
  maybe(",\"round_words\":", shown.round_words);
  maybe(",\"asked_by\":", shown.asked_by);
  maybe(",\"card_kind\":", shown.card_kind);
  hashed += '}';
  return platform::sha256_hex(hashed);
}

namespace {

Result<void> write_record(const fs::path& dir, const GrantingCard& record) {
  if (auto made = platform::make_private_folders(dir); !made) return fail(made.error());
  base::AtomicWriteOptions options;
  options.mode = 0600;
  if (auto written = base::write_file_atomically(dir / (record.shown.slug + ".json"),
                                                 codec::to_json_text(record, json::Layout::pretty), options);
      !written)
    return fail(written.error().context("cannot keep the record of " + record.shown.slug));
  return {};
}

std::string settled_stamp_now() {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return base::format_rfc3339(base::UtcTime::from(now));
}

}  // namespace

Result<GrantingCard> keep_granting_card(const fs::path& vault, const fs::path& card, std::string_view card_text,
                                        const AskedFor& asked) {
  GrantingCard record{shown_card_of(card_text), {}, path_text(card), std::string(card_text)};
  record.shown.asked_for = asked.asked_for;
  record.shown.round = asked.round;
  record.shown.round_words = asked.round_words;
  if (record.shown.kind == kPlainCard) return fail(card.string() + " claims nothing to grant");
  if (record.shown.slug.empty() || !decisions::is_safe_file_name(record.shown.slug) ||
      card.filename() != record.shown.slug + ".md")
    return fail(card.string() + " is not named by its slug");
  // A card whose folder a link leads out of the vault is never kept: its
  // record would name a file of the person's, not of the vault.
  if (auto placed = check_card_place(vault, fs::path(record.card)); !placed) {
    log::warn(kGrantingCardsLog, "the card {} is not kept: {}", record.shown.slug, placed.error().display());
    return fail(std::move(placed).error());
  }
  record.sha256 = shown_card_sha256(record.shown);
  auto dir = records_dir(vault);
  if (!dir) return fail("no private folder for the record of " + record.shown.slug);
  if (auto written = write_record(*dir, record); !written) return fail(written.error());
  return record;
}

void note_granting_card_settled(const fs::path& vault, std::string_view slug) {
  auto record = granting_card_record(vault, slug);
  auto dir = records_dir(vault);
  if (!record || !dir || record->settled_at) return;
  record->settled_at = settled_stamp_now();
  if (auto written = write_record(*dir, *record); !written)
    log::warn(kGrantingCardsLog, "could not note that the card {} was settled: {}", slug, written.error().display());
}

Result<bool> follow_open_card(const fs::path& vault, const fs::path& card, std::string_view card_text) {
  const ShownCard shown = shown_card_of(card_text);
  if (shown.kind != kPaymentCard) return false;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(card, ec)) || card.filename() != shown.slug + ".md") return false;
  const auto existing = granting_card_record(vault, shown.slug);
  if (existing && (existing->shown.kind != kPaymentCard || !names_file(existing->card, card))) {
    log::warn_once("bill-card-claims:" + card.string(), kGrantingCardsLog,
                   "{} claims the card {}, which the daemon keeps for another card; it grants nothing", card.string(),
                   shown.slug);
    return false;
  }
  if (existing && file_shows(shown, existing->shown)) return false;
  // What the person answered stays what the record holds.
  const decisions::CardFields fields = decisions::read_card_fields(card_text);
  const bool waiting = fields.status == "open" && !fields.answer;
  if (!waiting) return false;
  auto kept = keep_granting_card(vault, card, card_text);
  if (!kept) return fail(kept.error());
  return true;
}

std::optional<GrantingCard> granting_card_record(const fs::path& vault, std::string_view slug) {
  if (slug.empty() || !decisions::is_safe_file_name(slug)) return std::nullopt;
  auto dir = kept_records_dir(vault);
  if (!dir) return std::nullopt;
  auto record = read_record(*dir / (std::string(slug) + ".json"));
  if (!record || record->shown.slug != slug) return std::nullopt;
  // A record naming a file outside the vault (kept by an earlier version
  // through a link a round planted) is never acted on: no card is written,
  // removed or trusted there.
  if (!lies_in_vault(vault, record->card)) {
    log::warn_once("record-outside:" + record->card, kGrantingCardsLog,
                   "the record of the card {} names {}, outside the vault; it is not acted on", slug, record->card);
    return std::nullopt;
  }
  return record;
}

Result<void> ready_place_of_recorded_card(const fs::path& vault, const GrantingCard& record) {
  const fs::path card(record.card);
  if (!lies_in_vault(vault, card)) return fail(card.string() + " lies outside the vault " + vault.string());
  if (auto made = platform::make_folders(card.parent_path()); !made) return fail(std::move(made).error());
  if (auto at = platform::look_at(card); at && *at && (*at)->link) {
    if (auto removed = platform::remove_entry(card); !removed) return fail(std::move(removed).error());
  }
  return {};
}

std::vector<GrantingCard> granting_card_records(const fs::path& vault) {
  std::vector<GrantingCard> out;
  auto dir = kept_records_dir(vault);
  if (!dir) return out;
  std::error_code ec;
  for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".json") continue;
    if (auto record = granting_card_record(vault, it->path().stem().string())) out.push_back(std::move(*record));
  }
  std::sort(out.begin(), out.end(),
            [](const GrantingCard& a, const GrantingCard& b) { return a.shown.slug < b.shown.slug; });
  return out;
}

CardStandingOf card_standing(const fs::path& vault, const fs::path& card, std::string_view card_text) {
  return card_standing_among([&](std::string_view slug) { return granting_card_record(vault, slug); }, card, card_text);
}

CardClaim card_claim_of(std::string_view card_text) { return card_claim_of(shown_card_of(card_text)); }

CardClaim card_claim_of(const ShownCard& shown) { return {shown.kind != kPlainCard, shown.slug}; }

bool claims_nothing(const CardClaim& claim, std::string_view stem,
                    const std::function<bool(std::string_view slug)>& recorded) {
  return !claim.granting_kind && (claim.slug.empty() || !recorded(claim.slug)) && !recorded(stem);
}

CardStandingOf card_standing_among(const GrantingCardLookup& record_of, const fs::path& card,
                                   std::string_view card_text) {
  const ShownCard shown = shown_card_of(card_text);
  const std::string stem = card.stem().string();
  auto by_slug = shown.slug.empty() ? std::nullopt : record_of(shown.slug);
  const auto recorded = [&](std::string_view slug) {
    return slug == shown.slug ? by_slug.has_value() : record_of(slug).has_value();
  };
  if (claims_nothing({shown.kind != kPlainCard, shown.slug}, stem, recorded)) return {};
  const auto impostor = [&](std::string_view why) {
    log::warn_once("impostor-card:" + card.string(), kGrantingCardsLog,
                   "{} is not the system's card {} ({}); it grants nothing", card.string(),
                   shown.slug.empty() ? stem : shown.slug, why);
    return CardStandingOf{CardStanding::impostor, std::nullopt};
  };
  if (stem != shown.slug) return impostor("its file name is not its slug");
  if (!by_slug) return impostor("the daemon raised no such card");
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(card, ec))) return impostor("it is a link");
  if (!names_file(by_slug->card, card)) return impostor("the daemon's card is " + by_slug->card);
  const CardStanding standing = file_shows(shown, by_slug->shown) ? CardStanding::systems : CardStanding::rewritten;
  return {standing, std::move(by_slug)};
}

json::Value granting_card_json(const GrantingCard& record) {
  json::Value out = json::Value::object();
  out["kind"] = record.shown.kind;
  out["slug"] = record.shown.slug;
  out["created"] = record.shown.created;
  out["question"] = record.shown.question;
  out["note"] = record.shown.note;
  out["choices"] = record.shown.choices;
  out["grants"] = record.shown.grants;
  out["sha256"] = record.sha256;
  out["file"] = record.card;
  const std::pair<std::string_view, const std::optional<std::string>*> known[] = {
      {"asked_for", &record.shown.asked_for},     {"round", &record.shown.round},
      {"round_words", &record.shown.round_words}, {"asked_by", &record.shown.asked_by},
      {"card_kind", &record.shown.card_kind},     {"settled_at", &record.settled_at}};
  for (const auto& [key, value] : known)
    if (*value) out[std::string(key)] = **value;
  return out;
}

std::optional<GrantingCard> granting_card_from_json(const json::Value& record) {
  if (!record.is_object()) return std::nullopt;
  const auto text = [&](std::string_view key) -> std::optional<std::string> {
    const json::Value* value = record.find(key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return std::string(value->as_string().view());
  };
  GrantingCard out;
  const std::pair<std::string_view, std::string*> fields[] = {
      {"kind", &out.shown.kind},         {"slug", &out.shown.slug}, {"created", &out.shown.created},
      {"question", &out.shown.question}, {"note", &out.shown.note}, {"choices", &out.shown.choices},
      {"grants", &out.shown.grants},     {"sha256", &out.sha256},   {"file", &out.card}};
  for (const auto& [key, into] : fields) {
    auto value = text(key);
    if (!value) return std::nullopt;
    *into = std::move(*value);
  }
  const std::pair<std::string_view, std::optional<std::string>*> known[] = {
      {"asked_for", &out.shown.asked_for}, {"round", &out.shown.round},         {"round_words", &out.shown.round_words},
      {"asked_by", &out.shown.asked_by},   {"card_kind", &out.shown.card_kind}, {"settled_at", &out.settled_at}};
  for (const auto& [key, into] : known) {
    if (record.find(key) == nullptr) continue;
    *into = text(key);
    if (!*into) return std::nullopt;
  }
  if (out.sha256 != shown_card_sha256(out.shown)) return std::nullopt;
  return out;
}

}  // namespace qm::services
