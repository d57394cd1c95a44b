#include "decisions/sets_of_books.h"

#include <algorithm>

#include "base/log.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/answer_attachment.h"
#include "decisions/slug_rules.h"
#include "decisions/card_frontmatter.h"
#include "decisions/money_paths.h"

namespace qm::decisions {

std::string SetNameCheck::message() const {
  switch (outcome) {
    case SetNameOutcome::empty:
      return "a set of books needs a name";
    case SetNameOutcome::no_slug:
      return log::quoted(value) + " does not reduce to a usable folder name";
    case SetNameOutcome::reserved:
      return log::quoted(value) + " is reserved — pick another name";
    case SetNameOutcome::looks_like_period:
      return log::quoted(value) + " looks like a period, which would collide with the period folders inside it";
    case SetNameOutcome::ok:
      break;
  }
  return "";
}

std::string set_root(SetsKind kind, std::optional<std::string_view> name) {
  std::string root = kind == SetsKind::bookkeeping ? "Notes/bookkeeping"
                     : kind == SetsKind::money     ? "Notes/money"
                                                   : "Notes/hearthly";
  if (name && !name->empty()) root += "/" + std::string(*name);
  return root;
}

bool is_reserved_set_name(SetsKind kind, std::string_view name) {
  switch (kind) {
    case SetsKind::bookkeeping:
      return name == "books";
    case SetsKind::money:
      return is_reserved_money_set_name(name);
    case SetsKind::hearthly:
      break;
  }
  const std::string n = base::unicode_lower(base::trim(name));
  if (n.empty() || n.find_first_of("/\\") != std::string::npos || n.starts_with('.')) return true;
  for (std::string_view r : {"sets", "areas", "phone", "share", "studios", "workstreams", "first-answer"}) {
    if (n == r) return true;
  }
  return false;
}

SetNameCheck check_set_name(SetsKind kind, std::string_view name) {
  const std::string_view trimmed = base::trim(name);
  if (trimmed.empty()) return {SetNameOutcome::empty, ""};
  std::string slug = slugify(trimmed);
  if (slug.empty()) return {SetNameOutcome::no_slug, std::string(trimmed)};
  if (is_reserved_set_name(kind, slug)) return {SetNameOutcome::reserved, std::move(slug)};
  if (is_valid_period(slug)) return {SetNameOutcome::looks_like_period, std::move(slug)};
  return {SetNameOutcome::ok, std::move(slug)};
}

std::string set_yaml_value(SetsKind, std::string_view text) {
  // Every kind: quoted whenever YAML would not read the plain text back as
  // the same text (a colon, a comment, an indicator, a line break).
  return yaml_text(text);
}

std::string set_note_text(SetsKind kind, std::string_view name, std::string_view slug,
                          std::optional<std::string_view> recipient, std::optional<std::string_view> description) {
  std::string text = "---\nname: " + set_yaml_value(kind, base::trim(name)) + "\nslug: " + yaml_text(slug) + "\n";
  if (recipient && !base::trim(*recipient).empty()) {
    text += "recipient: " + set_yaml_value(kind, base::trim(*recipient)) + "\n";
  }
  text += "---\n";
  if (description && !base::trim(*description).empty()) text += "\n" + std::string(base::trim(*description)) + "\n";
  return text;
}

SetEntry set_entry(std::string_view stem, std::string_view note_text) {
  return {std::string(stem), frontmatter_value(note_text, "name").value_or(std::string(stem)),
          frontmatter_value(note_text, "recipient")};
}

std::optional<std::string> set_name_from_file(SetsKind kind, std::string_view file_name) {
  if (!file_name.ends_with(".md") || file_name.size() <= 3 || file_name.starts_with('.')) return std::nullopt;
  const std::string_view stem = file_name.substr(0, file_name.size() - 3);
  if (stem.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
  if (kind != SetsKind::bookkeeping && (is_reserved_set_name(kind, stem) || is_valid_period(stem))) {
    return std::nullopt;
  }
  return std::string(stem);
}

std::vector<SetEntry> set_choices(const std::vector<SetEntry>& sets, std::string_view default_label) {
  std::vector<SetEntry> kept;
  for (const auto& s : sets) {
    if (s.stem.empty()) continue;
    if (std::none_of(kept.begin(), kept.end(), [&](const SetEntry& k) { return k.stem == s.stem; })) kept.push_back(s);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const SetEntry& a, const SetEntry& b) {
    const std::string la = base::unicode_lower(a.name), lb = base::unicode_lower(b.name);
    return la != lb ? la < lb : a.stem < b.stem;
  });
  kept.insert(kept.begin(), SetEntry{"", std::string(default_label), std::nullopt});
  return kept;
}

std::string chosen_set(std::string_view name, const std::vector<SetEntry>& choices) {
  if (choices.empty()) return "";
  for (const auto& c : choices) {
    if (c.stem == name) return std::string(name);
  }
  return choices.front().stem;
}

}  // namespace qm::decisions
