#include "decisions/text_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/round_permission.h"
#include "decisions/text_rules.h"

namespace qm::decisions {
namespace {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using Table = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;
// "locale/group" -> document
using Tables = std::unordered_map<std::string, Table, TextHash, std::equal_to<>>;

std::string pair_key(std::string_view locale, std::string_view group) {
  return std::string(locale) + "/" + std::string(group);
}

const Tables& tables() {
  // Built once, by the first lookup of any thread; read without locks after.
  static const Tables built = [] {
    Tables t;
    for (const TextDocument& d : embedded_text_documents()) {
      auto document = read_text_document(d.locale, d.group, d.json);
      if (!document) {
        // The documents are part of the program: no text can be answered
        // without them.
        std::fprintf(stderr, "%s\n", document.error().message().c_str());
        std::abort();
      }
      t[pair_key(d.locale, d.group)] = {document->begin(), document->end()};
    }
    return t;
  }();
  return built;
}

const Table* find_table(std::string_view locale, std::string_view table) {
  const auto& all = tables();
  const auto it = all.find(pair_key(locale, table));
  return it == all.end() ? nullptr : &it->second;
}

}  // namespace

TextLocale locale_chain(std::string_view tag) {
  std::string t(base::trim(tag));
  std::replace(t.begin(), t.end(), '_', '-');
  TextLocale out;
  for (std::string_view piece : split_on(t, '-')) {
    if (out.language.empty()) {
      out.language = base::ascii_lower(piece);
    } else if (piece.size() == 2 && !out.region) {
      out.region = base::ascii_upper(piece);
    }
  }
  if (out.language.empty()) out.language = "en";
  return out;
}

std::vector<std::string> locale_fallbacks(const TextLocale& locale) {
  std::vector<std::string> chain;
  if (locale.region) chain.push_back(locale.language + "-" + *locale.region);
  chain.push_back(locale.language);
  if (locale.language != "en") chain.emplace_back("en");
  return chain;
}

std::optional<std::string_view> lookup_text(std::string_view table, std::string_view key, const TextLocale& locale) {
  for (const auto& tag : locale_fallbacks(locale)) {
    if (const Table* t = find_table(tag, table)) {
      if (const auto it = t->find(key); it != t->end()) return it->second;
    }
  }
  return std::nullopt;
}

std::optional<std::string> lookup_ui_word(std::string_view table, std::string_view key, const TextLocale& locale) {
  const std::string pc_key = std::string(key) + "_pc";
  for (const auto& tag : locale_fallbacks(locale)) {
    const Table* t = find_table(tag, table);
    if (!t) continue;
    if (const auto it = t->find(pc_key); it != t->end()) return it->second;
    if (const auto it = t->find(key); it != t->end()) return replace_word(it->second, "Mac", "PC");
  }
  return std::nullopt;
}

namespace {

// Whether `value` ends a sentence's stop: "1 мар. 2025 г." (an isolated
// value's closing mark after it counts as its end).
bool ends_in_stop(std::string_view value) {
  constexpr std::string_view kPopIsolate = "\u2069";
  if (value.ends_with(kPopIsolate)) value.remove_suffix(kPopIsolate.size());
  return value.ends_with('.');
}

// One pass over the text: a value is never read again, so braces inside it
// (a refused command, a file name) stay as they are. With `one_stop`, the
// text's own full stop after a value that ends in one is left out.
std::string fill(std::string_view text, const std::vector<Placeholder>& placeholders, bool one_stop) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find('{', pos);
    const size_t close = open == std::string_view::npos ? open : text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const auto it =
        std::find_if(placeholders.begin(), placeholders.end(), [&](const Placeholder& p) { return p.first == name; });
    if (it == placeholders.end()) {
      out.append(text.substr(pos, open + 1 - pos));
      pos = open + 1;
    } else {
      out.append(text.substr(pos, open - pos));
      out.append(it->second);
      pos = close + 1;
      if (one_stop && pos < text.size() && text[pos] == '.' && ends_in_stop(it->second)) ++pos;
    }
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

std::string fill_placeholders(std::string_view text, const std::vector<Placeholder>& placeholders) {
  return fill(text, placeholders, false);
}

bool right_to_left(const TextLocale& locale) {
  const std::string_view l = locale.language;
  return l == "ar" || l == "he" || l == "fa" || l == "ur";
}

TextLocale shown_in_page(TextLocale locale) {
  locale.for_page = true;
  return locale;
}

TextLocale kept_in_files(TextLocale locale) {
  locale.for_page = false;
  return locale;
}

namespace {

// Whether the whole of `value` is one isolated run: it opens with LRI, RLI
// or FSI and the PDI that closes that one is its last character.
bool already_isolated(std::string_view value) {
  // U+2066 LRI, U+2067 RLI, U+2068 FSI and U+2069 PDI share their first two
  // bytes in UTF-8.
  const auto mark_at = [&](size_t i) -> char {
    return i + 3 <= value.size() && value[i] == '\xE2' && value[i + 1] == '\x81' ? value[i + 2] : '\0';
  };
  const auto opens = [](char c) { return c == '\xA6' || c == '\xA7' || c == '\xA8'; };
  if (!opens(mark_at(0))) return false;
  int depth = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    const char m = mark_at(i);
    if (opens(m)) ++depth;
    if (m == '\xA9' && --depth == 0) return i + 3 == value.size();
  }
  return false;
}

}  // namespace

std::string isolate_value(std::string_view value) {
  if (value.empty() || already_isolated(value)) return std::string(value);
  return "\u2068" + std::string(value) + "\u2069";
}

std::string fill_for_display(std::string_view text, const std::vector<Placeholder>& placeholders,
                             const TextLocale& locale) {
  // A date that ends in a stop ("1 мар. 2025 г.") closes the sentence too.
  if (!locale.for_page || !right_to_left(locale)) return fill(text, placeholders, true);
  std::vector<Placeholder> isolated;
  isolated.reserve(placeholders.size());
  for (const auto& [name, value] : placeholders) isolated.emplace_back(name, isolate_value(value));
  return fill(text, isolated, true);
}

std::vector<std::string> text_table_locales(std::string_view table) {
  std::vector<std::string> out;
  for (const TextDocument& d : embedded_text_documents()) {
    if (d.group == table) out.emplace_back(d.locale);
  }
  return out;
}

std::vector<std::string> text_table_keys(std::string_view locale, std::string_view table) {
  std::vector<std::string> out;
  if (const Table* t = find_table(locale, table)) {
    for (const auto& entry : *t) out.push_back(entry.first);
  }
  return out;
}

std::string missing_text_marker(std::string_view table, std::string_view key) {
  return "\u27E6" + std::string(table) + "." + std::string(key) + "\u27E7";
}

std::string permission_card_note(std::string_view what, const std::vector<std::string>& rules,
                                 const TextLocale& locale) {
  const auto text = lookup_text("shell", "perm_card_note", locale);
  if (!text) return "perm_card_note";
  return fill_placeholders(*text, {{"what", mask_command_secrets(what)}, {"rules", join(rules, "\n")}});
}

}  // namespace qm::decisions
