#include "decisions/permission_card.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/shell_words.h"
#include "decisions/text_rules.h"
#include "platform/sha256.h"

namespace qm::decisions {
namespace {

bool is_plain_word(std::string_view w) {
  if (w.empty() || w.starts_with('-') || w.find("..") != std::string_view::npos) return false;
  return std::all_of(w.begin(), w.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

std::optional<std::string> shell_rule(const std::string& tool, std::string_view command) {
  for (std::string_view bad : {"&&", "||", ";", "|", ">", "<", "`", "$(", "\n", "&"}) {
    if (command.find(bad) != std::string_view::npos) return std::nullopt;
  }
  const auto words = split_white_space(command);
  if (words.empty() || words.front().find('=') != std::string_view::npos) return std::nullopt;
  // Behind a wrapper (nice, timeout 5, env, ...) a prefix cut after a few
  // plain words would stand for the wrapper rather than the program it runs
  // ("nice rm:*" allows every rm): the narrow rule is the command itself.
  // sudo keeps its own form below.
  if (words.front() != "sudo") {
    const auto segments = shell_segments(command);
    if (segments.size() == 1 && !command_run(segments.front()).wrappers.empty()) {
      return tool + "(" + std::string(command) + ")";
    }
  }
  std::vector<std::string> kept{std::string(words.front())};
  size_t i = 1;
  if (words.front() == "sudo") {
    if (i + 1 < words.size() && words[i] == "-u") {
      kept.emplace_back(words[i]);
      kept.emplace_back(words[i + 1]);
      i += 2;
    }
    if (i < words.size() && is_plain_word(words[i])) kept.emplace_back(words[i++]);
  }
  for (int extra = 0; extra < 2 && i < words.size() && is_plain_word(words[i]); ++extra) kept.emplace_back(words[i++]);
  const std::string joined = join(kept, " ");
  return tool + "(" + joined + (i == words.size() ? ")" : ":*)");
}

std::optional<std::string> web_fetch_rule(const json::Value& input) {
  const json::Value* url = input.is_object() ? input.find("url") : nullptr;
  if (!url || !url->is_string()) return std::nullopt;
  std::string_view u = base::trim(url->as_string());
  const size_t scheme = u.find("://");
  if (u.empty() || scheme == std::string_view::npos) return std::nullopt;
  std::string_view host = u.substr(scheme + 3);
  host = host.substr(0, host.find("://"));
  host = host.substr(0, host.find_first_of("#/?"));
  if (const size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  host = host.substr(0, host.find(':'));
  if (host.empty()) return std::nullopt;
  return "WebFetch(domain:" + base::ascii_lower(host) + ")";
}

std::optional<std::string> path_rule(const RefusedRequest& request) {
  const std::string& tool = request.tool_name;
  std::string_view kind;
  if (tool == "LS" || tool == "Read" || tool == "Glob" || tool == "Grep") {
    kind = "Read";
  } else if (tool == "Edit" || tool == "Write" || tool == "MultiEdit" || tool == "NotebookEdit") {
    kind = "Edit";
  } else {
    return std::nullopt;
  }
  const auto path = request_path(request);
  if (!path) return std::nullopt;
  std::string_view folder = *path;
  if (tool != "LS" && tool != "Glob" && tool != "Grep") {
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.remove_suffix(1);
    const size_t sep = folder.find_last_of("/\\");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    folder = folder.substr(0, sep);
  }
  folder = base::trim(folder);
  const auto strip_slashes = [](std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
  };
  std::string form;
  const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (folder.starts_with("~/")) {
    form = "~/" + strip_slashes(std::string(folder.substr(2)));
  } else if (folder.size() >= 3 && is_letter(folder[0]) && folder[1] == ':' &&
             (folder[2] == '/' || folder[2] == '\\')) {
    std::string f(folder);
    std::replace(f.begin(), f.end(), '\\', '/');
    form = "/" + strip_slashes(std::move(f));
  } else if (folder.starts_with('/')) {
    form = "//" + strip_slashes(std::string(folder.substr(1)));
  } else {
    return std::nullopt;
  }
  return std::string(kind) + "(" + form + "/**)";
}

std::string normal_answer(std::string_view text) {
  std::string_view t = base::trim(text);
  while (!t.empty() && (t.back() == '.' || t.back() == '!')) t.remove_suffix(1);
  return base::unicode_lower(t);
}

bool matches_any_locale(const std::string& normal, std::string_view key) {
  for (const auto& tag : text_table_locales("shell")) {
    const auto text = lookup_text("shell", key, locale_chain(tag));
    if (text && normal_answer(*text) == normal) return true;
  }
  return false;
}

std::string shell_text(std::string_view key, const TextLocale& locale) {
  const auto text = lookup_text("shell", key, locale);
  return std::string(text ? *text : key);
}

}  // namespace

std::optional<std::string> rule_for_request(const RefusedRequest& request) {
  if (const auto command = request_shell_command(request)) {
    auto rule = shell_rule(request.tool_name, *command);
    // A prefix rule that would not be fine on its own leaves the rest of
    // the command open: the rule to offer is the exact command.
    const RefusedRequest bare{request.tool_name, json::Value(), {}};
    if (rule && rule->ends_with(":*)") && evaluate_permission_request({*rule}, bare) != PermissionVerdict::fine) {
      return request.tool_name + "(" + *command + ")";
    }
    return rule;
  }
  if (request.tool_name == "WebFetch") return web_fetch_rule(request.tool_input);
  if (request.tool_name.size() >= 5 && request.tool_name.starts_with("mcp__")) return request.tool_name;
  return path_rule(request);
}

std::optional<std::vector<std::string>> rules_to_offer(const RefusedRequest& request) {
  if (!request.permission_suggestions.empty()) return request.permission_suggestions;
  if (auto rule = rule_for_request(request)) return std::vector<std::string>{std::move(*rule)};
  return std::nullopt;
}

std::string permission_card_slug(const std::vector<std::string>& rules) {
  return "round-permission-" + platform::sha256_hex(join(rules, " && ")).substr(0, 10);
}

PermissionAnswerLabels permission_answer_labels(const TextLocale& locale) {
  return {shell_text("perm_allow", locale), shell_text("perm_not_now", locale), shell_text("perm_never", locale)};
}

std::string permission_card_question(std::optional<std::string_view> why, const TextLocale& locale) {
  if (why && locale.language == "en") {
    return fill_placeholders(shell_text("perm_card_question_why", locale), {{"why", std::string(*why)}});
  }
  return shell_text("perm_card_question", locale);
}

PermissionAnswer parse_permission_answer(std::string_view answer) {
  const std::string normal = normal_answer(answer);
  if (matches_any_locale(normal, "perm_allow")) return PermissionAnswer::allow;
  if (matches_any_locale(normal, "perm_never")) return PermissionAnswer::never;
  return PermissionAnswer::not_now;
}

std::string permission_answer_text(PermissionAnswer answer, bool saved, std::string_view what,
                                   const std::vector<std::string>& rules) {
  const std::string shown = mask_command_secrets(what);
  const std::string joined = join(rules, ", ");
  switch (answer) {
    case PermissionAnswer::allow:
      if (saved) {
        return fmt::format(
            "[Answer received from the user] Earlier an action was refused because nobody could approve it: `{}`. "
            "The person has now allowed rounds on this computer to do it ({}). If you still need it, try it again "
            "now, then carry on. Keep to what the person asked for.",
            shown, joined);
      }
      return fmt::format(
          "[Answer received from the user] The person allowed `{}` ({}), but the app could not save the rule, so it "
          "will still be refused. Carry on without it and say so in your report.",
          shown, joined);
    case PermissionAnswer::not_now:
      return fmt::format(
          "[Answer received from the user] The person did not allow `{}` for now. Do not try it again in this round; "
          "carry on without it.",
          shown);
    case PermissionAnswer::never:
      break;
  }
  return fmt::format(
      "[Answer received from the user] The person said rounds may never do `{}` ({}). Do not try it again and do not "
      "ask for it; carry on without it.",
      shown, joined);
}

}  // namespace qm::decisions
