// The record model of growth maps and life maps, and the pure readers that
// turn a map folder's Markdown files into records with findings.
//
// A map is read in three steps, each a function of the one before:
//
//   VaultFileSet set;                      // vault path -> whole file text
//   set["Notes/lurewell/maps/shop/map.md"] = text;   // ... every note
//   auto folder = read_growth_map(set, "shop");      // absent without map.md
//   if (folder) {
//     MapRecords records = check_growth_map(*folder);
//     for (const MapDoubt& d : records.doubts) show(d.about, d.line, d.what);
//   }
//
// Rules a caller must know:
// - Nothing here opens a file or fails. A malformed line or field becomes a
//   `MapDoubt` naming the file (and the 1-based line of the whole file where
//   there is one) and the rule it breaks; the record keeps a default.
// - Paths written inside map files (`repo:`, `shared:`, source references)
//   are kept as data and never followed.
// - Dates are "YYYY-MM-DD" texts that compare as text; `parse_iso_date`
//   turns them into day numbers where days are counted.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::decisions::maps {

// ---- the model -------------------------------------------------------------

using VaultFileSet = std::map<std::string, std::string, std::less<>>;

struct VaultFile {
  std::string path;
  std::string text;
};

struct RingSpec {
  std::string name;
  std::vector<std::string> events;
};

struct FormerSector {
  std::string from;
  std::string to;
};

struct MapProfile {
  std::string kind;
  std::string maps_folder;
  std::string who_folder;
  std::vector<RingSpec> rings;
  std::vector<std::string> other_events;
  std::vector<std::string> sectors;
  std::vector<FormerSector> former_sectors;
  std::vector<std::string> roles;
  std::optional<std::string> start_event;
  bool cell_counts = false;
};

const MapProfile& growth_profile();
const MapProfile& life_profile();

struct MapDoubt {
  std::string about;
  std::optional<std::int64_t> line;
  std::string what;
  bool operator==(const MapDoubt&) const = default;
};
using Doubts = std::vector<MapDoubt>;

struct MapFolder {
  std::string slug;
  VaultFile map;
  std::vector<VaultFile> parties;
  std::vector<VaultFile> opportunities;
  std::vector<VaultFile> assets;
  std::vector<VaultFile> who;
  std::optional<VaultFile> tallies;
};

// ---- folders ---------------------------------------------------------------

std::string normalise_vault_path(std::string_view path);
VaultFile make_vault_file(std::string_view path, std::string_view text);
std::optional<MapFolder> read_map_folder(const MapProfile& profile, const VaultFileSet& files, std::string_view slug);
std::optional<MapFolder> read_growth_map(const VaultFileSet& files, std::string_view slug);
// (slug, text of map.md) of every map of the profile's kind, sorted.
std::vector<std::pair<std::string, std::string>> list_map_files(const MapProfile& profile, const VaultFileSet& files);
std::vector<std::pair<std::string, std::string>> list_growth_maps(const VaultFileSet& files);

// ---- text helpers ----------------------------------------------------------

// The note after its front matter (a slice of `text`); the whole text when
// it has none.
std::string_view note_body(std::string_view text);
// The 1-based line number, in the whole text, of the body's first line.
std::int64_t body_first_line(std::string_view text);

struct NumberedLine {
  std::int64_t index = 0;  // 0-based within the searched text
  std::string_view text;
};
// The lines of every "## <name>" section of `text` (name without regard to
// ASCII case), in order, each untrimmed and without its line break.
std::vector<NumberedLine> section_lines(std::string_view text, std::string_view name);
// The list items ("- " lines, trimmed, without the marker) of a section of
// a note, each with its 1-based line in the whole file.
struct Item {
  std::int64_t line = 0;
  std::string_view rest;
};
std::vector<Item> section_items(std::string_view note, std::string_view name);

// A front-matter value; absent when missing or empty.
std::optional<std::string> field(const VaultFile& file, std::string_view key);
// True when the front matter has a key line for `key`, whatever its value.
bool has_key(const VaultFile& file, std::string_view key);
std::string word_field(const VaultFile& file, std::string_view key, const std::vector<std::string>& words,
                       std::optional<std::string_view> fallback, Doubts& doubts);
std::vector<std::string> list_field(std::string_view text, std::string_view key);
MapDoubt file_doubt(std::string_view path, std::string_view what);
bool is_known_event(const MapProfile& profile, std::string_view word);
bool is_placing_event(const MapProfile& profile, std::string_view word);
// A count as the map files write it: ",", "_" and blanks ignored, an
// optional leading "+", at most 64 bits.
std::optional<std::uint64_t> read_count(std::string_view text);
// A file's slug: its name without folder and one final ".md".
std::string file_slug(std::string_view path);

