#include "core-lib/services/setup/note_write.h"

#include <fmt/core.h>

#include <algorithm>

#include "core-lib/services/areas/areas_file.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/slug_rules.h"
#include "decisions/areas_edit.h"
#include "platform/error.h"
#include "platform/files.h"

namespace qm::services {
namespace fs = std::filesystem;

std::optional<std::string> write_note_atomically(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec)
      return fmt::format("Could not create {}: {}", path.parent_path().string(),
                         Error::from_errno(ec.value()).display());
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

std::optional<std::string> ensure_area_runs_here(const fs::path& vault, std::string_view area, bool* added) {
  const fs::path file = vault / "Notes" / "hearthly" / "areas.md";
  auto read = platform::read_regular_file(file, 4u << 20);
  const std::string text = read && base::is_valid_utf8(*read) ? *read : std::string();
  const auto areas = parse_areas(text);
  const std::string slug = decisions::slugify(area);
  const auto found = std::find_if(areas.begin(), areas.end(), [&](const AreaEntry& a) {
    return a.slug == slug || base::ascii_lower(a.name) == base::ascii_lower(area);
  });
  if (added) *added = found == areas.end();
  if (found != areas.end() && found->runs.kind != AreaRuns::Kind::unset) return std::nullopt;
  const std::string next =
      found != areas.end() ? decisions::area_runs_here(text, found->name) : decisions::append_area_section(text, area);
  return write_note_atomically(file, next);
}

}  // namespace qm::services
