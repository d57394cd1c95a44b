#include "decisions/never_read.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include <sys/stat.h>

#include <cerrno>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/text_rules.h"

namespace qm::decisions {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCredentialReason = "keys and tokens the agent was not given";

constexpr std::string_view kMacPersonal[] = {"Desktop",
                                             "Documents",
                                             "Downloads",
                                             "Music",
                                             "Pictures",
                                             "Movies",
                                             "Library/Mail",
                                             "Library/Messages",
                                             "Library/Safari",
                                             "Library/Calendars",
                                             "Library/Containers",
                                             "Library/Group Containers",
                                             "Library/Mobile Documents",
                                             "Library/Application Support/AddressBook"};
constexpr std::string_view kWindowsPersonal[] = {"Desktop",
                                                 "Documents",
                                                 "Downloads",
                                                 "Music",
                                                 "Pictures",
                                                 "Videos",
                                                 "OneDrive",
                                                 "AppData/Roaming",
                                                 "AppData/LocalLow",
                                                 "AppData/Local/Packages",
                                                 "AppData/Local/Google",
                                                 "AppData/Local/Microsoft",
                                                 "AppData/Local/Mozilla"};
constexpr std::string_view kLinuxPersonal[] = {"Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos"};

constexpr std::string_view kMacCredential[] = {
    ".ssh", ".aws", ".gnupg", ".kube", ".docker", ".config", "Library/Keychains", ".azure"};
constexpr std::string_view kWindowsCredential[] = {".ssh", ".aws", ".gnupg", ".kube", ".docker", ".config", ".azure"};
// Keys, tokens, and the browser and mail profiles that hold cookies and
// saved passwords.
constexpr std::string_view kLinuxCredential[] = {".ssh",
                                                 ".gnupg",
                                                 ".aws",
                                                 ".azure",
                                                 ".kube",
                                                 ".docker",
                                                 ".config/gcloud",
                                                 ".config/gh",
                                                 ".password-store",
                                                 ".netrc",
                                                 ".git-credentials",
                                                 ".local/share/keyrings",
                                                 ".mozilla",
                                                 ".thunderbird",
                                                 ".config/google-chrome",
                                                 ".config/chromium",
                                                 ".config/BraveSoftware",
                                                 ".config/microsoft-edge",
                                                 ".config/evolution",
                                                 ".local/share/evolution"};

std::string strip_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text.empty() ? "/" : text;
}

std::string compared(std::string_view text, GuardPlatform platform) {
  switch (platform) {
    case GuardPlatform::windows:
      if (text.size() > 3 && text.starts_with("\\\\?\\")) text.remove_prefix(4);
      return strip_trailing_slashes(canonical_windows_text(text));
    case GuardPlatform::linux:
      return resolved_path(text);
    case GuardPlatform::macos:
      break;
  }
  return strip_trailing_slashes(std::string(text));
}

std::string join_home(const std::string& home, std::string_view folder, GuardPlatform platform) {
  if (folder.starts_with('/')) return compared(folder, platform);
  const std::string p = home + "/" + std::string(folder);
  switch (platform) {
    case GuardPlatform::windows:
      return canonical_windows_text(p);
    case GuardPlatform::linux:
      return resolved_path(p);
    case GuardPlatform::macos:
      break;
  }
  return p;
}

}  // namespace

std::vector<std::string_view> credential_folders(GuardPlatform platform) {
  std::vector<std::string_view> out;
  switch (platform) {
    case GuardPlatform::macos:
      out.assign(std::begin(kMacCredential), std::end(kMacCredential));
      break;
    case GuardPlatform::windows:
      out.assign(std::begin(kWindowsCredential), std::end(kWindowsCredential));
      break;
    case GuardPlatform::linux:
      out.assign(std::begin(kLinuxCredential), std::end(kLinuxCredential));
      break;
  }
  return out;
}

namespace {

bool inside(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

bool listed(const std::vector<GuardedFolder>& guards, std::string_view path) {
  for (const auto& g : guards) {
    if (g.path == path) return true;
  }
  return false;
}

}  // namespace

namespace {

// What a memo keeps for one path: where it resolves to, and whether that
// place is known not to exist (then nothing below it exists either).
struct Resolved {
  std::string path;
  bool missing = false;
};
using ResolvedPaths = std::unordered_map<std::string, Resolved>;
thread_local ResolvedPaths* resolved_memo = nullptr;

std::string resolve_now(std::string_view path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::path(path), ec);
  if (ec) p = fs::path(path).lexically_normal();
  return strip_trailing_slashes(p.generic_string());
}

// An absolute path of plain names: one "/" between names, no "." or "..",
// no trailing "/". Such a path resolves as its parent's resolution joined
// with its last name, unless that name is a link.
bool plain_absolute(std::string_view path) {
  if (path.size() < 2 || path.front() != '/' || path.back() == '/') return false;
  for (size_t at = 1; at < path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(at, end - at);
    if (name.empty() || name == "." || name == "..") return false;
    at = end + 1;
  }
  return true;
}

// The memo's resolution: a plain absolute path by its parent's (memoised)
// resolution and one lstat of its last name, which gives what
// weakly_canonical gives without walking the whole path again; a link, an
// error other than "not found", or any other path goes the full way.
const Resolved& resolve_remembered(ResolvedPaths& memo, std::string_view path) {
  const std::string key(path);
  if (const auto it = memo.find(key); it != memo.end()) return it->second;
  Resolved out;
  if (path == "/") {
    out.path = "/";
  } else if (plain_absolute(path)) {
    const size_t slash = path.rfind('/');
    const std::string_view name = path.substr(slash + 1);
    const Resolved parent = resolve_remembered(memo, slash == 0 ? std::string_view("/") : path.substr(0, slash));
    const std::string joined = (parent.path == "/" ? "" : parent.path) + "/" + std::string(name);
    struct stat st {};
    if (parent.missing) {
      out = {joined, true};
    } else if (::lstat(joined.c_str(), &st) == 0) {
      out = S_ISLNK(st.st_mode) ? Resolved{resolve_now(path), false} : Resolved{joined, false};
    } else if (errno == ENOENT || errno == ENOTDIR) {
      out = {joined, true};
    } else {
      out.path = resolve_now(path);
    }
  } else {
    out.path = resolve_now(path);
  }
  return memo.emplace(key, std::move(out)).first->second;
}

}  // namespace

