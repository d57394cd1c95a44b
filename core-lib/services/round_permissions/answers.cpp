#include "core-lib/services/round_permissions/answers.h"

#include <algorithm>

#include "core-lib/services/granting_cards.h"
#include "core-lib/services/persons_answer.h"
#include "core-lib/services/round_permissions/agent_settings.h"
#include "core-lib/services/round_permissions/ledger.h"
#include "base/bounded_read.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "base/text.h"
#include "decisions/card_fields.h"
#include "decisions/card_file.h"
#include "decisions/card_frontmatter.h"
#include "decisions/round_permission.h"

namespace qm::services::round_permissions {

namespace fs = std::filesystem;
using decisions::PermissionAnswer;

namespace {

std::string_view outcome_text(PermissionAnswer answer, bool applied) {
  switch (answer) {
    case PermissionAnswer::allow:
      return applied ? "allow" : "allow_failed";
    case PermissionAnswer::not_now:
      return "not_now";
    case PermissionAnswer::never:
      return "never";
  }
  return "not_now";
}

const Entry* find_entry(const Ledger& ledger, std::string_view slug) {
  for (const auto* list : {&ledger.asked, &ledger.allowed, &ledger.never}) {
    const auto it = std::find_if(list->begin(), list->end(), [&](const Entry& e) { return e.card == slug; });
    if (it != list->end()) return &*it;
  }
  return nullptr;
}

bool stamp_card(const fs::path& card, PermissionAnswer answer, bool applied) {
  auto stamped = decisions::update_card_file(
      card, [&](std::optional<std::string_view> text) -> Result<std::optional<std::string>> {
        if (!text) return std::optional<std::string>();
        return decisions::set_frontmatter_fields(
            *text, {{"round_permission_outcome", std::string(outcome_text(answer, applied))}});
      });
  if (!stamped) {
    log::warn(kLogTarget, "round permissions: could not stamp {}: {}", base::display_path(card),
              stamped.error().display());
    return false;
  }
  return true;
}

}  // namespace

std::string_view answer_name(PermissionAnswer answer) {
  switch (answer) {
    case PermissionAnswer::allow:
      return "Allow";
    case PermissionAnswer::not_now:
      return "NotNow";
    case PermissionAnswer::never:
      return "Never";
  }
  return "NotNow";
}

std::optional<std::pair<PermissionAnswer, bool>> parse_round_permission_outcome(std::string_view text) {
  if (text == "allow") return std::pair{PermissionAnswer::allow, true};
  if (text == "allow_failed") return std::pair{PermissionAnswer::allow, false};
  if (text == "not_now") return std::pair{PermissionAnswer::not_now, true};
  if (text == "never") return std::pair{PermissionAnswer::never, true};
  return std::nullopt;
}

Result<std::optional<AnswerOutcome>> settle_round_permission_answer(const fs::path& vault, const fs::path& card) {
  using Settled = std::optional<AnswerOutcome>;
  auto text = base::read_bounded(card, base::FileKind::note);
  if (!text) return Settled();
  const decisions::CardFields first = decisions::read_card_fields(*text);
  const std::optional<std::string> slug = first.slug;
  if (!first.round_permission || !slug) return Settled();

  auto turn = lock_round_permissions(vault);
  if (!turn) {
    log::warn(kLogTarget, "round permissions: {}; the answer on {} is not applied", turn.error().display(), *slug);
    return fail(turn.error().context("the answer on " + *slug + " is not applied"));
  }
  // Read again in turn: a caller that applied the answer meanwhile stamped it.
  text = base::read_bounded(card, base::FileKind::note);
  if (!text) return Settled();
  const decisions::CardFields fields = decisions::read_card_fields(*text);
  if (fields.slug != slug) return Settled();
  auto ledger = load_round_permission_ledger(vault);
  if (!ledger) {
    log::warn(kLogTarget, "round permissions: {}; the answer on {} is not applied", ledger.error().display(), *slug);
    return fail(std::move(ledger).error().context("the answer on " + *slug + " is not applied"));
  }
  const Entry* found = find_entry(*ledger, *slug);
  if (!found) return Settled();
  const Entry entry = *found;

  if (const auto& stamp = fields.round_permission_outcome) {
    if (const auto outcome = parse_round_permission_outcome(*stamp)) {
      // The stamp is written only once the grant is whole; a stop before the
      // receipt was marked leaves it to be marked here.
      // Only the person's own answer settles the card for good: a stamp a
      // round wrote settles nothing.
      if (auto receipt = persons_receipt(vault, *text)) {
        note_granting_card_settled(vault, *slug);
        if (!answer_receipt_used(*receipt)) (void)use_answer_receipt(*receipt);
      }
      return Settled(AnswerOutcome{entry.what, entry.rules, outcome->first, outcome->second});
    }
  }
  if (fields.status != "answered") return Settled();
  // A round can write the card; only the answer the daemon recorded as the
  // person's, with its signed receipt naming the daemon's own card, grants
  // anything. Any other answer (a round's, or the phone's arriving by sync)
  // waits for the person.
  const GrantFinding finding = persons_grant(vault, card, *text, kRoundPermissionCard);
  switch (finding.check) {
    case GrantCheck::granted:
      break;
    case GrantCheck::not_a_card:
      return Settled();
    case GrantCheck::no_receipt:
      log::warn_once("round-permission-unreceipted:" + *slug, kLogTarget,
                     "round permissions: the answer on {} was not given by the person through the app; nothing is "
                     "granted",
                     *slug);
      hold_unreceipted_answer(vault, card, *text);
      return Settled();
    case GrantCheck::other_card:
      hold_unreceipted_answer(vault, card, *text, std::string(kWriterSawOtherWords));
      return Settled();
  }
  const PersonsGrant& grant = *finding.grant;
  if (decisions::join_rules(entry.rules) != grant.record.shown.grants) {
    log::warn(kLogTarget,
              "round permissions: the ledger's rules for {} are not the card's the daemon raised; nothing "
              "is granted",
              *slug);
    return Settled();
  }

  const PermissionAnswer answer = decisions::parse_permission_answer(fields.answer.value_or(""));
  const std::string by(base::trim(fields.answered_by.value_or("")));
  Entry answered = entry;
  answered.at = fields.answered_at.value_or(utc_now_text());
  answered.by = by.empty() ? "user" : by;
  answered.via = fields.answered_via;

  // The ledger first: a rule is never in force while the ledger says it was
  // not granted. Writing all of it again changes nothing.
  const Ledger before = *ledger;
  switch (answer) {
    case PermissionAnswer::allow:
      remove_entries(ledger->allowed, *slug);
      ledger->allowed.push_back(answered);
      remove_entries(ledger->asked, *slug);
      break;
    case PermissionAnswer::not_now:
      ledger->not_now[*slug] = utc_now_text();
      break;
    case PermissionAnswer::never:
      remove_entries(ledger->never, *slug);
      ledger->never.push_back(answered);
      remove_entries(ledger->asked, *slug);
      break;
  }
  if (auto saved = save_round_permission_ledger(vault, *ledger); !saved) {
    log::warn(kLogTarget, "round permissions: could not save the ledger after {}: {}; nothing is granted", *slug,
              saved.error().display());
    return fail(std::move(saved).error().context("could not save the ledger after " + *slug + "; nothing is granted"));
  }
  bool applied = true;
  if (answer == PermissionAnswer::allow) {
    applied = write_allow_rules(vault, entry);
    if (!applied) {
      if (auto restored = save_round_permission_ledger(vault, before); !restored)
        log::warn(kLogTarget, "round permissions: could not put the ledger back after {}: {}", *slug,
                  restored.error().display());
    }
  }
  if (!stamp_card(card, answer, applied)) return Settled(AnswerOutcome{entry.what, entry.rules, answer, applied});
  note_granting_card_settled(vault, *slug);
  // Last: the receipt is spent only with a grant that is whole.
  (void)use_answer_receipt(grant.receipt);
  log::info(kLogTarget, "round permissions: {} answered {} (applied: {})", *slug, answer_name(answer), applied);
  return Settled(AnswerOutcome{entry.what, entry.rules, answer, applied});
}

std::optional<AnswerOutcome> apply_round_permission_answer(const fs::path& vault, const fs::path& card) {
  auto settled = settle_round_permission_answer(vault, card);
  if (!settled) return std::nullopt;
  return std::move(*settled);
}

std::optional<std::pair<std::string, PermissionAnswer>> round_permission_answer_message(const fs::path& vault,
                                                                                        const fs::path& card) {
  const auto outcome = apply_round_permission_answer(vault, card);
  if (!outcome) return std::nullopt;
  return std::pair{decisions::permission_answer_text(outcome->answer, outcome->applied, outcome->what, outcome->rules),
                   outcome->answer};
}

Result<std::optional<AnswerOutcome>> answer_round_permission_card(const fs::path& vault, const fs::path& card,
                                                                  std::string_view answer,
                                                                  std::optional<std::string_view> via) {
  // An answer applied once stays: the stamped outcome is reported, and the
  // card keeps the answer it was applied for.
  if (auto text = base::read_bounded(card, base::FileKind::note)) {
    const std::optional<std::string> stamp = decisions::read_card_fields(*text).round_permission_outcome;
    if (stamp && parse_round_permission_outcome(*stamp)) return settle_round_permission_answer(vault, card);
  }
  auto recorded = record_persons_answer(vault, card, answer, via);
  if (!recorded) return fail(std::move(recorded).error());
  return settle_round_permission_answer(vault, card);
}

}  // namespace qm::services::round_permissions
