#include "core-lib/integrations/agents/unattended.h"

#include <array>

#include "codec/codec.h"
#include "codec/json_value.h"
#include "core-lib/integrations/agents/choice_menu.h"
#include "base/text.h"
#include "platform/processes.h"

namespace qm::agents {

const std::string_view kUnattendedRefusalMessage =
    "Nobody is watching this session, so nothing that needs a yes from a person can be approved here. The app notes "
    "what was refused and may ask the person on a card whether rounds may do it from now on, so do not ask them about "
    "it yourself. Carry on without it: work from what you can already read, and say in your report what you could not "
    "check.";

namespace {

constexpr std::array<std::string_view, 4> kPromptPhrases = {"Do you want to proceed?", "Do you want to allow",
                                                            "Allow this read", "outside the working director"};

std::string deny_decision() {
  json::Value decision = json::Value::object();
  decision["hookSpecificOutput"]["decision"]["behavior"] = "deny";
  decision["hookSpecificOutput"]["decision"]["message"] = kUnattendedRefusalMessage;
  decision["hookSpecificOutput"]["hookEventName"] = "PermissionRequest";
  return json::to_text(decision);
}

std::string lower_trimmed(std::string_view text) {
  std::string out(base::trim(text));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string add_unattended_permission_hook_for(std::string_view settings_text,
                                               const std::optional<std::string>& program) {
  json::Value settings = json::Value::object();
  if (!base::trim(settings_text).empty()) {
    if (auto parsed = codec::read_from_text<json::Value>(settings_text)) {
      if (!parsed->is_object()) return json::to_text(*parsed);
      settings = std::move(*parsed);
    }
  }
  // Sessions run a POSIX shell here, and the stand-in and Claude Code both run
  // hook commands through it: the program goes in single quotes.
  const std::string echo = "echo '" + deny_decision() + "'";
  json::Value hook = json::Value::object();
  hook["type"] = "command";
  if (program && !program->empty() && program->find('\'') == std::string::npos)
    hook["command"] = "'" + *program + "' round-refused-hook; " + echo;
  else
    hook["command"] = echo;
  json::Value group = json::Value::object();
  group["matcher"] = "*";
  group["hooks"] = json::Value::array();
  group["hooks"].push_back(std::move(hook));
  json::Value hooks = json::Value::object();
  hooks["PermissionRequest"] = json::Value::array();
  hooks["PermissionRequest"].push_back(std::move(group));
  settings["hooks"] = std::move(hooks);
  settings["crossSessionInbound"] = "accept";
  return json::to_text(settings);
}

std::string add_unattended_permission_hook(std::string_view settings_text) {
  std::optional<std::string> program;
  if (auto exe = platform::current_executable()) program = base::lossy_utf8(exe->string());
  return add_unattended_permission_hook_for(settings_text, program);
}

bool is_unattended_session(std::string_view name) {
  if (name.starts_with("tf-") || name.starts_with("qm-")) name.remove_prefix(3);
  const bool watched = name == "yours" || name.starts_with("yours-") ||
                       name.find("-yours-") != std::string_view::npos || name == "troubleshoot" ||
                       name.starts_with("troubleshoot-");
  return !watched;
}

std::optional<std::size_t> pick_refusing_option(const std::vector<std::string>& options) {
  struct Candidate {
    std::size_t at;
    std::string text;
  };
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < options.size(); ++i) {
    std::string text = lower_trimmed(options[i]);
    if (auto dot = text.find(". "); dot != std::string::npos && text.find_first_not_of("0123456789") >= dot)
      text = text.substr(dot + 2);
    if (text.size() >= 2 && text.starts_with("no") && text.find("exit") == std::string::npos)
      candidates.push_back({i, std::move(text)});
  }
  if (candidates.empty()) return std::nullopt;
  for (const Candidate& c : candidates)
    if (c.text.find("ask") != std::string::npos) return c.at;
  for (const Candidate& c : candidates)
    if (c.text.find("block") == std::string::npos) return c.at;
  return candidates.front().at;
}

std::optional<std::vector<std::string>> unattended_permission_keys(std::string_view screen) {
  if (claude_folder_trust_screen(screen)) return std::nullopt;
  bool prompt = false;
  for (std::string_view phrase : kPromptPhrases) prompt = prompt || screen.find(phrase) != std::string_view::npos;
  if (!prompt) return std::nullopt;
  auto menu = parse_choice_menu(screen);
  if (!menu) return std::nullopt;
  auto chosen = pick_refusing_option(menu->options);
  if (!chosen) return std::nullopt;
  return menu_keys(*menu, *chosen);
}

}  // namespace qm::agents
