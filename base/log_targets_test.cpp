// Every log target of the programs sits under the product's word, so that one
// filter directive (QM_LOG=info,quillmoor::daemon=debug) reaches all the lines
// of a module and of the modules below it.
//
// Targets are declared in the sources, as a constant beside the module
// (kSessionRoutesLog) or as a text at the call. The test reads the sources of
// the programs: each constant whose name ends in "Log" or "Target", and the
// target of each call of the facade, followed to the constant it names.

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/build_paths.h"

namespace qm::log {
namespace {

constexpr std::string_view kProductWord = "quillmoor";

bool under_product_word(std::string_view target) {
  return target == kProductWord ||
         (target.starts_with(kProductWord) && target.substr(kProductWord.size()).starts_with("::"));
}

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A constant's name: k and a capital letter.
bool constant_name(std::string_view name) {
  return name.size() > 1 && name[0] == 'k' && std::isupper(static_cast<unsigned char>(name[1]));
}

std::size_t skip_blanks(std::string_view text, std::size_t i) {
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

// The string literal that starts at `i` (at its opening quote), without its
// quotes; `i` moves past it.
std::string literal_at(std::string_view text, std::size_t& i) {
  std::string out;
  for (++i; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  ++i;
  return out;
}

// One argument of a call as written: a literal (kept with its quotes) or a
// name; `i` moves to the comma or parenthesis after it.
std::string argument_at(std::string_view text, std::size_t& i) {
  i = skip_blanks(text, i);
  if (i < text.size() && text[i] == '"') return "\"" + literal_at(text, i) + "\"";
  const std::size_t start = i;
  int depth = 0;
  while (i < text.size() && !(depth == 0 && (text[i] == ',' || text[i] == ')'))) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')') --depth;
    ++i;
  }
  std::string_view arg = text.substr(start, i - start);
  while (!arg.empty() && std::isspace(static_cast<unsigned char>(arg.back()))) arg.remove_suffix(1);
  return std::string(arg);
}

struct TargetSources {
  // Constant name -> the texts or constant names it is given, per file and
  // for the whole tree.
  std::map<std::string, std::map<std::string, std::set<std::string>>> constants_by_file;
  std::map<std::string, std::set<std::string>> constants;
  // (file, argument as written) of every call of the facade.
  std::vector<std::pair<std::string, std::string>> call_targets;
};

void read_constants(const std::string& file, std::string_view text, TargetSources& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != 'k' || (i > 0 && ident_char(text[i - 1]))) continue;
    std::size_t end = i;
    while (end < text.size() && ident_char(text[end])) ++end;
    const std::string name(text.substr(i, end - i));
    std::size_t j = skip_blanks(text, end);
    const bool given = j + 1 < text.size() && ((text[j] == '=' && text[j + 1] != '=') || text[j] == '{');
    if (!constant_name(name) || !given) continue;
    j = skip_blanks(text, j + 1);
    std::string value;
    if (j < text.size() && text[j] == '"') {
      value = "\"" + literal_at(text, j) + "\"";
    } else {
      const std::size_t from = j;
      while (j < text.size() && ident_char(text[j])) ++j;
      value = std::string(text.substr(from, j - from));
      if (!constant_name(value)) continue;
    }
    out.constants_by_file[file][name].insert(value);
    out.constants[name].insert(value);
    i = end;
  }
}

void read_calls(const std::string& file, std::string_view text, TargetSources& out) {
  // The facade's calls and how many arguments come before the target.
  static const std::map<std::string, int, std::less<>> kFacadeCalls{
      {"error", 0},     {"warn", 0},       {"info", 0}, {"debug", 0}, {"mark", 0},    {"write_marker", 0},
      {"warn_once", 1}, {"warn_again", 1}, {"at", 1},   {"write", 1}, {"enabled", 1},
  };
  for (std::size_t at = text.find("log::"); at != std::string_view::npos; at = text.find("log::", at + 1)) {
    if (at > 0 && ident_char(text[at - 1])) continue;
    std::size_t i = at + 5;
    const std::size_t name_start = i;
    while (i < text.size() && ident_char(text[i])) ++i;
    const auto call = kFacadeCalls.find(text.substr(name_start, i - name_start));
    i = skip_blanks(text, i);
    if (call == kFacadeCalls.end() || i >= text.size() || text[i] != '(') continue;
    ++i;
    for (int skipped = 0; skipped < call->second && i < text.size(); ++skipped) {
      argument_at(text, i);
      ++i;
    }
    std::string arg = argument_at(text, i);
    // `enabled(level)` has no target.
    if (call->first == "enabled" && (i >= text.size() || text[i] == ')') && arg.starts_with("Level")) continue;
    out.call_targets.emplace_back(file, std::move(arg));
  }
}

TargetSources read_sources(const std::vector<std::pair<std::string, std::string>>& files) {
  TargetSources out;
  for (const auto& [file, text] : files) {
    read_constants(file, text, out);
    read_calls(file, text, out);
  }
  return out;
}

bool names_a_target(std::string_view constant) { return constant.ends_with("Log") || constant.ends_with("Target"); }

// The targets that the sources name, each with where it is named, and the
// places whose target cannot be followed to a text.
struct FoundTargets {
  std::map<std::string, std::set<std::string>> targets;  // target -> files
  std::vector<std::string> unresolved;
};

