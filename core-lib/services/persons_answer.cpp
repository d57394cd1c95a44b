#include "core-lib/services/persons_answer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "base/bounded_read.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "base/unicode.h"
#include "core-lib/services/vault/vault_identity.h"
#include "decisions/answer_attachment.h"
#include "decisions/card_fields.h"
#include "decisions/card_file.h"
#include "decisions/card_frontmatter.h"
#include "decisions/question_reading.h"
#include "decisions/setup_brief.h"
#include "decisions/setup_card.h"
#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "base/atomic_write.h"
#include "platform/files.h"
#include "platform/folder_times.h"
#include "platform/folders.h"
#include "platform/sha256.h"
#include "platform/stamped_folder.h"

namespace qm::codec {

template <>
inline constexpr auto describe<services::HeldAnswer> = record<services::HeldAnswer>(
    "HeldAnswer", field(&services::HeldAnswer::slug, "slug"), field(&services::HeldAnswer::created, "created"),
    field(&services::HeldAnswer::answer, "answer"), field(&services::HeldAnswer::answered_at, "answered_at"),
    field(&services::HeldAnswer::noticed_at, "noticed_at"), field(&services::HeldAnswer::written_by, "written_by"));

}  // namespace qm::codec

namespace qm::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPersonsAnswerLog = "quillmoor::services::persons_answer";

bool receipt_matches(const AnswerReceipt& receipt, std::string_view card_text) {
  const decisions::CardFields card = decisions::read_card_fields(card_text);
  return receipt.by == kAnsweredByPerson && receipt.created == card_created(card_text) &&
         receipt.answer == card.answer.value_or("") && receipt.at == card.answered_at.value_or("");
}

std::optional<AnswerReceipt> matching_receipt(const fs::path& vault, std::string_view card_text) {
  const decisions::CardFields card = decisions::read_card_fields(card_text);
  const std::string by(base::trim(card.answered_by.value_or("")));
  if (!by.empty() && by != kAnsweredByPerson) return std::nullopt;
  if (!card.slug) return std::nullopt;
  auto receipt = answer_receipt_for(vault, *card.slug);
  if (!receipt || !receipt_matches(*receipt, card_text)) return std::nullopt;
  return receipt;
}

std::string short_hash(std::string_view sha) { return std::string(sha.substr(0, 12)); }

std::string utc_now() {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return base::format_rfc3339(base::UtcTime::from(now));
}

// <private folder>/held-answers/<vault key>: the answers the daemon holds
// for the person's confirmation, where no round can write.
std::optional<fs::path> held_answers_dir(const fs::path& vault) {
  auto folder = platform::daemon_private_folder();
  if (!folder) return std::nullopt;
  return *folder / "held-answers" / vault_private_key(vault);
}

std::optional<HeldAnswer> held_answer_of(const fs::path& vault, std::string_view slug) {
  auto dir = held_answers_dir(vault);
  if (!dir || slug.empty() || !decisions::is_safe_file_name(slug)) return std::nullopt;
  auto text = platform::read_regular_file(*dir / (std::string(slug) + ".json"), 64 * 1024);
  if (!text) return std::nullopt;
  auto held = codec::read_from_text<HeldAnswer>(*text);
  if (!held || held->slug != slug) return std::nullopt;
  return std::move(*held);
}

// The answer the card holds now is the one held.
bool still_holds(const HeldAnswer& held, std::string_view card_text) {
  const decisions::CardFields card = decisions::read_card_fields(card_text);
  return card.status == "answered" && held.slug == card.slug.value_or("") && held.created == card_created(card_text) &&
         held.answer == card.answer.value_or("") && held.answered_at == card.answered_at.value_or("");
}

Result<void> keep_held_answer(const fs::path& vault, const HeldAnswer& held) {
  auto dir = held_answers_dir(vault);
  if (!dir || !decisions::is_safe_file_name(held.slug)) return fail("no private folder to hold the answer in");
  if (auto made = platform::make_private_folders(*dir); !made) return fail(made.error());
  base::AtomicWriteOptions options;
  options.mode = 0600;
  return base::write_file_atomically(*dir / (held.slug + ".json"), codec::to_json_text(held), options);
}

void drop_held_answer(const fs::path& vault, std::string_view slug) {
  auto dir = held_answers_dir(vault);
  if (!dir || slug.empty() || !decisions::is_safe_file_name(slug)) return;
  std::error_code ec;
  fs::remove(*dir / (std::string(slug) + ".json"), ec);
}

bool settled_by_the_daemon(const fs::path& vault, std::string_view card_text) {
  const decisions::CardFields card = decisions::read_card_fields(card_text);
  if (decisions::answer_applied_once(card)) return true;
  if (!card.slug) return false;
  const auto record = granting_card_record(vault, *card.slug);
  return record && record->settled_at;
}

// Who wrote the answer, as the daemon tells it: the card file's claim is
// only ever told as a claim.
std::string writer_of_claim(std::string_view card_text) {
  const decisions::CardFields card = decisions::read_card_fields(card_text);
  const std::string by(base::trim(card.answered_by.value_or("")));
  const std::string via(base::trim(card.answered_via.value_or("")));
  if (by.empty() && via.empty()) return std::string(kNobodyNamed);
  std::string claim = by.empty() ? std::string(kNobodyNamed) : by;
  if (!via.empty()) claim += " via " + via;
  return std::string(kWrittenAsPrefix) + claim + std::string(kWrittenAsSuffix);
}

}  // namespace

ShownAs shown_as_of(const fs::path& vault, const fs::path& card, std::string_view card_text) {
  if (const CardStandingOf standing = card_standing(vault, card, card_text);
      standing.standing == CardStanding::systems) {
    // The file shows the daemon's record: what is shown is the record.
    return {standing.record->shown.kind, standing.record->sha256};
  }
  const ShownCard file = shown_card_of(card_text);
  return {file.kind, shown_card_sha256(file)};
}

