#include "core-lib/integrations/fence/vault_keeper_rules.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace qm::agents {
namespace {

char lower_letter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower_letter(a[i]) != lower_letter(b[i])) return false;
  return true;
}

bool starts_with_letters(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && same_letters(text.substr(0, start.size()), start);
}

// The entries of a git folder that steer git, whole with what lies below
// them (gitrepository-layout(5), git-worktree(1), git-submodule(1)): settings
// (with their includes' conditions), hooks, the info folder (exclude,
// attributes, sparse-checkout, grafts), the common folder and work tree a
// linked work tree is sent to, the linked work trees' and submodules' own git
// folders, the old remotes and branches files, and the shallow list.
constexpr std::string_view kSteeringEntries[] = {
    "config",    "config.worktree", "hooks",   "info",     "commondir", "gitdir",
    "worktrees", "modules",         "remotes", "branches", "shallow",
};

constexpr std::string_view kOperationFolders[] = {"rebase-merge", "rebase-apply", "sequencer"};

// The strategies git runs as its own (built in, or its own scripts found in
// its own program folder before the search path).
constexpr std::string_view kGitsOwnStrategies[] = {"ort", "recursive", "resolve", "octopus", "ours", "subtree"};

bool own_strategy(std::string_view name) {
  for (std::string_view own : kGitsOwnStrategies)
    if (name == own) return true;
  return false;
}

std::string_view without_lock_suffix(std::string_view name) {
  if (name.size() > 5 && same_letters(name.substr(name.size() - 5), ".lock")) name.remove_suffix(5);
  return name;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// A todo line's command is its first word (git skips spaces and tabs
// before it); lines are read as split at any line end or NUL, so that no
// reading of git's finds a line this one does not.
bool todo_runs_a_program(std::string_view text) {
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find_first_of(std::string_view("\n\r\0", 3), at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    std::size_t first = 0;
    while (first < line.size() && blank(line[first])) ++first;
    std::size_t last = first;
    while (last < line.size() && !blank(line[last])) ++last;
    const std::string_view word = line.substr(first, last - first);
    if (same_letters(word, "exec") || same_letters(word, "x")) return true;
    at = end + 1;
  }
  return false;
}

// The rebase's strategy file as git reads it: its content, less one line
// end. Empty is how the file is made before it is written.
bool strategy_runs_a_program(std::string_view text) {
  if (text.ends_with("\r\n"))
    text.remove_suffix(2);
  else if (text.ends_with('\n'))
    text.remove_suffix(1);
  return !text.empty() && !own_strategy(text);
}

// The options file is in git's settings format, keys of any letter case:
// wherever "strategy" stands as a key given a value ("strategy = ort", after
// a section's header on the line too), the value up to the line's end must
// be one of git's own, spelled as git writes it. Anything else, an odd
// spacing, a quote, a comment or a continued line, counts as a program.
bool options_run_a_program(std::string_view text) {
  constexpr std::string_view key = "strategy";
  for (std::size_t at = 0; at + key.size() <= text.size(); ++at) {
    if (!same_letters(text.substr(at, key.size()), key)) continue;
    std::size_t i = at + key.size();
    if (i < text.size()) {
      const char next = lower_letter(text[i]);
      if ((next >= 'a' && next <= 'z') || (next >= '0' && next <= '9') || next == '-') continue;
    }
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size() || text[i] != '=') continue;
    ++i;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t end = text.find('\n', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view value = text.substr(i, end - i);
    if (value.ends_with('\r') && end < text.size()) value.remove_suffix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (!own_strategy(value)) return true;
  }
  return false;
}

// Inside objects/info: other object folders git reads from.
constexpr std::string_view kObjectInfoEntries[] = {"alternates", "http-alternates"};

// Whether the folder at `folder` below a keeper's root is a note folder
// itself: one of the vault's top folders (its hidden ones are no note
// folders).
bool is_note_folder(std::string_view root_name, std::string_view folder) {
  return root_name.empty() && !folder.empty() && folder.find('/') == std::string_view::npos && !folder.starts_with('.');
}

// The name the watch gives the entry at `rel`.
std::string watched_name(std::string_view root_name, std::string_view rel) {
  if (root_name.empty()) return std::string(rel);
  std::string name(root_name);
  if (!name.ends_with('/')) name += '/';
  name.append(rel);
  return name;
}

}  // namespace

