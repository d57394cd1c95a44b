// Filters that turn one entry of a folder listing into a Markdown note: the
// services that list cards, charters and sets of books share them, so that
// "a Markdown file" means the same everywhere: the part of the name after
// its last dot is exactly "md" (a name whose only dot leads has none).
//
//   for (const auto& entry : fs::directory_iterator(folder, ec))
//     if (auto text = markdown_entry_text(entry)) read(*text);
//
// An entry that could not be read gives nothing or false; nothing logs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace qm::vault {

bool is_markdown_entry(const std::filesystem::directory_entry& entry);
// The path of a regular Markdown file (links followed).
std::optional<std::filesystem::path> markdown_file_path(const std::filesystem::directory_entry& entry);
// The whole text of a Markdown entry that can be read as a note.
std::optional<std::string> markdown_entry_text(const std::filesystem::directory_entry& entry);
// Its file name (lossy text) and its whole text.
std::optional<std::pair<std::string, std::string>> markdown_entry_name_and_text(
    const std::filesystem::directory_entry& entry);

}  // namespace qm::vault
