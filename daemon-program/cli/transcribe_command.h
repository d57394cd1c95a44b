// `transcribe --text-only`: the file is transcribed by a speech engine that
// this process starts and stops itself, and the transcript is printed or
// written to a file. Nothing is imported and no daemon is involved. Status
// lines go to standard error; only the transcript block goes to standard
// output, and only without an output file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/error.h"

namespace qm::cli {

Result<void> transcribe_in_process(const std::filesystem::path& input,
                                   const std::optional<std::filesystem::path>& output, const std::string& language,
                                   bool translate, const std::string& model);

}  // namespace qm::cli