// ---- citations and logs ----------------------------------------------------

struct Citation {
  std::string scheme;
  std::string reference;
  std::optional<std::string> read;
  bool operator==(const Citation&) const = default;
};

struct LogLine {
  std::string date;
  std::string event;
  std::string what;
  Citation source;
  std::optional<std::string> via;
  std::string file;
  std::int64_t line = 0;
};

struct EventLine {
  std::string date;
  std::string event;
  std::string what;
  Citation source;
};

template <class T>
struct Read {  // a record or the message that says why the text is not one
  std::optional<T> value;
  std::string message;
};

const std::vector<std::string>& source_schemes();
Read<Citation> parse_source_ref(std::string_view text);
Read<EventLine> parse_event_line(std::string_view line);
std::pair<std::string, std::optional<std::string>> split_via(std::string_view what);
using EventTest = std::function<bool(std::string_view)>;
std::vector<LogLine> read_log(std::string_view path, std::string_view text, const EventTest& is_known, Doubts& doubts);
void check_record_kind(const VaultFile& file, std::string_view kind, Doubts& doubts);
std::optional<std::string> read_date_field(const VaultFile& file, std::string_view key, Doubts& doubts);
struct SectorWord {
  std::string sector;
  bool former = false;
};
std::optional<SectorWord> resolve_sector(const MapProfile& profile, std::string_view text);
std::string read_sector(const VaultFile& file, const MapProfile& profile, Doubts& doubts);

// ---- map.md ----------------------------------------------------------------

struct Ring {
  std::int64_t index = 0;
  std::string name;
  std::vector<std::string> events;
};

struct RingSet {
  std::vector<Ring> rings;
  bool from_map = false;
  MapProfile profile;
};

struct SourceLine {
  std::string sector;
  std::string text;
  std::vector<std::int64_t> rings;
};

struct Market {
  std::uint64_t count = 0;
  std::string what;
  Citation source;
};

struct Lede {
  std::string date;
  std::string text;
};

inline constexpr std::int64_t kDefaultReturningWindowDays = 90;

struct MapFile {
  std::string slug;
  std::string name;
  std::optional<std::string> product;
  std::optional<std::string> repo;
  std::optional<std::vector<std::string>> shared;
  std::optional<std::string> stage;
  std::vector<std::string> team;
  RingSet rings;
  std::vector<SourceLine> sources;
  std::map<std::string, std::string> maturity;
  std::vector<Market> markets;
  std::optional<Market> market;
  std::optional<std::uint64_t> market_estimate;
  std::optional<Lede> lede;
  std::map<std::string, Lede> view_ledes;
  std::int64_t returning_window_days = kDefaultReturningWindowDays;
};

const std::vector<std::string>& maturity_levels();
bool source_records_event(std::string_view scheme, std::string_view event);
MapFile read_map_file(const MapProfile& profile, const VaultFile& file, std::string_view slug, Doubts& doubts,
                      const std::optional<std::vector<std::string>>& ring_names = std::nullopt);
std::optional<std::int64_t> ring_position_by_name(const RingSet& rings, std::string_view word);
std::vector<std::string> ring_names_at(const std::vector<std::int64_t>& positions, const std::vector<Ring>& rings);

// ---- tallies and business cases ----------------------------------------------

struct Tally {
  std::string date;
  std::string sector;
  std::string what;
  Citation source;
  std::optional<std::string> via;
  std::int64_t ring = 0;
  std::uint64_t count = 0;
  std::int64_t line = 0;
};

struct BusinessCase {
  std::optional<double> amount;
  std::string value = "unknown";
  std::optional<std::string> plan;
  std::optional<std::string> currency;
  std::optional<std::string> per;
};

struct BusinessCaseLine {
  std::string text;
  bool assumption = false;
  std::optional<Citation> source;
  std::int64_t line = 0;
};

std::vector<Tally> read_tallies(const VaultFile& file, const RingSet& rings, Doubts& doubts);
BusinessCase read_business_case(const VaultFile& file, Doubts& doubts);
Read<BusinessCaseLine> parse_business_case_line(std::string_view line);
bool lacks_whole_count(std::optional<std::string_view> value);

// ---- parties, opportunities, who files, assets -----------------------------------

