#include "core-lib/integrations/agents/shell_line.h"

#include "base/text.h"

namespace qm::agents {

std::string quote_windows_arg(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t backslashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');
  return out;
}

std::string shell_quote(std::string_view text, bool powershell) {
  if (!powershell) {
    const std::string word = base::shell_single_quoted(text);
    return word.substr(1, word.size() - 2);
  }
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\'')
      out += "''";
    else
      out.push_back(c);
  }
  return quote_windows_arg(out);
}

std::string single_quoted(Shell shell, std::string_view text) {
  if (shell == Shell::posix) return base::shell_single_quoted(text);
  return "'" + shell_quote(text, true) + "'";
}

bool is_env_name(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string env_assignment(Shell shell, std::string_view name, std::string_view value) {
  if (!is_env_name(name)) return {};
  if (shell == Shell::powershell) {
    std::string v;
    for (char c : value) {
      if (c == '\'')
        v += "''";
      else
        v.push_back(c);
    }
    return "$env:" + std::string(name) + " = '" + v + "'; ";
  }
  return "export " + std::string(name) + "=" + single_quoted(shell, value) + "; ";
}

std::string path_prefix(Shell shell, std::string_view entries) {
  if (entries.empty()) return {};
  if (shell == Shell::powershell) return "$env:PATH = \"" + std::string(entries) + ";$env:PATH\"; ";
  return "export PATH=" + single_quoted(shell, entries) + ":\"$PATH\"; ";
}

std::string tool_search_path(const std::vector<std::optional<std::string>>& folders, bool windows) {
  std::vector<std::string> parts;
  for (const auto& f : folders)
    if (f && !f->empty()) parts.push_back(*f);
  if (!windows) {
    parts.emplace_back("/opt/homebrew/bin");
    parts.emplace_back("/usr/local/bin");
  }
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += windows ? ";" : ":";
    out += p;
  }
  return out;
}

std::string prepend_path_entry(std::string_view path, const std::optional<std::string>& folder, bool windows) {
  if (!folder || folder->empty()) return std::string(path);
  if (path.empty()) return *folder;
  return *folder + (windows ? ";" : ":") + std::string(path);
}

std::string settings_arg(std::string_view path, bool windows) {
  if (path.empty()) return {};
  return " --settings '" + shell_quote(path, windows) + "'";
}

}  // namespace qm::agents
