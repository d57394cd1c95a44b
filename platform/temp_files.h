// Short-lived files of this program in the user's private temporary folder
// (folders.h), and the sweep that removes those a killed process left there.
//
//   auto file = create_private_temp_file(kRequestBodyPrefix);
//   if (!file) ...                      // the folder or the file could not be made
//   write(file->fd, ...);               // the caller closes fd and removes path
//
//   // at start-up, before any file of this process exists:
//   sweep_temp_leftovers(user_temp_folder_path(), kCrashLeftoverPrefixes, started);
//
// Names are <prefix> and six characters of [A-Za-z0-9] (mkostemp's form). A
// file is swept only when its name has exactly that form for one of the
// prefixes asked for, it was last written before the time given, and no
// process this user can see holds it open: a process that runs keeps its file
// open for as long as the file is its own.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "platform/error.h"

namespace qm::platform {

// A request body the daemon's HTTP server keeps on disk while it is served.
inline constexpr std::string_view kRequestBodyPrefix = "request-body-";
// Audio uploaded to the speech engine while it is transcribed.
inline constexpr std::string_view kSpeechUploadPrefix = "vudu-upload-";
// A HEIC photo decoded for the text recognition engine, which cannot read it.
inline constexpr std::string_view kOcrImagePrefix = "ocr-image-";
// The files a kill can leave behind, swept when the daemon starts.
inline constexpr std::array<std::string_view, 3> kCrashLeftoverPrefixes = {kRequestBodyPrefix, kSpeechUploadPrefix,
                                                                           kOcrImagePrefix};

struct TempFile {
  std::filesystem::path path;
  int fd = -1;  // open for writing, close-on-exec
};

// Creates a new file <prefix>XXXXXX (mode 0600) in the user's private
// temporary folder.
Result<TempFile> create_private_temp_file(std::string_view prefix);

// Whether `name` is <prefix> and six characters of [A-Za-z0-9] for one of
// `prefixes`.
bool is_temp_file_name(std::string_view name, std::span<const std::string_view> prefixes);

// Removes the leftovers in `folder` (not its sub-folders) as described above;
// the number removed. A folder that does not exist has none.
std::size_t sweep_temp_leftovers(const std::filesystem::path& folder, std::span<const std::string_view> prefixes,
                                 std::filesystem::file_time_type written_before);

}  // namespace qm::platform
