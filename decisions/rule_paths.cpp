#include "decisions/rule_paths.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/paths.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/never_read.h"
#include "decisions/text_rules.h"

namespace qm::decisions {
namespace {

using base::ascii_lower;
using base::trim;

// The files an agent must never be allowed to change or read through a rule:
// its own settings and hooks (anything in a ".claude" folder), the user
// settings file, and the round-permission ledger and refused log in the
// vault's settings folder.
// The app's records in the vault's settings folder that only the app writes:
// the round-permission ledger, its refused log, and the person's acceptance
// of the agent's terms (an agent that wrote it would pass the consent gate).
constexpr std::string_view kLedgerFiles[] = {"round-permissions.json", "round-permissions-refused.jsonl",
                                             "browser-handover.json"};

// One bracket expression at `p[at]` == '['; answers whether `c` is in it and
// where the pattern goes on, or nothing when the bracket never closes.
std::optional<std::pair<bool, size_t>> bracket(std::string_view p, size_t at, char c) {
  size_t i = at + 1;
  const bool negate = i < p.size() && (p[i] == '!' || p[i] == '^');
  if (negate) ++i;
  bool in = false;
  for (bool first = true; i < p.size() && (first || p[i] != ']'); first = false) {
    if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
      in = in || (c >= p[i] && c <= p[i + 2]);
      i += 3;
    } else {
      in = in || c == p[i];
      ++i;
    }
  }
  if (i >= p.size()) return std::nullopt;
  return std::pair{in != negate, i + 1};
}

}  // namespace

bool glob_match(std::string_view p, std::string_view s) {
  size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size()) {
      if (p[pi] == '*') {
        star = pi++;
        mark = si;
        continue;
      }
      if (p[pi] == '?') {
        ++pi;
        ++si;
        continue;
      }
      if (p[pi] == '[') {
        if (const auto b = bracket(p, pi, s[si])) {
          if (b->first) {
            pi = b->second;
            ++si;
            continue;
          }
        } else if (s[si] == '[') {
          ++pi;
          ++si;
          continue;
        }
      } else if (p[pi] == s[si]) {
        ++pi;
        ++si;
        continue;
      }
    }
    if (star == std::string_view::npos) return false;
    pi = star + 1;
    si = ++mark;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool has_glob(std::string_view text) { return text.find_first_of("*?[") != std::string_view::npos; }

