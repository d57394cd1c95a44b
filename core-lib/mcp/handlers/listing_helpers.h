// Small helpers that callers run once per item while they walk a folder or
// a list; an item that cannot be read gives nothing, never an error.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qm::mcp::handlers {

// The entry's name (invalid UTF-8 replaced) and its whole text; nothing
// when its content is not UTF-8 text or cannot be read.
std::optional<std::pair<std::string, std::string>> folder_entry_text(const std::filesystem::directory_entry& entry);

// True when the candidate cloud identifier carries the wanted item key
// (everything after its second colon, when longer than 7 bytes and the
// part before the first colon is not empty) under another first part than
// the reference identifier.
bool same_key_other_prefix(std::string_view candidate, std::string_view wanted_key, std::string_view reference);

// The file's last modification time and the path; nothing when its
// metadata cannot be read.
std::optional<std::pair<std::filesystem::file_time_type, std::filesystem::path>> file_modified_entry(
    const std::filesystem::path& path);

}  // namespace qm::mcp::handlers
