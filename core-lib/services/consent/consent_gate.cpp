#include "core-lib/services/consent/consent_gate.h"

#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <system_error>

#include "core-lib/services/answer_receipts.h"
#include "core-lib/services/persons_answer.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/granting_cards.h"
#include "base/atomic_write.h"
#include "base/log.h"
#include "base/log_rate.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core-lib/vault/question_cards.h"
#include "core/models/vault_layout.h"
#include "decisions/card_fields.h"
#include "decisions/card_frontmatter.h"
#include "decisions/question_reading.h"
#include "decisions/text_tables.h"
#include "base/fs_error.h"
#include "platform/files.h"
#include "platform/sha256.h"
#include "decisions/language.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kConsentGateLog = "quillmoor::services::consent_gate";
constexpr std::uint64_t kCardLimitBytes = 1024 * 1024;

std::string utc_now_stamp() {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return base::format_rfc3339(base::UtcTime::from(now));
}

std::optional<std::string> read_small_file(const fs::path& path) {
  auto text = platform::read_regular_file(path, kCardLimitBytes);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Cards and the record lie in folders agents write to: a link planted at the
// path must not turn our write into a write of the file it names.
Result<void> write_in_place_of(const fs::path& path, std::string_view text) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path, ec))) return fail("it is a link");
  return base::write_file_atomically(path, text);
}

std::optional<fs::path> card_path_of_config(const fs::path& vault, bool warn_other_vault) {
  auto config = config::load_config();
  if (!config) return std::nullopt;
  std::error_code ec_config;
  std::error_code ec_vault;
  const fs::path configured = fs::canonical(config->quillmoor_path, ec_config);
  const fs::path given = fs::canonical(vault, ec_vault);
  if (config->quillmoor_path.empty() || ec_config || ec_vault || configured != given) {
    if (warn_other_vault) {
      log::warn(kConsentGateLog, "Consent card: not raised; the refused vault {} is not this config's vault {}",
                vault.string(), config->quillmoor_path);
    }
    return std::nullopt;
  }
  const auto questions = qm::vault::active_questions_dir(*config);
  if (!questions) return std::nullopt;
  // Formatted, not joined with "+": GCC 12 warns falsely of a copy out of
  // bounds when a short string and a literal are added.
  return *questions / fmt::format("{}.md", kConsentCardSlug);
}

// True when the card file was changed less than a day ago.
bool changed_within_a_day(const fs::path& card) {
  std::error_code ec;
  const auto changed = fs::last_write_time(card, ec);
  if (ec) return false;
  const auto age = fs::file_time_type::clock::now() - changed;
  return age >= decltype(age)::zero() && age < std::chrono::seconds(kConsentCardQuietSeconds);
}

std::string note_text(const decisions::AcceptanceCardTexts& texts) {
  std::string note = texts.paragraphs.empty() ? std::string() : texts.paragraphs.front();
  note += "\n\n";
  for (const decisions::LinkSegment& run : texts.terms) {
    note += run.text;
    if (run.link && run.target) note += " (" + *run.target + ")";
  }
  return note;
}

}  // namespace

std::string consent_refusal_text() {
  return fmt::format(
      "Not started: {} has not been allowed to work as you yet. Answer the card that says what that means (it is on "
      "your queue, on this computer and on your phone); then ask again.",
      kConsentProduct);
}

bool browser_handover_accepted(const fs::path& vault) {
  // The desktop reads the same way: both honour only the person's seal.
  auto record = read_persons_acceptance_record(vault);
  return record && record->accepted_at;
}

Result<void> consent_gate(const fs::path& vault) {
  if (browser_handover_accepted(vault)) return {};
  const std::string shown = vault.string();
  if (base::should_log_again(kConsentLogKey, shown)) {
    log::info(kConsentGateLog, "Consent gate: refused to start an agent in {} (the acceptance card is unanswered)",
              shown);
  }
  put_consent_card_on_queue(vault);
  return fail(consent_refusal_text());
}

std::optional<json::Value> consent_gate_response(const fs::path& vault) {
  auto gate = consent_gate(vault);
  if (gate) return std::nullopt;
  json::Object reply;
  reply["ok"] = false;
  reply["refused"] = std::string(kConsentPending);
  reply["error"] = gate.error().display();
  return json::Value(std::move(reply));
}

std::optional<fs::path> consent_card_path(const fs::path& vault) { return card_path_of_config(vault, true); }

