// Sets of books: more than one set of accounts in the bookkeeping, household
// money and business editions. A set is a note named after its slug in the
// edition's sets folder; its records live under the set's root folder.
//
//   auto check = check_set_name(SetsKind::money, "Summer house");
//   if (check.outcome == SetNameOutcome::ok) write(set_note_text(kind, name, check.value, {}, {}));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::decisions {

enum class SetsKind : std::uint8_t { bookkeeping, money, hearthly };

struct SetEntry {
  std::string stem;  // empty for the household's own books
  std::string name;
  std::optional<std::string> recipient;
  friend bool operator==(const SetEntry&, const SetEntry&) = default;
};

enum class SetNameOutcome { empty, no_slug, reserved, looks_like_period, ok };

struct SetNameCheck {
  SetNameOutcome outcome = SetNameOutcome::empty;
  std::string value;  // the trimmed name (no_slug) or the slug
  // The message shown for a refused name; empty for ok.
  std::string message() const;
  friend bool operator==(const SetNameCheck&, const SetNameCheck&) = default;
};

std::string set_root(SetsKind kind, std::optional<std::string_view> name);
SetNameCheck check_set_name(SetsKind kind, std::string_view name);
bool is_reserved_set_name(SetsKind kind, std::string_view name);
std::string set_yaml_value(SetsKind kind, std::string_view text);
std::string set_note_text(SetsKind kind, std::string_view name, std::string_view slug,
                          std::optional<std::string_view> recipient, std::optional<std::string_view> description);
SetEntry set_entry(std::string_view stem, std::string_view note_text);
std::optional<std::string> set_name_from_file(SetsKind kind, std::string_view file_name);
std::vector<SetEntry> set_choices(const std::vector<SetEntry>& sets, std::string_view default_label);
std::string chosen_set(std::string_view name, const std::vector<SetEntry>& choices);

}  // namespace qm::decisions
