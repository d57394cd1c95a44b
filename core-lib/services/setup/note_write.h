// The household set-up's note write: the note is replaced whole through the
// temporary file "<note>.md.tmp" beside it, so a reader sees the old or the
// new text. The temporary file is always made new (a file or link left at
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

}  // namespace qm::services