namespace {

// "*", "**", "?*": a component that says nothing about the name it matches.
bool pure_wildcard(std::string_view part) { return part.find_first_not_of("*?") == std::string_view::npos; }

// A path rule's pattern, normalised: lower-cased, "\" as "/", the home
// folder forms ("~", "$HOME", "${HOME}", "%USERPROFILE%") as the home
// anchor, "//" (absolute) and drive paths as the root anchor, empty and "."
// components dropped and ".." applied.
struct PathPattern {
  enum class Anchor { home, root, relative } anchor = Anchor::relative;
  std::vector<std::string> parts;
  bool above_home = false;  // ".." climbed out of the home folder
};

PathPattern read_path_pattern(std::string_view text) {
  std::string t = ascii_lower(trim(text));
  std::replace(t.begin(), t.end(), '\\', '/');
  PathPattern out;
  std::string_view rest = t;
  for (std::string_view home : {"${env:userprofile}", "$env:userprofile", "%userprofile%", "${home}", "$home", "~"}) {
    if (rest.starts_with(home) && (rest.size() == home.size() || rest[home.size()] == '/')) {
      out.anchor = PathPattern::Anchor::home;
      rest.remove_prefix(home.size());
      break;
    }
  }
  if (out.anchor == PathPattern::Anchor::relative && rest.starts_with('~')) {
    // "~name": another person's home folder.
    out.anchor = PathPattern::Anchor::home;
    rest.remove_prefix(std::min(rest.find('/'), rest.size()));
  }
  if (out.anchor == PathPattern::Anchor::relative) {
    std::string_view drive = rest.starts_with('/') ? rest.substr(1) : rest;
    const bool is_drive = drive.size() >= 2 && drive[0] >= 'a' && drive[0] <= 'z' && drive[1] == ':' &&
                          (drive.size() == 2 || drive[2] == '/');
    if (rest.starts_with("//")) {
      out.anchor = PathPattern::Anchor::root;
    } else if (is_drive) {
      out.anchor = PathPattern::Anchor::root;
      rest = drive;
    }
  }
  for (std::string_view part : split_on(rest, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "**" && !out.parts.empty() && out.parts.back() == "**") continue;  // "**/**" is "**"
    if (part != "..") {
      out.parts.emplace_back(part);
    } else if (!out.parts.empty()) {
      out.parts.pop_back();
    } else if (out.anchor == PathPattern::Anchor::home) {
      out.above_home = true;
    }
  }
  // A relative pattern without a folder matches the name at any depth.
  if (out.anchor == PathPattern::Anchor::relative && rest.find('/') == std::string_view::npos && !out.parts.empty()) {
    out.parts.insert(out.parts.begin(), "**");
  }
  return out;
}

bool could_be(std::string_view part, std::string_view name) { return part == "**" || glob_match(part, name); }

// True when the pattern could name the file-system root, a drive root, the
// folder of all home folders, one person's home folder, or lies above one.
bool names_home_or_above(const PathPattern& p) {
  if (p.above_home) return true;
  std::vector<std::string> parts = p.parts;
  while (!parts.empty() && parts.back().find_first_not_of('*') == std::string::npos) parts.pop_back();
  if (p.anchor == PathPattern::Anchor::home) return parts.empty();
  if (p.anchor != PathPattern::Anchor::root) return false;
  size_t i = 0;
  if (!parts.empty() && parts[0].size() == 2 && parts[0][1] == ':') i = 1;
  const size_t left = parts.size() - i;
  if (left == 0) return true;
  const std::string& top = parts[i];
  if (left == 1)
    return could_be(top, "home") || could_be(top, "users") || could_be(top, "root") || could_be(top, "var");
  // "/var/home" holds the homes on Fedora's atomic desktops.
  if (could_be(top, "var") && could_be(parts[i + 1], "home") && left <= 3) return true;
  return left == 2 && (could_be(top, "home") || could_be(top, "users"));
}

// What a pattern is matched against: a path made of steps.
struct Step {
  enum class Kind { name, any_one, drive, any_prefix, any_below } kind;
  std::string name;
  bool named = false;  // a name that makes the path what it is (".ssh", ".claude")
  // A file name that could sit in any folder: only a component that begins
  // with its first letter meets it, so "*.json" in some folder does not.
  bool strict = false;
};

struct Target {
  std::vector<Step> steps;
  bool literal_for_every_named = false;  // each named step must meet a component that is not a pure wildcard
  bool literal_for_one_named = false;    // at least one must
  bool folder_reaches = true;            // a pattern that ends on a folder of the path reaches what is below
};

// The match is a walk over states (component i, step j, a named step met
// yet), each either settled at once or true when one of at most two next
// states is. It keeps its own stack: a pattern of tens of thousands of
// components would run a recursive walk off a thread's stack.
class PathMatch {
 public:
  PathMatch(const std::vector<std::string>& parts, const Target& target)
      : parts_(parts), t_(target), memo_((parts.size() + 1) * (target.steps.size() + 1) * 2, kUnknown) {}

