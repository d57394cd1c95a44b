#include "core-lib/integrations/agents/planted_kinds.h"

#include <algorithm>

#include "platform/entry_move.h"
#include "platform/files.h"

namespace qm::agents {
namespace fs = std::filesystem;

namespace {

thread_local std::uint64_t folders_opened = 0;

bool lies_strictly_below(const fs::path& path, const fs::path& folder) {
  const std::string& a = path.native();
  const std::string& b = folder.native();
  return a.size() > b.size() && a.compare(0, b.size(), b) == 0 && (b.ends_with('/') || a[b.size()] == '/');
}

void walk_place(const RoundPlace& place, std::vector<PlantedEntry>& found) {
  if (vault::is_repository_folder(place.folder))
    for (PlantedEntry& part : repository_parts_of(place.folder, place.name)) found.push_back(std::move(part));
  std::vector<std::pair<fs::path, std::string>> pending{{place.folder, place.name}};
  while (!pending.empty()) {
    auto [here, named] = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator entries(here, fs::directory_options::skip_permission_denied, ec);
    ++folders_opened;
    if (ec) continue;
    for (const fs::directory_entry& entry : entries) {
      const std::string name = named + "/" + entry.path().filename().string();
      const bool in_note_folder = place.note_folder && here == place.folder;
      if (vault::tool_entry_kind(entry.path(), name, in_note_folder) != vault::ToolEntry::none) {
        if (auto planted = entry_as_it_stands(entry.path(), name)) found.push_back(std::move(*planted));
        continue;
      }
      std::error_code tec;
      if (!entry.is_symlink(tec) && entry.is_directory(tec)) pending.emplace_back(entry.path(), name);
    }
  }
}

}  // namespace

std::vector<RoundPlace> round_places_among(const fs::path& vault, const std::vector<fs::path>& writable) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(vault, ec);
  std::vector<RoundPlace> places;
  for (const fs::path& folder : writable) {
    const fs::path real = fs::weakly_canonical(folder, ec);
    if (ec || real.empty()) continue;
    const fs::path rel = real.lexically_relative(root);
    RoundPlace place{real, real.generic_string(), false};
    if (rel.empty() || rel == ".") continue;  // the vault itself is no round's
    if (!rel.native().starts_with("..")) {
      place.name = rel.generic_string();
      place.note_folder = !rel.begin()->native().starts_with('.');
    }
    if (std::none_of(places.begin(), places.end(), [&](const RoundPlace& p) { return p.folder == real; }))
      places.push_back(std::move(place));
  }
  // A folder inside another is walked as part of that one.
  std::vector<RoundPlace> outermost;
  for (const RoundPlace& place : places) {
    if (std::none_of(places.begin(), places.end(),
                     [&](const RoundPlace& other) { return lies_strictly_below(place.folder, other.folder); }))
      outermost.push_back(place);
  }
  std::sort(outermost.begin(), outermost.end(),
            [](const RoundPlace& a, const RoundPlace& b) { return a.folder < b.folder; });
  return outermost;
}

bool is_planted_kind(std::string_view relative, bool in_note_folder_itself) {
  return vault::tool_entry_kind_by_name(relative, in_note_folder_itself) != vault::ToolEntry::none;
}

std::optional<PlantedEntry> entry_as_it_stands(const fs::path& path, std::string name) {
  auto state = platform::look_at(path);
  if (!state || !*state) return std::nullopt;
  return PlantedEntry{std::move(name), (*state)->stamp.id.device, (*state)->stamp.id.inode,
                      platform::entry_birth_ns(path).value_or(0)};
}

std::vector<PlantedEntry> repository_parts_of(const fs::path& folder, const std::string& name) {
  std::vector<PlantedEntry> parts;
  for (const char* part : {"HEAD", "commondir", "gitdir"})
    if (auto entry = entry_as_it_stands(folder / part, name + "/" + part)) parts.push_back(std::move(*entry));
  return parts;
}

std::vector<PlantedEntry> planted_entries_in(const std::vector<RoundPlace>& places) {
  std::vector<PlantedEntry> found;
  for (const RoundPlace& place : places) walk_place(place, found);
  return found;
}

std::vector<PlantedEntry> planted_entries_in(const fs::path& vault, const std::vector<fs::path>& writable) {
  return planted_entries_in(round_places_among(vault, writable));
}

std::uint64_t note_folders_opened() { return folders_opened; }

}  // namespace qm::agents
