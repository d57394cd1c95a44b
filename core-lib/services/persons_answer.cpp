#include "core-lib/services/persons_answer.h"

#include <algorithm>
#include <chrono>

#include "core-lib/utils/bounded_read.h"
#include "core-lib/utils/fs_error.h"
#include "core-lib/utils/log.h"
#include "core-lib/utils/rfc3339.h"
#include "core-lib/utils/text.h"
#include "core-lib/utils/unicode.h"
#include "decisions/card_file.h"
#include "decisions/card_frontmatter.h"
#include "decisions/setup_card.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPersonsAnswerLog = "quillmoor::services::persons_answer";

// Stamps an answer applied once carries: such a card waits for nothing.
constexpr std::string_view kAppliedStamps[] = {"round_permission_outcome", "consent_recorded", "leaving_outcome"};

bool applied_once(std::string_view card_text) {
  return std::any_of(std::begin(kAppliedStamps), std::end(kAppliedStamps),
                     [&](std::string_view stamp) { return decisions::frontmatter_field(card_text, stamp).has_value(); });
}

bool receipt_matches(const AnswerReceipt& receipt, std::string_view card_text) {
  return receipt.by == kAnsweredByPerson && receipt.created == card_created(card_text) &&
         receipt.answer == decisions::frontmatter_field(card_text, "answer").value_or("") &&
         receipt.at == decisions::frontmatter_field(card_text, "answered_at").value_or("");
}

std::optional<AnswerReceipt> matching_receipt(const fs::path& vault, std::string_view card_text) {
  const std::string by(utils::trim(decisions::frontmatter_field(card_text, "answered_by").value_or("")));
  if (!by.empty() && by != kAnsweredByPerson) return std::nullopt;
  const auto slug = decisions::frontmatter_field(card_text, "slug");
  if (!slug) return std::nullopt;
  auto receipt = answer_receipt_for(vault, *slug);
  if (!receipt || !receipt_matches(*receipt, card_text)) return std::nullopt;
  return receipt;
}

std::string short_hash(std::string_view sha) { return std::string(sha.substr(0, 12)); }

bool claims_the_person(std::string_view by) { return by.empty() || utils::ascii_lower(by) == kAnsweredByPerson; }

std::string utc_now() {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return utils::format_rfc3339(utils::UtcTime::from(now));
}

}  // namespace

