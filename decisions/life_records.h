// The person's own records: the files of the life map (the people around
// the person, built from the archive's people and from those named in the
// first answer), a said line added to a party file, each person's circle,
// and the refusals of question cards the person cannot answer well.
// Nothing here reads or writes a file: callers hand in texts and the set of
// vault paths that exist, and write what comes back.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/life_person.h"

namespace qm::decisions {

using models::Person;

enum class LifeCircle : std::uint8_t { family, friend_, colleague, neighbour, other };

LifeCircle life_circle(const Person& person);
bool has_word_like(std::optional<std::string_view> text, const std::vector<std::string_view>& words);
bool is_partner_phrase(std::optional<std::string_view> text);

enum class Relation : std::uint8_t { family, close, friend_, colleague, neighbour, acquaintance };

std::optional<Relation> parse_relation(std::string_view word);

struct NamedPerson {
  std::string name;
  std::optional<Relation> relation;
  friend bool operator==(const NamedPerson&, const NamedPerson&) = default;
};

struct LifeMapFile {
  std::string path;
  std::string content;
  friend bool operator==(const LifeMapFile&, const LifeMapFile&) = default;
};

// Question-card refusals.
std::optional<std::string> card_note_refusal(std::string_view note, bool has_review);
bool note_has_table(std::string_view note);
std::string open_card_refusal(std::string_view card, std::string_view question);

// The life map.
std::string life_party_path(std::string_view slug);
std::optional<NamedPerson> read_named_entry(std::string_view piece);
std::vector<NamedPerson> read_named_people(std::string_view setup);
std::optional<std::string> normalize_person_date(std::optional<std::string_view> value);
std::string single_line(std::string_view text);
std::vector<LifeMapFile> life_map_files(const std::vector<Person>& people, std::optional<std::string_view> own_name,
                                        const std::set<std::string>& existing, std::string_view today);
std::vector<LifeMapFile> first_answer_life_files(const std::vector<NamedPerson>& named,
                                                 std::optional<std::string_view> own_name,
                                                 const std::set<std::string>& existing, std::string_view today);
std::string add_said_line(std::string_view party, Relation relation, std::string_view what, std::string_view today);
std::string set_party_field(std::string_view text, std::string_view key, std::string_view value);
std::string add_party_log_line(std::string_view party, std::optional<std::string_view> sector,
                               std::optional<std::string_view> kind, std::string_view event, std::string_view what,
                               std::string_view today);

}  // namespace qm::decisions
