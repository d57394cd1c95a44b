#include "core-lib/services/photos/media_folders.h"

#include <algorithm>
#include <system_error>

#include "core-lib/services/photos/text_lines.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace qm::photos {
namespace fs = std::filesystem;

std::vector<fs::path> collect_media_folders(const std::optional<fs::path>& pictures,
                                            const std::optional<fs::path>& documents,
                                            const std::function<bool(const fs::path&)>& is_folder) {
  std::vector<fs::path> out;
  if (pictures) {
    std::vector<fs::path> found;
    for (const fs::path& candidate : {*pictures / "iCloud Photos" / "Photos", *pictures / "iCloud Photos" / "Downloads",
                                      *pictures / "Camera Roll"}) {
      if (is_folder(candidate)) found.push_back(candidate);
    }
    if (!found.empty()) {
      out.insert(out.end(), found.begin(), found.end());
      if (is_folder(*pictures / "Screenshots")) out.push_back(*pictures / "Screenshots");
    } else if (is_folder(*pictures)) {
      out.push_back(*pictures);
    }
  }
  if (documents) {
    for (const char* name : {"Sound recordings", "Sound Recordings"}) {
      if (is_folder(*documents / name)) {
        out.push_back(*documents / name);
        break;
      }
    }
  }
  return out;
}

std::optional<fs::path> xdg_user_folder(std::string_view user_dirs, std::string_view key, const fs::path& home) {
  const std::string wanted = "XDG_" + std::string(key) + "_DIR";
  std::optional<fs::path> found;
  for (std::string_view line : text_lines(user_dirs)) {
    line = base::trim(line);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || base::trim(line.substr(0, eq)) != wanted) continue;
    std::string_view value = base::trim(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    std::string text(value);
    if (text.starts_with("$HOME")) {
      text = home.string() + text.substr(5);
    } else if (!text.starts_with("/")) {
      continue;  // only "$HOME/..." and absolute paths are valid values
    }
    fs::path folder = fs::path(text).lexically_normal();
    if (folder == home.lexically_normal() || folder == (home / "").lexically_normal()) {
      found.reset();
    } else {
      found = folder;
    }
  }
  return found;
}

std::vector<fs::path> default_media_folders() {
  const auto home = platform::home_folder();
  if (!home) return {};
  std::string user_dirs;
  if (auto config = platform::config_folder()) {
    if (auto text = platform::read_regular_file(*config / "user-dirs.dirs", 65536)) user_dirs = std::move(*text);
  }
  auto pictures = xdg_user_folder(user_dirs, "PICTURES", *home);
  auto documents = xdg_user_folder(user_dirs, "DOCUMENTS", *home);
  if (!pictures) pictures = *home / "Pictures";
  if (!documents) documents = *home / "Documents";
  return collect_media_folders(pictures, documents, [](const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
  });
}

bool path_starts_with(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

std::vector<fs::path> effective_media_folders(const models::AppConfig& config) {
  std::vector<fs::path> folders;
  if (config.media_folders) {
    for (const std::string& text : *config.media_folders) folders.emplace_back(text);
  } else {
    folders = default_media_folders();
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  std::vector<fs::path> out;
  for (const fs::path& folder : folders) {
    const bool inside_other = std::any_of(folders.begin(), folders.end(), [&](const fs::path& other) {
      return other != folder && path_starts_with(folder, other);
    });
    if (!inside_other) out.push_back(folder);
  }
  return out;
}

}  // namespace qm::photos
