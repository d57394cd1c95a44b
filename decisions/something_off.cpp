#include "decisions/something_off.h"

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/card_fields.h"
#include "decisions/text_rules.h"
#include "decisions/text_tables.h"

namespace qm::decisions {
namespace {

constexpr OffReason kReasons[] = {OffReason::writing_ai,     OffReason::misunderstood, OffReason::not_good_enough,
                                  OffReason::wrong_question, OffReason::out_of_date,   OffReason::not_relevant,
                                  OffReason::broken};

constexpr std::string_view kWords[] = {"writing_ai",  "misunderstood", "not_good_enough", "wrong_question",
                                       "out_of_date", "not_relevant",  "broken"};

// NOLINTBEGIN(bugprone-suspicious-missing-comma): each instruction is one text in pieces
constexpr std::string_view kInstructions[] = {
    "The writing sounds like AI. Do not polish this draft, and do not redraft it from your own words. Ask the person "
    "first, on one card with no `review:`: what is off, and what they would say instead (two or three specific "
    "prompts about a moment, a number or an opinion only they have; a spoken answer is welcome). Then rebuild the "
    "piece from their words, mark which lines are theirs, and name that card in `from_the_person:`.",
    "You misunderstood them. Before anything else, re-read what they told you: their answered cards on this "
    "subject, their notes and anything else they said. Then check first, on one card: \"Here's what I understood: "
    "... Is that right?\", using their words where you can. Act only once they confirm.",
    "They say it is not good enough. On your next card, say honestly what your reasoning was and where it falls "
    "short, including \"it isn't good enough, and here is why\" when that is the truth. Then make a better one, or "
    "say plainly that you can't and what would make it possible.",
    "Wrong question. Look again at what they need: ask something better on a new card, or withdraw this one (say "
    "why in the log) if no question is needed.",
    "Out of date. Re-check this card against what has changed since it was asked: the person's later answers, the "
    "map, and the current skills and this prompt. Then redo it under the current instructions (for a draft that "
    "means the copy rule: ask the person first, then rebuild from their words), or withdraw it (say why in the log) "
    "if nothing is needed.",
    "Not relevant to them. Drop it: never ask it again, or anything like it, and carry on without it.",
    "They say something is broken in the app; their report went to the developers. Do not try to fix the app, and "
    "do not repeat the step that failed the same way: if this card's question only came from that failure, drop it; "
    "otherwise ask again on a new card once the step can work, or find another way to get what you need.",
};
// NOLINTEND(bugprone-suspicious-missing-comma)

}  // namespace

std::string_view off_reason_word(OffReason reason) { return kWords[static_cast<size_t>(reason)]; }
std::string_view off_reason_instruction(OffReason reason) { return kInstructions[static_cast<size_t>(reason)]; }

std::optional<OffReason> parse_off_reason(std::string_view word) {
  const std::string_view w = base::trim(word);
  for (OffReason r : kReasons) {
    if (off_reason_word(r) == w) return r;
  }
  return std::nullopt;
}

namespace {

std::vector<OffReason> off_reasons_of(const CardFields& card) {
  std::vector<OffReason> out;
  if (!card.off_reasons) return out;
  for (std::string_view piece : split_on(*card.off_reasons, ',')) {
    if (const auto r = parse_off_reason(piece)) out.push_back(*r);
  }
  return out;
}

}  // namespace

std::vector<OffReason> card_off_reasons(std::string_view card) { return off_reasons_of(read_card_fields(card)); }

std::optional<std::string> something_off_note(std::string_view text, bool lessons_hint) {
  const CardFields card = read_card_fields(text);
  const auto reasons = off_reasons_of(card);
  if (reasons.empty()) return std::nullopt;
  const std::optional<std::string>* closed_at = nullptr;
  if (card.status == "answered") {
    closed_at = &card.answered_at;
  } else if (card.status == "dismissed") {
    closed_at = &card.dismissed_at;
  } else {
    return std::nullopt;
  }
  if (*closed_at != card.off_at) return std::nullopt;
  const auto& comment = card.off_comment;
  const auto& quote = card.off_quote;
  return something_off_message(card.question.value_or(""), reasons,
                               comment ? std::optional<std::string_view>(*comment) : std::nullopt,
                               quote ? std::optional<std::string_view>(*quote) : std::nullopt, lessons_hint);
}

std::string something_off_message(std::string_view question, const std::vector<OffReason>& reasons,
                                  std::optional<std::string_view> comment, std::optional<std::string_view> quote,
                                  bool lessons_hint) {
  std::vector<OffReason> picked;
  std::vector<std::string> words;
  for (OffReason r : kReasons) {
    if (std::find(reasons.begin(), reasons.end(), r) != reasons.end()) {
      picked.push_back(r);
      words.emplace_back(off_reason_word(r));
    }
  }
  std::string out = "[Something's off, sent back by the user] You asked: \"" +
                    std::string(base::utf8_prefix(question, 200)) +
                    "\". They pressed *Something's off?* on that card and picked: " + join(words, ", ") +
                    ". The card is closed; anything you need from them now goes on a new card.\n";
  for (OffReason r : picked) out += "- " + std::string(off_reason_instruction(r)) + "\n";
  if (quote && !base::trim(*quote).empty()) {
    out += "The passage they selected: \"" + std::string(base::trim(*quote)) + "\"\n";
  }
  if (comment && !base::trim(*comment).empty()) {
    out += "Their words: \"" + std::string(base::trim(*comment)) + "\"\n";
  }
  if (lessons_hint) {
    out +=
        "Add the correction to the map's `lessons.md` (law 19): what was off, in their words, and what you will do "
        "differently, so no round makes the same mistake again.\n";
  }
  out += "Continue the workflow (update the live UI as you go).";
  return out;
}

std::string normalise_action_label(std::string_view text) {
  std::string t = base::unicode_lower(text);
  t = replace_all(std::move(t), "\u2018", "'");
  t = replace_all(std::move(t), "\u2019", "'");
  std::replace(t.begin(), t.end(), '`', '\'');
  std::string_view v = base::trim(t);
  while (true) {
    if (v.ends_with('?') || v.ends_with('.') || v.ends_with('!')) {
      v.remove_suffix(1);
    } else if (v.ends_with("\uFF1F")) {
      v.remove_suffix(3);
    } else {
      break;
    }
  }
  return std::string(base::trim(v));
}

bool is_something_off_label(std::string_view label) {
  const std::string normal = normalise_action_label(label);
  if (normal.empty()) return false;
  if (normal == "something's off" || normal == "somethings off" || normal == "something is off") return true;
  for (const auto& tag : text_table_locales("shell")) {
    const auto text = lookup_text("shell", "card_something_off", locale_chain(tag));
    if (text && normalise_action_label(*text) == normal) return true;
  }
  return false;
}

}  // namespace qm::decisions
