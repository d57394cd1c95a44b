// Nothing an agent round can write is ever run, loaded or read as settings
// outside its fence: a program planted in a folder a round writes would run
// as the person, unfenced. The program that knows the rounds' grants
// installs the test of one path; every start of a program (Child::spawn,
// spawn_on_pty), the search-path lookup and the program lookup of the
// person's own folders ask it through the functions here.
//
//   set_round_writable([](const fs::path& p) { return lies_under(p, vault / "Notes"); },
//                      [](std::string_view why) { log_warn(why); });
//   if (auto why = program_start_refusal("/home/me/.local/bin/tmux")) ...  // not started
//
// A path counts as round-written when the test says so of the path as
// given, of any link met on the way to its target (each hop), of the target,
// or of any folder above one of them: a round that can write a folder can
// put anything in the place of what lies below it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::platform {

// Whether some round can write this one path as given (links not followed).
using RoundWritable = std::function<bool(const std::filesystem::path&)>;
// Told the text of every refusal, for the log.
using RefusalReport = std::function<void(std::string_view)>;

// Installs the test (an empty one: nothing is round-written) and the report.
void set_round_writable(RoundWritable test, RefusalReport report = {});

// A round could write or replace `path` (see above).
bool round_could_replace(const std::filesystem::path& path);

// Why `program` may not be started: it lies where a round could write or
// replace it, or so does the interpreter its "#!" line names (the program
// that "env" runs included, looked up on the search path), or, for a shell
// or script interpreter, the script file it is handed as its first operand
// (relative to `folder`, the child's working folder). None when it may
// start. Every refusal is also reported.
std::optional<std::string> program_start_refusal(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args = {},
                                                 const std::optional<std::filesystem::path>& folder = std::nullopt);

// Why a file that is read as settings naming programs, or run as a script,
// may not be used that way (`use` says how, for the text). None when it may.
std::optional<std::string> file_use_refusal(const std::filesystem::path& file, std::string_view use);

}  // namespace qm::platform