  bool run() {
    const State root{0, 0, false};
    const Node first = expand(root);
    if (first.settled) return first.value;
    std::vector<Frame> stack{{root, first, 0}};
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next > 0 && memo(f.node.next[f.next - 1]) == kTrue) {
        memo(f.state) = kTrue;
        stack.pop_back();
        continue;
      }
      if (f.next == f.node.count) {
        memo(f.state) = kFalse;
        stack.pop_back();
        continue;
      }
      const State child = f.node.next[f.next++];
      if (memo(child) != kUnknown) continue;
      const Node n = expand(child);
      if (n.settled) {
        memo(child) = n.value ? kTrue : kFalse;
        continue;
      }
      stack.push_back({child, n, 0});  // `f` is not used past this point
    }
    return memo(root) == kTrue;
  }

 private:
  static constexpr char kUnknown = 0, kTrue = 1, kFalse = 2;

  struct State {
    size_t i, j;
    bool hit;
  };
  // A state settled at once, or the states it is true through.
  struct Node {
    bool settled = false;
    bool value = false;
    std::array<State, 2> next{};
    int count = 0;
  };
  struct Frame {
    State state;
    Node node;
    int next;
  };

  static Node settled(bool value) { return {true, value, {}, 0}; }
  static Node through(State a) { return {false, false, {a, a}, 1}; }
  static Node through(State a, State b) { return {false, false, {a, b}, 2}; }

  char& memo(State s) { return memo_[(s.i * (t_.steps.size() + 1) + s.j) * 2 + (s.hit ? 1 : 0)]; }

  bool named_ok(bool hit) const { return !t_.literal_for_one_named || hit; }

  Node expand(State s) const {
    const auto [i, j, hit] = s;
    if (j == t_.steps.size()) return settled(named_ok(hit));
    const Step& step = t_.steps[j];
    if (step.kind == Step::Kind::any_below) return settled(named_ok(hit));
    if (i == parts_.size()) {
      return settled(t_.folder_reaches && j > 0 && named_ok(hit) && step.kind != Step::Kind::any_prefix);
    }
    const std::string& part = parts_[i];
    if (step.kind == Step::Kind::any_prefix) return through({i, j + 1, hit}, {i + 1, j, hit});
    if (part == "**") {
      const bool absorb = !(step.named && t_.literal_for_every_named);
      return absorb ? through({i + 1, j, hit}, {i, j + 1, hit}) : through({i + 1, j, hit});
    }
    if (step.kind == Step::Kind::any_one) return through({i + 1, j + 1, hit});
    if (step.kind == Step::Kind::drive) {
      const bool drive = (part.size() == 2 && part[1] == ':') || (has_glob(part) && glob_match(part, "c:"));
      return drive ? through({i + 1, j + 1, hit}) : settled(false);
    }
    if (!glob_match(part, step.name)) return settled(false);
    if (step.strict && std::string_view("*?[").find(part.front()) != std::string_view::npos) return settled(false);
    const bool literal = !pure_wildcard(part);
    if (step.named && t_.literal_for_every_named && !literal) return settled(false);
    return through({i + 1, j + 1, hit || (step.named && literal)});
  }

  const std::vector<std::string>& parts_;
  const Target& t_;
  std::vector<char> memo_;
};

Step name_step(std::string_view name, bool named) { return {Step::Kind::name, std::string(name), named, false}; }
Step file_anywhere(std::string_view name) { return {Step::Kind::name, std::string(name), true, true}; }
Step any_one() { return {Step::Kind::any_one, "", false, false}; }
Step any_prefix() { return {Step::Kind::any_prefix, "", false, false}; }
Step any_below() { return {Step::Kind::any_below, "", false, false}; }

std::vector<Target> settings_targets() {
  std::vector<Target> out;
  const auto add = [&](std::vector<Step> steps) {
    steps.insert(steps.begin(), any_prefix());
    out.push_back({std::move(steps), false, true, true});
  };
  add({name_step(".claude", true), any_below()});
  for (std::string_view file : {"settings.json", "settings.local.json", "never-read-applied.json"}) {
    add({name_step(".claude", true), name_step(file, true)});
  }
  for (std::string_view folder : base::kVaultSettingsFolderNames) {
    for (std::string_view file : kLedgerFiles) add({name_step(folder, true), name_step(file, true)});
  }
  // Their names alone, in any folder.
  for (std::string_view file : {".claude.json", "settings.local.json", "never-read-applied.json"}) {
    add({file_anywhere(file)});
  }
  for (std::string_view file : kLedgerFiles) add({file_anywhere(file)});
  return out;
}

