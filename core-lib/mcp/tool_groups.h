// The groups of the tool server's tools, and which of them this program
// offers: a tool of a group left out is removed from the table before the
// server answers anything, so a call of it is answered as for a tool that
// does not exist. A name the group table does not know is in `other`, which
// is always offered.
#pragma once

#include <cstdint>
#include <string_view>

namespace qm::mcp {

enum class ToolGroup : std::uint8_t {
  core = 0,
  life_archive = 1,
  sources = 2,
  transcriptions = 3,
  bookkeeping = 4,
  growth_maps = 5,
  studios = 6,
  frontend = 7,
  time_logs = 8,
  areas = 9,
  other = 10,
};

// The groups left out, as bits over the group numbers: 1 to 4 and 7 to 9.
inline constexpr std::uint32_t kLeftOutGroups = 0x39E;

// The group of a tool name, matched byte for byte at full length.
ToolGroup tool_group(std::string_view name);

bool group_offered(ToolGroup group);

}  // namespace qm::mcp