vault::ToolEntry kind_below_root(std::string_view root_name, std::string_view rel, bool is_folder) {
  const std::size_t slash = rel.rfind('/');
  const std::string_view parent = slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
  const bool in_note_folder_itself = is_note_folder(root_name, parent);
  if (root_name.empty()) return vault::tool_entry_kind(rel, in_note_folder_itself, is_folder);
  return vault::tool_entry_kind(watched_name(root_name, rel), in_note_folder_itself, is_folder);
}

bool kinds_below_stay(std::string_view root_name, std::string_view from, std::string_view to) {
  return vault::same_kinds_below(watched_name(root_name, from), is_note_folder(root_name, from),
                                 watched_name(root_name, to), is_note_folder(root_name, to));
}

bool local_disk_file_system(unsigned long type) {
  switch (type) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
      return true;
    default:
      return false;
  }
}

bool folder_folds_case(int folder_fd) {
  struct statfs st {};
  if (::fstatfs(folder_fd, &st) != 0) return true;
  const auto type = static_cast<unsigned long>(st.f_type);
  constexpr unsigned long kOverlay = 0x794C7630;  // whose layers say
  constexpr unsigned long kBcachefs = 0xCA451A4E;
  if (!local_disk_file_system(type) && type != kOverlay && type != kBcachefs) return true;
  int flags = 0;
  return ::ioctl(folder_fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
}

bool names_a_git_folder(std::string_view name) { return same_letters(name, ".git"); }

bool names_a_repository_entry(std::string_view name) { return names_a_repository_entry(name, true); }

bool names_a_repository_entry(std::string_view name, bool folds_case) {
  return names_a_git_folder(name) || (folds_case ? same_letters(name, "HEAD") : name == "HEAD");
}

bool steers_git(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  const std::size_t slash = path.find('/');
  std::string_view first = path.substr(0, slash);
  const std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  const bool last = rest.empty();
  // git's lock file of an entry is the entry to come: it is renamed over it.
  if (last) first = without_lock_suffix(first);
  // What git gc writes for a server of dumb HTTP: a list of the refs.
  if (same_letters(first, "info") && without_lock_suffix(rest) == "refs") return false;
  for (std::string_view entry : kSteeringEntries)
    if (same_letters(first, entry)) return true;
  if (starts_with_letters(first, "BISECT_")) return true;
  if (!same_letters(first, "objects")) return false;
  if (last) return true;  // the folder that holds objects/info
  const std::size_t next = rest.find('/');
  std::string_view second = rest.substr(0, next);
  if (!same_letters(second, "info")) return false;
  if (next == std::string_view::npos) return true;  // objects/info itself
  std::string_view third = rest.substr(next + 1);
  if (third.find('/') != std::string_view::npos) return false;
  third = without_lock_suffix(third);
  for (std::string_view entry : kObjectInfoEntries)
    if (same_letters(third, entry)) return true;
  return false;
}

bool names_an_operation_folder(std::string_view name) {
  for (std::string_view folder : kOperationFolders)
    if (same_letters(name, folder)) return true;
  return false;
}

CommandFile command_file(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path == "packed-refs") return CommandFile::packed_refs;
  if (path == "packed-refs.lock") return CommandFile::packed_refs_lock;
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos) return CommandFile::none;
  const std::string_view folder = path.substr(0, slash);
  const std::string_view name = without_lock_suffix(path.substr(slash + 1));
  if (name.find('/') != std::string_view::npos) return CommandFile::none;
  if (same_letters(folder, "rebase-merge")) {
    if (starts_with_letters(name, "git-rebase-todo") || same_letters(name, "done")) return CommandFile::todo;
    if (same_letters(name, "strategy")) return CommandFile::strategy;
  } else if (same_letters(folder, "sequencer")) {
    if (same_letters(name, "todo") || same_letters(name, "done")) return CommandFile::todo;
    if (same_letters(name, "opts")) return CommandFile::options;
  }
  return CommandFile::none;
}

bool runs_a_program(CommandFile kind, std::string_view text) {
  switch (kind) {
    case CommandFile::none:
      return false;
    case CommandFile::todo:
      return todo_runs_a_program(text);
    case CommandFile::strategy:
      return strategy_runs_a_program(text);
    case CommandFile::options:
      return options_run_a_program(text);
    case CommandFile::packed_refs:
      return !packed_refs_as_git_writes(text, true);
    case CommandFile::packed_refs_lock:
      return !packed_refs_as_git_writes(text, false);
  }
  return true;
}

