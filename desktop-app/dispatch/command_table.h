// The page's command table: the names the desktop application answers, each
// with how it is answered (at once on the delivering thread, or as a task of
// the shared runtime), the managed state or window it is handed besides its
// arguments, and the edition family whose screens it serves. The set is
// fixed at build time: there is no alias, prefix routing or versioning.
#pragma once

#include <algorithm>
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
  send_back,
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

// A command's arguments are not a column of the table: each family's row
// reads them from its argument record's descriptor (command_record.h), so
// the keys are written once, beside the struct that holds them.
// What a command's body reaches beyond the page's answer, as its row marks
// it (QM_COMMAND, QM_PROCESS_COMMAND, QM_OUTSIDE_COMMAND): `process` bodies
// start, stop or ask the application's own daemon or servers; `outside`
// bodies open the person's browser, mail, files or terminal, end the
// application or send something off the machine. Tests run neither as they
// are: the command tests leave both out, the page tests hold the calls of
// `outside` ones.
enum class Reach { page, process, outside };

struct CommandSpec {
  std::string_view name;
  Mode mode;
  Handed handed;
  State state;
  Family family;
  Reach reach = Reach::page;
};

// The table: every family's rows, joined and sorted by name in byte order
// (desktop-app/app/command_families.cpp). Each command is written once, as
// one QM_COMMAND line of its family's .inc file beside the family's bodies:
//   QM_COMMAND("money_item", task, none, none, pennyrook, SlugArgs, money_item_body)
std::span<const CommandSpec> command_table();

// The families' rows as the table: sorted by name in byte order, with a name
// given twice (by one family or by two) failing the build.
template <std::size_t N>
consteval std::array<CommandSpec, N> sorted_table(std::array<CommandSpec, N> rows) {
  std::ranges::sort(rows, {}, &CommandSpec::name);
  for (std::size_t i = 1; i < N; ++i) {
    if (rows[i - 1].name == rows[i].name) throw "two rows of the families name the same command";
  }
  return rows;
}

// The entry of exactly `name`, or none. Allocates nothing.
const CommandSpec* find_command(std::string_view name);

}  // namespace qm::desktop
