#include "decisions/home_guard.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/shell_words.h"
#include "decisions/text_rules.h"

namespace qm::decisions {
namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool one_of(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// Whether the code point that starts at `i` is white space.
bool white_at(std::string_view s, size_t i) {
  const auto d = base::decode_utf8_at(s, i);
  return !d.bad && base::is_white_space(d.cp);
}

// Whether the code point that ends just before byte `i` is white space.
bool white_before(std::string_view s, size_t i) {
  if (i == 0) return false;
  size_t start = i - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  return white_at(s, start);
}

std::string_view drop_long_path_prefix(std::string_view text) {
  if (text.size() > 3 && text.starts_with("\\\\?\\")) text.remove_prefix(4);
  return text;
}

bool starts_with_home(std::string_view path, std::string_view home) {
  return path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/';
}

std::string under(std::string_view home, std::string_view rest) {
  std::string out(home == "/" ? "" : home);
  out += "/";
  out += rest;
  return out;
}

}  // namespace

std::string normalize_windows_text(std::string_view input) {
  std::string text = base::unicode_lower(input);

  // Switches: "/s" after white space becomes "-s" so it is not read as a
  // folder at the root.
  std::string switched;
  switched.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '/' && (i == 0 || white_before(text, i))) {
      size_t j = i + 1;
      while (j < text.size() && ascii_letter(text[j])) ++j;
      const size_t letters = j - i - 1;
      if (letters >= 1 && letters <= 3 && (j == text.size() || text[j] == ':' || white_at(text, j))) {
        switched += '-';
        continue;
      }
    }
    switched += text[i];
  }

  for (std::string_view home : {"${env:userprofile}", "$env:userprofile", "%userprofile%", "${home}", "$home"}) {
    switched = replace_all(std::move(switched), home, "~");
  }
  std::replace(switched.begin(), switched.end(), '\\', '/');

  constexpr std::string_view kBefore = " \t'\"=(<>|;&`,";
  constexpr std::string_view kAfter = " \t'\");|&>`,";
  std::string out;
  out.reserve(switched.size() + 4);
  for (size_t i = 0; i < switched.size(); ++i) {
    const char c = switched[i];
    if (ascii_letter(c) && i + 1 < switched.size() && switched[i + 1] == ':' &&
        (i == 0 || one_of(switched[i - 1], kBefore)) &&
        (i + 2 == switched.size() || switched[i + 2] == '/' || one_of(switched[i + 2], kAfter))) {
      out += '/';
      out += c;
      ++i;  // the colon
      continue;
    }
    out += c;
  }
  return out;
}

std::string trim_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return text.empty() ? "/" : std::string(text);
}

std::string to_guard_path(bool windows, std::string_view path) {
  if (windows) return trim_trailing_slashes(normalize_windows_text(drop_long_path_prefix(path)));
  return trim_trailing_slashes(path);
}

