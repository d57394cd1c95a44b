// Laying out a demo vault from the dataset cache: its folders and its first
// configuration, the made-up person's question cards for the household, and
// the copy and listing helpers the household and books seeding use.
//
//   if (auto r = prepare_demo_vault(vault, dataset_cache, created_at); !r)
//     ...  // "seeded, but could not write the demo vault's config: " + r.error().display()
//
// Blocking file-system work on paths the caller gives; nothing is kept
// between calls. Symbolic links found in a source are neither followed nor
// copied, and a link at a destination is replaced, never written through.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "platform/error.h"

namespace qm::services::demo {

// One item of a listed folder.
struct FolderEntry {
  std::string name;
  bool is_dir = false;
  std::vector<std::string> children;  // a folder's own item names, as listed
  friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};

// Makes the vault's settings folder, "Registry", "Notes" and "Media", and
// writes the settings folder's config.json (demo_vault_config_json) only
// when none is there: an existing configuration is never replaced.
Result<void> prepare_demo_vault(const std::filesystem::path& vault_root, const std::filesystem::path& dataset_root,
                                std::string_view created_at);

// Replaces the household's Registry/wendell-osei/questions with the ".md"
// cards of the fixture's Registry/sam-wendell/questions; the number copied.
// Without that source folder: 0, and the household vault is not touched.
Result<std::size_t> copy_demo_question_cards(const std::filesystem::path& fixture_dir,
                                             const std::filesystem::path& household_vault);

// Copies a file, or a folder with everything in it, making missing parent
// folders and replacing files of the same name.
Result<void> copy_tree(const std::filesystem::path& source, const std::filesystem::path& destination);

// The folder's items, each folder with its own items' names; empty when the
// folder cannot be listed.
std::vector<FolderEntry> list_folder_with_children(const std::filesystem::path& folder);

}  // namespace qm::services::demo

namespace qm::codec {
template <>
inline constexpr auto describe<services::demo::FolderEntry> = record<services::demo::FolderEntry>(
    "FolderEntry", field(&services::demo::FolderEntry::name, "name"),
    field(&services::demo::FolderEntry::is_dir, "is_dir"), field(&services::demo::FolderEntry::children, "children"));
}  // namespace qm::codec
