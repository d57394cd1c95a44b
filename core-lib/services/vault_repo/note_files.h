// Small file utilities over vault notes that other services call: a note's
// `slug`, whether two paths name one file, and a note written atomically
// under a given name.
//
//   auto slug = read_note_slug(card);                     // none: no text slug
//   if (same_file_path(a, b)) ...
//   if (auto e = write_note_file(folder, "work-streams", text); !e) log(e.error());
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::vault_repo {

std::optional<std::string> read_note_slug(const std::filesystem::path& note);
bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b);
// Writes `<name>.md` in `folder` through `<name>.md.tmp`; the failure text is
// the message for the caller's log.
Result<void> write_note_file(const std::filesystem::path& folder, std::string_view name, std::string_view text);

}  // namespace qm::vault_repo
