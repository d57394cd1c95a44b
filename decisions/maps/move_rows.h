// The rows of the moves beside a map's radar (who moved between rings, in
// words, why and where it was seen) and the rings a party has passed on its
// way in.
//
//   MoveRow row = move_row(move, rings, "2026-12-16", locale);
//   // row.change == "New → Talking", row.cite == "example.com · 5 Mar"
//   std::string json = ring_path_json(ring_path(rings, 2));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "decisions/maps/map_records.h"
#include "decisions/maps/map_state.h"
#include "decisions/text_tables.h"

namespace qm::decisions::maps {

struct MoveRow {
  std::string slug;
  std::string initials;
  std::string name;
  std::string change;
  std::optional<std::string> because;
  std::optional<std::string> cite;
  bool inward = false;
  bool operator==(const MoveRow&) const = default;
};

// The name of the first ring with that id; "Ring <id>" when there is none.
std::string ring_name(const std::vector<Ring>& rings, std::int64_t id);
// "<from> → <to>", the from-part the word for new when it came from no ring.
std::string ring_change_text(const Move& move, const std::vector<Ring>& rings, const TextLocale& locale);
MoveRow move_row(const Move& move, const std::vector<Ring>& rings, std::string_view today, const TextLocale& locale);
// Where a move was seen: "photo", the bare host of a link, or the kind and
// the part of the source before its "@"; at most 32 characters.
std::string move_source_label(std::string_view kind, std::string_view source);

struct RingPathEntry {
  std::string name;
  bool here = false;
  bool passed = false;
  bool operator==(const RingPathEntry&) const = default;
};

// The rings in ring order: the party is `here` in the ring it stands on and
// has `passed` every ring further out (a higher id).
std::vector<RingPathEntry> ring_path(const std::vector<Ring>& rings, std::int64_t current);
std::string ring_path_json(const std::vector<RingPathEntry>& path);

}  // namespace qm::decisions::maps

namespace qm::codec {

template <>
inline constexpr auto describe<qm::decisions::maps::RingPathEntry> = record<qm::decisions::maps::RingPathEntry>(
    "RingPathEntry", field(&qm::decisions::maps::RingPathEntry::name, "name"),
    field(&qm::decisions::maps::RingPathEntry::here, "here"),
    field(&qm::decisions::maps::RingPathEntry::passed, "passed"));

}  // namespace qm::codec
