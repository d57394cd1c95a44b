// The built-in interface texts, by locale tag and table name ("shell",
// "app", ...), each a table from snake_case key to text. A text may hold
// placeholders, a name in curly braces.
//
//   TextLocale de_at = locale_chain("de_AT");              // de, region AT
//   auto q = lookup_text("shell", "perm_allow", de_at);    // de-AT, de, then en
//   std::string s = fill_placeholders("{name} is empty", {{"name", "a.pdf"}});
//
// The tables are built once on first use and read-only after that. A missing
// text is never an error: callers fall back as their own rules say.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decisions/text_documents.h"
#include "platform/error.h"

namespace qm::decisions {

struct TextLocale {
  std::string language;               // lower case
  std::optional<std::string> region;  // two upper-case letters
  // The texts are for the page to show (see `shown_in_page`): in a
  // right-to-left language the values filled into them are isolated. Off
  // for everything written to a file, a card or the daemon. Two locales of
  // the same language and region are equal whatever this says.
  bool for_page = false;
  friend bool operator==(const TextLocale& a, const TextLocale& b) {
    return a.language == b.language && a.region == b.region;
  }
};

using Placeholder = std::pair<std::string, std::string>;

// Trims white space and reads "_" as "-"; the first piece that is not empty,
// lower-cased, is the language ("en" when there is none), the first later
// piece of two characters upper-cased is the region.
TextLocale locale_chain(std::string_view tag);

// The tags tried in order: language-REGION, language, then "en".
std::vector<std::string> locale_fallbacks(const TextLocale& locale);

std::optional<std::string_view> lookup_text(std::string_view table, std::string_view key, const TextLocale& locale);

// The key's "_pc" variant when a locale has it, else its text with the word
// "Mac" written as "PC" ("Machine" stays); the first locale of the chain
// that has either wins.
std::optional<std::string> lookup_ui_word(std::string_view table, std::string_view key, const TextLocale& locale);

// Every "{name}" of `text` whose name is listed replaced by its value, in one
// pass: text inside a value is never expanded again.
std::string fill_placeholders(std::string_view text, const std::vector<Placeholder>& placeholders);

// Whether the language is written right to left (Arabic, Hebrew, Persian,
// Urdu); the page turns its whole screen round for these.
bool right_to_left(const TextLocale& locale);

// The locale for texts the page shows, and the same locale for texts that
// are kept (a card, an answer, a note, a daemon request), which never carry
// direction marks.
TextLocale shown_in_page(TextLocale locale);
TextLocale kept_in_files(TextLocale locale);

// `value` between U+2068 FIRST STRONG ISOLATE and U+2069 POP DIRECTIONAL
// ISOLATE, so that a name, a path or an English fragment inside a sentence
// of the other direction keeps its punctuation on its own side. An empty
// value, and one already isolated, come back as they are.
std::string isolate_value(std::string_view value);

// `fill_placeholders`, each value isolated when the text is for the page
// and its language runs right to left; otherwise exactly
// `fill_placeholders`. The looked-up texts (`ui_word`, `locale_text`,
// `plural_category`, `counted_ui_word`) all fill through this.
std::string fill_for_display(std::string_view text, const std::vector<Placeholder>& placeholders,
                             const TextLocale& locale);

// Every locale tag that has a table of that name, in no fixed order.
std::vector<std::string> text_table_locales(std::string_view table);

// The keys of one locale's table (exactly that tag, no fallback), in no
// fixed order; empty when the locale has no such table.
std::vector<std::string> text_table_keys(std::string_view locale, std::string_view table);

// "⟦table.key⟧": how a missing text shows.
std::string missing_text_marker(std::string_view table, std::string_view key);

// The note of a round-permission card: the refused action (credentials
// masked) and the rules as they will be written.
std::string permission_card_note(std::string_view what, const std::vector<std::string>& rules,
                                 const TextLocale& locale);

}  // namespace qm::decisions
