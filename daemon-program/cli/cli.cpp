#include "daemon-program/cli/cli.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <map>

#include <fmt/core.h>

#include "base/build_info.h"
#include "base/text.h"

namespace qm::cli {
namespace {

// ---------------------------------------------------------------------------
// The definition: every subcommand with its arguments, as data.

enum class Kind { flag, text, path, list, u16, u64, i32, rest };

struct Arg {
  std::string_view id;
  std::string_view long_name;  // empty: a positional
  char short_name = 0;
  std::string_view value_name;
  Kind kind = Kind::text;
  bool required = false;
  std::string_view default_shown;
  std::string_view help;
  std::string_view long_help;  // empty: the same as help
};

struct Sub {
  std::string_view name;
  bool hidden = false;
  std::string_view about;       // the short description
  std::string_view long_about;  // empty: the same as about
  std::vector<Arg> args;
};

constexpr std::string_view kTranscribeTextOnlyHelp =
    "Print the transcript only \u2014 run whisper in-process and do NOT import the media + transcript into your "
    "library. The default (without this flag) routes through the daemon so the recording lands in your registry and "
    "shows progress in the app";

// The usage tables keep one row per line: joined into one paragraph their
// columns run into each other.
constexpr std::string_view kAppAbout =
    "The app, seen from any Claude Code session (the brand skills use these):\n"
    "app status              JSON: where the app is, whether it serves this vault, first run's state\n"
    "app start               start the app and wait until it is ready; prints the same JSON\n"
    "app first-answer @FILE  answer the app's first question with the person's words (or the text itself)";

constexpr std::string_view kListenAbout =
    "Ask the person to answer by voice, and print what they said. The app opens a small recording "
    "panel showing the prompt; they talk, then press Done. Prints nothing while waiting, so a background run's output "
    "is only the answer. Exit 0 with the transcript, 1 when they cancelled, 2 when it could not ask or transcribe";

constexpr std::string_view kToolLongAbout =
    "Call one of the app's tools \u2014 the same ones the MCP server offers.\n\n"
    "tool                       list every tool\n"
    "tool help <name>           what it does and the arguments it takes\n"
    "tool <name> key=value \u2026    call it\n"
    "tool <name> @args.json     call it with a JSON object from a file (for prose)\n"
    "tool <name> '{\"k\": \"v\"}'   or one JSON object; `-` reads one from stdin\n\n"
    "This is how agent sessions in a vault use the app: vaults carry no MCP config, so no session pays for a server "
    "and its schemas up front.";

// Both commands ask a system service (a geocoder, a photo library) that this
// platform does not have; their help says so rather than describe the other
// platform's internals.
constexpr std::string_view kGeocodeLongAbout =
    "Reverse geocode coordinates (JSON array of {latitude, longitude} on stdin) \u2192 JSON array of results on "
    "stdout.\n\n"
    "It asks the operating system's geocoder, which this platform does not have: this build does not run it.";

constexpr std::string_view kPhotosProbeLongAbout =
    "Print this process's view of the photo library as JSON: whether it may read the library, and how many photos "
    "it holds.\n\n"
    "It asks the operating system's photo library, which this platform does not have: this build does not run it.";

const std::vector<Sub>& subcommands() {
  static const std::vector<Sub> subs = {
      {"transcribe",
       false,
       "Transcribe audio or video file (M4A, WAV, MP3, MOV, MP4, etc.)",
       "",
       {{"input", "", 0, "FILE", Kind::path, true, "", "Path to audio or video file", ""},
        {"output", "output", 'o', "FILE", Kind::path, false, "", "Output file (default: stdout)", ""},
        {"language", "language", 'l', "LANGUAGE", Kind::text, false, "auto", "Language code (e.g., en, sv, auto)", ""},
        {"translate", "translate", 't', "", Kind::flag, false, "", "Translate to English", ""},
        {"model", "model", 'm', "MODEL", Kind::text, false, kDefaultModel,
         "Speech model, with --text-only (this build's engine runs the models it ships with: pocketsphinx-en-us)", ""},
        {"text_only", "text-only", 0, "", Kind::flag, false, "", kTranscribeTextOnlyHelp, ""}}},
      {"force-retranscribe",
       false,
       "Transcribe a recording of the library again (the file you transcribed, or its note) and print the new "
       "transcript",
       "",
       {{"input", "", 0, "FILE", Kind::path, true, "", "The recording you transcribed, or its note in the library", ""},
        {"language", "language", 'l', "LANGUAGE", Kind::text, false, "",
         "Language code (e.g., en, sv, auto; default: the one it had)", ""}}},
      {"export-progress",
       false,
       "Export Progress Through Time data to JSON for debugging",
       "",
       {{"path", "", 0, "PATH", Kind::path, false, "", "Path to the Tallyfern folder (uses config if not provided)",
         ""},
        {"output", "output", 'o', "FILE", Kind::path, true, "", "Output JSON file path", ""},
        {"assets", "assets", 'a', "ASSETS", Kind::list, false, "photos,voicememos,journal",
         "Asset types to include (photos, voicememos, journal)", ""}}},
      {"parse-time-logs",
       false,
       "Parse all time log source files and generate data.json files",
       "",
       {{"path", "", 0, "PATH", Kind::path, false, "", "Path to the Tallyfern folder (uses config if not provided)",
         ""},
        {"force", "force", 'f', "", Kind::flag, false, "", "Force re-parse all files (ignore hash cache)", ""}}},
      {"stats",
       false,
       "Show registry index statistics (SQLite diagnostic)",
       "",
       {{"json", "json", 0, "", Kind::flag, false, "", "Output as JSON instead of human-readable", ""}}},
      {"caption",
       false,
       "Generate a caption for an image using the vision language model (via Ollama)",
       "",
       {{"input", "", 0, "FILE", Kind::path, true, "", "Path to image file (PNG, JPG, etc.)", ""},
        {"model", "model", 'm', "MODEL", Kind::text, false, "", "VLM model to use (default: the configured vlm_model)",
         ""},
        {"prompt", "prompt", 'p', "PROMPT", Kind::text, false, "Describe this image in detail.",
         "Custom prompt for the model", ""}}},
      {"mcp-server", false, "Start MCP (Model Context Protocol) server for Claude Code integration", "", {}},
      {"install-engine",
       true,
       "Install an agent engine for this app: `install-engine codex` fetches the app's own Node.js if this computer "
       "has none, then installs Codex into it. What first run's install step runs",
       "",
       {{"engine", "", 0, "ENGINE", Kind::text, true, "", "", ""}}},
      {"tool",
       false,
       "Call one of the app's tools \u2014 the same ones the MCP server offers",
       kToolLongAbout,
       {{"args", "", 0, "ARGS", Kind::rest, false, "", "", ""}}},
      {"app",
       false,
       kAppAbout,
       "",
       {{"action", "", 0, "ACTION", Kind::text, true, "", "", ""},
        {"arg", "", 0, "ARG", Kind::text, false, "", "", ""}}},
      {"listen",
       false,
       kListenAbout,
       "",
       {{"prompt", "prompt", 0, "PROMPT", Kind::text, false, "", "What you are asking them, shown on the panel", ""},
        {"language", "language", 0, "LANGUAGE", Kind::text, false, "",
         "Whisper language code (default: detected per recording)", ""},
        {"max_minutes", "max", 0, "MINUTES", Kind::u64, false, "",
         "Stop recording by itself after this many minutes (default: no limit)", ""},
        {"no_keep", "no-keep", 0, "", Kind::flag, false, "",
         "Throw the recording away once transcribed (default: keep it in the library)", ""},
        {"json", "json", 0, "", Kind::flag, false, "",
         "Print the whole request as JSON (state, text, duration, the recording's path)", ""}}},
      {"daemon",
       false,
       "Run as a background daemon: index registry, watch for file changes, run dreamer sessions. Does not start the "
       "GUI \u2014 for headless servers or background processing. Exposes an HTTP API for status, progress (SSE), and "
       "control",
       "",
       {{"once", "once", 0, "", Kind::flag, false, "",
         "Run once (index + generate entities) then exit, instead of watching continuously", ""},
        {"port", "port", 0, "PORT", Kind::u16, false, "0",
         "HTTP API port. 0 (default) selects 21442 and falls back to an OS-assigned port if that's already busy. Pass "
         "an explicit value to bind exactly that port (no fallback)",
         ""},
        {"force_migrate", "force-migrate", 0, "", Kind::flag, false, "",
         "Run all pending migrations with auto-chosen defaults, then keep serving. Primary folder: "
         "highest-enrichment-score. "
         "Identity: active or \"personal\". Intended for headless/CI use; interactive users should run the wizard "
         "from the app",
         ""},
        {"idle_shutdown", "idle-shutdown", 0, "IDLE_SHUTDOWN", Kind::u64, false, "",
         "Self-reap after N seconds of being idle: no jobs in-flight/queued AND no `/progress` SSE subscribers. For "
         "ephemeral CLI-spawned daemons \u2014 an app that adopts the daemon opens a persistent SSE subscription, "
         "which keeps it alive. Omit to never self-reap (the default for app-spawned daemons)",
         ""}}},
      {"fetch-cloud-ids",
       false,
       "Fetch the photo library's cloud identifiers for a list of local identifiers (JSON array on stdin). Returns "
       "a JSON object mapping local_id \u2192 cloud_id on stdout",
       "",
       {}},
      {"geocode-batch",
       false,
       "Reverse geocode coordinates (JSON array of {latitude, longitude} on stdin) \u2192 JSON array of results on "
       "stdout",
       kGeocodeLongAbout,
       {{"pacing_millis", "pacing-millis", 0, "PACING_MILLIS", Kind::i32, false, "120",
         "Milliseconds between calls, so that the geocoder's burst limit is never reached", ""}}},
      {"never-read-hook",
       true,
       "Claude Code's PreToolUse hook for a map vault: refuses a shell, Glob or Grep call that opens a protected home "
       "folder or looks through the home folder (`services::home_guard`). Reads the hook's JSON on stdin. The name "
       "predates the guard and stays: 0.1.1 vaults call it",
       "",
       {}},
      {"round-refused-hook",
       true,
       "The unattended round's `PermissionRequest` hook runs this before it prints its deny: it records what the "
       "round tried, so the app can ask the person on a card whether rounds may do it from now on "
       "(`services::round_permissions`). Reads the hook's JSON on stdin, writes nothing to stdout, and always exits "
       "0: the hook's own `echo` prints the deny whatever happens here",
       "",
       {}},
      {"photos-probe",
       false,
       "Print this process's view of the photo library as JSON: whether it may read it, and its photo count",
       kPhotosProbeLongAbout,
       {{"with_data", "with-data", 0, "", Kind::flag, false, "", "Also count the photos of the library",
         "Also count the photos of the library.\n\nOff by default: a count without permission to read the library "
         "is recorded as a refusal, not as zero photos."}}},
  };
  return subs;
}

// Subcommands whose subsystems this build does not have yet.
constexpr std::array<std::string_view, 0> kNotInThisBuild{};

constexpr std::string_view kVerboseHelp = "Show info log lines here too (the log file has every line)";

// ---------------------------------------------------------------------------
// Help, usage and error texts.

bool is_positional(const Arg& a) { return a.long_name.empty(); }

std::string program_name(const std::vector<std::string>& args) {
  if (args.empty()) return "quillmoor_daemon";
  const std::string& p = args[0];
  const std::size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string option_usage(const Arg& a) {
  std::string s = fmt::format("--{}", a.long_name);
  if (a.kind != Kind::flag) s += fmt::format(" <{}>", a.value_name);
  return s;
}

std::string positional_usage(const Arg& a) {
  if (a.kind == Kind::rest) return fmt::format("[{}]...", a.value_name);
  return a.required ? fmt::format("<{}>", a.value_name) : fmt::format("[{}]", a.value_name);
}

std::string usage(std::string_view program, const Sub& sub) {
  std::string u = fmt::format("Usage: {} {}", program, sub.name);
  const bool has_options = true;  // every subcommand answers -h/--help
  if (has_options) u += " [OPTIONS]";
  for (const Arg& a : sub.args)
    if (!is_positional(a) && a.required) u += " " + option_usage(a);
  for (const Arg& a : sub.args)
    if (is_positional(a)) u += " " + positional_usage(a);
  return u;
}

std::string option_label(const Arg& a) {
  std::string label = a.short_name ? fmt::format("-{}, ", a.short_name) : std::string("    ");
  return label + option_usage(a);
}

std::string sub_help(std::string_view program, const Sub& sub, bool long_form) {
  const std::string_view about = long_form && !sub.long_about.empty() ? sub.long_about : sub.about;
  std::string out = std::string(about) + "\n\n" + usage(program, sub) + "\n";

  std::vector<std::pair<std::string, std::string>> positionals, options;
  bool has_long_help = !sub.long_about.empty();
  for (const Arg& a : sub.args) {
    std::string text(long_form && !a.long_help.empty() ? a.long_help : a.help);
    if (!a.long_help.empty()) has_long_help = true;
    if (!a.default_shown.empty()) text += fmt::format(" [default: {}]", a.default_shown);
    if (is_positional(a))
      positionals.emplace_back(positional_usage(a), std::move(text));
    else
      options.emplace_back(option_label(a), std::move(text));
  }
  options.emplace_back("-v, --verbose", std::string(kVerboseHelp));
  options.emplace_back("-h, --help",
                       has_long_help && !long_form ? "Print help (see more with '--help')" : "Print help");

  auto table = [&](std::string_view title, const std::vector<std::pair<std::string, std::string>>& rows) {
    if (rows.empty()) return;
    std::size_t width = 0;
    for (const auto& [label, text] : rows) width = std::max(width, label.size());
    out += fmt::format("{}{}:\n", out.ends_with("\n\n") ? "" : "\n", title);
    for (const auto& [label, text] : rows) {
      if (long_form) {
        out += fmt::format("  {}\n", label);
        if (!text.empty()) {
          std::string indented = text;
          for (std::size_t p = 0; (p = indented.find('\n', p)) != std::string::npos; p += 11)
            indented.insert(p + 1, "          ");
          out += fmt::format("          {}\n\n", indented);
        }
      } else {
        out += text.empty() ? fmt::format("  {}\n", label) : fmt::format("  {:<{}}  {}\n", label, width, text);
      }
    }
  };
  table("Arguments", positionals);
  table("Options", options);
  while (out.size() > 1 && out.ends_with("\n\n")) out.pop_back();
  return out;
}

constexpr std::string_view kHelpAbout = "Print this message or the help of the given subcommand(s)";

std::string help_help(std::string_view program) {
  return fmt::format("{}\n\nUsage: {} help [COMMAND]\n\nArguments:\n  [COMMAND]  Print help for the subcommand\n",
                     kHelpAbout, program);
}

Exit parse_error(std::string_view program, std::string_view message, const Sub* sub) {
  const std::string usage_line = sub ? usage(program, *sub) : fmt::format("Usage: {} [OPTIONS] [COMMAND]", program);
  return {2, "", fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", message, usage_line)};
}

// ---------------------------------------------------------------------------
// Values.

template <class N>
std::optional<std::string> parse_number(std::string_view text, N& out) {
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec == std::errc() && p == text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range)
    return fmt::format("{} is not in {}..={}", text, std::numeric_limits<N>::min(), std::numeric_limits<N>::max());
  if (text.empty()) return std::string("cannot parse integer from empty string");
  return std::string("invalid digit found in string");
}

using Values = std::map<std::string_view, std::vector<std::string>>;

std::optional<std::string> check_value(const Arg& a, const std::string& value) {
  switch (a.kind) {
    case Kind::u16: {
      std::uint16_t n = 0;
      return parse_number(value, n);
    }
    case Kind::u64: {
      std::uint64_t n = 0;
      return parse_number(value, n);
    }
    case Kind::i32: {
      std::int32_t n = 0;
      return parse_number(value, n);
    }
    case Kind::text:
    case Kind::list:
    case Kind::rest:
      if (!base::is_valid_utf8(value)) return std::string("invalid UTF-8 was detected");
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

template <class N>
N number(const Values& v, std::string_view id, N fallback) {
  auto it = v.find(id);
  if (it == v.end() || it->second.empty()) return fallback;
  N n{};
  std::from_chars(it->second.back().data(), it->second.back().data() + it->second.back().size(), n);
  return n;
}

std::optional<std::string> one(const Values& v, std::string_view id) {
  auto it = v.find(id);
  if (it == v.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

bool flag(const Values& v, std::string_view id) { return v.contains(id); }

std::optional<std::filesystem::path> path_of(const Values& v, std::string_view id) {
  auto s = one(v, id);
  if (!s) return std::nullopt;
  return std::filesystem::path(*s);
}

CliCommand build(const Sub& sub, const Values& v) {
  const std::string_view n = sub.name;
  if (n == "transcribe")
    return Transcribe{*path_of(v, "input"),
                      path_of(v, "output"),
                      one(v, "language").value_or("auto"),
                      flag(v, "translate"),
                      one(v, "model").value_or(std::string(kDefaultModel)),
                      flag(v, "text_only")};
  if (n == "force-retranscribe") return ForceRetranscribe{*path_of(v, "input"), one(v, "language")};
  if (n == "export-progress") {
    std::vector<std::string> assets;
    auto it = v.find("assets");
    const std::vector<std::string> given =
        it == v.end() ? std::vector<std::string>{"photos,voicememos,journal"} : it->second;
    for (const std::string& item : given) {
      std::size_t pos = 0;
      for (;;) {
        const std::size_t comma = item.find(',', pos);
        assets.push_back(item.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        if (comma == std::string::npos) break;
        pos = comma + 1;
      }
    }
    return ExportProgress{path_of(v, "path"), *path_of(v, "output"), std::move(assets)};
  }
  if (n == "parse-time-logs") return ParseTimeLogs{path_of(v, "path"), flag(v, "force")};
  if (n == "stats") return Stats{flag(v, "json")};
  if (n == "caption")
    return Caption{*path_of(v, "input"), one(v, "model").value_or(""),
                   one(v, "prompt").value_or("Describe this image in detail.")};
  if (n == "mcp-server") return McpServer{};
  if (n == "install-engine") return InstallEngine{*one(v, "engine")};
  if (n == "tool") {
    auto it = v.find("args");
    return Tool{it == v.end() ? std::vector<std::string>{} : it->second};
  }
  if (n == "app") return App{*one(v, "action"), one(v, "arg")};
  if (n == "listen") {
    std::optional<std::uint64_t> max;
    if (v.contains("max_minutes")) max = number<std::uint64_t>(v, "max_minutes", 0);
    return Listen{one(v, "prompt"), one(v, "language"), max, flag(v, "no_keep"), flag(v, "json")};
  }
  if (n == "daemon") {
    std::optional<std::uint64_t> idle;
    if (v.contains("idle_shutdown")) idle = number<std::uint64_t>(v, "idle_shutdown", 0);
    return Daemon{flag(v, "once"), number<std::uint16_t>(v, "port", 0), flag(v, "force_migrate"), idle};
  }
  if (n == "fetch-cloud-ids") return FetchCloudIds{};
  if (n == "geocode-batch") return GeocodeBatch{number<std::int32_t>(v, "pacing_millis", 120)};
  if (n == "never-read-hook") return NeverReadHook{};
  if (n == "round-refused-hook") return RoundRefusedHook{};
  return PhotosProbe{flag(v, "with_data")};
}

// One subcommand's words, after its name.
std::variant<Cli, Exit> parse_sub(std::string_view program, const Sub& sub, const std::vector<std::string>& words,
                                  bool verbose) {
  Values values;
  auto fail = [&](std::string message) { return parse_error(program, message, &sub); };
  auto store = [&](const Arg& a, std::string value, std::string_view shown) -> std::optional<Exit> {
    if (auto bad = check_value(a, value))
      return fail(fmt::format("invalid value '{}' for '{}': {}", value, shown, *bad));
    auto& slot = values[a.id];
    if (!slot.empty() && a.kind != Kind::list && a.kind != Kind::rest)
      return fail(fmt::format("the argument '{}' cannot be used multiple times", shown));
    slot.push_back(std::move(value));
    return std::nullopt;
  };
  auto find_long = [&](std::string_view name) -> const Arg* {
    for (const Arg& a : sub.args)
      if (!is_positional(a) && a.long_name == name) return &a;
    return nullptr;
  };
  auto find_short = [&](char c) -> const Arg* {
    for (const Arg& a : sub.args)
      if (!is_positional(a) && a.short_name == c) return &a;
    return nullptr;
  };
  std::vector<const Arg*> positionals;
  for (const Arg& a : sub.args)
    if (is_positional(a)) positionals.push_back(&a);
  std::size_t next_positional = 0;
  auto positional = [&](const std::string& word) -> std::optional<Exit> {
    if (next_positional >= positionals.size()) return fail(fmt::format("unexpected argument '{}' found", word));
    const Arg& a = *positionals[next_positional];
    if (a.kind != Kind::rest) ++next_positional;
    return store(a, word, positional_usage(a));
  };

  // `tool` hands every word on as it stands; only a first -h or --help is ours.
  const bool takes_rest = !positionals.empty() && positionals.front()->kind == Kind::rest;
  bool only_positionals = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (takes_rest && (i > 0 || (w != "-h" && w != "--help"))) {
      if (auto e = positional(w)) return *e;
      continue;
    }
    if (only_positionals || w == "-" || !w.starts_with("-")) {
      if (auto e = positional(w)) return *e;
      continue;
    }
    if (w == "--") {
      only_positionals = true;
      continue;
    }
    if (w == "-h") return Exit{0, sub_help(program, sub, false), ""};
    if (w == "--help") return Exit{0, sub_help(program, sub, true), ""};
    if (w == "--verbose") {
      verbose = true;
      continue;
    }
    if (w.starts_with("--")) {
      const std::size_t eq = w.find('=');
      const std::string name = w.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const Arg* a = find_long(name);
      if (a == nullptr) return fail(fmt::format("unexpected argument '--{}' found", name));
      if (a->kind == Kind::flag) {
        if (eq != std::string::npos)
          return fail(
              fmt::format("unexpected value '{}' for '--{}' found; no more were expected", w.substr(eq + 1), name));
        values[a->id].push_back("true");
        continue;
      }
      std::string value;
      if (eq != std::string::npos) {
        value = w.substr(eq + 1);
      } else if (i + 1 < words.size() && !words[i + 1].starts_with("-")) {
        value = words[++i];
      } else {
        std::string message = fmt::format("a value is required for '{}' but none was supplied", option_usage(*a));
        if (i + 1 < words.size())
          message += fmt::format("\n\n  tip: to pass '{}' as a value, use '--{}={}'", words[i + 1], name, words[i + 1]);
        return fail(message);
      }
      if (auto e = store(*a, std::move(value), option_usage(*a))) return *e;
      continue;
    }
    // Short options, possibly clustered (-tf), a value joined (-lsv, -l=sv) or next.
    for (std::size_t c = 1; c < w.size(); ++c) {
      const Arg* a = find_short(w[c]);
      if (a == nullptr) {
        if (w[c] == 'h') return Exit{0, sub_help(program, sub, false), ""};
        if (w[c] == 'v') {
          verbose = true;
          continue;
        }
        return fail(fmt::format("unexpected argument '-{}' found", w[c]));
      }
      if (a->kind == Kind::flag) {
        values[a->id].push_back("true");
        continue;
      }
      std::string value;
      if (c + 1 < w.size()) {
        value = w.substr(w[c + 1] == '=' ? c + 2 : c + 1);
      } else if (i + 1 < words.size() && !words[i + 1].starts_with("-")) {
        value = words[++i];
      } else {
        return fail(fmt::format("a value is required for '{}' but none was supplied", option_usage(*a)));
      }
      if (auto e = store(*a, std::move(value), option_usage(*a))) return *e;
      break;
    }
  }

  std::vector<std::string> missing;
  for (const Arg& a : sub.args)
    if (a.required && !values.contains(a.id))
      missing.push_back(is_positional(a) ? positional_usage(a) : option_usage(a));
  if (!missing.empty()) {
    std::string message = "the following required arguments were not provided:";
    for (const std::string& m : missing) message += "\n  " + m;
    return fail(message);
  }
  return Cli{build(sub, values), verbose};
}

}  // namespace

std::string version_line() {
  return fmt::format("tallyfern {} ({} {})", build_info::version(), build_info::commit(), build_info::branch());
}

std::string_view subcommand_name(const CliCommand& command) { return subcommands().at(command.index()).name; }

bool runs_in_this_build(std::string_view name) {
  return std::find(kNotInThisBuild.begin(), kNotInThisBuild.end(), name) == kNotInThisBuild.end();
}

std::string root_help(std::string_view program) {
  std::string out = fmt::format("Tallyfern CLI\n\nUsage: {} [OPTIONS] [COMMAND]\n\nCommands:\n", program);
  std::size_t width = 4;
  for (const Sub& s : subcommands())
    if (!s.hidden) width = std::max(width, s.name.size());
  for (const Sub& s : subcommands()) {
    if (s.hidden) continue;
    out += fmt::format("  {:<{}}  {}{}\n", s.name, width, runs_in_this_build(s.name) ? "" : "(not in this build) ",
                       s.about);
  }
  out += fmt::format("  {:<{}}  {}\n", "help", width, kHelpAbout);
  out += fmt::format("\nOptions:\n  -v, --verbose  {}\n  -h, --help     Print help\n  -V, --version  Print version\n",
                     kVerboseHelp);
  return out;
}

std::variant<Cli, Exit> parse_cli(const std::vector<std::string>& args) {
  const std::string program = program_name(args);
  bool verbose = false;
  std::size_t first_at = 1;
  while (first_at < args.size() && (args[first_at] == "-v" || args[first_at] == "--verbose")) {
    verbose = true;
    ++first_at;
  }
  if (args.size() <= first_at) return Cli{std::nullopt, verbose};
  const std::string& first = args[first_at];
  if (first == "-h" || first == "--help") return Exit{0, root_help(program), ""};
  if (first == "-V" || first == "--version") return Exit{0, version_line() + "\n", ""};
  auto find = [](std::string_view name) -> const Sub* {
    for (const Sub& s : subcommands())
      if (s.name == name) return &s;
    return nullptr;
  };
  if (first == "help") {
    if (args.size() == first_at + 1) return Exit{0, root_help(program), ""};
    const std::string& topic = args[first_at + 1];
    if (topic == "-h" || topic == "--help" || topic == "help") return Exit{0, help_help(program), ""};
    const Sub* sub = find(topic);
    if (sub == nullptr) return parse_error(program, fmt::format("unrecognized subcommand '{}'", topic), nullptr);
    return Exit{0, sub_help(program, *sub, true), ""};
  }
  if (first.starts_with("-"))
    return parse_error(program, fmt::format("unexpected argument '{}' found", first), nullptr);
  const Sub* sub = find(first);
  if (sub == nullptr) return parse_error(program, fmt::format("unrecognized subcommand '{}'", first), nullptr);
  return parse_sub(program, *sub,
                   std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(first_at) + 1, args.end()),
                   verbose);
}

std::optional<std::string> flag_needing_text_only(bool translate, std::string_view model) {
  if (translate) return std::string("--translate");
  if (model != kDefaultModel) return std::string("--model");
  return std::nullopt;
}

std::string needs_text_only_message(std::string_view option) {
  return fmt::format(
      "{} only works with --text-only (transcribed here, not kept in your library). A recording imported into the "
      "app is transcribed with the app's own model, untranslated.",
      option);
}

}  // namespace qm::cli
