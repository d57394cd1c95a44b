// Removing the downloaded voice (speech-recognition) model from this
// computer: the daemon's models folder and its older home, measured before
// and after. Every outcome is a sentence for the person.
//
//   std::string said = voice_model_remove();   // "Removed 1.6 GB. The next time you hold the mic …"
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qm::desktop {

// The sizes of every file under the folder, links not followed; 0 for a
// missing folder; entries that cannot be read are passed over.
std::uint64_t folder_size_bytes(const std::filesystem::path& folder);

std::string voice_model_remove();
// The same under a given local data folder (none: it could not be found).
std::string voice_model_remove_in(const std::optional<std::filesystem::path>& local_data);

}  // namespace qm::desktop
