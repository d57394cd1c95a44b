// The "What I help with" list of the Hearthly edition (the file
// "what-i-help-with.md"): the jobs the assistant does for the person, ticked
// or not, drawn from a built-in catalogue or written by the person; its
// reader and writer, how new catalogue items are offered once, and the
// help-streams view the work-streams round uses. Also the small readers of
// the person's first answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::decisions {

enum class HelpListKind : std::uint8_t { personal, business, team };

std::string_view help_list_kind_word(HelpListKind kind);

struct HelpItem {
  std::string text;
  std::optional<std::string> key;
  bool ticked = false;
  bool is_new = false;  // shown under "New in this version"
  friend bool operator==(const HelpItem&, const HelpItem&) = default;
};

struct HelpList {
  std::vector<HelpItem> items;
  std::vector<std::string> offered;
  HelpListKind list = HelpListKind::personal;
  friend bool operator==(const HelpList&, const HelpList&) = default;
};

struct HelpCatalogueEntry {
  std::string_view key;
  std::string_view group;
  std::string_view cadence;
  std::string_view title;
  std::optional<std::string_view> detail;
  std::optional<std::string_view> edition;
  bool usual = false;
};

enum class HelpCadenceKind : std::uint8_t { week_ahead, weekly, monthly, week_goals, other };

struct HelpStream {
  std::string name;
  std::string id;
  std::string group;
  std::string summary;
  bool from_catalogue = false;
  HelpCadenceKind cadence_kind = HelpCadenceKind::other;
  friend bool operator==(const HelpStream&, const HelpStream&) = default;
};

// The catalogue table of a list kind, in its order.
const std::vector<HelpCatalogueEntry>& help_catalogue(HelpListKind kind);

HelpList parse_help_list(std::string_view text);
std::string render_help_list(const HelpList& list);
HelpItem new_help_item(std::string_view text, bool ticked, bool is_new);
std::string normalise_help_text(std::string_view text);
std::optional<std::string> catalogue_key_for(std::string_view text);
bool offer_new_help_items(HelpList& list);
size_t ticked_help_items(const HelpList& list);

struct KeyedTick {
  std::string text;
  std::optional<std::string> key;
  bool ticked = false;
  std::optional<bool> flag;
};
size_t count_ticked_keyed(const std::vector<KeyedTick>& entries);

std::vector<HelpStream> help_streams(const HelpList& list);
std::optional<HelpStream> help_stream_of(const HelpItem& item);
std::string help_stream_slug(std::string_view text);
HelpCadenceKind help_cadence_kind(const HelpCatalogueEntry& entry);
bool help_stream_matches(const HelpStream& stream, std::string_view reference, std::string_view title);

// "work", "company", "business": business; "team", "project": team;
// anything else: personal.
HelpListKind area_kind_word(std::string_view text);
std::string first_answer_things_line(bool had_words, std::uint64_t things);
std::optional<std::string> first_answer_left_out_line(const std::vector<std::string>& left_out);
bool is_work_computer_answer(std::string_view text);

}  // namespace qm::decisions