namespace {

// The cards that keep their own rules of who answers: the first question
// and the consent card.
bool keeps_own_rules(const fs::path& card, const decisions::CardFields& fields) {
  return decisions::is_business_setup_card({card.filename().string(), fields.kind, fields.status, std::nullopt}) ||
         fields.kind == kConsentCard;
}

// Whether the daemon, or a tool that asks, raised the card `slug` at `created`.
bool asked_by_the_daemon(const fs::path& vault, std::string_view slug, std::string_view created) {
  if (card_asked_at(vault, slug, created)) return true;
  const auto record = granting_card_record(vault, slug);
  return record && record->shown.created == created;
}

// The person's receipt of this very card: its slug, and its creation time,
// or another that nothing but a file write gave it.
std::optional<AnswerReceipt> receipt_of_card(const fs::path& vault, const fs::path& card,
                                             const decisions::CardFields& fields, std::string_view created) {
  if (!fields.slug) return std::nullopt;
  auto receipt = answer_receipt_for(vault, *fields.slug);
  if (!receipt || receipt->by != kAnsweredByPerson || receipt->via == kSetupSkipRoad) return std::nullopt;
  if (receipt->created == created) return receipt;
  if (keeps_own_rules(card, fields) || asked_by_the_daemon(vault, *fields.slug, created)) return std::nullopt;
  return receipt;
}

// The reason of a dismissal the card file shows: its `dismiss_reason`, else
// the first line of its last "## Dismissed (" section.
std::string dismissal_reason_in(std::string_view text) {
  if (auto reason = decisions::frontmatter_field(text, "dismiss_reason"); reason && !base::trim(*reason).empty())
    return std::string(base::trim(*reason));
  const std::size_t section = text.rfind("\n## Dismissed (");
  if (section == std::string_view::npos) return {};
  const std::size_t body = text.find('\n', section + 1);
  if (body == std::string_view::npos) return {};
  return std::string(text.substr(body + 1));
}

// The record that tells who settled the card, never its file: the person's
// receipt, else the writer's note of this very card.
std::optional<CardSettled> settled_on_record(const fs::path& vault, const fs::path& card,
                                             const decisions::CardFields& fields, std::string_view created) {
  if (!fields.slug) return std::nullopt;
  if (auto receipt = receipt_of_card(vault, card, fields, created)) {
    CardSettled out{.status = "answered", .by_person = true, .by = std::string(kAnsweredByPerson)};
    out.receipt = std::move(receipt);
    return out;
  }
  auto outcome = card_outcome_of(vault, *fields.slug);
  // A card that names no creation time is told by its file alone: two such
  // cards of one slug are not known for one.
  if (!outcome || outcome->created.empty() || outcome->created != created ||
      (outcome->status != "answered" && outcome->status != "dismissed"))
    return std::nullopt;
  CardSettled out{.status = outcome->status,
                  .by_person = outcome->by == kAnsweredByPerson,
                  .by = outcome->by,
                  .reason = one_line_reason(outcome->reason)};
  out.outcome = std::move(outcome);
  return out;
}

}  // namespace

