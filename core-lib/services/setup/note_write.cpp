#include "core-lib/services/setup/note_write.h"

#include <fmt/core.h>

#include "platform/error.h"
#include "platform/files.h"

namespace qm::services {
namespace fs = std::filesystem;

std::optional<std::string> write_note_atomically(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fmt::format("Could not create {}: {}", path.parent_path().string(), Error::from_errno(ec.value()).display());
  }
  fs::path temp = path;
  temp.replace_extension("md.tmp");
  fs::remove(temp, ec);  // a leftover (or a planted link) is never written through
  if (auto written = platform::write_new_file_synced(temp, bytes); !written) {
    fs::remove(temp, ec);
    return fmt::format("Could not write {}: {}", temp.string(), written.error().display());
  }
  fs::rename(temp, path, ec);
  if (ec) {
    const std::string error = Error::from_errno(ec.value()).display();
    fs::remove(temp, ec);
    return fmt::format("Could not replace {}: {}", path.string(), error);
  }
  return std::nullopt;
}

}  // namespace qm::services
