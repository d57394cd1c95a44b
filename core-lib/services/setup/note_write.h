// The household set-up's note writes: the note is replaced whole through the
// temporary file "<note>.md.tmp" beside it, so a reader sees the old or the
// new text; the areas file gets an area's runs line that way. The temporary file is always made new (a file or link left at
// its name is removed first, never written through).
//
//   if (auto failed = write_note_atomically(path, text)) log(*failed);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm::services {

// None on success; otherwise "Could not create {folder}: {error}", "Could not
// write {temporary path}: {error}" or "Could not replace {path}: {error}".
std::optional<std::string> write_note_atomically(const std::filesystem::path& path, std::string_view bytes);

// The area's section of Notes/hearthly/areas.md runs here: its runs line
// set when it is still in tabs, the section appended when it is missing
// (`added` tells which), left alone when it runs elsewhere. None on success,
// else the note writer's error text.
std::optional<std::string> ensure_area_runs_here(const std::filesystem::path& vault, std::string_view area,
                                                 bool* added = nullptr);

}  // namespace qm::services
