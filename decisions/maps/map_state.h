// A map's state on a day: where each party stands and why, the
// sector-by-ring summary with its counts and money, and the board of the day
// (due steps, quiet, stuck and moving parties, the next step with each).
//
//   auto screen = read_growth_map_as_of(files, "shop", "2025-03-10", 14);
//   if (screen) draw(screen->summary.cells, screen->board.due);
//
// Pure functions of the records and a day: no clock is read, no file opened.
// A day that does not read as a date gives no screen; dates inside records
// that do not read are passed over, never errors.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/maps/map_lookup.h"
#include "decisions/maps/map_records.h"

namespace qm::decisions::maps {

struct Placement {
  std::int64_t ring = 0;
  std::string ring_name;
  std::optional<LogLine> because;
  std::optional<std::string> since;
};

struct PathIn {
  std::string member;
  std::string network;
  int degree = 1;
  std::optional<std::string> via;
  std::optional<std::string> through;
  Citation source;
};

struct PlacedParty {
  std::string slug;
  std::string kind;
  std::string sector;
  std::optional<std::string> owner;
  std::string name;
  std::string value;
  Placement placement;
  std::vector<std::string> members;
  std::optional<std::string> last_touch;
  std::optional<std::int64_t> days_in_ring;
  std::optional<std::string> next_step;
  std::optional<std::string> due;
  std::optional<std::string> next_step_talk;
  std::optional<std::string> next_step_by;
  std::vector<PathIn> paths;
};

struct Count {
  std::string state;  // "exact", "at_least" or "unknown"
  std::optional<std::uint64_t> n;
  bool operator==(const Count&) const = default;
};

struct Money {
  std::map<std::string, double> monthly;
};

struct Cell {
  std::string sector;
  std::int64_t ring = 0;
  std::uint64_t parties = 0;
  std::uint64_t anonymous = 0;
  Count count;
  bool watched = false;
  std::uint64_t free = 0;
  std::uint64_t paying = 0;
  Money value;
  std::vector<std::string> slugs;
  std::map<std::string, std::uint64_t> by_owner;
  std::map<std::string, std::uint64_t> by_kind;
};

struct Problem {
  std::string file;
  std::optional<std::int64_t> line;
  std::string message;
};

struct Summary {
  std::string map;
  std::string name;
  std::string as_of;
  std::vector<Ring> rings;
  std::vector<std::string> sectors;
  std::vector<Cell> cells;
  std::vector<Count> ring_totals;
  std::optional<std::uint64_t> market_estimate;
  std::optional<Market> market;
  std::vector<Market> markets;
  std::optional<Lede> lede;
  std::vector<PlacedParty> parties;
  std::map<std::string, std::string> maturity;
  std::optional<std::vector<std::string>> shared;
  std::vector<Problem> problems;
  std::string profile;
};

struct Due {
  std::string file;
  std::string title;
  std::string next_step;
  std::optional<std::string> due;
  bool overdue = false;
  bool may_contact = true;
  std::optional<std::string> next_step_talk;
  std::optional<std::string> next_step_by;
};

struct Quiet {
  std::string slug;
  std::string name;
  std::int64_t ring = 0;
  std::optional<std::string> last_touch;
  std::optional<std::int64_t> days;
};

struct Move {
  std::string slug;
  std::string name;
  std::string sector;
  std::optional<std::int64_t> from;
  std::int64_t to = 0;
  std::optional<LogLine> because;
};

struct SectorFlow {
  std::string sector;
  std::uint64_t moved_in = 0;
  std::uint64_t moved_out = 0;
  std::uint64_t new_ = 0;  // "new" in the written form
};

struct Movement {
  std::string from;
  std::string to;
  std::vector<Move> moves;
  std::vector<SectorFlow> flows;
};

// A map's to-do list by party as of a day: for every placed party the one
// next step due with it (its own, a member's, or an open deal's naming it or
// a member), classed overdue, dated or undated; and a row for a party with
// no step that may be contacted. Sorted for a board.
enum class When { overdue, dated, undated, no_step };

struct NextAction {
  std::string slug;
  std::string name;
  std::uint64_t ring = 0;
  std::string ring_name;
  When when = When::no_step;
  std::optional<std::string> next_step;
  std::optional<std::string> due;
  std::optional<std::string> next_step_talk;
  std::optional<std::string> deal;
  std::optional<std::string> last_touch;
};

std::vector<NextAction> next_actions(const MapLookup& map, std::string_view today);
// The same from the placed parties of the day, already at hand.
std::vector<NextAction> next_actions(const MapLookup& map, const std::vector<PlacedParty>& placed,
                                     std::string_view today);

struct Board {
  std::string today;
  std::vector<Due> due;
  std::uint64_t yours = 0;
  std::uint64_t yours_late = 0;
  std::vector<Quiet> quiet;
  std::vector<Quiet> stuck;
  Movement past;
  std::vector<NextAction> by_party;
};

struct MapScreen {
  Summary summary;
  Board board;
};

// The board's movement window is at most this many days: a larger window
// (or a negative one) is clamped so that no caller can ask for an unbounded
// walk back through the calendar.
inline constexpr std::int64_t kMaxWindowDays = 36600;

Placement place_party(const std::vector<const LogLine*>& events, const RingSet& rings, std::string_view day,
                      std::int64_t window_days);
// The functions below that take a `MapLookup` may be handed the records
// themselves (see map_lookup.h); a lookup built once serves a whole read.
std::vector<PlacedParty> placed_parties(const MapLookup& map, std::string_view day);
bool may_contact_party(const MapRecords& records, const Party& party, std::string_view day);
// The paths in to a party, in the order of `path_precedes`.
std::vector<PathIn> paths_in(const MapLookup& map, const Party& party);
// One path's date key and one comparison, each a walk of the who table: for
// a single question. `paths_in` sorts with keys worked out once per path.
std::string path_since_key(const MapRecords& records, const PathIn& path);
bool path_precedes(const MapRecords& records, const PathIn& a, const PathIn& b);
// Selections of the state: log lines dated on or before a day number (all
// dated lines without one), the rows of one cell, the who files of an
// organisation's people, the ring totals, and the parties that have stood
// on rings 1 to 4 for more than 21 days and may be contacted (the board's
// stuck list).
std::vector<const LogLine*> log_lines_until(const std::vector<const LogLine*>& lines,
                                            std::optional<std::int64_t> limit);
std::vector<const PlacedParty*> cell_party_rows(const std::vector<PlacedParty>& rows, std::string_view sector,
                                                std::int64_t ring);
std::vector<const Who*> organisation_members(const std::map<std::string, Who>& who, std::string_view slug);
std::vector<Count> ring_cell_counts(const std::vector<Cell>& cells, std::int64_t ring);
std::vector<Count> compute_ring_totals(const std::vector<Ring>& rings, const std::vector<Cell>& cells);
std::vector<Quiet> quiet_parties(const std::vector<PlacedParty>& rows, const MapLookup& map, std::string_view day);

Summary build_summary(const MapLookup& map, std::string_view day);
Board build_board(const MapLookup& map, std::string_view day, std::int64_t window_days);
Movement movement_between(const MapLookup& map, std::string_view start, std::string_view day);
std::optional<MapScreen> read_map_as_of(const MapProfile& profile, const VaultFileSet& files, std::string_view slug,
                                        std::string_view day, std::int64_t window_days,
                                        const std::optional<std::vector<std::string>>& ring_names = std::nullopt);
std::optional<MapScreen> read_growth_map_as_of(const VaultFileSet& files, std::string_view slug, std::string_view day,
                                               std::int64_t window_days);

}  // namespace qm::decisions::maps
