#include "decisions/card_file.h"

#include <fmt/core.h>

#include <optional>

#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/fs_error.h"
#include "platform/folder_lock.h"

namespace qm::decisions {
namespace {

namespace fs = std::filesystem;

// The card as it is now: none when there is none, a failure when it is a
// symbolic link or cannot be read.
Result<std::optional<std::string>> read_card(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (status.type() == fs::file_type::not_found) return std::nullopt;
  if (ec) return fail(Error::from_errno(ec.value()).context("Failed to read " + base::quoted_path(path)));
  if (fs::is_symlink(status)) return fail(Error(card_is_link_text(path)));
  auto text = base::read_bounded(path, base::FileKind::note);
  if (!text) return fail(std::move(text).error());
  return std::move(*text);
}

}  // namespace

std::string card_changed_text(const std::filesystem::path& path) {
  return fmt::format("{} changed while it was being written; it was left as it is", base::quoted_path(path));
}

std::string card_is_link_text(const std::filesystem::path& path) {
  return fmt::format("{} is a symbolic link; a card is not written through a link, so it was left as it is",
                     base::quoted_path(path));
}

namespace {

// One read, change and rename; `changed` is set when the card moved under it.
Result<bool> update_once(const fs::path& path, const CardChange& change, bool& changed,
                         std::optional<std::chrono::steady_clock::time_point> deadline) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (auto made = base::create_folders(folder); !made) {
    return fail(std::move(made).error().context("Failed to create parent directory"));
  }
  // Held from the read to the rename: the next writer reads what this one wrote.
  auto lock = deadline ? platform::FolderLock::acquire(folder, *deadline) : platform::FolderLock::acquire(folder);
  if (!lock) {
    if (platform::FolderLock::timed_out(lock.error()))
      return fail(fmt::format("{} (held by {})", kCardBusy, lock.error().message()));
    return fail(std::move(lock).error());
  }

  auto before = read_card(path);
  if (!before) return fail(std::move(before).error());
  auto after = change(*before ? std::optional<std::string_view>(**before) : std::nullopt);
  if (!after) return fail(std::move(after).error());
  if (!*after) return false;

  base::AtomicWriteOptions options;
  // Someone who does not take the lock may still have edited the card, or
  // put a link in its place, since it was read.
  options.before_rename = [&]() -> Result<void> {
    auto now = read_card(path);
    if (!now) return fail(std::move(now).error());
    if (*now != *before) {
      changed = true;
      return fail(Error(card_changed_text(path)));
    }
    return {};
  };
  if (auto written = base::write_file_atomically(path, **after, options); !written) {
    return fail(std::move(written).error());
  }
  return true;
}

Result<bool> update_with(const fs::path& path, const CardChange& change,
                         std::optional<std::chrono::steady_clock::time_point> deadline) {
  // An edit that slipped in between the read and the rename is read again and
  // the change computed afresh from it; a card that keeps moving is left alone.
  constexpr int kTries = 4;
  for (int attempt = 1;; ++attempt) {
    bool changed = false;
    auto written = update_once(path, change, changed, deadline);
    if (written || !changed || attempt == kTries) return written;
  }
}

}  // namespace

Result<bool> update_card_file(const std::filesystem::path& path, const CardChange& change) {
  return update_with(path, change, std::nullopt);
}

Result<bool> update_card_file(const std::filesystem::path& path, const CardChange& change,
                              std::chrono::milliseconds lock_within) {
  return update_with(path, change, std::chrono::steady_clock::now() + lock_within);
}

Result<void> write_card_file(const std::filesystem::path& path, std::optional<std::string_view> expected,
                             std::string_view text) {
  auto written =
      update_card_file(path, [&](std::optional<std::string_view> card) -> Result<std::optional<std::string>> {
        if (card != expected) return fail(Error(card_changed_text(path)));
        return std::string(text);
      });
  if (!written) return fail(std::move(written).error());
  return {};
}

}  // namespace qm::decisions
