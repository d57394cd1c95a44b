#include "core-lib/services/migrations/folder_merge.h"

#include <fmt/core.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "core-lib/services/migrations/identity_keys.h"
#include "base/atomic_write.h"
#include "base/text.h"
#include "platform/files.h"

namespace qm::migrations {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> read_bytes(const fs::path& file) {
  // A regular file only: a FIFO or device among the notes is moved as it is,
  // never opened (a FIFO would hang the merge).
  auto bytes = platform::read_regular_file(file, std::numeric_limits<std::uint64_t>::max());
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

Result<void> fs_fail(const std::error_code& ec, std::string_view what, const fs::path& path) {
  return fail(fmt::format("{} {}: {}", what, path.string(), ec.message()));
}

// The text a note gets on arrival; none for a file that moves as it is.
std::optional<std::string> arriving_text(const std::optional<std::string>& bytes, std::string_view identity_id) {
  if (identity_id.empty() || !bytes || !base::is_valid_utf8(*bytes)) return std::nullopt;
  return set_identity_frontmatter(*bytes, identity_id);
}

enum class Moved { done, target_taken, left_in_place };

// Moves one file to a target known to be free at the time of asking. A note
// that cannot be written at the target stays where it is and the merge goes on.
Result<Moved> move_file(const fs::path& from, const fs::path& to, std::string_view identity_id) {
  const std::optional<std::string> bytes = identity_id.empty() ? std::nullopt : read_bytes(from);
  if (auto text = arriving_text(bytes, identity_id)) {
    auto created = base::create_file_atomically(to, *text);
    if (!created) return Moved::left_in_place;
    if (!*created) return Moved::target_taken;
    std::error_code ec;
    fs::remove(from, ec);
    return Moved::done;
  }
  auto renamed = platform::rename_no_replace(from, to);
  if (!renamed) return fail(renamed.error().context(fmt::format("move {} to {}", from.string(), to.string())));
  return *renamed ? Moved::done : Moved::target_taken;
}

// Whether `file` holds the moving note already, as it stands or as it
// arrives.
bool holds_note(const fs::path& file, const std::optional<std::string>& ours,
                const std::optional<std::string>& arriving) {
  const std::optional<std::string> there = read_bytes(file);
  return there && ours && (*there == *ours || (arriving && *there == *arriving));
}

// A conflict copy of the moving note that an earlier, interrupted run wrote
// (its copy made, the source not yet removed): the note has arrived there,
// and a second copy under the next conflict name would double it.
bool has_conflict_copy(const fs::path& target, const std::optional<std::string>& ours,
                       const std::optional<std::string>& arriving) {
  const std::string stem = target.stem().string();
  const std::string ext = target.extension().string();
  std::error_code ec;
  for (int n = 1;; ++n) {
    const fs::path candidate = target.parent_path() / fmt::format("{}.conflict-{}{}", stem, n, ext);
    if (!fs::exists(fs::symlink_status(candidate, ec))) return false;
    if (holds_note(candidate, ours, arriving)) return true;
  }
}

}  // namespace

fs::path conflict_path(const fs::path& target) {
  const std::string stem = target.stem().string();
  const std::string ext = target.extension().string();
  std::error_code ec;
  for (int n = 1;; ++n) {
    fs::path candidate = target.parent_path() / fmt::format("{}.conflict-{}{}", stem, n, ext);
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

Result<MergeReport> merge_folder_tree(const fs::path& source, const fs::path& destination,
                                      std::string_view identity_id) {
  MergeReport report;
  std::vector<std::pair<fs::path, fs::path>> stack{{source, destination}};
  while (!stack.empty()) {
    auto [from_dir, to_dir] = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(from_dir, ec);
    if (ec) continue;
    std::vector<fs::directory_entry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      entries.push_back(*it);
    }
    for (const fs::directory_entry& entry : entries) {
      const fs::path target = to_dir / entry.path().filename();
      std::error_code type_ec;
      const fs::file_status status = entry.symlink_status(type_ec);
      if (type_ec) continue;
      if (fs::is_directory(status)) {
        std::error_code mk;
        fs::create_directories(target, mk);
        if (mk) return fail(fs_fail(mk, "create folder", target).error());
        stack.emplace_back(entry.path(), target);
        continue;
      }
      std::error_code mk;
      fs::create_directories(target.parent_path(), mk);
      if (mk) return fail(fs_fail(mk, "create folder", target.parent_path()).error());
      for (int attempt = 0; attempt < 8; ++attempt) {
        std::error_code exists_ec;
        if (fs::exists(fs::symlink_status(target, exists_ec))) {
          const std::optional<std::string> ours = read_bytes(entry.path());
          const std::optional<std::string> arriving = arriving_text(ours, identity_id);
          if (holds_note(target, ours, arriving) || has_conflict_copy(target, ours, arriving)) {
            std::error_code rm;
            fs::remove(entry.path(), rm);
            break;
          }
          // Different content: both stay, ours under a free conflict name.
          const fs::path other = conflict_path(target);
          auto moved = move_file(entry.path(), other, identity_id);
          if (!moved) return fail(moved.error());
          if (*moved == Moved::target_taken) continue;
          if (*moved == Moved::done) report.conflicts.push_back(other);
          break;
        }
        auto moved = move_file(entry.path(), target, identity_id);
        if (!moved) return fail(moved.error());
        if (*moved == Moved::target_taken) continue;  // taken meanwhile: decide again
        if (*moved == Moved::done) ++report.moved;
        break;
      }
    }
  }
  return report;
}

std::size_t count_notes_capped(const fs::path& folder, std::size_t cap) {
  std::size_t count = 0;
  std::vector<fs::path> stack{folder};
  while (!stack.empty()) {
    const fs::path dir = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code type_ec;
      const fs::file_status status = it->symlink_status(type_ec);
      if (type_ec) continue;
      if (fs::is_directory(status)) {
        stack.push_back(it->path());
      } else if (it->path().extension() == ".md") {
        if (++count >= cap) return count;
      }
    }
  }
  return count;
}

bool remove_if_no_files(const fs::path& folder) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!fs::is_directory(it->symlink_status(type_ec))) return false;
  }
  if (ec) return false;
  fs::remove_all(folder, ec);
  return !ec;
}

}  // namespace qm::migrations
