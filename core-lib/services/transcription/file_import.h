// Bringing an audio file from anywhere on the computer into the library: a
// byte copy in the vault's Media folder named after the import time and the
// content hash, and a pending voice-asset note that points at it (with its
// index row when an index is open). A file the library already holds is
// recognised and nothing is made.
//
//   auto got = import_audio_file("~/memo.m4a", std::nullopt, index.get());
//   if (!got) reply 400 with got.error().message();
//   if (got->already_exists) ... got->file_path names what is there
//   else ... got->file_path is the new note; queue it, announce it
//
// Rules: the named file is only read; everything written lies in the vault
// (the Media folder and the registry). Blocking (hashing and copying read the
// whole file): run on the blocking pool. The caller holds the index handle
// for the whole call.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::index {
class RegistryIndex;
}

namespace qm::services {

// The extension a copy gets: the source's, ASCII letters lower-cased; "m4a"
// when the name has none or it is not valid text.
std::string import_extension(const std::filesystem::path& source);

// "%Y%m%d-%H%M%S" of the local date and time.
std::string import_stamp(std::chrono::system_clock::time_point when);

// "import-{stamp}-{first 8 of hash}" (the note's name; the copy adds the
// extension).
std::string import_asset_name(std::string_view stamp, std::string_view hash);

// What the library already holds for this file: a file inside the Media
// folder answers with the note of an index row made from it, else its own
// path; a file elsewhere answers with the note of the newest asset of the
// same content hash (open index only). Never fails: a Media folder that does
// not resolve or a failing query only narrows the search.
std::optional<std::string> find_existing_import(const std::filesystem::path& canonical_source, std::string_view hash,
                                                const std::filesystem::path& media_dir, index::RegistryIndex* index);

struct ImportedAudio {
  std::string file_path;  // the note's path as text (invalid bytes as U+FFFD)
  bool already_exists = false;
};

// The whole import short of queueing and announcing. Imports of the same
// content take turns from the look-up to the note, so of several at once one
// files the note and the others answer with it as already there (with an
// open index). Failures (each reply shows the outer text only): "Audio file
// not found: {path}", "Not a regular file: {canonical}", "Failed to load
// config", "Failed to hash source file {canonical}", "Failed to create Media
// folder {folder}", "Failed to copy {canonical} into {destination}", or the
// note writer's own.
Result<ImportedAudio> import_audio_file(std::string_view path, const std::optional<std::string>& language,
                                        index::RegistryIndex* index,
                                        std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace qm::services