std::string one_line_reason(std::string_view reason, std::size_t limit) {
  std::string_view line;
  for (std::string_view rest = reason; !rest.empty();) {
    const std::size_t end = rest.find_first_of("\r\n");
    line = base::trim(rest.substr(0, end));
    if (!line.empty()) break;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  if (line.size() <= limit) return std::string(line);
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  return std::string(base::trim(line.substr(0, cut))) + "…";
}

std::optional<CardSettled> card_settled(const fs::path& vault, const fs::path& card, std::string_view card_text) {
  const decisions::CardFields fields = decisions::read_card_fields(card_text);
  if (auto recorded = settled_on_record(vault, card, fields, card_created(card_text))) return recorded;
  const std::string status = fields.status.value_or("");
  if (status == "answered") {
    const std::string by(base::trim(fields.answered_by.value_or("")));
    // An answer the file says is the person's, with no receipt of theirs,
    // is whoever wrote the file's.
    return CardSettled{.status = status, .by = by.empty() || by == kAnsweredByPerson ? std::string() : by};
  }
  if (status == "dismissed") {
    const std::string by(base::trim(decisions::frontmatter_field(card_text, "dismissed_by").value_or("")));
    return CardSettled{.status = status,
                       .by_person = by == kAnsweredByPerson,
                       .by = by,
                       .reason = one_line_reason(dismissal_reason_in(card_text))};
  }
  return std::nullopt;
}

std::unordered_set<std::string> slugs_settled_on_record(const fs::path& vault) {
  std::unordered_set<std::string> out = slugs_with_outcomes(vault);
  const auto dir = answer_receipts_dir(vault);
  const auto listed = dir ? platform::list_files_with_times(*dir, ".json") : std::nullopt;
  if (listed)
    for (const platform::TimedEntry& entry : *listed) out.insert(entry.name.substr(0, entry.name.size() - 5));
  return out;
}

std::string settled_refusal(const CardSettled& settled) {
  const bool answered = settled.status == "answered";
  std::string out(answered ? kCardAnswered : kCardNotWaiting);
  if (settled.by_person) return out + std::string(answered ? kAnsweredByPersonRefusal : kDismissedByPersonRefusal);
  if (answered) return out + (settled.by.empty() ? "" : " (answered by " + settled.by + ")");
  out += kDismissedByOtherRefusal;
  if (!settled.reason.empty()) out += ": “" + settled.reason + "”";
  return out + ")";
}

std::string reason_in_refusal(std::string_view refusal) {
  const std::size_t at = refusal.find(kDismissedByOtherRefusal);
  if (at == std::string_view::npos) return {};
  std::string_view rest = refusal.substr(at + kDismissedByOtherRefusal.size());
  constexpr std::string_view kOpen = ": “", kClose = "”";
  if (!rest.starts_with(kOpen)) return {};
  rest.remove_prefix(kOpen.size());
  const std::size_t close = rest.rfind(std::string(kClose) + ")");
  return std::string(close == std::string_view::npos ? rest : rest.substr(0, close));
}

namespace {

// Whether the card file shows the outcome the record keeps.
bool file_shows(const CardSettled& settled, const decisions::CardFields& fields, std::string_view text) {
  if (fields.status != settled.status) return false;
  if (settled.receipt) {
    const std::string by(base::trim(fields.answered_by.value_or("")));
    return (by.empty() || by == kAnsweredByPerson) && receipt_matches(*settled.receipt, text);
  }
  if (!settled.outcome || settled.outcome->created != card_created(text)) return false;
  if (settled.status == "dismissed") return true;
  return fields.answer.value_or("") == settled.outcome->answer &&
         base::trim(fields.answered_by.value_or("")) == settled.outcome->by;
}

// The front matter that shows the record's outcome again.
std::vector<decisions::FieldUpdate> showing(const CardSettled& settled, const decisions::CardFields& fields,
                                            std::string_view text) {
  std::vector<decisions::FieldUpdate> out{{"status", settled.status}};
  const std::string created = settled.receipt ? settled.receipt->created : settled.outcome->created;
  if (card_created(text) != created) {
    const std::string_view key = fields.asked_at                                                    ? "asked_at"
                                 : decisions::frontmatter_field(text, "created_at")                 ? "created_at"
                                 : decisions::frontmatter_field(text, "created") || created.empty() ? "created"
                                                                                                    : "asked_at";
    out.emplace_back(std::string(key), created);
  }
  if (settled.receipt) {
    const AnswerReceipt& r = *settled.receipt;
    out.emplace_back("answered_by", std::string(kAnsweredByPerson));
    out.emplace_back("answered_at", r.at);
    out.emplace_back("answer", decisions::yaml_quote(r.answer));
    if (!r.via.empty()) out.emplace_back("answered_via", decisions::yaml_text(r.via));
    if (fields.answer_needs_confirming) out.emplace_back(std::string(kAnswerToConfirmField), "\"\"");
    return out;
  }
  const CardOutcome& o = *settled.outcome;
  if (o.status == "answered") {
    out.emplace_back("answered_by", decisions::yaml_text(o.by));
    out.emplace_back("answered_at", o.at);
    out.emplace_back("answer", decisions::yaml_quote(o.answer));
  } else if (o.by == kAnsweredByPerson) {
    out.emplace_back("dismissed_by", std::string(kAnsweredByPerson));
    out.emplace_back("dismissed_at", o.at);
    if (!o.reason.empty()) out.emplace_back("dismiss_reason", decisions::yaml_quote(o.reason));
  }
  return out;
}

// What the card file said instead of the record, for the log.
std::string what_file_said(const decisions::CardFields& fields, std::string_view text) {
  const std::string status = fields.status.value_or("no status");
  std::string out = "it read " + status;
  if (status == "answered")
    out +=
        " by " + std::string(fields.answered_by ? base::trim(*fields.answered_by) : std::string_view("nobody named"));
  if (status == "dismissed") {
    const auto by = decisions::frontmatter_field(text, "dismissed_by");
    out += " by " + std::string(by ? base::trim(*by) : std::string_view("an agent"));
  }
  out += ", asked at " + (card_created(text).empty() ? std::string("no time") : card_created(text));
  return out;
}

// <private folder>/written-back/<vault key>/<slug>.json: the pairs of
// answers (what the card file said, what the daemon's record holds) a card
// was written back over, where no round can write. A pair written back once
// is never written back again: two computers that each hold the person's
// answer to one card, their folders kept alike, would otherwise write their
// answers over each other's for ever. The person decides between them.
std::optional<fs::path> written_back_file(const fs::path& vault, std::string_view slug) {
  auto folder = platform::daemon_private_folder();
  if (!folder || slug.empty() || !decisions::is_safe_file_name(slug)) return std::nullopt;
  return *folder / "written-back" / vault_private_key(vault) / (std::string(slug) + ".json");
}

// Fields told apart, hashed.
std::string hash_of_fields(std::initializer_list<std::string> fields) {
  json::Value list = json::Value::array();
  for (const std::string& field : fields) list.push_back(field);
  return platform::sha256_hex(json::to_text(list));
}

// The pair of answers a write-back would settle: the file's answer (its
// status, writer and words) and the record's words, never their times nor
// the receipt's id. The person's press to keep one answer writes it again
// with a time of its own; the other computer, which wrote its answer back
// over that one once, must not take the same two answers for a new pair
// and write its own over the person's choice again.
std::string written_back_pair(const CardSettled& settled, const decisions::CardFields& fields, std::string_view text) {
  return hash_of_fields({card_created(text), fields.status.value_or(""),
                         std::string(base::trim(fields.answered_by.value_or(""))), fields.answer.value_or(""),
                         settled.status,
                         settled.receipt   ? settled.receipt->answer
                         : settled.outcome ? settled.outcome->answer
                                           : std::string()});
}

// The same pair as it was noted before it was told apart by words alone:
// by the answers' times and the receipt's id too. A note kept in that form
// still stops the write-back it noted, so that a daemon started anew on a
// newer build does not write its answer back once more for each pair.
std::string earlier_written_back_pair(const CardSettled& settled, const decisions::CardFields& fields,
                                      std::string_view text) {
  return hash_of_fields({card_created(text), fields.status.value_or(""),
                         std::string(base::trim(fields.answered_by.value_or(""))), fields.answered_at.value_or(""),
                         fields.answer.value_or(""), settled.status,
                         settled.receipt ? settled.receipt->id : std::string(),
                         settled.outcome ? settled.outcome->at + "\n" + settled.outcome->answer : std::string()});
}

std::vector<std::string> pairs_written_back(const fs::path& file) {
  std::vector<std::string> out;
  auto text = platform::read_regular_file(file, 256 * 1024);
  if (!text) return out;
  auto value = json::parse(*text);
  if (!value || !value->is_array()) return out;
  for (const json::Value& item : value->as_array())
    if (item.is_string()) out.emplace_back(item.as_string().view());
  return out;
}

void note_pair_written_back(const fs::path& file, const std::string& pair) {
  std::vector<std::string> pairs = pairs_written_back(file);
  pairs.push_back(pair);
  // The last ones are enough to stop a see-saw; the note stays small.
  constexpr std::size_t kKept = 64;
  if (pairs.size() > kKept) pairs.erase(pairs.begin(), pairs.end() - kKept);
  json::Value list = json::Value::array();
  for (const std::string& p : pairs) list.push_back(p);
  if (!platform::make_private_folders(file.parent_path())) return;
  base::AtomicWriteOptions options;
  options.mode = 0600;
  (void)base::write_file_atomically(file, json::to_text(list), options);
}

}  // namespace

bool written_back_before(const fs::path& vault, std::string_view slug, std::string_view pair) {
  const auto file = written_back_file(vault, slug);
  return file && std::ranges::count(pairs_written_back(*file), pair) > 0;
}

void note_written_back(const fs::path& vault, std::string_view slug, std::string_view pair) {
  if (const auto file = written_back_file(vault, slug)) note_pair_written_back(*file, std::string(pair));
}

bool restore_settled_card(const fs::path& vault, const fs::path& card) {
  std::optional<CardSettled> restored;
  std::string said, pair, left;
  std::optional<fs::path> note;
  bool written_once = false;
  auto written = decisions::update_card_file(
      card, [&](std::optional<std::string_view> text) -> Result<std::optional<std::string>> {
        restored.reset();
        written_once = false;
        if (!text) return std::optional<std::string>();
        const decisions::CardFields fields = decisions::read_card_fields(*text);
        if (!fields.slug || keeps_own_rules(card, fields)) return std::optional<std::string>();
        // Another status is some keeper's own (a batch closed): left to it.
        if (!decisions::question_card_is_open(*text) && fields.status != "answered" && fields.status != "dismissed")
          return std::optional<std::string>();
        if (const auto record = granting_card_record(vault, *fields.slug); record && record->settled_at)
          return std::optional<std::string>();
        auto settled = settled_on_record(vault, card, fields, card_created(*text));
        if (!settled || file_shows(*settled, fields, *text)) return std::optional<std::string>();
        // Another answer over the record's (not a copy put back from before
        // it was answered) is written back once for each pair of answers.
        const bool over_another_answer = fields.status == "answered";
        note = over_another_answer ? written_back_file(vault, *fields.slug) : std::nullopt;
        pair = written_back_pair(*settled, fields, *text);
        const std::vector<std::string> noted = note ? pairs_written_back(*note) : std::vector<std::string>();
        if (std::ranges::count(noted, pair) > 0 ||
            (!noted.empty() && std::ranges::count(noted, earlier_written_back_pair(*settled, fields, *text)) > 0)) {
          written_once = true;
          said = what_file_said(fields, *text);
          left = std::string(*text);
          return std::optional<std::string>();
        }
        auto next = decisions::set_frontmatter_fields(*text, showing(*settled, fields, *text));
        if (!next) return std::optional<std::string>();
        said = what_file_said(fields, *text);
        restored = std::move(settled);
        return next;
      });
  if (!written) {
    log::warn(kPersonsAnswerLog,
              "{}: the card no longer shows how it was settled, and it could not be written back: {}",
              base::display_path(card), written.error().display());
    return false;
  }
  if (written_once) {
    log::warn_once("written-back-once:" + card.string() + ":" + pair, kPersonsAnswerLog,
                   "{}: the card was changed again by a writer other than the one that settled it ({}); it was "
                   "written back once already, so it is left as it is for the person to say which answer stands",
                   base::display_path(card), said);
    // Held for the person, as any answer without their receipt here is: the
    // Questions screen then shows it beside their own and asks which stands,
    // and nothing takes it as theirs meanwhile.
    hold_unreceipted_answer(vault, card, left);
    return false;
  }
  if (!*written || !restored) return false;
  if (note) note_pair_written_back(*note, pair);
  log::warn(kPersonsAnswerLog,
            "{}: the card was changed by a writer other than the one that settled it ({}); the {} by {} was written "
            "back from the daemon's record",
            base::display_path(card), said, restored->status == "answered" ? "answer" : "dismissal",
            restored->by_person ? std::string("the person") : restored->by);
  return true;
}

namespace {

// A press refused as the card's lock was held: who held it goes to the log.
void log_busy(const fs::path& card, std::string_view what, const Error& why) {
  const std::string said = why.display();
  if (said.find(decisions::kCardBusy) == std::string::npos) return;
  log::warn(kPersonsAnswerLog, "{}: the person's {} was not written, as the card's lock was not had in {} s: {}",
            base::display_path(card), what, kPressLockWait.count(), said);
}

}  // namespace

namespace {

std::string cannot_take_answer(const fs::path& card, const Error& why) {
  return base::display_path(card) + std::string(kCannotTakeAnswer) + why.display();
}

}  // namespace

namespace {

// What a writer of the person's answer needs the card to hold, read under
// its lock: an open card, or (a confirmation) the very answer read before.
struct AnswerTakes {
  std::optional<std::string> held_answer;  // none: the card must be open
};

// Why the card, read under its lock, takes no answer now; none when it does.
std::optional<std::string> no_answer_taken(std::string_view text, const AnswerTakes& takes) {
  const decisions::CardFields fields = decisions::read_card_fields(text);
  if (takes.held_answer) {
    if (fields.status == "answered" && fields.answer.value_or("") == *takes.held_answer) return std::nullopt;
    return std::string(fields.status == "answered" ? kCardAnswered : kCardNotWaiting);
  }
  if (decisions::question_card_is_open(text)) return std::nullopt;
  return std::string(fields.status == "answered" ? kCardAnswered : kCardNotWaiting);
}

// The setup card as the open card it was, when it holds an answer that is
// not the person's (a round can write the file): it still waits for
// theirs, and the other answer, in its fields and its body, is left out so
// that no reader takes it for the person's. Logged; none for any other card.
std::optional<std::string> reopened_setup_card(const fs::path& vault, const fs::path& card, std::string_view text) {
  const decisions::CardFields fields = decisions::read_card_fields(text);
  if ((fields.status != "answered" && fields.status != "dismissed") ||
      !decisions::is_business_setup_card({card.filename().string(), fields.kind, fields.status, std::nullopt}))
    return std::nullopt;
  const auto why = setup_answer_not_the_persons(vault, text);
  if (!why) return std::nullopt;
  auto opened = decisions::set_frontmatter_fields(text, {{"status", "open"}});
  if (opened)
    opened = decisions::remove_frontmatter_keys(
        *opened, {"answer", "answered_by", "answered_at", "answered_via", std::string(kAnswerToConfirmField),
                  std::string(kAnswerWriterField), "dismissed_by", "dismissed_at", "dismiss_reason"});
  if (!opened) return std::nullopt;
  const std::string lower = base::ascii_lower(*opened);
  const std::size_t section = std::min(lower.find("\n## answer"), lower.find("\n## dismissed"));
  if (section != std::string::npos) opened->resize(section + 1);
  log::info(kPersonsAnswerLog, "{}: the {} on the setup card was not taken, as {}; the person's goes over it",
            base::display_path(card), fields.status == "answered" ? "answer" : "skip", *why);
  return opened;
}

Result<AnswerReceipt> write_persons_answer(const fs::path& vault, const fs::path& card, std::string_view answer,
                                           std::optional<std::string_view> via, const std::optional<ShownAs>& shown,
                                           const std::optional<std::string>& question_sha256,
                                           const AnswerTakes& takes) {
  std::optional<AnswerReceipt> receipt;
  auto written = decisions::update_card_file(
      card,
      [&](std::optional<std::string_view> text) -> Result<std::optional<std::string>> {
        if (!text) return fail("there is no card " + base::display_path(card));
        if (auto fault = decisions::frontmatter_fault(*text))
          return fail(cannot_take_answer(card, Error(decisions::fault_text(*fault))));
        std::optional<std::string> reopened;
        if (!takes.held_answer) reopened = reopened_setup_card(vault, card, *text);
        if (reopened) text = *reopened;
        const decisions::CardFields fields_now = decisions::read_card_fields(*text);
        const auto& slug = fields_now.slug;
        if (!slug) return fail(base::display_path(card) + " is not a question card");
        // One answer a card: whoever wrote first stands, whatever the file
        // says now, and a later writer is told who before any receipt of
        // theirs is written. A receipt this writer wrote on a try that the
        // card's change sent round again is its own. The person's
        // confirmation of the answer the card holds is theirs to give.
        if (auto settled = card_settled(vault, card, *text);
            settled && !(settled->receipt && receipt && settled->receipt->id == receipt->id) && !takes.held_answer)
          return fail(settled_refusal(*settled));
        if (auto refused = no_answer_taken(*text, takes)) return fail(std::move(*refused));
        // Read under the card's lock: a card rewritten after the person
        // typed (any field it shows) is never answered with their words.
        const ShownAs now = shown_as_of(vault, card, *text);
        if (question_sha256 && now.sha256 != *question_sha256) return fail(std::string(kQuestionChanged));
        ShownAs seen = shown ? *shown : now;
        // The answer as readers of the card will see it once written; a card
        // that would not read as answered is refused before any receipt.
        const std::vector<decisions::FieldUpdate> answered{{"status", "answered"},
                                                           {"answer", decisions::yaml_quote(answer)}};
        auto probe = decisions::set_frontmatter_fields(*text, answered);
        if (!probe) return fail(base::display_path(card) + " is not a question card");
        if (auto taken = decisions::check_answer_taken(*probe, answered); !taken)
          return fail(cannot_take_answer(card, taken.error()));
        const std::string answer_shown = decisions::read_card_fields(*probe).answer.value_or("");
        seen.question_sha256 = question_sha256.value_or("");
        auto recorded = record_answer_receipt(vault, *slug, card_created(*text), answer_shown, via.value_or(""), seen);
        if (!recorded) return fail(std::move(recorded).error());
        receipt = std::move(*recorded);
        std::vector<decisions::FieldUpdate> fields{{"status", "answered"},
                                                   {"answered_by", std::string(kAnsweredByPerson)},
                                                   {"answered_at", receipt->at},
                                                   {"answer", decisions::yaml_quote(answer)}};
        if (via) fields.emplace_back("answered_via", decisions::yaml_text(*via));
        // The person's own answer waits for nothing; an empty value reads as
        // absent, and a later answer by anyone else is marked again.
        if (fields_now.answer_needs_confirming) fields.emplace_back(std::string(kAnswerToConfirmField), "\"\"");
        auto next = decisions::set_frontmatter_fields(*text, fields);
        if (!next) return fail(base::display_path(card) + " is not a question card");
        if (auto taken = decisions::check_answer_taken(*next, fields); !taken)
          return fail(cannot_take_answer(card, taken.error()));
        return next;
      },
      kPressLockWait);
  if (!written) {
    log_busy(card, "answer", written.error());
    // A receipt stands only beside the answer it was written for: one
    // written for an answer the card never took goes again. A card answered
    // already never got this writer's receipt, so the receipt there stays.
    if (receipt) {
      const auto on_file = answer_receipt_for(vault, receipt->slug);
      if (on_file && on_file->id == receipt->id) forget_answer_receipt(vault, receipt->slug);
    }
    // A failed write names the card it could not write ("{file}: {error}").
    const std::string file = base::display_path(card);
    std::string why = written.error().display();
    return fail(why.starts_with(file) ? std::move(why) : file + ": " + why);
  }
  drop_held_answer(vault, receipt->slug);
  return *receipt;
}

}  // namespace

Result<AnswerReceipt> record_persons_answer(const fs::path& vault, const fs::path& card, std::string_view answer,
                                            std::optional<std::string_view> via, const std::optional<ShownAs>& shown,
                                            const std::optional<std::string>& question_sha256) {
  return write_persons_answer(vault, card, answer, via, shown, question_sha256, {});
}

std::optional<AnswerReceipt> persons_receipt(const fs::path& vault, std::string_view card_text) {
  return matching_receipt(vault, card_text);
}

namespace {

// The grant of the card's answer when its receipt (used or not, as `used`
// allows) names the daemon's record of a card of `kind`.
GrantFinding grant_of(const fs::path& vault, const fs::path& card, std::string_view card_text, std::string_view kind,
                      bool used) {
  CardStandingOf standing = card_standing(vault, card, card_text);
  if (!standing.record || standing.record->shown.kind != kind) return {};
  auto receipt = matching_receipt(vault, card_text);
  if (!receipt || (!used && answer_receipt_used(*receipt))) return {GrantCheck::no_receipt, std::nullopt};
  const GrantingCard& record = *standing.record;
  if (receipt->kind != record.shown.kind || receipt->shown_sha256 != record.sha256 ||
      receipt->created != record.shown.created) {
    log::warn(kPersonsAnswerLog,
              "{}: the person answered a {} card showing {} (asked {}), but the daemon's card is a {} card showing {} "
              "(asked {}); nothing is granted",
              record.shown.slug, receipt->kind.empty() ? std::string("unnamed") : receipt->kind,
              short_hash(receipt->shown_sha256), receipt->created, record.shown.kind, short_hash(record.sha256),
              record.shown.created);
    return {GrantCheck::other_card, std::nullopt};
  }
  return {GrantCheck::granted, PersonsGrant{std::move(*receipt), std::move(*standing.record)}};
}

}  // namespace

GrantFinding persons_grant(const fs::path& vault, const fs::path& card, std::string_view card_text,
                           std::string_view kind) {
  return grant_of(vault, card, card_text, kind, false);
}

GrantFinding persons_standing_answer(const fs::path& vault, const fs::path& card, std::string_view card_text,
                                     std::string_view kind) {
  return grant_of(vault, card, card_text, kind, true);
}

bool answer_has_persons_receipt(const fs::path& vault, std::string_view card_text) {
  auto receipt = matching_receipt(vault, card_text);
  return receipt && !answer_receipt_used(*receipt);
}

bool answer_was_the_persons(const fs::path& vault, std::string_view card_text) {
  return matching_receipt(vault, card_text).has_value();
}

std::optional<std::string> setup_answer_words(std::string_view card_text) {
  const decisions::CardFields card = decisions::read_card_fields(card_text);
  if (card.status != "answered") return std::nullopt;
  if (card.answer && !base::trim(*card.answer).empty()) return *card.answer;
  return decisions::existing_card_answer(card_text);
}

std::optional<std::string> setup_answer_not_the_persons(const fs::path& vault, std::string_view card_text) {
  const decisions::CardFields card = decisions::read_card_fields(card_text);
  const bool skipped = card.status == "dismissed";
  if (card.status != "answered" && !skipped) return std::nullopt;
  const std::string by(base::trim(card.answered_by.value_or("")));
  if (!skipped && !by.empty() && by != kAnsweredByPerson) return "it names another writer (" + by + ")";
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(base::first_run_done_marker(vault), ec))) return std::nullopt;
  const auto receipt = answer_receipt_for(vault, card.slug.value_or(""));
  if (!receipt) return std::string("the person's receipt of it is not there");
  if (receipt->created != card.created)
    return "the person's receipt is of the card asked at " + (receipt->created.empty() ? "no time" : receipt->created);
  if (skipped != (receipt->via == kSetupSkipRoad))
    return std::string(skipped ? "the person's receipt is of an answer, not of a skip"
                               : "the person's receipt is of a skip, not of an answer");
  if (!skipped && receipt->answer != setup_answer_words(card_text).value_or(""))
    return std::string("the person's receipt is of another answer");
  return std::nullopt;
}

