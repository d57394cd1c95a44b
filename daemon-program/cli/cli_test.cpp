#include "daemon-program/cli/cli.h"

#include <gtest/gtest.h>

#include <regex>

namespace qm::cli {
namespace {

std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out{"/usr/bin/quillmoor_daemon"};
  std::string word;
  for (char c : line) {
    if (c == ' ') {
      if (!word.empty()) out.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

Cli parsed(std::string_view line) {
  auto outcome = parse_cli(words(line));
  if (auto* e = std::get_if<Exit>(&outcome)) ADD_FAILURE() << line << " -> exit " << e->status << "\n" << e->err;
  return std::get<Cli>(outcome);
}

template <class T>
T command(std::string_view line) {
  Cli cli = parsed(line);
  EXPECT_TRUE(cli.command) << line;
  EXPECT_TRUE(std::holds_alternative<T>(*cli.command)) << line;
  return std::get<T>(*cli.command);
}

Exit exited(std::string_view line) {
  auto outcome = parse_cli(words(line));
  EXPECT_TRUE(std::holds_alternative<Exit>(outcome)) << line;
  return std::holds_alternative<Exit>(outcome) ? std::get<Exit>(outcome) : Exit{};
}

TEST(CliParse, DefaultsAndGivenValues) {
  EXPECT_FALSE(parsed("").command);

  auto t = command<Transcribe>("transcribe clip.m4a");
  EXPECT_EQ(t.input, "clip.m4a");
  EXPECT_FALSE(t.output);
  EXPECT_EQ(t.language, "auto");
  EXPECT_FALSE(t.translate);
  EXPECT_EQ(t.model, "pocketsphinx-en-us");  // the model this build's engine ships with
  EXPECT_FALSE(t.text_only);

  auto again = command<ForceRetranscribe>("force-retranscribe clip.m4a");
  EXPECT_EQ(again.input, "clip.m4a");
  EXPECT_FALSE(again.language);
  EXPECT_EQ(command<ForceRetranscribe>("force-retranscribe notes/clip.md -l sv").language, "sv");

  t = command<Transcribe>("transcribe clip.m4a -l sv -o out.txt --text-only -t -m small");
  EXPECT_EQ(t.language, "sv");
  EXPECT_EQ(t.output, "out.txt");
  EXPECT_TRUE(t.text_only && t.translate);
  EXPECT_EQ(t.model, "small");
  EXPECT_EQ(command<Transcribe>("transcribe -lde x").language, "de");
  EXPECT_EQ(command<Transcribe>("transcribe -l=de x --text-only").language, "de");
}

TEST(CliParse, ListsNumbersAndTheRest) {
  EXPECT_EQ(command<ExportProgress>("export-progress -o report.json").assets,
            (std::vector<std::string>{"photos", "voicememos", "journal"}));
  auto e = command<ExportProgress>("export-progress -o r.json -a photos,journal -a voicememos");
  EXPECT_EQ(e.assets, (std::vector<std::string>{"photos", "journal", "voicememos"}));
  EXPECT_EQ(e.output, "r.json");

  EXPECT_EQ(command<Daemon>("daemon --port 0").port, 0);
  EXPECT_EQ(command<Daemon>("daemon --port=65535").port, 65535);
  EXPECT_EQ(command<Daemon>("daemon --idle-shutdown 30").idle_shutdown, 30u);
  EXPECT_FALSE(command<Daemon>("daemon").idle_shutdown);
  auto d = command<Daemon>("daemon --once --force-migrate");
  EXPECT_TRUE(d.once && d.force_migrate);

  EXPECT_EQ(command<Listen>("listen --max 0").max_minutes, 0u);
  EXPECT_FALSE(command<Listen>("listen").max_minutes);
  EXPECT_EQ(command<GeocodeBatch>("geocode-batch --pacing-millis=-5").pacing_millis, -5);
  EXPECT_EQ(command<GeocodeBatch>("geocode-batch").pacing_millis, 120);

  EXPECT_TRUE(command<Tool>("tool").args.empty());
  EXPECT_EQ(command<Tool>("tool search query=x -").args, (std::vector<std::string>{"search", "query=x", "-"}));
  EXPECT_EQ(command<Tool>("tool search --help").args, (std::vector<std::string>{"search", "--help"}));
  EXPECT_EQ(command<Tool>("tool -x --y").args, (std::vector<std::string>{"-x", "--y"}));

  auto a = command<App>("app first-answer @FILE");
  EXPECT_EQ(a.action, "first-answer");
  EXPECT_EQ(a.arg, "@FILE");
  EXPECT_EQ(command<Caption>("caption p.jpg").prompt, "Describe this image in detail.");
  EXPECT_EQ(command<InstallEngine>("install-engine anything").engine, "anything");
  EXPECT_TRUE(command<PhotosProbe>("photos-probe --with-data").with_data);
  command<NeverReadHook>("never-read-hook");
  command<RoundRefusedHook>("round-refused-hook");
}

TEST(CliParse, ParseErrorsExitTwoWithUsage) {
  struct Case {
    std::string_view line;
    std::string_view message;
  };
  const Case cases[] = {
      {"frobnicate", "unrecognized subcommand 'frobnicate'"},
      {"transcribe", "the following required arguments were not provided:\n  <FILE>"},
      {"caption", "the following required arguments were not provided:\n  <FILE>"},
      {"install-engine", "the following required arguments were not provided:\n  <ENGINE>"},
      {"app", "the following required arguments were not provided:\n  <ACTION>"},
      {"export-progress", "the following required arguments were not provided:\n  --output <FILE>"},
      {"transcribe a.m4a --bogus", "unexpected argument '--bogus' found"},
      {"transcribe a.m4a b.m4a", "unexpected argument 'b.m4a' found"},
      {"stats --json=yes", "unexpected value 'yes' for '--json' found; no more were expected"},
      {"daemon --port 70000", "invalid value '70000' for '--port <PORT>': 70000 is not in 0..=65535"},
      {"daemon --port=-1", "invalid value '-1' for '--port <PORT>': invalid digit found in string"},
      {"daemon --idle-shutdown", "a value is required for '--idle-shutdown <IDLE_SHUTDOWN>' but none was supplied"},
      {"listen --max=-5", "invalid value '-5' for '--max <MINUTES>': invalid digit found in string"},
      {"listen --max-minutes 5", "unexpected argument '--max-minutes' found"},
      {"geocode-batch --pacing-millis -5",
       "a value is required for '--pacing-millis <PACING_MILLIS>' but none was supplied\n\n  tip: to pass '-5' as a "
       "value, use '--pacing-millis=-5'"},
      {"geocode-batch --pacing-millis 3000000000",
       "invalid value '3000000000' for '--pacing-millis <PACING_MILLIS>': 3000000000 is not in "
       "-2147483648..=2147483647"},
      {"transcribe a -l en -l sv", "the argument '--language <LANGUAGE>' cannot be used multiple times"},
      {"--bogus", "unexpected argument '--bogus' found"},
  };
  for (const Case& c : cases) {
    Exit e = exited(c.line);
    EXPECT_EQ(e.status, 2) << c.line;
    EXPECT_EQ(e.out, "") << c.line;
    EXPECT_TRUE(e.err.starts_with("error: " + std::string(c.message) + "\n\nUsage: quillmoor_daemon")) << e.err;
    EXPECT_TRUE(e.err.ends_with("\n\nFor more information, try '--help'.\n")) << e.err;
  }
  EXPECT_NE(exited("transcribe").err.find("\n\nUsage: quillmoor_daemon transcribe [OPTIONS] <FILE>\n"),
            std::string::npos);

  auto bad_utf8 = words("transcribe a.m4a -l");
  bad_utf8.push_back("\xff\xfe");
  auto outcome = parse_cli(bad_utf8);
  ASSERT_TRUE(std::holds_alternative<Exit>(outcome));
  EXPECT_EQ(std::get<Exit>(outcome).status, 2);
  // Paths are taken as written, whatever their bytes.
  auto any_path = words("transcribe");
  any_path.push_back("\xff.m4a");
  EXPECT_EQ(std::get<Transcribe>(*std::get<Cli>(parse_cli(any_path)).command).input, "\xff.m4a");
}

TEST(CliParse, HelpAndVersionGoToStandardOutput) {
  Exit version = exited("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex("tallyfern 0\\.1\\.4 \\([0-9a-z]+ [^ ]+\\)\n"))) << version.out;
  EXPECT_EQ(exited("-V").out, version.out);

  Exit root = exited("--help");
  EXPECT_EQ(root.status, 0);
  EXPECT_EQ(root.out, root_help("quillmoor_daemon"));
  EXPECT_TRUE(root.out.starts_with("Tallyfern CLI\n\nUsage: quillmoor_daemon [OPTIONS] [COMMAND]\n"));
  // Listed in order, hidden ones left out of the list only.
  std::size_t last = 0;
  for (std::string_view name :
       {"transcribe", "export-progress", "parse-time-logs", "stats", "caption", "mcp-server", "tool", "app", "listen",
        "daemon", "fetch-cloud-ids", "geocode-batch", "photos-probe"}) {
    const std::size_t at = root.out.find("\n  " + std::string(name) + " ");
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_GT(at, last) << name;
    last = at;
  }
  for (std::string_view hidden : {"install-engine", "never-read-hook", "round-refused-hook"})
    EXPECT_EQ(root.out.find("  " + std::string(hidden)), std::string::npos);
  EXPECT_EQ(exited("help").out, root.out);
  for (std::string_view line : {"help --help", "help -h", "help help"}) {
    Exit help = exited(line);
    EXPECT_EQ(help.status, 0) << line;
    EXPECT_TRUE(
        help.out.starts_with("Print this message or the help of the given subcommand(s)\n\n"
                             "Usage: quillmoor_daemon help [COMMAND]\n"))
        << help.out;
  }

  for (std::string_view line : {"install-engine --help", "never-read-hook --help", "round-refused-hook --help"})
    EXPECT_EQ(exited(line).status, 0) << line;

  Exit tool_long = exited("tool --help");
  EXPECT_TRUE(
      tool_long.out.starts_with("Call one of the app's tools \u2014 the same ones the MCP server offers.\n\n"
                                "tool                       list every tool\ntool help <name>   "));
  // The app's usage table keeps a row per line.
  EXPECT_NE(
      exited("app --help")
          .out.find("(the brand skills use these):\napp status              JSON: where the app is, whether it serves "
                    "this vault, first run's state\napp start  "),
      std::string::npos)
      << exited("app --help").out;
  Exit tool_short = exited("tool -h");
  EXPECT_TRUE(tool_short.out.starts_with("Call one of the app's tools \u2014 the same ones the MCP server offers\n\n"));
  EXPECT_EQ(exited("help tool").out, tool_long.out);

  Exit probe = exited("photos-probe --help");
  EXPECT_NE(probe.out.find("Off by default: a count without permission"), std::string::npos) << probe.out;
  EXPECT_EQ(exited("photos-probe -h").out.find("Off by default"), std::string::npos);
  // No command's help speaks of the other platform's internals.
  for (std::string_view line : {"photos-probe --help", "geocode-batch --help", "fetch-cloud-ids --help"}) {
    const std::string out = exited(line).out;
    for (std::string_view word : {"PHAsset", "TCC", "CLGeocoder", "Apple", "macOS", "Mac"})
      EXPECT_EQ(out.find(word), std::string::npos) << line << ": " << word;
  }
  EXPECT_NE(exited("transcribe -h").out.find("Language code (e.g., en, sv, auto) [default: auto]"), std::string::npos);
}

TEST(CliParse, TheRootHelpMarksWhatThisBuildDoesNotRun) {
  const std::string root = root_help("quillmoor_daemon");
  // Every subcommand runs in this build: none is marked.
  EXPECT_EQ(root.find("(not in this build)"), std::string::npos);
  for (std::string_view name :
       {"transcribe", "stats", "listen", "daemon", "fetch-cloud-ids", "geocode-batch", "app", "photos-probe",
        "mcp-server", "tool", "parse-time-logs", "caption", "export-progress"}) {
    EXPECT_TRUE(runs_in_this_build(name)) << name;
    EXPECT_NE(root.find("\n  " + std::string(name) + " "), std::string::npos) << name;
  }
  // One name for the product: the program's and the app's, no other.
  for (std::string_view other : {"Quillmoor", "Tonewell", "Fennick", "QM "}) {
    EXPECT_EQ(root.find(other), std::string::npos) << other;
    for (std::string_view sub : {"export-progress", "parse-time-logs", "listen", "daemon", "geocode-batch"})
      EXPECT_EQ(exited(std::string(sub) + " --help").out.find(other), std::string::npos) << sub << " " << other;
  }
}

TEST(CliParse, VerboseBeforeOrAfterTheCommand) {
  EXPECT_FALSE(parsed("stats").verbose);
  for (std::string_view line : {"--verbose stats", "-v stats", "stats --verbose", "stats -v", "-v", "daemon --once -v"})
    EXPECT_TRUE(parsed(line).verbose) << line;
  EXPECT_TRUE(command<Daemon>("--verbose daemon --once").once);
  // `tool` passes every word after its name on, --verbose included.
  Cli tool = parsed("tool search --verbose");
  EXPECT_FALSE(tool.verbose);
  EXPECT_EQ(std::get<Tool>(*tool.command).args, (std::vector<std::string>{"search", "--verbose"}));
  EXPECT_NE(exited("stats -h").out.find("-v, --verbose"), std::string::npos);
}

TEST(CliParse, SubcommandNamesFollowTheParsedRecord) {
  for (std::string_view line :
       {"transcribe a.wav", "export-progress -o r.json", "parse-time-logs", "stats", "caption a.png", "mcp-server",
        "install-engine codex", "tool", "app status", "listen", "daemon", "fetch-cloud-ids", "geocode-batch",
        "never-read-hook", "round-refused-hook", "photos-probe"}) {
    Cli cli = parsed(line);
    ASSERT_TRUE(cli.command) << line;
    EXPECT_EQ(subcommand_name(*cli.command), line.substr(0, line.find(' ')));
  }
}

TEST(CliParse, OptionsThatNeedTextOnly) {
  EXPECT_EQ(flag_needing_text_only(true, "small"), "--translate");
  EXPECT_EQ(flag_needing_text_only(false, "small"), "--model");
  EXPECT_EQ(flag_needing_text_only(false, "large-v3-turbo"), "--model");
  EXPECT_EQ(flag_needing_text_only(false, "pocketsphinx-en-us"), std::nullopt);
  EXPECT_EQ(needs_text_only_message("--translate"),
            "--translate only works with --text-only (transcribed here, not kept in your library). A recording "
            "imported into the app is transcribed with the app's own model, untranslated.");
}

}  // namespace
}  // namespace qm::cli
