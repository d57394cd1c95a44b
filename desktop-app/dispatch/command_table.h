// The page's command table: the 231 names the desktop application answers,
// each with how it is answered (at once on the delivering thread, or as a
// task of the shared runtime), its arguments in the order they are read,
// the managed state or window it is handed besides them, and the edition
// family whose screens it serves. The set is fixed at build time: there is
// no alias, prefix routing or versioning.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace qm::desktop {

// How an argument is read from the call's JSON object (command_args.h).
enum class ArgType {
  text,
  opt_text,
  boolean,
  opt_boolean,
  u16,
  u32,
  opt_u32,
  i32,
  opt_i32,
  i64,
  opt_i64,
  u64,
  opt_u64,
  number,
  bytes,
  text_list,
  opt_text_list,
  i32_list,
  u64_list,
  text_map,
  reason_list,
  facts,
  json,
  opt_json,
};

// Whether a missing or null value reads as absent rather than as an error.
constexpr bool is_optional(ArgType type) {
  switch (type) {
    case ArgType::opt_text:
    case ArgType::opt_boolean:
    case ArgType::opt_u32:
    case ArgType::opt_i32:
    case ArgType::opt_i64:
    case ArgType::opt_u64:
    case ArgType::opt_text_list:
    case ArgType::opt_json:
      return true;
    default:
      return false;
  }
}

struct ArgSpec {
  std::string_view key;  // compared exactly, case included
  ArgType type;
};

enum class Mode { at_once, task };
// What a command is handed that is not a key of the call: the calling
// window, or the application itself.
enum class Handed { none, window, application };
// The managed state a command takes by shared reference.
enum class State { none, daemon_owned, pty_session };
// The edition family a command belongs to (edition_gate.h); `none` runs in
// every build.
enum class Family { none, quillmoor, tonewell, quillmoor_tonewell, areas, pennyrook };

struct CommandSpec {
  std::string_view name;
  Mode mode;
  std::span<const ArgSpec> args;
  Handed handed;
  State state;
  Family family;
};

inline constexpr std::size_t kCommandCount = 231;

// Sorted by name in byte order.
extern const std::array<CommandSpec, kCommandCount> kCommandTable;

// The entry of exactly `name`, or none. Allocates nothing.
const CommandSpec* find_command(std::string_view name);

}  // namespace qm::desktop
