// The command line of quillmoor_daemon: the parsed record of its
// subcommands, and the parser that yields it. Help, version and parse errors
// are answers of the parser itself (statuses 0 and 2); a record it returns is
// always complete, every default filled in.
//
//   auto outcome = cli::parse_cli(args);          // args[0] is the program path
//   if (auto* done = std::get_if<cli::Exit>(&outcome)) { ...print, exit... }
//   const cli::Cli& parsed = std::get<cli::Cli>(outcome);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/models/speech_models.h"

namespace qm::cli {

// The model `transcribe` uses when none is named: the one this build's
// speech engine ships with.
inline constexpr std::string_view kDefaultModel = models::kShippedSpeechModel;

struct Transcribe {
  std::filesystem::path input;
  std::optional<std::filesystem::path> output;
  std::string language = "auto";
  bool translate = false;
  std::string model = std::string(kDefaultModel);
  bool text_only = false;
};
// Transcribe a recording of the library again and print the new transcript.
struct ForceRetranscribe {
  std::filesystem::path input;  // the recording as first given, or its note
  std::optional<std::string> language;
};
struct ExportProgress {
  std::optional<std::filesystem::path> path;
  std::filesystem::path output;
  std::vector<std::string> assets;
};
struct ParseTimeLogs {
  std::optional<std::filesystem::path> path;
  bool force = false;
};
struct Stats {
  bool json = false;
};
struct Caption {
  std::filesystem::path input;
  std::string model;  // empty: the configuration's vision model
  std::string prompt;
};
struct McpServer {};
struct InstallEngine {
  std::string engine;
};
struct Tool {
  std::vector<std::string> args;
};
struct App {
  std::string action;
  std::optional<std::string> arg;
};
struct Listen {
  std::optional<std::string> prompt;
  std::optional<std::string> language;
  std::optional<std::uint64_t> max_minutes;
  bool no_keep = false;
  bool json = false;
};
struct Daemon {
  bool once = false;
  std::uint16_t port = 0;
  bool force_migrate = false;
  std::optional<std::uint64_t> idle_shutdown;  // seconds
};
struct FetchCloudIds {};
struct GeocodeBatch {
  std::int32_t pacing_millis = 120;
};
struct NeverReadHook {};
struct RoundRefusedHook {};
struct PhotosProbe {
  bool with_data = false;
};

using CliCommand =
    std::variant<Transcribe, ForceRetranscribe, ExportProgress, ParseTimeLogs, Stats, Caption, McpServer, InstallEngine,
                 Tool, App, Listen, Daemon, FetchCloudIds, GeocodeBatch, NeverReadHook, RoundRefusedHook, PhotosProbe>;

struct Cli {
  std::optional<CliCommand> command;  // none: no subcommand was named
  bool verbose = false;               // -v/--verbose: log lines below warnings shown too
};

// What the parser answers instead of a record: the text for standard output
// (help, version) or standard error (a parse error), and the exit status.
struct Exit {
  int status = 0;
  std::string out;
  std::string err;
};

std::variant<Cli, Exit> parse_cli(const std::vector<std::string>& args);

// The root help, as a command line without a subcommand prints it.
std::string root_help(std::string_view program);

// The subcommand's name as it is typed ("export-progress").
std::string_view subcommand_name(const CliCommand& command);

// False for the subcommands whose subsystems this build does not have: they
// parse and answer --help, the root help marks them "(not in this build)",
// and running one fails saying so.
bool runs_in_this_build(std::string_view name);

// "tallyfern", a blank and the version text of this build.
std::string version_line();

// The option of `transcribe` that only the in-process route can honour, if
// one was given: "--translate" first, then "--model" when not the default.
std::optional<std::string> flag_needing_text_only(bool translate, std::string_view model);

// The error text of a `transcribe` whose option needs --text-only.
std::string needs_text_only_message(std::string_view option);

}  // namespace qm::cli