// Beyond the folders a round never sees: the places in a home where other
// tools keep what signs the person in. Package registries' tokens, the
// command lines of code forges and clouds, the cloud-sync programs'
// settings, other coding agents' sign-ins, password managers and wallets,
// the saved passwords of mail, chat and file-transfer programs, and the
// homes that sandboxed app formats keep for each app (Flatpak's ~/.var/app,
// Snap's ~/snap), whose profiles hold those apps' own.
constexpr std::string_view kOtherToolsCredentials[] = {
    // package registries
    ".cargo/credentials", ".cargo/credentials.toml", ".gem/credentials", ".docker/config.json", ".yarnrc",
    ".yarnrc.yml", ".bunfig.toml", ".m2/settings.xml", ".m2/settings-security.xml", ".gradle/gradle.properties",
    ".nuget/nuget/nuget.config", ".config/nuget/nuget.config", ".composer/auth.json", ".config/composer/auth.json",
    ".pip/pip.conf", ".config/pip/pip.conf", ".config/hub", ".huggingface/token", ".cache/huggingface/token",
    ".terraform.d/credentials.tfrc.json", ".config/helm/repositories.yaml", ".config/containers/auth.json",
    ".config/pnpm/rc", ".config/pypoetry/auth.toml", ".bundle/config", ".jfrog", ".config/configstore",
    // code forges' and clouds' command lines
    ".config/glab-cli", ".config/tea", ".config/hcloud", ".config/doctl", ".config/linode-cli", ".config/scw",
    ".config/netlify", ".netlify", ".config/stripe", ".config/mc", ".mc", ".config/ngrok", ".ngrok2",
    ".local/share/com.vercel.cli", ".fly", ".oci", ".databrickscfg", ".sentryclirc", ".wrangler", ".config/.wrangler",
    ".config/cloudflared", ".cloudflared", ".pulumi", ".railway", ".supabase", ".config/git-credential-manager", ".gcm",
    // cloud sync
    ".config/rclone", ".dropbox", ".config/nextcloud", ".local/share/nextcloud", ".config/owncloud", ".config/onedrive",
    ".config/syncthing", ".local/state/syncthing", ".config/megasync", ".config/insync",
    // other agents' sign-ins
    ".codex/auth.json", ".gemini/oauth_creds.json", ".gemini/google_accounts.json", ".qwen/oauth_creds.json",
    ".config/github-copilot", ".copilot", ".local/share/opencode", ".config/cursor", ".cursor/mcp.json",
    ".continue/config.json", ".continue/config.yaml", ".aider.conf.yml", ".config/goose/secrets.yaml",
    // secret stores' own settings (1Password's command line, both forms),
    // password managers and wallets
    ".config/op", ".op", ".config/bitwarden cli", ".config/rbw", ".local/share/rbw", ".lpass", ".local/share/lpass",
    ".local/share/kwalletd", ".kde/share/apps/kwallet", ".config/sops", ".config/age", ".config/atuin/key",
    ".local/share/atuin/session",
    // mail, chat and file-transfer programs' saved passwords
    ".msmtprc", ".mbsyncrc", ".fetchmailrc", ".offlineimaprc", ".config/aerc/accounts.conf", ".config/himalaya",
    ".purple/accounts.xml", ".config/hexchat/servlist.conf", ".weechat/sec.conf", ".config/weechat/sec.conf",
    ".config/filezilla", ".config/remmina", ".local/share/remmina",
    // sandboxed apps' homes
    ".var/app", "snap"};

// The credential folders as paths of lower-cased components. ".config" as a
// whole is left out: two platforms close it whole as a blunt guard, while the
// keys beneath it are named one by one.
std::vector<std::vector<std::string>> credential_paths() {
  std::vector<std::string_view> folders = credential_folders();
  folders.insert(folders.end(), std::begin(kOtherToolsCredentials), std::end(kOtherToolsCredentials));
  std::vector<std::vector<std::string>> out;
  for (std::string_view f : folders) {
    if (f == ".config") continue;
    const std::string lower = ascii_lower(f);
    std::vector<std::string> parts;
    for (std::string_view part : split_on(lower, '/')) parts.emplace_back(part);
    out.push_back(std::move(parts));
  }
  return out;
}