bool setup_answer_to_confirm(const fs::path& vault, std::string_view card_text) {
  const decisions::CardFields card = decisions::read_card_fields(card_text);
  if (card.status != "answered" || !card.slug) return false;
  const std::string by(base::trim(card.answered_by.value_or("")));
  if (!by.empty() && by != kAnsweredByPerson) return false;
  const auto words = setup_answer_words(card_text);
  if (!words || base::trim(*words).empty()) return false;
  return setup_answer_not_the_persons(vault, card_text).has_value();
}

Result<AnswerReceipt> confirm_setup_answer(const fs::path& vault, const fs::path& card) {
  std::optional<AnswerReceipt> receipt;
  auto looked = decisions::update_card_file(
      card,
      [&](std::optional<std::string_view> text) -> Result<std::optional<std::string>> {
        if (!text) return fail("there is no card " + base::display_path(card));
        const decisions::CardFields fields = decisions::read_card_fields(*text);
        if (!decisions::is_business_setup_card({card.filename().string(), fields.kind, fields.status, std::nullopt}) ||
            !setup_answer_to_confirm(vault, *text))
          return fail(std::string(kCardNotWaiting));
        // Read under the card's lock, so the receipt is of the words that
        // stand; the card itself is not written.
        auto recorded =
            record_answer_receipt(vault, *fields.slug, card_created(*text), setup_answer_words(*text).value_or(""),
                                  kConfirmedRoad, shown_as_of(vault, card, *text));
        if (!recorded) return fail(std::move(recorded).error());
        receipt = std::move(*recorded);
        return std::optional<std::string>();
      },
      kPressLockWait);
  if (!looked) {
    log_busy(card, "confirmation", looked.error());
    return fail(looked.error());
  }
  log::info(kPersonsAnswerLog, "{}: the person confirmed the standing first answer on this computer",
            base::display_path(card));
  return *receipt;
}

