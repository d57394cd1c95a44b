#include "decisions/rule_reading.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/permission_card.h"
#include "decisions/shell_words.h"

namespace qm::decisions {
namespace {

bool word_character(char32_t c) { return base::is_alphabetic(c) || base::is_numeric(c) || base::is_grapheme_extend(c); }

struct ReadChar {
  std::string_view bytes;
  int script = 0;
};

// One word's characters with the lesser scripts' letters marked, appended.
void add_word(const std::vector<ReadChar>& word, std::vector<RulePiece>& out) {
  std::map<int, std::size_t> letters;
  std::vector<int> order;
  for (const ReadChar& c : word) {
    if (c.script == 0) continue;
    if (letters[c.script]++ == 0) order.push_back(c.script);
  }
  int main_script = order.empty() ? 0 : order.front();
  for (int s : order)
    if (letters[s] > letters[main_script]) main_script = s;
  const bool mixes =
      std::any_of(order.begin(), order.end(), [&](int s) { return !base::scripts_share_words(main_script, s); });
  for (const ReadChar& c : word) {
    const bool mixed = mixes && c.script != 0 && !base::scripts_share_words(main_script, c.script);
    if (out.empty() || out.back().mixed != mixed) out.push_back({std::string(), mixed});
    out.back().text += c.bytes;
  }
}

// The rule's content words as one simple command; none when it holds more.
std::optional<ShellWords> rule_words(std::string_view core) {
  auto segments = shell_segments(core);
  if (segments.size() != 1 || has_shell_control(core)) return std::nullopt;
  return std::move(segments.front());
}

bool shell_rule_covers(std::string_view content, const std::string& command) {
  const bool prefix = content.ends_with(":*");
  const std::string_view core = base::trim(prefix ? content.substr(0, content.size() - 2) : content);
  if (!prefix && core == base::trim(command)) return true;
  const auto words = rule_words(core);
  if (!words || words->empty()) return false;
  const auto commands = shell_commands_run(command);
  if (!commands) return false;
  return std::any_of(commands->begin(), commands->end(), [&](const ShellWords& run) {
    if (prefix) return run.size() >= words->size() && std::equal(words->begin(), words->end(), run.begin());
    return run == *words;
  });
}

std::string_view path_kind(std::string_view tool) {
  if (tool == "LS" || tool == "Read" || tool == "Glob" || tool == "Grep") return "Read";
  if (tool == "Edit" || tool == "Write" || tool == "MultiEdit" || tool == "NotebookEdit") return "Edit";
  return {};
}

// A path as the rules read it: "/" separators, "~/" in the home folder when
// it is known, a relative path in the vault, "." and ".." taken away.
std::optional<std::string> plain_path(std::string text, const std::optional<PermissionVault>& vault) {
  std::replace(text.begin(), text.end(), '\\', '/');
  if (text.starts_with("~/")) {
    if (!vault || vault->home.empty()) return std::filesystem::path(text).lexically_normal().generic_string();
    text = vault->home + text.substr(1);
  } else if (text.size() >= 2 && text[1] == ':') {
    text = "/" + text;
  } else if (!text.starts_with('/')) {
    if (!vault || vault->root.empty()) return std::nullopt;
    text = vault->root + "/" + text;
  }
  std::string out = std::filesystem::path(text).lexically_normal().generic_string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool path_rule_covers(std::string_view pattern, const std::string& path, const std::optional<PermissionVault>& vault) {
  std::string form(pattern);
  if (form.starts_with("//")) form.erase(0, 1);  // "//x" is the absolute "/x"
  std::string_view tail;
  for (std::string_view end : {"/**", "/*"}) {
    if (form.ends_with(end)) {
      tail = end;
      // Erase, not resize: the cut only shortens, and GCC 12 cannot see that
      // a resize here never grows, so it warned falsely of an overlapping copy.
      form.erase(form.size() - end.size());
      break;
    }
  }
  const auto base = plain_path(form.empty() ? std::string("/") : form, vault);
  const auto asked = plain_path(path, vault);
  if (!base || !asked) return false;
  const std::string inside = *base == "/" ? *base : *base + "/";
  if (tail == "/**") return *asked == *base || asked->starts_with(inside);
  if (tail == "/*") return asked->starts_with(inside) && asked->find('/', inside.size()) == std::string::npos;
  return ::fnmatch(base->c_str(), asked->c_str(), FNM_PATHNAME) == 0;
}

}  // namespace

std::optional<char32_t> hidden_rule_character(std::string_view rule) {
  for (std::size_t i = 0; i < rule.size();) {
    const base::Utf8Char c = base::decode_utf8_at(rule, i);
    if (c.bad || c.cp == U'\uFFFD') return U'\uFFFD';
    if (!base::is_printable(c.cp)) return c.cp;
    i += c.len;
  }
  return std::nullopt;
}

std::vector<RulePiece> rule_pieces(std::string_view rule) {
  std::vector<RulePiece> out;
  std::vector<ReadChar> word;
  for (std::size_t i = 0; i <= rule.size();) {
    const base::Utf8Char c = i < rule.size() ? base::decode_utf8_at(rule, i) : base::Utf8Char{U' ', 0, false};
    if (i < rule.size() && word_character(c.cp)) {
      word.push_back({rule.substr(i, c.len), base::writing_script(c.cp)});
      i += c.len;
      continue;
    }
    add_word(word, out);
    word.clear();
    if (i == rule.size()) break;
    if (out.empty() || out.back().mixed) out.push_back({std::string(), false});
    out.back().text += rule.substr(i, c.len);
    i += c.len;
  }
  return out;
}

bool rule_covers_request(std::string_view rule, const RefusedRequest& request,
                         const std::optional<PermissionVault>& vault) {
  const RuleParts parts = split_rule_text(rule);
  const std::string& tool = request.tool_name;
  if (!parts.content) {
    return parts.tool.starts_with("mcp__") &&
           (tool == parts.tool || (tool.starts_with(parts.tool) && tool.substr(parts.tool.size()).starts_with("__")));
  }
  if (parts.tool == "Bash" || parts.tool == "PowerShell") {
    const auto command = request_shell_command(request);
    return parts.tool == tool && command && shell_rule_covers(*parts.content, *command);
  }
  if (parts.tool == "WebFetch") return tool == "WebFetch" && rule_for_request(request) == std::string(rule);
  const std::string_view kind = path_kind(tool);
  if (kind.empty() || (parts.tool != kind && parts.tool != tool)) return false;
  const auto path = request_path(request);
  return path && path_rule_covers(base::trim(*parts.content), std::string(base::trim(*path)), vault);
}

}  // namespace qm::decisions