bool valid_ref_name(std::string_view name) {
  if (name.empty() || name == "@" || name.ends_with('/') || name.ends_with('.')) return false;
  if (name.find("..") != std::string_view::npos || name.find("@{") != std::string_view::npos) return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || std::string_view(" ~^:?*[\\").find(c) != std::string_view::npos) return false;
  }
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t end = name.find('/', at);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(at, end - at);
    if (part.empty() || part.starts_with('.') || part.ends_with(".lock")) return false;
    at = end + 1;
  }
  return true;
}

bool packed_refs_as_git_writes(std::string_view text, bool whole) {
  constexpr std::string_view header = "# pack-refs with:";
  const auto hex_digits = [](std::string_view digits) {
    return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
  };
  std::size_t object_length = 0;  // set by the first object name
  const auto object_name = [&](std::string_view digits) {
    if ((digits.size() != 40 && digits.size() != 64) || !hex_digits(digits)) return false;
    if (object_length == 0) object_length = digits.size();
    return digits.size() == object_length;
  };
  bool sorted = false;
  bool after_ref = false;  // a peeled line may follow
  std::string_view last_name;
  std::size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (end == std::string_view::npos) {
      // A line still being written: what there is of it begins one.
      if (whole) return false;
      if (first && (header.starts_with(line) || line.starts_with(header)))
        return line.substr(std::min(line.size(), header.size())).find_first_not_of("abcdefghijklmnopqrstuvwxyz- ") ==
               std::string_view::npos;
      const bool peeled = line.starts_with('^');
      const std::string_view rest = peeled ? line.substr(1) : line;
      const std::size_t space = rest.find(' ');
      const std::string_view digits = rest.substr(0, space);
      if (!hex_digits(digits) || digits.size() > (object_length ? object_length : 64)) return false;
      if (peeled) return after_ref && space == std::string_view::npos;
      if (space == std::string_view::npos) return true;
      if (!object_name(digits)) return false;
      const std::string_view name = rest.substr(space + 1);
      return std::string_view("refs/").starts_with(name.substr(0, 5)) &&
             (name.size() < 5 || valid_ref_name(std::string(name) + "x"));
    }
    if (first && line.starts_with(header)) {
      for (std::string_view traits = line.substr(header.size()); !traits.empty();) {
        const std::size_t space = traits.find(' ');
        const std::string_view trait = traits.substr(0, space);
        if (trait.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") != std::string_view::npos) return false;
        if (trait == "sorted") sorted = true;
        traits.remove_prefix(space == std::string_view::npos ? traits.size() : space + 1);
      }
      after_ref = false;
    } else if (line.starts_with('^')) {
      if (!after_ref || !object_name(line.substr(1))) return false;
      after_ref = false;
    } else {
      const std::size_t space = line.find(' ');
      if (space == std::string_view::npos || !object_name(line.substr(0, space))) return false;
      const std::string_view name = line.substr(space + 1);
      if (!name.starts_with("refs/") || !valid_ref_name(name)) return false;
      if (sorted && !last_name.empty() && name <= last_name) return false;
      last_name = name;
      after_ref = true;
    }
    first = false;
    at = end + 1;
  }
  return true;
}

HeadPlace head_place(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path == "HEAD") return HeadPlace::top;
  if (path == "logs/HEAD") return HeadPlace::reflog;
  if (path == "sequencer/head") return HeadPlace::sequencer;
  return HeadPlace::none;
}

std::string shown_path(std::string_view path) {
  constexpr std::size_t kShort = 160;
  constexpr std::size_t kPart = 32;
  if (path.size() <= kShort) return std::string(path);
  const auto cut = [&](std::string_view part) {
    if (part.size() <= kPart) return std::string(part);
    // Never inside a character of several bytes.
    std::size_t end = kPart;
    while (end > 0 && (static_cast<unsigned char>(part[end]) & 0xC0) == 0x80) --end;
    return std::string(part.substr(0, end)) + "\u2026";
  };
  std::string shown;
  std::string_view rest = path;
  while (shown.size() < kShort / 2) {
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) break;
    shown += cut(rest.substr(0, slash)) + "/";
    rest.remove_prefix(slash + 1);
  }
  const std::size_t last = rest.rfind('/');
  if (last != std::string_view::npos) shown += "\u2026/";
  std::string count = std::to_string(path.size());
  for (std::size_t at = count.size(); at > 3; at -= 3) count.insert(at - 3, ",");
  return shown + cut(last == std::string_view::npos ? rest : rest.substr(last + 1)) + " (" + count + " characters)";
}

}  // namespace qm::agents