Result<std::optional<AnswerReceipt>> keep_setup_skip_receipt(const fs::path& vault, const fs::path& card,
                                                             std::string_view current, std::string_view next) {
  const decisions::CardFields fields = decisions::read_card_fields(next);
  if (fields.status != "dismissed" || !fields.slug ||
      !decisions::is_business_setup_card({card.filename().string(), fields.kind, fields.status, std::nullopt}))
    return std::optional<AnswerReceipt>();
  auto recorded = record_answer_receipt(vault, *fields.slug, card_created(next), "", kSetupSkipRoad,
                                        shown_as_of(vault, card, current));
  if (!recorded) return fail(recorded.error().context("the skip's receipt was not kept"));
  return std::optional<AnswerReceipt>(std::move(*recorded));
}

void forget_receipt_kept(const fs::path& vault, const AnswerReceipt& receipt) {
  const auto kept = answer_receipt_for(vault, receipt.slug);
  if (kept && kept->id == receipt.id) forget_answer_receipt(vault, receipt.slug);
}

Result<void> record_heard_setup_answer(const fs::path& vault, const fs::path& card, std::string_view written) {
  const decisions::CardFields fields = decisions::read_card_fields(written);
  if (!decisions::is_business_setup_card({card.filename().string(), fields.kind, fields.status, std::nullopt}))
    return {};
  const auto words = setup_answer_words(written);
  if (!words || !fields.slug) return fail(base::display_path(card) + " holds no answer to keep the receipt of");
  auto recorded = record_answer_receipt(vault, *fields.slug, card_created(written), *words, "recording",
                                        shown_as_of(vault, card, written));
  if (!recorded) return fail(std::move(recorded).error());
  return {};
}