std::string lexical_guard_path(std::string_view path) {
  if (!path.starts_with('/')) return std::string(path);
  std::vector<std::string_view> kept;
  for (std::string_view part : split_on(path, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  std::string out;
  for (std::string_view part : kept) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

bool is_at_or_under(std::string_view base, std::string_view path) {
  return base == "/" || path == base || starts_with_home(path, base);
}

bool looks_through_home(std::string_view home, const std::vector<std::string>& open_paths, std::string_view path) {
  const bool covers = is_at_or_under(path, home);
  const bool top = starts_with_home(path, home) && path.substr(home.size() + 1).find('/') == std::string_view::npos;
  if (!covers && !top) return false;
  return std::none_of(open_paths.begin(), open_paths.end(),
                      [&](const std::string& p) { return is_at_or_under(p, path); });
}

bool search_root_looks_through_home(bool windows, std::string_view root, std::string_view home,
                                    const std::vector<std::string>& open_paths) {
  const std::string h = to_guard_path(windows, home);
  std::vector<std::string> open;
  for (const auto& p : open_paths) open.push_back(to_guard_path(windows, p));
  std::string r = windows ? normalize_windows_text(drop_long_path_prefix(root)) : std::string(root);
  if (r.starts_with('~')) r = h + r.substr(1);
  // A root that climbs with ".." is judged where it lands.
  return looks_through_home(h, open, lexical_guard_path(trim_trailing_slashes(r)));
}

bool mentions_path(std::string_view text, std::string_view path) {
  if (path.empty()) return false;
  const bool free_left = path.starts_with('$') || path.starts_with('/') || path.starts_with('~');
  for (size_t at = text.find(path); at != std::string_view::npos; at = text.find(path, at + 1)) {
    const bool left = free_left || at == 0 || white_before(text, at) || one_of(text[at - 1], "'\"=(<>|;&`");
    const size_t end = at + path.size();
    const bool right = end == text.size() || white_at(text, end) || one_of(text[end], "/'\");|&>`*");
    if (left && right) return true;
  }
  return false;
}

std::optional<ClosedFolder> closed_folder_reached(bool windows, std::string_view text, std::string_view working_folder,
                                                  std::string_view home, const std::vector<ClosedFolder>& closed) {
  const std::string t = windows ? normalize_windows_text(text) : std::string(text);
  const std::string h = to_guard_path(windows, home);
  const std::string cwd = to_guard_path(windows, working_folder);
  for (const auto& folder : closed) {
    const std::string& path = folder.path;
    if (mentions_path(t, path)) return folder;
    if (starts_with_home(path, h)) {
      const std::string_view rest = std::string_view(path).substr(h.size() + 1);
      for (std::string_view prefix : {"~/", "$HOME/", "${HOME}/"}) {
        if (mentions_path(t, std::string(prefix) + std::string(rest))) return folder;
      }
    }
    if (starts_with_home(path, cwd)) {
      const std::string rest(std::string_view(path).substr(cwd.size() + 1));
      if (mentions_path(t, rest) || mentions_path(t, "./" + rest)) return folder;
    }
    if (is_at_or_under(path, cwd) && path != "/") return folder;
  }
  return std::nullopt;
}

std::optional<ClosedFolder> closed_folder_for_file(bool windows, std::string_view file_path,
                                                   std::string_view working_folder, std::string_view home,
                                                   const std::vector<ClosedFolder>& closed) {
  if (base::trim(file_path).empty()) return std::nullopt;
  return closed_folder_reached(windows, "cat '" + std::string(file_path) + "'", working_folder, home, closed);
}

namespace {

// The value of a "repo:" line: quotes and backticks around it dropped, "~/"
// read from the home folder; absent unless it is an absolute local path.
std::optional<std::string> repo_line_path(std::string_view trimmed, std::string_view h) {
  if (trimmed.size() <= 5) return std::nullopt;
  std::string_view value = base::trim(trimmed.substr(5));
  while (!value.empty() && one_of(value.front(), "\"'`")) value.remove_prefix(1);
  while (!value.empty() && one_of(value.back(), "\"'`")) value.remove_suffix(1);
  std::string v(value);
  if (v.size() > 1 && v.starts_with("~/")) v = under(h, v.substr(2));
  if (v.starts_with('/') && (v.size() == 1 || !v.starts_with("//"))) return trim_trailing_slashes(v);
  return std::nullopt;
}

void add_once(std::vector<std::string>& out, std::string path) {
  if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(std::move(path));
}

}  // namespace

std::vector<std::string> map_repo_paths(bool windows, std::string_view map_text, std::string_view home) {
  const std::string h = to_guard_path(windows, home);
  const std::string text = windows ? normalize_windows_text(drop_long_path_prefix(map_text)) : std::string(map_text);
  std::vector<std::string> out;
  for (std::string_view line : split_lines(text)) {
    const std::string_view trimmed = base::trim(line);
    if (!trimmed.starts_with("repo:")) continue;
    if (auto p = repo_line_path(trimmed, h)) add_once(out, std::move(*p));
  }
  return out;
}

std::vector<std::string> map_named_paths(bool windows, std::string_view map_text, std::string_view home) {
  const std::string h = to_guard_path(windows, home);
  const std::string text = windows ? normalize_windows_text(drop_long_path_prefix(map_text)) : std::string(map_text);
  std::vector<std::string> out = map_repo_paths(windows, map_text, home);
  const auto add = [&](std::string_view path) { add_once(out, trim_trailing_slashes(path)); };

  std::string rest_lines;
  for (std::string_view line : split_lines(text)) {
    if (base::trim(line).starts_with("repo:")) continue;
    rest_lines.append(line);
    rest_lines += '\n';
  }

  std::string word;
  const auto take = [&] {
    std::string w = std::move(word);
    word.clear();
    while (!w.empty() && (w.back() == ':' || w.back() == '.')) w.pop_back();
    if (w.size() < 2) return;
    if (w.starts_with("~/")) {
      add(under(h, w.substr(2)));
    } else if (w.starts_with('/') && !w.starts_with("//")) {
      add(w);
    }
  };
  for (size_t i = 0; i < rest_lines.size();) {
    const auto d = base::decode_utf8_at(rest_lines, i);
    const bool split = (!d.bad && base::is_white_space(d.cp)) || (d.len == 1 && one_of(rest_lines[i], "\"'()<>[],;`"));
    if (split) {
      take();
    } else {
      word.append(rest_lines, i, d.len);
    }
    i += d.len;
  }
  take();
  return out;
}

std::vector<std::string> closed_folder_deny_rules(bool /*windows*/, const std::vector<ClosedFolder>& closed) {
  // Written whatever the platform: the agent program reads them on every one.
  std::vector<std::string> rules;
  for (const auto& folder : closed) {
    rules.push_back("Read(/" + folder.path + "/**)");
    rules.push_back("Edit(/" + folder.path + "/**)");
  }
  return rules;
}

// ---------------------------------------------------------------------------
// Searches through the home folder

namespace {

constexpr std::array<std::string_view, 6> kWrappers = {"sh", "cmd", "bash", "pwsh", "start", "powershell"};
constexpr std::array<std::string_view, 5> kFolderChange = {"cd", "sl", "chdir", "pushd", "set-location"};
constexpr std::array<std::string_view, 3> kWholeDisk = {"es", "mdfind", "locate"};
constexpr std::array<std::string_view, 12> kListing = {
    "ls", "fd", "du", "dir", "gci", "sls", "tree", "stat", "where", "get-item", "get-childitem", "select-string"};

template <size_t N>
bool in(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

struct SearchSpec {
  std::string_view short_values;
  std::vector<std::string_view> long_values;
};

const SearchSpec* search_spec(std::string_view name) {
  static const SearchSpec rg{
      "efgtTmABCjMErd",
      {"--regexp",    "--file",          "--glob",           "--iglob",       "--type",    "--type-not",
       "--max-count", "--after-context", "--before-context", "--context",     "--threads", "--max-columns",
       "--encoding",  "--replace",       "--max-depth",      "--sort",        "--sortr",   "--type-add",
       "--pre",       "--pre-glob",      "--ignore-file",    "--max-filesize"}};
  static const SearchSpec grep{
      "efmABCdD",
      {"--regexp", "--file", "--max-count", "--after-context", "--before-context", "--context", "--include",
       "--exclude", "--exclude-dir", "--exclude-from", "--label", "--binary-files", "--devices", "--directories"}};
  static const SearchSpec findstr{"", {}};
  if (name == "rg") return &rg;
  if (name == "grep") return &grep;
  if (name == "findstr") return &findstr;
  return nullptr;
}

// The roots of an option-aware search; absent when it searches nothing (it
// reads its input).
std::optional<std::vector<std::string>> search_operands(std::string_view name, const SearchSpec& spec,
                                                        const std::vector<std::string>& args) {
  bool pattern_given = false;
  bool recursive = false;
  std::vector<std::string> operands;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2) {
      operands.push_back(a);
    } else if (a == "--") {
      operands.insert(operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (a.starts_with("--")) {
      const size_t eq = a.find('=');
      const std::string_view option = std::string_view(a).substr(0, eq);
      if (option == "--file" || option == "--regexp") pattern_given = true;
      if (option == "--recursive" || option == "--dereference-recursive") recursive = true;
      if (eq == std::string::npos && name != "findstr" &&
          std::find(spec.long_values.begin(), spec.long_values.end(), option) != spec.long_values.end()) {
        ++i;
      }
    } else if (a.starts_with('-')) {
      for (size_t k = 1; k < a.size(); ++k) {
        const char c = a[k];
        if ((name == "grep" && (c == 'r' || c == 'R')) || (name == "findstr" && c == 's')) recursive = true;
        if (spec.short_values.find(c) != std::string_view::npos) {
          if (c == 'e' || c == 'f') pattern_given = true;
          if (k + 1 == a.size()) ++i;
          break;
        }
      }
    } else {
      operands.push_back(a);
    }
  }
  if (!pattern_given && !operands.empty()) operands.erase(operands.begin());
  if (operands.empty() && name != "rg" && !recursive) return std::nullopt;
  return operands;
}

}  // namespace

std::string command_name(std::string_view word) {
  const size_t slash = word.rfind('/');
  std::string_view name = slash == std::string_view::npos ? word : word.substr(slash + 1);
  if (name.size() > 3 && (name.ends_with(".exe") || name.ends_with(".com"))) name.remove_suffix(4);
  return std::string(name);
}

std::optional<std::string> resolve_search_path(std::string_view home, std::string_view word,
                                               std::string_view working_folder) {
  std::string path;
  if (word.empty()) return std::nullopt;
  if (word.size() == 1) {
    const char c = word[0];
    if (c == '/') {
      path = "/";
    } else if (c == '~') {
      path = std::string(home);
    } else if (c == '*' || c == '.') {
      path = under(working_folder, word);
    } else {
      return std::nullopt;
    }
  } else if (word == "$HOME" || word == "${HOME}") {
    path = std::string(home);
  } else if (word.starts_with("~/")) {
    path = under(home, word.substr(2));
  } else if (word.starts_with("$HOME/")) {
    path = under(home, word.substr(6));
  } else if (word.starts_with("${HOME}/")) {
    path = under(home, word.substr(8));
  } else if (word.starts_with('/')) {
    path = std::string(word);
  } else if (word.starts_with("./") || word.starts_with('*') || word == ".." || word.starts_with("../")) {
    // ".." climbs from the working folder as the shell would take it.
    path = under(working_folder, word);
  } else {
    return std::nullopt;
  }
  while (path.size() > 2 && path.ends_with("/*")) path.resize(path.size() - 2);
  return lexical_guard_path(trim_trailing_slashes(path));
}

// The longest path the system takes (PATH_MAX).
constexpr size_t kMaxFolderName = 4096;

std::optional<std::string> home_search_reason(bool windows, std::string_view command, std::string_view working_folder,
                                              std::string_view home, const std::vector<std::string>& open_paths) {
  const std::string text = windows ? normalize_windows_text(command) : std::string(command);
  const std::string h = to_guard_path(windows, home);
  std::string cwd = lexical_guard_path(to_guard_path(windows, working_folder));
  std::vector<std::string> open;
  for (const auto& p : open_paths) open.push_back(lexical_guard_path(to_guard_path(windows, p)));

  for (const ShellWords& words : shell_segments(text)) {
    size_t i = 0;
    while (i < words.size() && words[i].find('=') != std::string::npos) ++i;
    while (i < words.size() && in(kWrappers, command_name(words[i]))) {
      ++i;
      while (i < words.size() && !words[i].empty() &&
             (words[i].starts_with('-') || (words[i].starts_with('/') && words[i].size() <= 3))) {
        ++i;
      }
    }
    if (i >= words.size()) continue;
    const std::string name = command_name(words[i]);
    const std::vector<std::string> args(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());

    if (in(kFolderChange, name)) {
      // A plain name below a folder already at the longest length cannot be entered.
      const bool plain = !args.empty() && args[0].find_first_of("/.~$") == std::string::npos;
      if (plain && cwd.size() + 1 + args[0].size() > kMaxFolderName) continue;
      std::string to = h;
      if (!args.empty()) to = resolve_search_path(h, args[0], cwd).value_or(lexical_guard_path(under(cwd, args[0])));
      // A folder name longer than the system takes cannot be entered: the
      // shell stays where it was (and the check stays linear in the text).
      if (to.size() <= kMaxFolderName) cwd = std::move(to);
      continue;
    }
    if (in(kWholeDisk, name)) return "`" + name + "` searches the whole disk";

    std::vector<std::string> roots;
    if (in(kListing, name)) {
      for (const auto& a : args) {
        if (!a.starts_with('-')) roots.push_back(a);
      }
    } else if (name == "find") {
      size_t k = 0;
      constexpr std::array<std::string_view, 7> kFindLead = {"-H", "-L", "-P", "-E", "-X", "-s", "-x"};
      // Compared without case: under the Windows rules "-L" arrives as "-l".
      while (k < args.size() && std::any_of(kFindLead.begin(), kFindLead.end(), [&](std::string_view lead) {
               return base::ascii_lower(lead) == base::ascii_lower(args[k]);
             })) {
        ++k;
      }
      for (; k < args.size() && !args[k].starts_with('-') && args[k] != "!" && args[k] != "("; ++k) {
        roots.push_back(args[k]);
      }
    } else if (const SearchSpec* spec = search_spec(name)) {
      auto operands = search_operands(name, *spec, args);
      if (!operands) continue;
      roots = std::move(*operands);
    } else {
      continue;
    }

    if (roots.empty()) {
      if (looks_through_home(h, open, cwd)) return "`" + name + "` in the home folder looks through it";
      continue;
    }
    for (const auto& root : roots) {
      const auto resolved = resolve_search_path(h, root, cwd);
      if (resolved && looks_through_home(h, open, *resolved)) {
        return "`" + name + " " + root + "` looks through the home folder";
      }
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Secrets

bool is_credential_file_name(std::string_view path) {
  constexpr std::string_view kStrip = "\"'`,;)(";
  while (!path.empty() && one_of(path.front(), kStrip)) path.remove_prefix(1);
  while (!path.empty() && one_of(path.back(), kStrip)) path.remove_suffix(1);
  const std::string lower = base::unicode_lower(path);
  const size_t cut = lower.find_last_of("/\\");
  const std::string_view name =
      cut == std::string::npos ? std::string_view(lower) : std::string_view(lower).substr(cut + 1);
  if (name.empty()) return false;
  if (name == ".env" || name.starts_with(".env.")) return true;
  for (std::string_view end :
       {".pem", ".p12", ".pfx", ".keystore", ".jks", ".keychain", ".keychain-db", ".ppk", ".asc"}) {
    if (name.ends_with(end)) return true;
  }
  for (std::string_view start : {"id_rsa", "id_ed25519", "id_ecdsa", "id_dsa"}) {
    if (name.starts_with(start)) return true;
  }
  for (std::string_view exact : {".netrc",
                                 "_netrc",
                                 ".npmrc",
                                 ".pypirc",
                                 "token.json",
                                 "credentials",
                                 ".git-credentials",
                                 "credentials.json",
                                 "application_default_credentials.json",
                                 ".pgpass",
                                 ".my.cnf",
                                 ".mylogin.cnf",
                                 ".s3cfg",
                                 ".boto",
                                 ".vault-token",
                                 ".authinfo",
                                 ".authinfo.gpg",
                                 ".dockercfg",
                                 ".git-credential-cache",
                                 ".terraformrc",
                                 "credentials.tfrc.json"}) {
    if (name == exact) return true;
  }
  return name.ends_with(".json") &&
         (name.find("service-account") != std::string_view::npos ||
          name.find("service_account") != std::string_view::npos || name.starts_with("client_secret"));
}

namespace {

struct SecretTool {
  std::string_view command;
  std::vector<std::string_view> subcommands;
};

const std::vector<SecretTool>& secret_tools() {
  static const std::vector<SecretTool> tools = {
      {"security", {"find-generic-password", "find-internet-password", "dump-keychain", "export", "find-certificate"}},
      {"gcloud", {"print-access-token", "print-identity-token"}},
      {"gh", {"token"}},
      {"aws", {"get", "export-credentials", "get-session-token"}},
      {"op", {"read", "item"}},
      {"pass", {"show"}},
      {"secret-tool", {"lookup"}},
      {"cmdkey", {"-list", "/list"}},
      {"get-storedcredential", {}},
  };
  return tools;
}

// Cuts `text` at white space and at any byte of `separators`.
std::vector<std::string> split_words(std::string_view text, std::string_view separators) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i < text.size();) {
    const auto d = base::decode_utf8_at(text, i);
    if ((!d.bad && base::is_white_space(d.cp)) || (d.len == 1 && one_of(text[i], separators))) {
      words.push_back(std::move(word));
      word.clear();
    } else {
      word.append(text, i, d.len);
    }
    i += d.len;
  }
  words.push_back(std::move(word));
  return words;
}

}  // namespace

std::optional<std::string> secret_command_reason(bool windows, std::string_view command) {
  const std::string text = windows ? base::unicode_lower(command) : std::string(command);
  for (const auto& word : split_words(text, "|;&<>=()'\",`")) {
    if (!word.empty() && !word.starts_with('-') && is_credential_file_name(word)) {
      return "`" + word + "` holds credentials";
    }
  }
  std::vector<std::string> segments(1);
  for (char c : text) {
    if (one_of(c, "\n;&|")) {
      segments.emplace_back();
    } else {
      segments.back() += c;
    }
  }
  for (const auto& segment : segments) {
    std::vector<std::string> words;
    for (std::string_view w : split_white_space(segment)) {
      while (!w.empty() && one_of(w.front(), "\"'")) w.remove_prefix(1);
      while (!w.empty() && one_of(w.back(), "\"'")) w.remove_suffix(1);
      words.push_back(base::unicode_lower(w));
    }
    size_t i = 0;
    while (i < words.size() && words[i].find('=') != std::string::npos) ++i;
    if (i >= words.size()) continue;
    std::string name = words[i];
    if (const size_t cut = name.find_last_of("/\\"); cut != std::string::npos) name.erase(0, cut + 1);
    while (name.ends_with(".exe")) name.resize(name.size() - 4);
    for (const auto& tool : secret_tools()) {
      if (tool.command != name) continue;
      const bool asked =
          tool.subcommands.empty() ||
          std::any_of(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end(), [&](const auto& w) {
            return std::find(tool.subcommands.begin(), tool.subcommands.end(), w) != tool.subcommands.end();
          });
      if (asked) return "`" + name + "` is asked for a secret";
    }
  }
  return std::nullopt;
}

}  // namespace qm::decisions