std::string consent_card_text(const decisions::AcceptanceCardTexts& texts, std::string_view asked_at) {
  using decisions::yaml_quote;
  const std::string note = note_text(texts);
  const std::string accept = yaml_quote(texts.accept);
  std::string card = "---\n";
  card += "entity_type: question\n";
  card += fmt::format("slug: {}\n", kConsentCardSlug);
  card += fmt::format("question: {}\n", yaml_quote(texts.opening));
  card += "status: open\n";
  card += "asked_by: app:consent\n";
  card += fmt::format("asked_at: {}\n", asked_at);
  card += "urgency: high\n";
  card += "kind: consent\n";
  card += fmt::format("note: {}\n", yaml_quote(note));
  card += fmt::format("suggested_actions: {}\n", accept);
  card += fmt::format("accept_answer: {}\n", accept);
  card += fmt::format("wording: {}\n", texts.wording);
  card += "---\n";
  card += "# Question\n\n" + texts.opening + "\n\n" + note + "\n";
  return card;
}

void put_consent_card_on_queue(const fs::path& vault) {
  // A vault moved or deleted while its daemon ran is not asked again at the
  // old place: that would start a second vault there.
  std::error_code gone;
  if (!fs::is_directory(vault, gone)) return;
  auto card = consent_card_path(vault);
  if (!card) return;
  decisions::TextLocale locale{"en", std::nullopt};
  bool openai = false;
  if (auto config = config::load_config()) {
    locale = decisions::text_locale_of_setting(config->locale);
    openai = config->agent_harness == models::AgentHarnessKind::codex;
  }
  const auto texts = decisions::acceptance_card_texts(false, base::Edition::Tallyfern, true, kConsentProduct,
                                                      kProductTermsUrl, openai, locale);
  if (auto text = read_small_file(*card)) {
    // An open card stays, unless it is not the card the daemon keeps the
    // record of (raised before records were kept, or written by a round),
    // or it asks in another language than the person has chosen since. An
    // answered one of the daemon's waits a day before it is asked again;
    // one no record names (a round's, or one the vault brought along from
    // another place, whose records stayed there) can never be answered,
    // and is asked again at once.
    const bool open = decisions::question_card_is_open(*text);
    const auto standing = card_standing(vault, *card, *text);
    if (open && standing.record && standing.record->shown.question == texts.opening) return;
    if (!open && standing.record && changed_within_a_day(*card)) return;
  }
  // Never the vault's own folder, should it be gone by now.
  (void)base::create_folders(card->parent_path());

  // A receipt belongs to the card it answered: a new card starts without one.
  forget_answer_receipt(vault, kConsentCardSlug);
  forget_held_answer(vault, kConsentCardSlug);
  const std::string text = consent_card_text(texts, utc_now_stamp());
  // The record first: what the person is shown, and what an answer grants,
  // is the record's.
  if (auto kept = keep_granting_card(vault, *card, text); !kept) {
    log::warn(kConsentGateLog, "Consent card: could not write {}: {}", card->string(), kept.error().display());
    return;
  }
  if (auto written = write_in_place_of(*card, text); !written) {
    log::warn(kConsentGateLog, "Consent card: could not write {}: {}", card->string(), written.error().display());
    return;
  }
  log::info(kConsentGateLog, "Consent card: put on the queue at {}", card->string());
}

Result<bool> settle_consent_answer(const fs::path& card, const fs::path& vault) {
  // The watcher and the person's channel may both come with one answer: its
  // receipt is used once, so they take turns and the second finds it recorded.
  static std::mutex turn;
  std::lock_guard lock(turn);
  auto text = read_small_file(card);
  if (!text) return false;
  const decisions::CardFields fields = decisions::read_card_fields(*text);
  if (fields.slug != kConsentCardSlug) return false;
  if (fields.consent_recorded) {
    // The stamp is written only once the record holds the acceptance; a stop
    // before the receipt was marked leaves it to be marked here.
    if (auto receipt = persons_receipt(vault, *text); receipt && !answer_receipt_used(*receipt))
      (void)use_answer_receipt(*receipt);
    return false;
  }
  if (fields.status != "answered") return false;
  // The accept label the daemon asked with, not one a round wrote over it.
  const auto asked = granting_card_record(vault, kConsentCardSlug);
  const std::string accept(base::trim(asked ? asked->shown.grants : fields.accept_answer.value_or("")));
  const std::string answer(base::trim(fields.answer.value_or("")));
  if (accept.empty() || answer != accept) return false;

  // The card lies where agents write; the signed receipt, and the record of
  // the card the daemon raised, where they cannot.
  const GrantFinding finding = persons_grant(vault, card, *text, kConsentCard);
  switch (finding.check) {
    case GrantCheck::granted:
      break;
    case GrantCheck::not_a_card:
      return false;
    case GrantCheck::no_receipt:
      if (base::should_log_again("consent_card.no_receipt", card.string())) {
        log::warn(kConsentGateLog,
                  "Consent card: {} reads as accepted, but the person's answer was not given through the app; not "
                  "recorded",
                  card.string());
      }
      hold_unreceipted_answer(vault, card, *text);
      return false;
    case GrantCheck::other_card:
      hold_unreceipted_answer(vault, card, *text, std::string(kWriterSawOtherWords));
      return false;
  }
  const PersonsGrant& grant = *finding.grant;
  if (base::trim(grant.record.shown.grants) != answer) return false;

  const std::string now = utc_now_stamp();
  const std::string& question = grant.record.shown.question;
  auto recorded = change_acceptance_record(vault, [&](const std::optional<decisions::AcceptanceRecord>& existing) {
    return decisions::record_acceptance(existing, now, kConsentCardSlug,
                                        decisions::AcceptanceQuestion{std::string(kConsentCardSlug), question},
                                        kConsentProduct);
  });
  const fs::path record_path = acceptance_record_path(vault);
  if (!recorded) {
    log::warn(kConsentGateLog, "Consent card: answered, but the record could not be written to {}: {}",
              record_path.string(), recorded.error().text);
    return fail("the acceptance could not be written to " + record_path.string() + ": " + recorded.error().text);
  }
  const auto stamped = decisions::set_frontmatter_fields(*text, {{"consent_recorded", now}});
  // Last: the receipt is spent only once the card says the acceptance is
  // recorded; until then it records the same acceptance again.
  note_granting_card_settled(vault, kConsentCardSlug);
  if (write_in_place_of(card, stamped ? *stamped : *text)) (void)use_answer_receipt(grant.receipt);
  log::info(kConsentGateLog, "Consent card: accepted from the queue; recorded in {}", record_path.string());
  return true;
}