struct Party {
  std::string slug;
  std::string path;
  std::string who;
  std::string kind;
  std::string sector;
  std::string identity;
  std::optional<std::string> owner;
  BusinessCase business_case;
  std::vector<BusinessCaseLine> business_case_lines;
  std::string business_case_text;  // the section's lines as written, empty when it says nothing
  std::optional<std::string> next_step;
  std::optional<std::string> next_step_talk;
  std::optional<std::string> next_step_by;
  std::optional<std::string> due;
  std::optional<std::string> not_now;
  std::vector<LogLine> log;
};

struct Opportunity {
  BusinessCase business_case;
  std::string slug;
  std::string path;
  std::string title;
  std::string kind;
  std::vector<std::string> parties;
  std::string sector;
  std::string status;
  std::vector<LogLine> log;
  std::optional<std::string> owner;
  std::optional<std::string> part_of;
  std::optional<std::string> next_step;
  std::optional<std::string> next_step_talk;
  std::optional<std::string> next_step_by;
  std::optional<std::string> due;
};

struct Connection {
  std::string member;
  std::string network;
  std::optional<std::string> via;
  std::optional<std::string> since;
  int degree = 1;
  Citation source;
  std::string path;
  std::int64_t line = 0;
};

struct Who {
  std::string slug;
  std::string path;
  std::string type;
  std::string name;
  std::vector<Connection> connections;
  std::optional<std::string> organisation;
  std::optional<std::string> do_not_contact;
  std::optional<std::string> domain;
  std::optional<std::string> market;
  std::optional<std::string> registry_id;
};

struct AssetLink {
  std::string to;
  Citation source;
  std::optional<std::uint64_t> followed;
  std::optional<std::pair<std::string, std::string>> window;
  std::int64_t line = 0;
};

struct PiecesLine {
  std::uint64_t count = 0;
  std::string what;
  Citation source;
};

struct Asset {
  std::string slug;
  std::string path;
  std::string name;
  std::string kind;
  std::string type;
  std::string sector;
  std::vector<LogLine> log;
  std::vector<AssetLink> links;
  std::optional<std::string> part_of;
  std::optional<std::string> owner;
  std::optional<std::string> url;
  std::optional<std::string> planned;
  std::optional<PiecesLine> pieces;
  bool owned = true;
};

const std::vector<std::string>& asset_types();
bool is_asset_event(std::string_view word);

Party read_party(const VaultFile& file, const RingSet& rings, Doubts& doubts);
std::optional<std::string> read_next_step_by(const VaultFile& file, Doubts& doubts);
std::optional<std::string> read_next_step_talk(const VaultFile& file, Doubts& doubts);
Opportunity read_opportunity(const VaultFile& file, const MapProfile& profile, Doubts& doubts);
Read<Connection> parse_connection_line(std::string_view line);
Who read_who(const VaultFile& file, Doubts& doubts);
Asset read_asset(const VaultFile& file, Doubts& doubts);

// ---- the checked map ---------------------------------------------------------

struct MapRecords {
  MapFile map;
  std::vector<Party> parties;
  std::vector<Opportunity> opportunities;
  std::vector<Asset> assets;
  std::vector<Tally> tallies;
  Doubts doubts;
  std::map<std::string, Who> who;
};

MapRecords check_map_folder(const MapProfile& profile, const MapFolder& folder,
                            const std::optional<std::vector<std::string>>& ring_names = std::nullopt);
MapRecords check_growth_map(const MapFolder& folder);

// One party's organisation party; a caller asking it of many parties builds
// one `MapLookup` (map_lookup.h) and asks that.
std::optional<std::string> organisation_party(const MapRecords& records, const Party& party);

struct AgentStepDue {
  std::string file;
  std::string title;
  std::string next_step;
  std::string due;
  bool operator==(const AgentStepDue&) const = default;
};
std::vector<AgentStepDue> agent_steps_due(const MapRecords& records, std::string_view day);
std::optional<AgentStepDue> next_agent_step_after(const MapRecords& records, std::string_view day);

// ---- log queries -------------------------------------------------------------

std::vector<const LogLine*> party_events(const std::vector<Opportunity>& opportunities, const Party& party);
std::optional<std::string> last_touch(const MapRecords& records, const Party& party, std::string_view day);
// The latest day, on or before `day`, of the events other than notes.
std::optional<std::string> latest_touch(const std::vector<const LogLine*>& events, std::string_view day);
std::optional<std::string> first_release_entry(const Asset& asset, std::string_view day);
std::optional<std::string> asset_ended_on(const Asset& asset, std::string_view day);
bool never_in_conversation(const Party& party);

}  // namespace qm::decisions::maps
