// Reading a file the system parses (a note, the configuration, a data file):
// only a regular file, and no more than the kind of file may hold, so that a
// FIFO or a device put where a note belongs can neither hang a reader nor
// exhaust memory. Every reader of such a file goes through here.
//
//   auto text = qm::base::read_bounded(path, qm::base::FileKind::note);
//   // "/vault/a.md is not a regular file"
//   // "/vault/a.md is larger than 64 MiB, the most a note may hold"
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/files.h"

namespace qm::base {

enum class FileKind : std::uint8_t {
  note,           // Markdown notes and their front matter: 64 MiB
  configuration,  // the configuration file: 16 MiB
  data,           // records and logs kept as data files: 64 MiB
};

std::uint64_t size_limit(FileKind kind);

// The whole file. A file that is not regular, or larger than the kind's
// limit, fails with a text that names it; other failures are the operating
// system's, with its error code kept (a missing file is ENOENT).
Result<std::string> read_bounded(const std::filesystem::path& path, FileKind kind);
// The same, with what was read (see platform::read_regular_file).
Result<std::string> read_bounded(const std::filesystem::path& path, FileKind kind, platform::ReadFileState& state);
// The same of a file whose real path was worked out and checked before, as
// platform::read_regular_file_at_real_path reads it: a link met on the way
// since reads nothing. `path` names the file in the failure's text.
Result<std::string> read_bounded_at_real_path(const std::filesystem::path& real, const std::filesystem::path& path,
                                              FileKind kind);
// The same of the entry `name` of an open folder, never through a link (a
// link fails with ELOOP); `path` is the entry's path, for the failure's text.
Result<std::string> read_bounded(const platform::OpenFolder& folder, const char* name,
                                 const std::filesystem::path& path, FileKind kind, platform::ReadFileState& state);

// The first `head_bytes` of the entry `name` of the folder open at
// `folder_fd`, as platform::read_regular_head_at reads it; the failures as
// read_bounded's (a file larger than the kind's limit fails, however little
// of it is asked for).
Result<std::string> read_bounded_head(int folder_fd, const char* name, const std::filesystem::path& path, FileKind kind,
                                      std::uint64_t head_bytes, platform::ReadFileState& state);

// A text file of any size, one line at a time (without its line feed and a
// carriage return before it), read in blocks so that only the line in hand
// is held. A line longer than `most_line_bytes` ends the reading with "line
// <n> is longer than <size>, the most a line may hold"; lines before it were
// handed over. Failures to open or read keep the operating system's code.
inline constexpr std::size_t kMostLineBytes = std::size_t{1} << 20;
Result<void> read_lines_bounded(const std::filesystem::path& path, const std::function<void(std::string_view)>& on_line,
                                std::size_t most_line_bytes = kMostLineBytes);
std::string line_too_long_text(std::uint64_t line_number, std::size_t most_line_bytes);

// One of the person's narrative notes as the home screen shows it.
struct NarrativeFile {
  std::string body;         // the whole text, trimmed
  std::string modified_at;  // RFC 3339 UTC, whole seconds, "+00:00"; empty when unknown
  std::string path;         // the path as displayed text
};

// The note at `path`; none when it cannot be read as UTF-8 or is blank.
std::optional<NarrativeFile> read_narrative_file(const std::filesystem::path& path);

}  // namespace qm::base