bool record_consent_answer(const fs::path& card, const fs::path& vault) {
  auto settled = settle_consent_answer(card, vault);
  return settled && *settled;
}

bool keep_consent_card_asked(const fs::path& vault) {
  // A card gone with its whole vault (moved away) is not asked again at the
  // old place.
  std::error_code gone;
  if (!fs::is_directory(vault, gone)) return false;
  const auto record = granting_card_record(vault, kConsentCardSlug);
  if (!record || record->settled_at || browser_handover_accepted(vault)) return false;
  const fs::path card(record->card);
  std::error_code ec;
  const bool link = fs::is_symlink(fs::symlink_status(card, ec));
  std::string_view what = "removed";
  if (const auto text = link ? std::nullopt : read_small_file(card)) {
    const std::string status = decisions::read_card_fields(*text).status.value_or("");
    const bool shows = card_standing(vault, card, *text).standing == CardStanding::systems;
    if (shows && (status == "open" || status == "answered")) return false;
    // The person's own answer is carried out, never written over.
    if (status == "answered" && persons_receipt(vault, *text)) return false;
    what = shows ? "set aside" : "rewritten";
  } else if (link) {
    what = "replaced by a link";
  }
  // Another card in its place (another computer's daemon raised its own
  // in a folder kept alike with this one): written over once for that
  // pair, then left, so that two daemons do not write theirs over each
  // other's for ever.
  std::string pair;
  if (what == "rewritten") {
    const auto text = read_small_file(card);
    pair = platform::sha256_hex(text.value_or("") + "\n" + record->sha256);
    if (written_back_before(vault, kConsentCardSlug, pair)) {
      log::warn_once("consent-card-written-back:" + card.string() + ":" + pair, kConsentGateLog,
                     "Consent card: {} was rewritten again by a writer other than this daemon; it was written back "
                     "once already, so it is left as it is",
                     card.string());
      return false;
    }
  }
  auto written = ready_place_of_recorded_card(vault, *record);
  if (written) written = write_in_place_of(card, record->text);
  if (written && !pair.empty()) note_written_back(vault, kConsentCardSlug, pair);
  if (!written) {
    log::warn(kConsentGateLog, "Consent card: {} was {}, and could not be written again: {}", card.string(), what,
              written.error().display());
    return false;
  }
  log::warn(kConsentGateLog, "Consent card: {} was {} while consent is not given; raised again as the daemon asked it",
            card.string(), what);
  return true;
}

void settle_consent_card(const fs::path& vault) {
  auto card = card_path_of_config(vault, false);
  if (!card) return;
  auto text = read_small_file(*card);
  if (!text || decisions::read_card_fields(*text).status != "open") return;
  if (!browser_handover_accepted(vault)) {
    // Still asking: raised again if it asks in another language than the
    // person has chosen since (a language is often chosen after the card was
    // first put on the queue); the same card in the same words stays.
    put_consent_card_on_queue(vault);
    return;
  }
  const std::string now = utc_now_stamp();
  auto settled = decisions::set_frontmatter_fields(
      *text, {{"status", "dismissed"}, {"dismissed_by", "app"}, {"dismissed_at", now}, {"consent_recorded", now}});
  if (settled) (void)write_in_place_of(*card, *settled);
}

}  // namespace qm::services