FoundTargets found_targets(const TargetSources& sources) {
  FoundTargets found;
  // Follows a constant of `file` (or, when the file has none of that name,
  // of the tree) to its texts.
  auto resolve = [&](const std::string& file, std::string name, const std::string& where) {
    for (int hops = 0; hops < 8; ++hops) {
      if (const auto colons = name.rfind("::"); colons != std::string::npos) name.erase(0, colons + 2);
      const std::set<std::string>* values = nullptr;
      if (auto f = sources.constants_by_file.find(file); f != sources.constants_by_file.end())
        if (auto c = f->second.find(name); c != f->second.end()) values = &c->second;
      if (!values)
        if (auto c = sources.constants.find(name); c != sources.constants.end()) values = &c->second;
      if (!values) break;
      std::string next;
      for (const std::string& v : *values) {
        if (v.starts_with('"'))
          found.targets[v.substr(1, v.size() - 2)].insert(where);
        else
          next = v;
      }
      if (next.empty()) return;
      name = next;
    }
    found.unresolved.push_back(where + ": " + name);
  };
  for (const auto& [file, constants] : sources.constants_by_file)
    for (const auto& [name, values] : constants)
      if (names_a_target(name))
        for (const std::string& v : values)
          if (v.starts_with('"')) found.targets[v.substr(1, v.size() - 2)].insert(file + " (" + name + ")");
  for (const auto& [file, arg] : sources.call_targets) {
    if (arg.starts_with('"')) {
      found.targets[arg.substr(1, arg.size() - 2)].insert(file);
      continue;
    }
    const std::string last = arg.substr(arg.rfind("::") == std::string::npos ? 0 : arg.rfind("::") + 2);
    // A parameter or member that carries a target passed in: the constant
    // given to it is declared under a target's name and read above.
    if (!constant_name(last)) continue;
    resolve(file, arg, file + " (" + arg + ")");
  }
  return found;
}

std::vector<std::pair<std::string, std::string>> program_sources() {
  namespace fs = std::filesystem;
  const fs::path root = build_paths::source_root();
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* folder :
       {"platform", "base", "codec", "core-lib", "core", "decisions", "daemon-program", "stand-ins"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const fs::path& p = entry.path();
      const std::string name = p.filename().string();
      if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h")) continue;
      if (name.ends_with("_test.cpp")) continue;
      std::ifstream in(p, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      files.emplace_back(fs::relative(p, root).string(), text.str());
    }
  }
  return files;
}

TEST(LogTargets, ReadsConstantsAndCallsOfTheFacade) {
  const FoundTargets found = found_targets(read_sources({
      {"a.cpp",
       "constexpr std::string_view kALog = \"quillmoor::a\";\n"
       "constexpr std::string_view kAlias = kALog;\n"
       "constexpr std::string_view kBTarget{\"b::old\"};\n"
       "constexpr std::string_view kGitLogFormat = \"--format=%H\";\n"
       "void f(std::string_view target) {\n"
       "  log::warn_once(\"key, with comma\", kAlias, \"x {}\", 1);\n"
       "  log::info(\n      \"c::inline\", \"y\");\n"
       "  qm::log::debug(target, \"z\");\n"
       "  log::at(Level::info, kElsewhere, \"w\");\n"
       "  if (log::enabled(Level::debug)) catalog::debug(kNoCall, \"v\");\n"
       "}\n"},
      {"b.cpp", "constexpr std::string_view kElsewhere = \"quillmoor::b\";\n"},
  }));
  std::set<std::string> targets;
  for (const auto& [target, where] : found.targets) targets.insert(target);
  EXPECT_EQ(targets, (std::set<std::string>{"quillmoor::a", "b::old", "c::inline", "quillmoor::b"}));
  EXPECT_EQ(found.targets.at("quillmoor::a"), (std::set<std::string>{"a.cpp (kALog)", "a.cpp (kAlias)"}));
  EXPECT_TRUE(found.unresolved.empty());

  const FoundTargets missing = found_targets(read_sources({{"c.cpp", "log::warn(kNowhere, \"x\");\n"}}));
  EXPECT_EQ(missing.unresolved, (std::vector<std::string>{"c.cpp (kNowhere): kNowhere"}));
}

TEST(LogTargets, ProductWordHeadsTheTarget) {
  EXPECT_TRUE(under_product_word("quillmoor::daemon::server"));
  EXPECT_TRUE(under_product_word("quillmoor"));
  EXPECT_FALSE(under_product_word("quillmoorx::daemon"));
  EXPECT_FALSE(under_product_word("qm::agents::host"));
  EXPECT_FALSE(under_product_word("period_close"));
}

TEST(LogTargets, EveryTargetOfTheProgramsIsUnderTheProductWord) {
  const FoundTargets found = found_targets(read_sources(program_sources()));
  // The scan read the tree: a module's own target is among those found.
  ASSERT_TRUE(found.targets.contains("quillmoor::base::paths"));
  for (const auto& [target, where] : found.targets)
    EXPECT_TRUE(under_product_word(target)) << "\"" << target << "\" in " << *where.begin();
  EXPECT_TRUE(found.unresolved.empty()) << found.unresolved.front();
  // The transcription workflow logs under one name.
  for (const auto& [target, where] : found.targets)
    EXPECT_FALSE(target.ends_with("transcription_workflow") && target != "quillmoor::services::transcription_workflow")
        << target;
}

}  // namespace
}  // namespace qm::log