Result<AnswerReceipt> record_persons_answer(const fs::path& vault, const fs::path& card, std::string_view answer,
                                            std::optional<std::string_view> via, const std::optional<ShownAs>& shown) {
  std::optional<AnswerReceipt> receipt;
  auto written = decisions::update_card_file(card, [&](std::optional<std::string_view> text)
                                                       -> Result<std::optional<std::string>> {
    if (!text) return fail("there is no card " + utils::display_path(card));
    const auto slug = decisions::frontmatter_field(*text, "slug");
    if (!slug) return fail(utils::display_path(card) + " is not a question card");
    // The answer as readers of the card will see it once written.
    auto probe = decisions::set_frontmatter_fields(*text, {{"answer", decisions::yaml_quote(answer)}});
    if (!probe) return fail(utils::display_path(card) + " is not a question card");
    const std::string answer_shown = decisions::frontmatter_field(*probe, "answer").value_or("");
    ShownAs seen;
    if (shown) {
      seen = *shown;
    } else {
      const ShownCard file = shown_card_of(*text);
      seen = {file.kind, shown_card_sha256(file)};
    }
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
    if (decisions::frontmatter_field(*text, kAnswerToConfirmField))
      fields.emplace_back(std::string(kAnswerToConfirmField), "\"\"");
    return decisions::set_frontmatter_fields(*text, fields);
  });
  if (!written) {
    // A failed write names the card it could not write ("{file}: {error}").
    const std::string file = utils::display_path(card);
    std::string why = written.error().display();
    return fail(why.starts_with(file) ? std::move(why) : file + ": " + why);
  }
  return *receipt;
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

void hold_unreceipted_answer(const fs::path& card, std::string_view card_text, std::optional<std::string> writer_given) {
  if (decisions::frontmatter_field(card_text, kAnswerToConfirmField)) return;
  const std::string by(utils::trim(decisions::frontmatter_field(card_text, "answered_by").value_or("")));
  const std::string via(utils::trim(decisions::frontmatter_field(card_text, "answered_via").value_or("")));
  std::string claim = by.empty() ? std::string(kNobodyNamed) : by;
  if (!via.empty()) claim += " via " + via;
  // Whoever wrote the card file may name the person; only a receipt says so.
  std::string writer = writer_given ? std::move(*writer_given)
                       : claims_the_person(by)
                           ? std::string(kWrittenAsPrefix) + claim + std::string(kWrittenAsSuffix)
                           : claim;
  auto held = decisions::update_card_file(card, [&](std::optional<std::string_view> text)
                                                    -> Result<std::optional<std::string>> {
    if (!text || decisions::frontmatter_field(*text, kAnswerToConfirmField)) return std::optional<std::string>();
    return decisions::set_frontmatter_fields(
        *text, {{std::string(kAnswerToConfirmField), utc_now()}, {std::string(kAnswerWriterField), decisions::yaml_quote(writer)}});
  });
  const std::string slug = decisions::frontmatter_field(card_text, "slug").value_or(card.filename().string());
  log::warn_once("answer-held:" + card.string(), kPersonsAnswerLog,
                 "{}: answered by {} without the person's receipt; nothing is granted until the person confirms it "
                 "in the app{}",
                 slug, writer_given ? writer : claim, held ? "" : " (the card could not be marked: " + held.error().display() + ")");
}

Result<AnswerReceipt> confirm_persons_answer(const fs::path& vault, const fs::path& card,
                                             const std::optional<std::string>& shown_sha256) {
  auto text = utils::read_bounded(card, utils::FileKind::note);
  if (!text) return fail(std::move(text).error());
  if (decisions::frontmatter_field(*text, "status") != "answered")
    return fail(utils::display_path(card) + " holds no answer to confirm");
  const CardStandingOf standing = card_standing(vault, card, *text);
  if (standing.standing == CardStanding::impostor)
    return fail(utils::display_path(card) + " is not the system's card; nothing to confirm");
  // The person confirms the answer against what the daemon asked, which is
  // what the list of answers to confirm shows.
  std::optional<ShownAs> shown;
  if (standing.record) {
    if (shown_sha256 && *shown_sha256 != standing.record->sha256)
      return fail(utils::display_path(card) + " changed since it was shown; nothing confirmed");
    shown = ShownAs{standing.record->shown.kind, standing.record->sha256};
  }
  const std::string answer = decisions::frontmatter_field(*text, "answer").value_or("");
  const auto via = decisions::frontmatter_field(*text, "answered_via");
  return record_persons_answer(vault, card, answer, via ? std::optional<std::string_view>(*via) : std::nullopt, shown);
}

Result<void> return_answer_to_person(const fs::path& vault, const fs::path& card) {
  auto text = utils::read_bounded(card, utils::FileKind::note);
  if (!text) return fail(std::move(text).error());
  if (decisions::frontmatter_field(*text, "status") != "answered")
    return fail(utils::display_path(card) + " holds no answer to give back");
  if (applied_once(*text)) return fail(utils::display_path(card) + " was settled already; its answer stays");
  const CardStandingOf standing = card_standing(vault, card, *text);
  if (standing.standing == CardStanding::impostor)
    return fail(utils::display_path(card) + " is not the system's card");
  auto written = decisions::update_card_file(card, [&](std::optional<std::string_view> now)
                                                       -> Result<std::optional<std::string>> {
    if (!now) return fail("there is no card " + utils::display_path(card));
    if (standing.record) return std::optional<std::string>(standing.record->text);
    auto opened = decisions::set_frontmatter_fields(*now, {{"status", "open"}});
    if (!opened) return fail(utils::display_path(card) + " is not a question card");
    return decisions::remove_frontmatter_keys(*opened, {"answer", "answered_by", "answered_at", "answered_via",
                                                        std::string(kAnswerToConfirmField),
                                                        std::string(kAnswerWriterField)});
  });
  if (!written) return fail(std::move(written).error());
  if (const auto slug = decisions::frontmatter_field(*text, "slug")) forget_answer_receipt(vault, *slug);
  log::info(kPersonsAnswerLog, "{}: the answer written by someone else was given back; the card waits for the person",
            utils::display_path(card));
  return {};
}

std::vector<fs::path> answers_to_confirm(const fs::path& questions) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(questions, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".md" || it->is_symlink(ec)) continue;
    auto text = utils::read_bounded(it->path(), utils::FileKind::note);
    if (!text || !decisions::frontmatter_field(*text, kAnswerToConfirmField)) continue;
    if (decisions::frontmatter_field(*text, "status") != "answered") continue;
    if (applied_once(*text)) continue;
    found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace qm::services
