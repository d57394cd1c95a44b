#include "core-lib/services/workspace_docs.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>

#include "core-lib/services/config/config_service.h"
#include "base/atomic_write.h"
#include "base/text.h"
#include "core/models/vault_layout.h"
#include "core-lib/services/note_fields.h"
#include "core-lib/services/vault/vault_fence.h"
#include "platform/files.h"

namespace qm::services {
namespace fs = std::filesystem;

namespace {

std::string error_text(const std::error_code& ec) { return Error::from_errno(ec.value()).display(); }

// True when every part of `path` is a plain name. Repeated separators, a
// trailing one and "." inside the path are passed over; a leading "." is not.
bool plain_parts(std::string_view path) {
  if (path.starts_with("./") || path == ".") return false;
  // The file system ends a name at a NUL: the file written would not be the
  // one named.
  if (path.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") return false;
    start = end + 1;
  }
  return true;
}

bool has_prefix(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (b->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

}  // namespace

std::optional<WorkspaceNote> read_workspace_note(const fs::path& vault) {
  auto text = platform::read_regular_file(vault / "Notes" / "hearthly" / "workspace.md", 4u << 20);
  if (!text) return std::nullopt;
  auto name = note_frontmatter_value(*text, "name");
  if (!name) return std::nullopt;
  return WorkspaceNote{*name, note_frontmatter_value(*text, "shared")};
}

Result<void> write_synced_doc_in(const fs::path& notes, std::string_view path, std::string_view contents) {
  if (base::trim(path).empty()) return fail("Path must not be empty");
  const fs::path relative{std::string(path)};
  // A drive prefix ("C:\\x") is refused as absolute where drives exist; here a
  // root is what makes a path absolute.
  const bool drive = path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
  if (relative.is_absolute() || drive)
    return fail(fmt::format("Path must be relative to the Notes folder, got absolute path: {}", path));
  if (!plain_parts(path) || relative.has_root_path())
    return fail(fmt::format("Path must not contain '..' or other special components: {}", path));
  fs::path clean;
  for (const fs::path& part : relative)
    if (!part.empty() && part != ".") clean /= part;
  if (clean.empty()) return fail(fmt::format("Path must not contain '..' or other special components: {}", path));
  const fs::path target = notes / clean;
  std::error_code ec;
  fs::create_directories(notes, ec);
  if (ec) return fail(fmt::format("Failed to create Notes folder: {}", error_text(ec)));
  const fs::path real_notes = fs::canonical(notes, ec);
  if (ec) return fail(fmt::format("Failed to resolve Notes folder: {}", error_text(ec)));
  const fs::path folder = target.parent_path();
  // Checked before any folder is made: a link on the way that leads out of
  // the Notes folder must not get folders made where it leads.
  const VaultFence fence({real_notes});
  if (!fence.admit(folder, FenceAct::change)) return fail(fmt::format("Path escapes the Notes folder: {}", path));
  fs::create_directories(folder, ec);
  if (ec) return fail(fmt::format("Failed to create parent directories for '{}': {}", path, error_text(ec)));
  const fs::path real_folder = fs::canonical(folder, ec);
  if (ec) return fail(fmt::format("Failed to resolve destination directory for '{}': {}", path, error_text(ec)));
  if (!has_prefix(real_folder, real_notes)) return fail(fmt::format("Path escapes the Notes folder: {}", path));
  // Written into the resolved folder: a new temporary file (never a link),
  // renamed over the final name.
  const fs::path final_name = real_folder / target.filename();
  const fs::path temp = base::unique_temp_path(final_name);
  auto written = platform::write_new_file_synced(temp, contents);
  if (written) {
    fs::rename(temp, final_name, ec);
    if (!ec) return {};
    fs::remove(temp);
    return fail(fmt::format("Failed to write synced doc '{}': {}", path, error_text(ec)));
  }
  fs::remove(temp, ec);
  return fail(fmt::format("Failed to write synced doc '{}': {}", path, written.error().display()));
}

Result<void> write_synced_doc(std::string_view path, std::string_view contents) {
  auto config = config::load_config();
  if (!config) return fail(config.error().display());
  return write_synced_doc_in(models::notes_dir(*config), path, contents);
}

}  // namespace qm::services