std::vector<Target> credential_targets(PathPattern::Anchor anchor) {
  static const auto kCredentials = credential_paths();
  std::vector<std::vector<Step>> homes;
  if (anchor == PathPattern::Anchor::home) homes.push_back({});
  if (anchor == PathPattern::Anchor::root) {
    homes.push_back({name_step("home", false), any_one()});
    homes.push_back({name_step("users", false), any_one()});
    homes.push_back({name_step("root", false)});
    homes.push_back({name_step("var", false), name_step("home", false), any_one()});  // Fedora's atomic desktops
    homes.push_back({Step{Step::Kind::drive, "", false, false}, name_step("users", false), any_one()});
  }
  std::vector<Target> out;
  for (const auto& credential : kCredentials) {
    std::vector<Step> named;
    for (const auto& part : credential) named.push_back(name_step(part, true));
    for (const auto& home : homes) {
      std::vector<Step> steps = home;
      steps.insert(steps.end(), named.begin(), named.end());
      steps.push_back(any_below());
      out.push_back({std::move(steps), false, false, true});
    }
    // Anywhere else, a credential folder counts when the pattern names it;
    // not "snap", which names Snap's apps only in a home ("/snap" is their
    // programs, "snap/" a folder of snapcraft's projects).
    if (credential.size() == 1 && credential.front() == "snap") continue;
    std::vector<Step> steps{any_prefix()};
    steps.insert(steps.end(), named.begin(), named.end());
    steps.push_back(any_below());
    out.push_back({std::move(steps), true, true, false});
  }
  return out;
}

bool matches_any(const PathPattern& pattern, const std::vector<Target>& targets) {
  return std::any_of(targets.begin(), targets.end(),
                     [&](const Target& t) { return PathMatch(pattern.parts, t).run(); });
}

}  // namespace

PermissionRecord permission_record_of(std::string_view path) {
  std::string lower = ascii_lower(path);
  std::replace(lower.begin(), lower.end(), '\\', '/');
  std::vector<std::string_view> parts;
  for (std::string_view part : split_on(lower, '/')) {
    if (!part.empty() && part != ".") parts.push_back(part);
  }
  bool record = false;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part == "answer-receipts" && i > 0 &&
        std::find(std::begin(base::kVaultSettingsFolderNames), std::end(base::kVaultSettingsFolderNames),
                  parts[i - 1]) != std::end(base::kVaultSettingsFolderNames)) {
      return PermissionRecord::answer_receipts;
    }
    if (part == ".claude") record = true;
  }
  if (!parts.empty()) {
    const std::string_view name = parts.back();
    record = record || name == ".claude.json" ||
             std::find(std::begin(kLedgerFiles), std::end(kLedgerFiles), name) != std::end(kLedgerFiles) ||
             (name.starts_with("round-permission-") && name.ends_with(".md"));
  }
  return record ? PermissionRecord::settings_or_ledger : PermissionRecord::none;
}

bool mentions_permission_record(std::string_view text) {
  const std::string lower = ascii_lower(text);
  for (std::string_view name : {"round-permissions", "round-permission-", "answer-receipts", "browser-handover"}) {
    if (lower.find(name) != std::string::npos) return true;
  }
  // ".claude" as a name of its own: "~/.claude.json", ".claude/", a lone
  // ".claude"; not "foo.claude".
  for (size_t at = lower.find(".claude"); at != std::string::npos; at = lower.find(".claude", at + 1)) {
    const bool word_before =
        at > 0 && (std::isalnum(static_cast<unsigned char>(lower[at - 1])) || lower[at - 1] == '_');
    if (!word_before) return true;
  }
  return false;
}

bool path_rule_names_home_or_above(std::string_view pattern) { return names_home_or_above(read_path_pattern(pattern)); }

PathReach path_rule_reach(std::string_view path) {
  static const auto kSettings = settings_targets();
  const PathPattern pattern = read_path_pattern(path);
  if (matches_any(pattern, kSettings)) return PathReach::permission_settings;
  if (matches_any(pattern, credential_targets(pattern.anchor))) return PathReach::credentials;
  return PathReach::nothing;
}

}  // namespace qm::decisions
