#include "desktop-app/sessions/voice_model.h"

#include <fmt/format.h>

#include "platform/folders.h"

namespace qm::desktop {

namespace fs = std::filesystem;

std::uint64_t folder_size_bytes(const fs::path& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec) || it->is_symlink(entry_ec)) continue;
    const auto size = it->file_size(entry_ec);
    if (!entry_ec) total += size;
  }
  return total;
}

std::string voice_model_remove_in(const std::optional<fs::path>& local_data) {
  if (!local_data) return "Could not find where the model is kept.";
  // Where the daemon keeps its speech models, then their older home.
  const fs::path folders[] = {*local_data / "Corvel Works" / "models", *local_data / "Quillmoor" / "models"};
  std::uint64_t before = 0;
  for (const fs::path& folder : folders) before += folder_size_bytes(folder);
  if (before == 0) return "There was nothing to remove.";
  for (const fs::path& folder : folders) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec))) continue;
    fs::remove_all(folder, ec);
    if (ec) return "Could not remove it: " + ec.message();
  }
  std::uint64_t after = 0;
  for (const fs::path& folder : folders) after += folder_size_bytes(folder);
  if (after > 0) return "Partly removed \u2014 some files are still there.";
  return fmt::format("Removed {:.1f} GB. The next time you hold the mic it will download again.",
                     static_cast<double>(before) / 1'000'000'000.0);
}

std::string voice_model_remove() { return voice_model_remove_in(platform::local_data_folder()); }

}  // namespace qm::desktop