namespace {

// The card file's marks of a held answer, written as the daemon holds it.
Result<bool> mark_held_answer(const fs::path& card, const HeldAnswer& held) {
  return decisions::update_card_file(
      card, [&](std::optional<std::string_view> text) -> Result<std::optional<std::string>> {
        if (!text || !still_holds(held, *text)) return std::optional<std::string>();
        return decisions::set_frontmatter_fields(
            *text, {{std::string(kAnswerToConfirmField), held.noticed_at},
                    {std::string(kAnswerWriterField), decisions::yaml_quote(held.written_by)}});
      });
}

bool marks_are(const HeldAnswer& held, std::string_view card_text) {
  const decisions::CardFields card = decisions::read_card_fields(card_text);
  return card.answer_needs_confirming == held.noticed_at && card.answer_written_by == held.written_by;
}

}  // namespace

void hold_unreceipted_answer(const fs::path& vault, const fs::path& card, std::string_view card_text,
                             std::optional<std::string> writer_given) {
  const decisions::CardFields fields = decisions::read_card_fields(card_text);
  const std::string slug = fields.slug.value_or(card.stem().string());
  if (settled_by_the_daemon(vault, card_text)) return;
  // Only the daemon says who wrote an answer: marks it did not write were
  // written by whatever else wrote the card file, unless the answer is the
  // person's from another computer, whose daemon marks as this one does
  // (and whose person's own answer there leaves the mark of who wrote the
  // one before).
  const bool marked = fields.answer_needs_confirming.has_value() || fields.answer_written_by.has_value();
  const std::string answered_by = fields.answered_by.value_or("");
  const std::string_view by = base::trim(answered_by);
  const bool another_computer =
      (by.empty() || by == kAnsweredByPerson) && own_answer_beside(vault, card_text).has_value();
  if (auto held = held_answer_of(vault, slug); held && still_holds(*held, card_text)) {
    if (marks_are(*held, card_text)) return;
    // Held already: the file shows the daemon's marks again.
    if (marked)
      log::warn_once("answer-marks-rewritten:" + card.string(), kPersonsAnswerLog,
                     "{}: the card file's word on who wrote its answer was rewritten; the daemon's stands", slug);
    (void)mark_held_answer(card, *held);
    return;
  }
  if (marked && !another_computer)
    log::warn_once("answer-marks-forged:" + card.string(), kPersonsAnswerLog,
                   "{}: the card file says who wrote its answer, which the daemon did not record; that is ignored, "
                   "and the answer is held as written by a program on this computer",
                   slug);
  const std::string writer = writer_given       ? std::move(*writer_given)
                             : another_computer ? std::string(kWriterAnotherComputer)
                             : marked           ? std::string(kWriterUnknownProgram)
                                                : writer_of_claim(card_text);
  const HeldAnswer held{
      slug, card_created(card_text), fields.answer.value_or(""), fields.answered_at.value_or(""), utc_now(), writer};
  // The daemon's record first: the card file's marks only mirror it.
  if (auto kept = keep_held_answer(vault, held); !kept) {
    log::warn_once("answer-held:" + card.string(), kPersonsAnswerLog,
                   "{}: answered without the person's receipt; nothing is granted, and the answer could not be held "
                   "for the person: {}",
                   slug, kept.error().display());
    return;
  }
  const auto written = mark_held_answer(card, held);
  log::warn_once("answer-held:" + card.string() + ":" + held.answered_at, kPersonsAnswerLog,
                 "{}: answered without the person's receipt (written by {}); nothing is granted until the person "
                 "confirms it in the app{}",
                 slug, writer, written ? "" : " (the card could not be marked: " + written.error().display() + ")");
}

void forget_held_answer(const fs::path& vault, std::string_view slug) { drop_held_answer(vault, slug); }

namespace {

// What the person said their word on, for a word on an answer the card
// holds ("confirmed", "kept"): the daemon's record of a card that grants,
// which the list of answers to confirm shows (and `shown_sha256`, when
// given, must be its hash); none for a plain card. An impostor is refused.
Result<std::optional<ShownAs>> shown_for_word(const fs::path& vault, const fs::path& card, std::string_view text,
                                              const std::optional<std::string>& shown_sha256, std::string_view done) {
  const CardStandingOf standing = card_standing(vault, card, text);
  if (standing.standing == CardStanding::impostor)
    return fail(base::display_path(card) + " is not the system's card; nothing " + std::string(done));
  if (!standing.record) return std::optional<ShownAs>();
  if (shown_sha256 && *shown_sha256 != standing.record->sha256)
    return fail(base::display_path(card) + " changed since it was shown; nothing " + std::string(done));
  return std::optional<ShownAs>(ShownAs{standing.record->shown.kind, standing.record->sha256});
}

}  // namespace

Result<AnswerReceipt> confirm_persons_answer(const fs::path& vault, const fs::path& card,
                                             const std::optional<std::string>& shown_sha256) {
  auto text = base::read_bounded(card, base::FileKind::note);
  if (!text) return fail(std::move(text).error());
  const decisions::CardFields fields = decisions::read_card_fields(*text);
  if (fields.status != "answered") return fail(base::display_path(card) + " holds no answer to confirm");
  auto shown = shown_for_word(vault, card, *text, shown_sha256, "confirmed");
  if (!shown) return fail(std::move(shown).error());
  const std::string answer = fields.answer.value_or("");
  const auto& via = fields.answered_via;
  return write_persons_answer(vault, card, answer, via ? std::optional<std::string_view>(*via) : std::nullopt, *shown,
                              std::nullopt, {answer});
}

std::optional<std::string> own_answer_beside(const fs::path& vault, std::string_view card_text) {
  const decisions::CardFields fields = decisions::read_card_fields(card_text);
  if (fields.status != "answered" || !fields.slug) return std::nullopt;
  const auto receipt = answer_receipt_for(vault, *fields.slug);
  if (!receipt || receipt->by != kAnsweredByPerson || receipt->via == kSetupSkipRoad ||
      receipt->created != card_created(card_text) || receipt->answer == fields.answer.value_or(""))
    return std::nullopt;
  return receipt->answer;
}

