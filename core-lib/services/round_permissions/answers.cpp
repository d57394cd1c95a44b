#include "core-lib/services/round_permissions/answers.h"

#include <algorithm>

#include "core-lib/services/persons_answer.h"
#include "core-lib/services/round_permissions/agent_settings.h"
#include "core-lib/services/round_permissions/ledger.h"
#include "core-lib/utils/bounded_read.h"
#include "core-lib/utils/fs_error.h"
#include "core-lib/utils/log.h"
#include "core-lib/utils/text.h"
#include "decisions/card_file.h"
#include "decisions/card_frontmatter.h"

namespace qm::services::round_permissions {

namespace fs = std::filesystem;
using decisions::PermissionAnswer;

namespace {

std::string_view outcome_text(PermissionAnswer answer, bool applied) {
  switch (answer) {
    case PermissionAnswer::allow: return applied ? "allow" : "allow_failed";
    case PermissionAnswer::not_now: return "not_now";
    case PermissionAnswer::never: return "never";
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

void stamp_card(const fs::path& card, PermissionAnswer answer, bool applied) {
  auto stamped = decisions::update_card_file(card, [&](std::optional<std::string_view> text)
                                                       -> Result<std::optional<std::string>> {
    if (!text) return std::optional<std::string>();
    return decisions::set_frontmatter_fields(*text, {{"round_permission_outcome", std::string(outcome_text(answer, applied))}});
  });
  if (!stamped) {
    log::warn(kLogTarget, "round permissions: could not stamp {}: {}", utils::display_path(card),
              stamped.error().display());
  }
}

}  // namespace

std::string_view answer_name(PermissionAnswer answer) {
  switch (answer) {
    case PermissionAnswer::allow: return "Allow";
    case PermissionAnswer::not_now: return "NotNow";
    case PermissionAnswer::never: return "Never";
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

std::optional<AnswerOutcome> apply_round_permission_answer(const fs::path& vault, const fs::path& card) {
  auto text = utils::read_bounded(card, utils::FileKind::note);
  if (!text) return std::nullopt;
  if (!decisions::frontmatter_field(*text, "round_permission")) return std::nullopt;
  const auto slug = decisions::frontmatter_field(*text, "slug");
  if (!slug) return std::nullopt;

  auto turn = lock_round_permissions(vault);
  if (!turn) {
    log::warn(kLogTarget, "round permissions: {}; the answer on {} is not applied", turn.error().display(), *slug);
    return std::nullopt;
  }
  // Read again in turn: a caller that applied the answer meanwhile stamped it.
  text = utils::read_bounded(card, utils::FileKind::note);
  if (!text || decisions::frontmatter_field(*text, "slug") != slug) return std::nullopt;
  auto ledger = load_round_permission_ledger(vault);
  if (!ledger) {
    log::warn(kLogTarget, "round permissions: {}; the answer on {} is not applied", ledger.error().display(), *slug);
    return std::nullopt;
  }
  const Entry* found = find_entry(*ledger, *slug);
  if (!found) return std::nullopt;
  const Entry entry = *found;

  if (const auto stamp = decisions::frontmatter_field(*text, "round_permission_outcome")) {
    if (const auto outcome = parse_round_permission_outcome(*stamp)) {
      return AnswerOutcome{entry.what, entry.rules, outcome->first, outcome->second};
    }
  }
  if (decisions::frontmatter_field(*text, "status") != "answered") return std::nullopt;
  const std::string by(utils::trim(decisions::frontmatter_field(*text, "answered_by").value_or("")));
  // A round can write the card; only the answer the daemon recorded as the
  // person's, with its signed receipt, grants anything. Any other answer
  // (a round's, or the phone's arriving by sync) waits for the person.
  if (!answer_is_the_persons(vault, *text)) {
    log::warn_once("round-permission-unreceipted:" + *slug, kLogTarget,
                   "round permissions: the answer on {} was not given by the person through the app; nothing is "
                   "granted",
                   *slug);
    hold_unreceipted_answer(card, *text);
    return std::nullopt;
  }

  const PermissionAnswer answer =
      decisions::parse_permission_answer(decisions::frontmatter_field(*text, "answer").value_or(""));
  Entry answered = entry;
  answered.at = decisions::frontmatter_field(*text, "answered_at").value_or(utc_now_text());
  answered.by = by.empty() ? "user" : by;
  answered.via = decisions::frontmatter_field(*text, "answered_via");

  bool applied = true;
  switch (answer) {
    case PermissionAnswer::allow:
      applied = write_allow_rules(vault, entry);
      if (applied) {
        remove_entries(ledger->allowed, *slug);
        ledger->allowed.push_back(answered);
        remove_entries(ledger->asked, *slug);
      }
      break;
    case PermissionAnswer::not_now: ledger->not_now[*slug] = utc_now_text(); break;
    case PermissionAnswer::never:
      remove_entries(ledger->never, *slug);
      ledger->never.push_back(answered);
      remove_entries(ledger->asked, *slug);
      break;
  }
  if (auto saved = save_round_permission_ledger(vault, *ledger); !saved) {
    log::warn(kLogTarget, "round permissions: could not save the ledger after {}: {}", *slug,
              saved.error().display());
  }
  stamp_card(card, answer, applied);
  log::info(kLogTarget, "round permissions: {} answered {} (applied: {})", *slug, answer_name(answer), applied);
  return AnswerOutcome{entry.what, entry.rules, answer, applied};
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
  if (auto text = utils::read_bounded(card, utils::FileKind::note)) {
    const auto stamp = decisions::frontmatter_field(*text, "round_permission_outcome");
    if (stamp && parse_round_permission_outcome(*stamp)) return apply_round_permission_answer(vault, card);
  }
  auto recorded = record_persons_answer(vault, card, answer, via);
  if (!recorded) return fail(std::move(recorded).error());
  return apply_round_permission_answer(vault, card);
}

}  // namespace qm::services::round_permissions
