#include "decisions/send_back.h"

#include <algorithm>

#include "base/paths.h"
#include "base/text.h"
#include "decisions/card_frontmatter.h"
#include "decisions/letter_drafts.h"
#include "decisions/story_months.h"
#include "decisions/text_rules.h"

namespace qm::decisions {
namespace {

constexpr OffReason kAllOffReasons[] = {OffReason::writing_ai,     OffReason::misunderstood, OffReason::not_good_enough,
                                        OffReason::wrong_question, OffReason::out_of_date,   OffReason::not_relevant,
                                        OffReason::broken};

std::string shell_text(std::string_view key, const TextLocale& locale) {
  const auto text = lookup_text("shell", key, locale);
  return std::string(text ? *text : key);
}

std::string list_word(std::string_view group, std::string_view key, std::string_view fallback,
                      const TextLocale& locale) {
  const auto text = lookup_text(group, key, locale);
  return std::string(text ? *text : fallback);
}

// A list joined with the words of `group` (`<prefix>two`, `<prefix>separator`,
// `<prefix>end`), each taking its default when no language has it.
std::string join_in_list_words(const std::vector<std::string>& items, std::string_view group, std::string_view prefix,
                               std::string_view end_default, const TextLocale& locale) {
  const std::string p(prefix);
  return join_list(items, list_word(group, p + "separator", ", ", locale), list_word(group, p + "two", " and ", locale),
                   list_word(group, p + "end", end_default, locale));
}

// The reasons in their fixed order, each once.
std::vector<OffReason> canonical_reasons(const std::vector<OffReason>& reasons) {
  std::vector<OffReason> out;
  for (OffReason r : kAllOffReasons) {
    if (std::find(reasons.begin(), reasons.end(), r) != reasons.end()) out.push_back(r);
  }
  return out;
}

std::vector<std::string> reason_keys(const std::vector<OffReason>& reasons) {
  std::vector<std::string> keys;
  for (OffReason r : reasons) keys.emplace_back(off_reason_word(r));
  return keys;
}

std::optional<std::string> counted_text(const std::optional<std::string>& text) {
  return text ? non_empty_trimmed(*text) : std::nullopt;
}

}  // namespace

std::vector<OffReason> something_off_reasons(bool copy) {
  std::vector<OffReason> out;
  for (OffReason r : kAllOffReasons) {
    if (r != OffReason::writing_ai || copy) out.push_back(r);
  }
  return out;
}

std::string join_settled_list(const std::vector<std::string>& items, const TextLocale& locale) {
  return join_in_list_words(items, "firstrun", "settled_list_", " and ", locale);
}

std::optional<std::string> apply_send_back(std::string_view card, const SendBack& send_back, std::string_view now,
                                           const TextLocale& page_locale) {
  // The card's new text is kept in its file: no direction marks.
  const TextLocale locale = kept_in_files(page_locale);
  const auto reasons = canonical_reasons(send_back.reasons);
  if (reasons.empty()) return std::nullopt;
  const bool all_irrelevant =
      std::all_of(reasons.begin(), reasons.end(), [](OffReason r) { return r == OffReason::not_relevant; });
  const auto comment = counted_text(send_back.comment);
  const auto quote = counted_text(send_back.quote);

  std::vector<OffReason> all = card_off_reasons(card);
  all.insert(all.end(), reasons.begin(), reasons.end());
  const std::string quoted_now = yaml_quote(now);
  std::vector<FieldUpdate> updates{{"off_reasons", join(reason_keys(canonical_reasons(all)), ",")},
                                   {"off_at", quoted_now}};
  if (comment) updates.emplace_back("off_comment", yaml_quote(*comment));
  if (quote) updates.emplace_back("off_quote", yaml_quote(*quote));
  if (send_back.to_team) updates.emplace_back("off_to_team", "true");
  std::string_view heading;
  if (all_irrelevant) {
    updates.insert(updates.end(), {{"status", "dismissed"}, {"dismissed_by", "user"}, {"dismissed_at", quoted_now}});
    if (comment) updates.emplace_back("dismiss_reason", yaml_quote(*comment));
    heading = "Dismissed";
  } else {
    std::vector<std::string> names;
    for (OffReason r : reasons) names.push_back(shell_text("off_reason_" + std::string(off_reason_word(r)), locale));
    std::string answer = fill_placeholders(shell_text("off_answer", locale),
                                           {{"reasons", join_in_list_words(names, "app", "list_", ", and ", locale)}});
    if (comment) answer += " " + *comment;
    updates.insert(
        updates.end(),
        {{"status", "answered"}, {"answered_by", "user"}, {"answered_at", quoted_now}, {"answer", yaml_quote(answer)}});
    heading = "Sent back";
  }
  auto updated = set_frontmatter_fields(card, updates);
  if (!updated) return std::nullopt;

  std::string body = "Something's off: " + join(reason_keys(reasons), ", ");
  if (quote) body += "\n\n> " + replace_all(*quote, "\n", "\n> ");
  if (comment) body += "\n\n" + *comment;
  while (updated->ends_with('\n')) updated->pop_back();
  return *updated + "\n\n## " + std::string(heading) + " (" + std::string(now) + ")\n\n" + body + "\n";
}

std::string send_back_hints(const SendBack& send_back, const TextLocale& locale) {
  const auto reasons = canonical_reasons(send_back.reasons);
  if (reasons.empty()) return {};
  std::vector<std::string> pieces{shell_text("off_receipt", locale)};
  for (OffReason r : reasons) {
    if (r != OffReason::broken) pieces.push_back(shell_text("off_hint_" + std::string(off_reason_word(r)), locale));
  }
  if (send_back.to_team) {
    pieces.push_back(fill_for_display(shell_text("off_receipt_team", locale),
                                      {{"app", std::string(base::kDefaultAppDisplayName)}}, locale));
  }
  return join(pieces, " ");
}

std::string send_back_report_text(const SendBack& send_back, std::string_view card) {
  std::string out =
      "Something's off? on a card. Reasons: " + join(reason_keys(canonical_reasons(send_back.reasons)), ", ") + ".";
  if (const auto comment = counted_text(send_back.comment)) out += "\nTheir words: " + *comment;
  if (const auto quote = counted_text(send_back.quote)) out += "\nThe passage they selected: \"" + *quote + "\"";
  out += "\n\nThe card:\n```\n" + std::string(base::trim_end(base::utf8_prefix(card, 12'000))) + "\n```";
  return out;
}

}  // namespace qm::decisions