Result<AnswerReceipt> keep_own_answer(const fs::path& vault, const fs::path& card,
                                      const std::optional<std::string>& shown_sha256) {
  auto text = base::read_bounded(card, base::FileKind::note);
  if (!text) return fail(std::move(text).error());
  const decisions::CardFields fields = decisions::read_card_fields(*text);
  const std::optional<std::string> yours = own_answer_beside(vault, *text);
  if (!yours) return fail(base::display_path(card) + ": " + std::string(kCardNotWaiting));
  if (settled_by_the_daemon(vault, *text))
    return fail(base::display_path(card) + " was settled already; its answer stays");
  auto shown = shown_for_word(vault, card, *text, shown_sha256, "kept");
  if (!shown) return fail(std::move(shown).error());
  // The receipt's own road, the one the person answered by here; the
  // card's answer read now is the one the person saw beside theirs, and the
  // write takes place only while the card still holds it.
  const auto receipt = answer_receipt_for(vault, *fields.slug);
  const std::string via = receipt && !receipt->via.empty() ? receipt->via : std::string("app");
  auto kept = write_persons_answer(vault, card, *yours, via, *shown, std::nullopt, {fields.answer.value_or("")});
  if (kept)
    log::info(kPersonsAnswerLog, "{}: the person kept their answer on this computer over the one the card held",
              base::display_path(card));
  return kept;
}

Result<void> return_answer_to_person(const fs::path& vault, const fs::path& card) {
  auto text = base::read_bounded(card, base::FileKind::note);
  if (!text) return fail(std::move(text).error());
  const decisions::CardFields fields = decisions::read_card_fields(*text);
  if (fields.status != "answered") return fail(base::display_path(card) + " holds no answer to give back");
  if (settled_by_the_daemon(vault, *text))
    return fail(base::display_path(card) + " was settled already; its answer stays");
  const CardStandingOf standing = card_standing(vault, card, *text);
  if (standing.standing == CardStanding::impostor) return fail(base::display_path(card) + " is not the system's card");
  auto written =
      decisions::update_card_file(card, [&](std::optional<std::string_view> now) -> Result<std::optional<std::string>> {
        if (!now) return fail("there is no card " + base::display_path(card));
        if (standing.record) return std::optional<std::string>(standing.record->text);
        auto opened = decisions::set_frontmatter_fields(*now, {{"status", "open"}});
        if (!opened) return fail(base::display_path(card) + " is not a question card");
        return decisions::remove_frontmatter_keys(
            *opened, {"answer", "answered_by", "answered_at", "answered_via", std::string(kAnswerToConfirmField),
                      std::string(kAnswerWriterField)});
      });
  if (!written) return fail(std::move(written).error());
  if (const auto& slug = fields.slug) {
    forget_answer_receipt(vault, *slug);
    forget_card_outcome(vault, *slug);
    drop_held_answer(vault, *slug);
  }
  log::info(kPersonsAnswerLog, "{}: the answer written by someone else was given back; the card waits for the person",
            base::display_path(card));
  return {};
}

Result<void> dismiss_for_person(const fs::path& vault, const fs::path& card, std::optional<std::string_view> reason,
                                std::string_view now) {
  std::optional<std::string> slug;
  bool impostor = false;
  std::optional<AnswerReceipt> receipt;
  std::optional<CardOutcome> noted;
  // The person's own dismissal found on the card (the app's "something off"
  // writes its own fields, then asks this): noted as theirs, and told as
  // done already.
  bool theirs_already = false;
  auto written = decisions::update_card_file(
      card,
      [&](std::optional<std::string_view> text) -> Result<std::optional<std::string>> {
        theirs_already = false;
        if (!text) return fail("there is no card " + base::display_path(card));
        const decisions::CardFields fields = decisions::read_card_fields(*text);
        slug = fields.slug;
        if (!slug) return fail(base::display_path(card) + " is not a question card");
        impostor = card_standing(vault, card, *text).standing == CardStanding::impostor;
        if (impostor) return fail(base::display_path(card) + " is not the system's card");
        // The setup card set aside by a round is the person's to set aside again.
        const bool others =
            decisions::is_business_setup_card({card.filename().string(), fields.kind, fields.status, std::nullopt}) &&
            setup_answer_not_the_persons(vault, *text).has_value();
        if (!others) {
          // Whoever settled the card first stands, and this press is told who:
          // never ok over a dismissal or an answer that is not this one's.
          if (auto settled = card_settled(vault, card, *text); settled && !(noted && settled->outcome == noted)) {
            theirs_already = settled->by_person && settled->status == "dismissed";
            return fail(settled_refusal(*settled));
          }
          if (!decisions::question_card_is_open(*text)) return fail(std::string(kCardNotWaiting));
        }
        std::string next = decisions::dismiss_card(*text, reason, now);
        auto kept = keep_setup_skip_receipt(vault, card, *text, next);
        if (!kept) return fail(std::move(kept).error());
        receipt = std::move(*kept);
        CardOutcome outcome{*slug,
                            card_created(next),
                            "dismissed",
                            std::string(kAnsweredByPerson),
                            std::string(now),
                            {},
                            reason ? one_line_reason(*reason) : std::string()};
        if (auto kept_note = note_card_outcome(vault, outcome); !kept_note)
          return fail(kept_note.error().context("the dismissal was not noted"));
        noted = std::move(outcome);
        return std::optional<std::string>(std::move(next));
      },
      kPressLockWait);
  if (!written) {
    log_busy(card, "dismissal", written.error());
    if (receipt) forget_receipt_kept(vault, *receipt);
    if (noted) forget_card_outcome(vault, *noted);
    // The record still learns of a dismissal the person's app wrote itself.
    if (theirs_already && slug) note_granting_card_settled(vault, *slug);
    return fail(std::move(written).error());
  }
  // Noted once the file says so: the record is what tells the person's
  // dismissal from a file a round set aside.
  note_granting_card_settled(vault, *slug);
  return {};
}

namespace {

// Whether the person answered this very card: their receipt, for the
// record's slug and creation time, whatever the file says now.
bool answered_by_the_person(const fs::path& vault, const GrantingCard& record) {
  const auto receipt = answer_receipt_for(vault, record.shown.slug);
  return receipt && receipt->created == record.shown.created;
}

// What became of a recorded card's file, when the record still asks for it
// and something other than the person took it off the queue; none when the
// file is as the daemon asked it, or waits for the person's confirmation.
std::optional<std::string_view> taken_off_queue(const fs::path& vault, const GrantingCard& record) {
  const fs::path card(record.card);
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(card, ec))) return "replaced by a link";
  auto text = base::read_bounded(card, base::FileKind::note);
  if (!text) return fs::exists(fs::symlink_status(card, ec)) ? "made unreadable" : "removed";
  const std::string status = decisions::read_card_fields(*text).status.value_or("");
  const bool shows = card_standing(vault, card, *text).standing == CardStanding::systems;
  if (shows && (status == "open" || status == "answered")) return std::nullopt;
  return shows ? "set aside" : "rewritten";
}

// Writes the record's card again where it was: the folders and a link in
// its place dealt with through the fence first.
Result<void> write_recorded_card_again(const fs::path& vault, const GrantingCard& record) {
  if (auto ready = ready_place_of_recorded_card(vault, record); !ready) return ready;
  auto written = decisions::update_card_file(
      record.card, [&](std::optional<std::string_view>) -> Result<std::optional<std::string>> { return record.text; });
  if (!written) return fail(std::move(written).error());
  return {};
}

