#include "decisions/text_tables.h"

#include <algorithm>
#include <map>

#include "core-lib/utils/unicode.h"
#include "decisions/round_permission.h"
#include "decisions/text_rules.h"

namespace qm::decisions {
namespace {

struct Entry {
  std::string_view locale;
  std::string_view table;
  std::string_view key;
  std::string_view text;
};

// English only for now; the other languages' tables join this list.
constexpr Entry kEntries[] = {
    {"en", "shell", "perm_card_question", "The AI wasn't allowed to do something. Allow it to do it from now on?"},
    {"en", "shell", "perm_card_question_why", "Allow the AI to {why}?"},
    {"en", "shell", "perm_allow", "Allow"},
    {"en", "shell", "perm_not_now", "Not now"},
    {"en", "shell", "perm_never", "Never"},
    {"en", "shell", "perm_card_note",
     "The AI wanted to do this and wasn't allowed:\n{what}\n\nIf you allow it, the AI on this computer gets this "
     "rule:\n{rules}\n\nAI makes mistakes, and everything it does with this permission is your responsibility. You "
     "can remove the rule later."},
    {"en", "shell", "card_something_off", "Something's off?"},
    {"en", "app", "attach_empty", "{name} is empty, so it was not attached."},
    {"en", "app", "attach_too_large", "{name} is over {limit} MB, so it was not attached."},
};

using Table = std::map<std::string, std::string, std::less<>>;
// locale -> table name -> table
using Tables = std::map<std::string, std::map<std::string, Table, std::less<>>, std::less<>>;

const Tables& tables() {
  static const Tables built = [] {
    Tables t;
    for (const Entry& e : kEntries) {
      t[std::string(e.locale)][std::string(e.table)].emplace(std::string(e.key), std::string(e.text));
    }
    return t;
  }();
  return built;
}

const Table* find_table(std::string_view locale, std::string_view table) {
  const auto& all = tables();
  const auto l = all.find(locale);
  if (l == all.end()) return nullptr;
  const auto t = l->second.find(table);
  return t == l->second.end() ? nullptr : &t->second;
}

}  // namespace

TextLocale locale_chain(std::string_view tag) {
  std::string t(tag);
  for (char& c : t) {
    if (c == '_') c = '-';
  }
  TextLocale out;
  size_t pos = 0;
  bool first = true;
  while (true) {
    const size_t dash = t.find('-', pos);
    const std::string_view piece = std::string_view(t).substr(pos, dash == std::string::npos ? dash : dash - pos);
    if (first) {
      out.language = utils::ascii_lower(piece);
      first = false;
    } else if (piece.size() == 2 && !out.region) {
      out.region = utils::ascii_upper(piece);
    }
    if (dash == std::string::npos) break;
    pos = dash + 1;
  }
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
    if (const auto it = t->find(key); it != t->end()) return replace_all(it->second, "Mac", "PC");
  }
  return std::nullopt;
}

std::string fill_placeholders(std::string_view text, const std::vector<Placeholder>& placeholders) {
  // One pass over the text: a value is never read again, so braces inside it
  // (a refused command, a file name) stay as they are.
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find('{', pos);
    const size_t close = open == std::string_view::npos ? open : text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const auto it = std::find_if(placeholders.begin(), placeholders.end(),
                                 [&](const Placeholder& p) { return p.first == name; });
    if (it == placeholders.end()) {
      out.append(text.substr(pos, open + 1 - pos));
      pos = open + 1;
    } else {
      out.append(text.substr(pos, open - pos));
      out.append(it->second);
      pos = close + 1;
    }
  }
  out.append(text.substr(pos));
  return out;
}

std::vector<std::string> text_table_locales(std::string_view table) {
  std::vector<std::string> out;
  for (const auto& [locale, named] : tables()) {
    if (named.contains(table)) out.push_back(locale);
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
