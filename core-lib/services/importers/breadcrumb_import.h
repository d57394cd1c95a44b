// The import of one breadcrumb source: the importer is chosen by the source's
// kind; the git kinds are read here (the history of a repository, or a saved
// `git log` output) and their entries go to the breadcrumb writer under the
// importer kind "git".
//
//   Result<std::uint64_t> n = import_breadcrumb_source(source, folders);
//
// Rules a caller must know:
// - Blocking (it runs git and writes files): async code hands it to the
//   blocking pool.
// - git runs from an argument list, never a shell line; the repository path
//   and the stored `last_imported_at` reach it as single arguments.
// - A disabled source imports nothing and succeeds with 0. For the git kinds
//   every failure comes before anything is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core-lib/services/breadcrumb_writer.h"
#include "core/models/breadcrumb_data.h"
#include "core/models/config_sources.h"
#include "platform/error.h"

namespace qm::services {

// The format git writes for every commit: hash, strict ISO author date,
// subject, author e-mail.
inline constexpr std::string_view kGitLogFormat = "--format=%H|%aI|%s|%ae";

// One line of that output as an entry, or none for a line that cannot be used:
// fewer than three "|"-separated parts, a hash already in `taken` (the hash is
// added to it), an author other than `author_email` (when given and not
// empty), or a date that is not RFC 3339 with an offset. A subject holding "|"
// leaves the rest of it in the e-mail part.
std::optional<models::BreadcrumbEntry> read_git_log_line(std::string_view line,
                                                         const std::optional<std::string>& author_email,
                                                         std::string_view repo_name,
                                                         std::unordered_set<std::string>& taken);

// The name git entries carry for a repository folder: its last component, or
// "unknown-repo" when the path ends in a separator, or in "." or "..", or the
// name is not UTF-8.
std::string git_repo_name(std::string_view repo_path);

// The number of entries written, or the failure as its text.
Result<std::uint64_t> import_breadcrumb_source(const models::BreadcrumbSource& source,
                                               const BreadcrumbFolders& folders);

}  // namespace qm::services