bool raise_again(const fs::path& vault, const GrantingCard& record) {
  const auto what = taken_off_queue(vault, record);
  if (!what) return false;
  const fs::path card(record.card);
  if (auto written = write_recorded_card_again(vault, record); !written) {
    log::warn(kPersonsAnswerLog, "the card {} was {} while it waits for the person, and could not be written again: {}",
              base::display_path(card), *what, written.error().display());
    return false;
  }
  drop_held_answer(vault, record.shown.slug);
  log::warn(kPersonsAnswerLog,
            "the card {} was {} while it waits for the person, not by the person; raised again as the daemon asked it",
            base::display_path(card), *what);
  return true;
}

}  // namespace

std::size_t raise_removed_granting_cards(const fs::path& vault) {
  // Cards gone with their whole vault (moved away) are not raised again at
  // the old place.
  std::error_code gone;
  if (!fs::is_directory(vault, gone)) return 0;
  std::size_t raised = 0;
  for (const GrantingCard& record : granting_card_records(vault)) {
    if (record.shown.kind != kRoundPermissionCard && record.shown.kind != kLeavingCard) continue;
    if (record.text.empty() || record.settled_at || answered_by_the_person(vault, record)) continue;
    if (raise_again(vault, record)) ++raised;
  }
  return raised;
}

namespace {

// What the list of answers to confirm needs of a card file, kept while its
// stamp stays: the slug of an answered card, none for any other card.
struct CardSummary {
  platform::FileStamp stamp;
  std::optional<std::string> answered_slug;
  std::uint64_t pass = 0;  // the last pass that found the file so
};

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
};
using SummariesByName = std::unordered_map<std::string, CardSummary, NameHash, std::equal_to<>>;

// The card files of one questions folder as the last pass found them, by
// file name: only the files that folder held then.
struct FolderSummaries {
  std::mutex mutex;
  SummariesByName by_name;
  std::uint64_t passes = 0;
};

// The questions folders passed over in this process. The window asks on
// every change: a pass then reads only the cards whose stamp moved.
std::shared_ptr<FolderSummaries> summaries_of(const fs::path& questions) {
  struct All {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<FolderSummaries>> by_folder;
  };
  static All* all = new All;
  std::lock_guard lock(all->mutex);
  std::shared_ptr<FolderSummaries>& folder = all->by_folder[questions.native()];
  if (!folder) folder = std::make_shared<FolderSummaries>();
  return folder;
}

// The slugs the daemon holds an answer for: the names of its held answers'
// files. A card of any other slug waits for no confirmation.
std::unordered_set<std::string> held_slugs(const fs::path& vault) {
  std::unordered_set<std::string> slugs;
  const auto dir = held_answers_dir(vault);
  const auto listed = dir ? platform::list_files_with_times(*dir, ".json") : std::nullopt;
  if (!listed) return slugs;
  for (const platform::TimedEntry& entry : *listed) slugs.insert(entry.name.substr(0, entry.name.size() - 5));
  return slugs;
}

// A card file that may wait for confirmation, as it read.
struct Candidate {
  std::string name;
  std::string text;
};

// The cards of `questions` that were answered, with a slug in `slugs`, when
// the pass looked, read as they are now: a card whose stamp is the one
// remembered is read only when it is one of them. A card's summary is kept
// only when any later change of the file is sure to move its stamp (see
// platform::file_clock_ns); one changed within the clock's current tick, or
// on a file system that stamps otherwise, is read again at the next pass.
std::vector<Candidate> answered_cards(const fs::path& questions, const std::unordered_set<std::string>& slugs) {
  std::vector<Candidate> found;
  const std::shared_ptr<FolderSummaries> memory = summaries_of(questions);
  std::lock_guard lock(memory->mutex);
  SummariesByName& by_name = memory->by_name;
  auto folder = platform::OpenFolder::open(questions);
  if (!folder) {
    by_name.clear();
    return found;
  }
  const long long clock_ns = folder->stamps_from_clock() ? platform::file_clock_ns() : 0;
  const std::uint64_t pass = ++memory->passes;
  std::size_t kept = 0;
  const auto read = [&](std::string_view name, platform::ReadFileState& state) {
    return base::read_bounded(*folder, name.data(), questions / name, base::FileKind::note, state);
  };
  platform::FolderListing listing(questions);
  std::string_view name;
  platform::EntryKind kind;
  while (listing.next(name, kind)) {
    // "x.md" is a card; ".md" has no extension. A link is never one.
    if (name.size() <= 3 || !name.ends_with(".md") || kind == platform::EntryKind::folder) continue;
    const auto looked = folder->look(name.data());
    if (!looked || !*looked || !(*looked)->regular) continue;
    platform::ReadFileState state;
    const auto remembered = by_name.find(name);
    if (remembered != by_name.end() && remembered->second.stamp == (*looked)->stamp) {
      remembered->second.pass = pass;
      ++kept;
      const std::optional<std::string>& slug = remembered->second.answered_slug;
      if (!slug || !slugs.contains(*slug)) continue;
      if (auto text = read(name, state)) found.push_back({std::string(name), std::move(*text)});
      continue;
    }
    auto text = read(name, state);
    if (!text) continue;
    decisions::CardFields card = decisions::read_card_fields(*text);
    CardSummary summary{state.stamp, card.status == "answered" ? std::move(card.slug) : std::nullopt, pass};
    if (summary.answered_slug && slugs.contains(*summary.answered_slug))
      found.push_back({std::string(name), std::move(*text)});
    if (state.stamp.modified_ns < clock_ns && !platform::stamped_within(state.stamp, clock_ns)) {
      by_name.insert_or_assign(std::string(name), std::move(summary));
      ++kept;
    }
  }
  // The files gone, and those to read again, are forgotten.
  if (kept != by_name.size()) std::erase_if(by_name, [&](const auto& entry) { return entry.second.pass != pass; });
  return found;
}

}  // namespace

std::vector<AnswerToConfirm> answers_to_confirm(const fs::path& vault, const fs::path& questions) {
  std::vector<AnswerToConfirm> found;
  // Only a card whose slug has a held answer can wait; most of the time
  // none has, and the cards are not looked at.
  const std::unordered_set<std::string> slugs = held_slugs(vault);
  if (slugs.empty()) return found;
  // The few that may wait are checked whole, as they read now.
  for (const Candidate& candidate : answered_cards(questions, slugs)) {
    const decisions::CardFields fields = decisions::read_card_fields(candidate.text);
    if (fields.status != "answered" || !fields.slug) continue;
    auto held = held_answer_of(vault, *fields.slug);
    if (!held || !still_holds(*held, candidate.text) || settled_by_the_daemon(vault, candidate.text)) continue;
    std::optional<std::string> yours = own_answer_beside(vault, candidate.text);
    found.push_back({questions / candidate.name, std::move(*held), std::move(yours)});
  }
  std::sort(found.begin(), found.end(),
            [](const AnswerToConfirm& a, const AnswerToConfirm& b) { return a.card < b.card; });
  return found;
}

}  // namespace qm::services
