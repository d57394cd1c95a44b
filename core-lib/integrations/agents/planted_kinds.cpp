#include "core-lib/integrations/agents/planted_kinds.h"

#include <algorithm>

#include "platform/entry_move.h"
#include "platform/files.h"

namespace qm::agents {
namespace fs = std::filesystem;

namespace {

// Names that a tool of the person's loads wherever they appear.
constexpr std::string_view kPlantedNames[] = {".git", ".gitmodules", ".envrc", ".vscode", ".idea"};

std::string relative_text(const fs::path& path) { return path.generic_string(); }

thread_local std::uint64_t folders_opened = 0;

// The vault's note folders, each once, as paths relative to the vault (a
// folder inside another is walked as part of that one).
std::vector<fs::path> outermost_note_folders(const fs::path& vault, const std::vector<fs::path>& writable) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(vault, ec);
  std::vector<fs::path> out;
  for (const fs::path& folder : writable) {
    const fs::path real = fs::weakly_canonical(folder, ec);
    if (ec) continue;
    const fs::path rel = real.lexically_relative(root);
    if (rel.empty() || rel == "." || rel.native().starts_with("..") || rel.begin()->native().starts_with('.')) continue;
    if (std::find(out.begin(), out.end(), rel) == out.end()) out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  std::vector<fs::path> outermost;
  for (const fs::path& rel : out) {
    const bool inside = std::any_of(outermost.begin(), outermost.end(), [&](const fs::path& o) {
      const std::string a = relative_text(rel), b = relative_text(o);
      return a.size() > b.size() && a.starts_with(b) && a[b.size()] == '/';
    });
    if (!inside) outermost.push_back(rel);
  }
  return outermost;
}

std::optional<PlantedEntry> entry_as_it_stands(const fs::path& vault, const fs::path& rel) {
  auto state = platform::look_at(vault / rel);
  if (!state || !*state) return std::nullopt;
  return PlantedEntry{relative_text(rel), (*state)->stamp.id.device, (*state)->stamp.id.inode,
                      platform::entry_birth_ns(vault / rel).value_or(0)};
}

void walk_note_folder(const fs::path& vault, const fs::path& folder, std::vector<PlantedEntry>& found) {
  std::vector<fs::path> pending{folder};
  while (!pending.empty()) {
    const fs::path here = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator entries(vault / here, fs::directory_options::skip_permission_denied, ec);
    ++folders_opened;
    if (ec) continue;
    for (const fs::directory_entry& entry : entries) {
      const fs::path rel = here / entry.path().filename();
      if (is_planted_kind(relative_text(rel), here == folder)) {
        if (auto planted = entry_as_it_stands(vault, rel)) found.push_back(std::move(*planted));
        continue;
      }
      std::error_code tec;
      if (!entry.is_symlink(tec) && entry.is_directory(tec)) pending.push_back(rel);
    }
  }
}

}  // namespace

bool is_planted_kind(std::string_view relative, bool in_note_folder_itself) {
  const size_t slash = relative.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  const std::string_view parent = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  const std::string_view parent_name = parent.substr(parent.rfind('/') == std::string_view::npos ? 0 : parent.rfind('/') + 1);
  if (std::find(std::begin(kPlantedNames), std::end(kPlantedNames), name) != std::end(kPlantedNames)) return true;
  if (name == ".obsidian") return !in_note_folder_itself;
  return name == ".bin" && parent_name == "node_modules";
}

std::vector<fs::path> note_folders_among(const fs::path& vault, const std::vector<fs::path>& writable) {
  return outermost_note_folders(vault, writable);
}

std::vector<PlantedEntry> planted_entries_in(const fs::path& vault, const std::vector<fs::path>& writable) {
  std::vector<PlantedEntry> found;
  for (const fs::path& folder : outermost_note_folders(vault, writable)) walk_note_folder(vault, folder, found);
  return found;
}

std::uint64_t note_folders_opened() { return folders_opened; }

}  // namespace qm::agents