std::string resolved_path(std::string_view path) {
  if (resolved_memo == nullptr) return resolve_now(path);
  return resolve_remembered(*resolved_memo, path).path;
}

ResolvedPathMemo::ResolvedPathMemo() {
  if (resolved_memo != nullptr) return;
  resolved_memo = new ResolvedPaths();
  owner_ = true;
}

ResolvedPathMemo::~ResolvedPathMemo() {
  if (!owner_) return;
  delete resolved_memo;
  resolved_memo = nullptr;
}

std::vector<std::string_view> credential_folders() {
  std::vector<std::string_view> out;
  for (GuardPlatform p : {GuardPlatform::linux, GuardPlatform::macos, GuardPlatform::windows}) {
    for (std::string_view f : credential_folders(p)) {
      if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
    }
  }
  return out;
}

std::string canonical_windows_text(std::string_view text) {
  std::string out = base::ascii_lower(text);
  for (std::string_view home : {"${env:userprofile}", "$env:userprofile", "%userprofile%", "${home}", "$home"}) {
    out = replace_all(std::move(out), home, "~");
  }
  std::replace(out.begin(), out.end(), '\\', '/');
  if (out.size() >= 2 && out[0] >= 'a' && out[0] <= 'z' && out[1] == ':') out.insert(0, "/");
  return out;
}

std::vector<std::string> xdg_user_folders(std::string_view user_dirs) {
  std::vector<std::string> out;
  for (std::string_view line : split_lines(user_dirs)) {
    const size_t eq = line.find('=');
    if (line.starts_with('#') || eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq);
    if (!key.starts_with("XDG_") || !key.ends_with("_DIR")) continue;
    std::string_view value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    std::string folder;
    if (value.starts_with("$HOME")) {
      folder = value.substr(5);
    } else if (value.starts_with("${HOME}")) {
      folder = value.substr(7);
    } else if (value.starts_with('/')) {
      out.emplace_back(value);
      continue;
    } else {
      continue;
    }
    while (folder.starts_with('/')) folder.erase(0, 1);
    while (folder.ends_with('/')) folder.pop_back();
    if (!folder.empty() && folder.find('"') == std::string::npos) out.push_back(folder);
  }
  return out;
}

std::vector<GuardedFolder> never_read_guards(std::string_view home, bool is_windows,
                                             const std::vector<std::string>& granted) {
  return never_read_guards(home, is_windows ? GuardPlatform::windows : GuardPlatform::macos, granted);
}

std::vector<GuardedFolder> never_read_guards(std::string_view home, GuardPlatform platform,
                                             const std::vector<std::string>& granted,
                                             std::optional<std::string_view> user_dirs) {
  const std::string h = compared(home, platform);
  // An empty entry names no folder; read as "/" it would open every
  // personal folder.
  std::vector<std::string> g;
  for (const auto& x : granted) {
    if (!base::trim(x).empty()) g.push_back(compared(x, platform));
  }

  std::vector<std::string> personal;
  const std::vector<std::string_view> credential = credential_folders(platform);
  std::string_view personal_reason = "the person's own files and other apps' data";
  switch (platform) {
    case GuardPlatform::macos:
      personal.assign(std::begin(kMacPersonal), std::end(kMacPersonal));
      personal_reason = "macOS asks the person before anything reads it";
      break;
    case GuardPlatform::windows:
      personal.assign(std::begin(kWindowsPersonal), std::end(kWindowsPersonal));
      break;
    case GuardPlatform::linux:
      if (user_dirs) personal = xdg_user_folders(*user_dirs);
      if (!user_dirs || personal.empty()) personal.assign(std::begin(kLinuxPersonal), std::end(kLinuxPersonal));
      break;
  }

  std::vector<GuardedFolder> guards;
  for (const auto& f : personal) {
    const std::string p = join_home(h, f, platform);
    bool open = false;
    for (const auto& q : g) {
      open = open || q == "/" || p == "/" || q == p || inside(q, p) || inside(p, q);
    }
    if (open || listed(guards, p)) continue;
    guards.push_back({p, std::string(personal_reason)});
  }
  for (std::string_view f : credential) {
    const std::string p = join_home(h, f, platform);
    if (!listed(guards, p)) guards.push_back({p, std::string(kCredentialReason)});
  }
  return guards;
}

}  // namespace qm::decisions
