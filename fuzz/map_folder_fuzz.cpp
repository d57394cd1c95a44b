// Reads arbitrary bytes as every file of a growth map (map, tallies, a party,
// an opportunity, an asset and a who file) and builds the map's screen on a
// day and on a far day; also reads them as an agent transcript. Nothing may
// crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "decisions/maps/map_state.h"
#include "decisions/maps/session_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace maps = qm::decisions::maps;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string root = "Notes/lurewell/maps/m/";
  maps::VaultFileSet files{
      {root + "map.md", text},           {root + "tallies.md", text},         {root + "parties/a.md", text},
      {root + "parties/b.md", text},     {root + "opportunities/o.md", text}, {root + "assets/a.md", text},
      {"Notes/lurewell/who/a.md", text}, {"Notes/lurewell/who/b.md", text},
  };
  (void)maps::read_growth_map_as_of(files, "m", "2025-03-10", 14);
  (void)maps::read_growth_map_as_of(files, "m", "9999-12-31", 1 << 30);
  (void)maps::recent_transcript_lines(maps::AgentHarnessKind::claude_code, text, 5, 300);
  (void)maps::recent_transcript_lines(maps::AgentHarnessKind::codex, text, 5, 300);
  return 0;
}
