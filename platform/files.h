// File operations the standard library does not offer: durable writes and
// the raw reads whose failures keep the operating system's error code.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::platform {

// The whole file as bytes.
Result<std::string> read_file(const std::filesystem::path& path);

// Creates or truncates `path`, writes all of `bytes` and flushes them to
// stable storage before returning.
Result<void> write_file_synced(const std::filesystem::path& path, std::string_view bytes);

// Flushes a folder's entries (a rename inside it) to stable storage.
Result<void> sync_folder(const std::filesystem::path& path);

// Renames `from` to `to`, replacing a file at `to`.
Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// The last modification time of `path` (links followed).
Result<std::chrono::system_clock::time_point> modified_time(const std::filesystem::path& path);

}  // namespace qm::platform
