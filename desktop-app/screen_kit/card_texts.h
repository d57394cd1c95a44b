// Small text readings the screens share: a note's body and first heading,
// a yes-or-no value, a question card's kind, the five HTML character
// references of texts that came through a form, the strategy studio's
// name, and which question cards belong on a screen's focus.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/question_reading.h"

namespace qm::desktop {

enum class AskKind { login, judgment, setup, missing_doc, allocation, favour, payment, photos, none };
enum class YesNo { no, yes, unknown };

// The lines after a front matter that opens and closes with "---" lines;
// the whole text otherwise.
std::string note_body(std::string_view text);
// The rest of the first line that begins with "# ", trimmed.
std::optional<std::string> first_heading(std::string_view text);
// "yes"/"true" and "no"/"false", any case, quotes around them dropped.
YesNo parse_yes_no(const std::optional<std::string>& value);
// The trimmed kind compared exactly with the eight kind words.
AskKind parse_ask_kind(const std::optional<std::string>& value);
// &lt; &gt; &quot; &#39; and, last, &amp;.
std::string unescape_html_entities(std::string_view text);
bool is_strategy(std::string_view text);

// A screen's scope of cards: the page's `books` (a set of books, a map, or
// "studio:<lane>[/<map>]") and the names a card's `books` may be known as.
struct InboxScope {
  std::string books;                   // the page's scope argument
  std::vector<std::string> map_slugs;  // the vault's growth maps
};
// Whether a card belongs on the screen of `scope`; `studio` is the studio of
// the first card read with the card's slug.
bool card_in_scope(const decisions::desk::QuestionCard& card, const std::optional<std::string>& studio,
                   const InboxScope& scope);

// Which cards the questions screen shows for `focus` ("studio:<studio>",
// "studio:<studio>/<lane>", or anything else for the cards outside
// studios), by slug, in the order of `summaries`; `lane_names` are the
// known lanes.
std::vector<std::string> cards_for_focus(const std::vector<decisions::desk::QuestionCard>& summaries,
                                         const std::vector<decisions::desk::QuestionCard>& cards,
                                         std::string_view focus, const std::vector<std::string>& lane_names);
// For each slug in order, the first card with exactly that slug.
std::vector<decisions::desk::QuestionCard> cards_by_slug(const std::vector<std::string>& slugs,
                                                         const std::vector<decisions::desk::QuestionCard>& cards);

}  // namespace qm::desktop
