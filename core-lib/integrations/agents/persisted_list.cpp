#include "core-lib/integrations/agents/persisted_list.h"

#include <cerrno>

#include "base/bounded_read.h"
#include "base/rfc3339.h"

namespace qm::agents {
namespace fs = std::filesystem;

std::string local_rfc3339(std::time_t at) { return base::local_rfc3339_seconds(at); }

namespace detail {
namespace {

// "<name>.bad", then ".bad.2" and on: a file kept aside earlier is never
// replaced by a later one.
constexpr int kAsideNames = 100;

fs::path aside_name(const fs::path& path, int n) {
  return fs::path(path.string() + (n == 1 ? std::string(".bad") : ".bad." + std::to_string(n)));
}

// Moves the file to the first free aside name; that name, or none.
std::optional<fs::path> move_aside(const fs::path& path) {
  for (int n = 1; n <= kAsideNames; ++n) {
    const fs::path aside = aside_name(path, n);
    Result<bool> moved = platform::rename_no_replace(path, aside);
    if (!moved) return std::nullopt;
    if (*moved) return aside;
  }
  return std::nullopt;
}

// Writes `text` under the first free aside name, or finds it there already
// (the same damaged file met at another start); that name, or none.
std::optional<fs::path> copy_aside(const fs::path& path, std::string_view text) {
  for (int n = 1; n <= kAsideNames; ++n) {
    const fs::path aside = aside_name(path, n);
    if (Result<std::string> there = base::read_bounded(aside, base::FileKind::data); there && *there == text)
      return aside;
    Result<bool> made = base::create_file_atomically(aside, text);
    if (!made) return std::nullopt;
    if (*made) return aside;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> read_list_file(const fs::path& path) {
  // Bounded and regular files only: a FIFO or a huge file planted there can
  // neither hang the first use of the list nor exhaust memory.
  Result<std::string> text = base::read_bounded(path, base::FileKind::data);
  if (text) return std::move(*text);
  if (text.error().os_error() == ENOENT) return std::nullopt;
  if (std::optional<fs::path> aside = move_aside(path)) {
    log::warn(kListsLog, "{} could not be read ({}); it is kept as {} and the list starts empty", path.string(),
              text.error().display(), aside->string());
  } else {
    log::error(kListsLog, "{} could not be read ({}) nor moved aside", path.string(), text.error().display());
  }
  return std::nullopt;
}

void keep_list_file_aside(const fs::path& path, std::string_view text, std::size_t kept, std::size_t total,
                          const Error& why) {
  // A copy keeps the good entries in the file itself until the next save;
  // when no copy can be made (a full disk), the file is moved aside whole.
  std::optional<fs::path> aside = copy_aside(path, text);
  if (!aside) aside = move_aside(path);
  if (!aside) {
    log::error(kListsLog, "{} has entries that could not be read ({}) and could not be kept aside", path.string(),
               why.display());
    return;
  }
  if (total == 0) {
    log::warn(kListsLog, "{} does not read as a list ({}); the list starts empty and the file is kept as {}",
              path.string(), why.display(), aside->string());
  } else {
    log::warn(kListsLog,
              "{}: {} of {} entries could not be read and are left out ({}); the file as it was is kept as {}",
              path.string(), total - kept, total, why.display(), aside->string());
  }
}

}  // namespace detail
}  // namespace qm::agents
