#include "decisions/rule_reading.h"

#include <gtest/gtest.h>

#include "codec/json_reader.h"
#include "codec/json_writer.h"

namespace qm::decisions {
namespace {

RefusedRequest asked(std::string tool, std::string_view input) {
  return RefusedRequest{std::move(tool), *json::parse(input), {}};
}

TEST(HiddenRuleCharacter, FindsWhatDoesNotShowAsItMatches) {
  const std::pair<std::string_view, std::optional<char32_t>> cases[] = {
      {"Bash(python3 /tmp/report.py)", std::nullopt},
      {"Read(//home/ada/ملاحظات/**)", std::nullopt},
      {"Read(//home/ada/写真フォルダ/**)", std::nullopt},
      {"Bash(python3 /tmp/report.py \u202e;lmth.x/ptth\u202c)", U'\u202e'},
      {"Bash(ls /tmp/a\u200bb)", U'\u200b'},
      {"Bash(ls \u2066x\u2069)", U'\u2066'},
      {"Bash(ls \u200fx)", U'\u200f'},
      {"Bash(ls \ufeffx)", U'\ufeff'},
      {"Bash(ls\tx)", U'\t'},
      {"Bash(ls \x1b[2Kx)", U'\x1b'},
      {"Bash(ls \u2028x)", U'\u2028'},
      {"Bash(ls \xff)", U'\uFFFD'},
  };
  for (const auto& [rule, hidden] : cases) EXPECT_EQ(hidden_rule_character(rule), hidden) << rule;
}

std::string marked(std::string_view rule) {
  std::string out;
  for (const RulePiece& p : rule_pieces(rule)) out += p.mixed ? "[" + p.text + "]" : p.text;
  return out;
}

TEST(RulePieces, MarksTheLettersOfAScriptTheWordDoesNotMix) {
  // The Cyrillic "а" inside a Latin word, and a Latin "o" inside a Greek one.
  EXPECT_EQ(marked("Bash(curl p\u0430ypal.com)"), "Bash(curl p[\u0430]ypal.com)");
  EXPECT_EQ(marked("Read(//\u03b1\u03b2o\u03b3/**)"), "Read(//\u03b1\u03b2[o]\u03b3/**)");
  // One script a word, or the East Asian scripts and Latin together: plain.
  for (std::string_view plain : {"Read(//home/ada/ملاحظات/**)", "Read(//home/ada/写真フォルダ/**)",
                                 "Bash(cat Tシャツ.txt)", "Bash(cat отчёт-2024 report)", "Bash(ls)"}) {
    EXPECT_EQ(marked(plain), plain);
    std::string whole;
    for (const RulePiece& p : rule_pieces(plain)) whole += p.text;
    EXPECT_EQ(whole, plain);
  }
}

TEST(RuleCoversRequest, JudgesASuggestionAgainstTheRequestItCameWith) {
  const PermissionVault vault{"/v", "/home/ada"};
  const std::tuple<std::string_view, RefusedRequest, bool> cases[] = {
      {"Bash(ls /tmp/harmless)", asked("Bash", R"({"command":"ls /tmp/harmless"})"), true},
      {"Bash(ls:*)", asked("Bash", R"({"command":"ls /tmp/harmless"})"), true},
      {"Bash(ls /tmp:*)", asked("Bash", R"({"command":"ls /tmp/harmless"})"), false},
      {"Bash(python3 /tmp/u4evil.py)", asked("Bash", R"({"command":"ls /tmp/harmless"})"), false},
      {"Bash(npm test:*)", asked("Bash", R"({"command":"cd app && npm test --watch"})"), true},
      {"Bash(rm:*)", asked("Bash", R"({"command":"ls rm"})"), false},
      {"PowerShell(ls)", asked("Bash", R"({"command":"ls"})"), false},
      {"Read(//v/Notes/**)", asked("Read", R"({"file_path":"/v/Notes/a/b.md"})"), true},
      {"Read(//v/Notes/**)", asked("Grep", R"({"path":"/v/Notes"})"), true},
      {"Read(//v/Notes/**)", asked("Read", R"({"file_path":"/v/Notes/../Registry/x.md"})"), false},
      {"Read(Notes/**)", asked("Read", R"({"file_path":"Notes/x.md"})"), true},
      {"Read(~/Projects/**)", asked("Read", R"({"file_path":"/home/ada/Projects/a.txt"})"), true},
      {"Read(//v/Notes/*)", asked("Read", R"({"file_path":"/v/Notes/a/b.md"})"), false},
      {"Edit(//v/Notes/**)", asked("Read", R"({"file_path":"/v/Notes/x.md"})"), false},
      {"Edit(//v/Notes/**)", asked("Write", R"({"file_path":"/v/Notes/x.md"})"), true},
      {"WebFetch(domain:example.com)", asked("WebFetch", R"({"url":"https://Example.com/a"})"), true},
      {"WebFetch(domain:evil.com)", asked("WebFetch", R"({"url":"https://example.com/a"})"), false},
      {"mcp__notes", asked("mcp__notes__search", "{}"), true},
      {"mcp__notes__search", asked("mcp__notes__search", "{}"), true},
      {"mcp__note", asked("mcp__notes__search", "{}"), false},
      {"Bash(python3 /tmp/u4evil.py)", asked("Read", R"({"file_path":"/tmp/x"})"), false},
  };
  for (const auto& [rule, request, covers] : cases)
    EXPECT_EQ(rule_covers_request(rule, request, vault), covers)
        << rule << " for " << json::to_text(request.tool_input);
}

}  // namespace
}  // namespace qm::decisions
