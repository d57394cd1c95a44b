#include "decisions/card_file.h"

#include <fmt/core.h>

#include "core-lib/utils/atomic_write.h"
#include "core-lib/utils/bounded_read.h"
#include "core-lib/utils/fs_error.h"
#include "platform/files.h"

namespace qm::decisions {

std::string card_changed_text(const std::filesystem::path& path) {
  return fmt::format("{} changed while it was being written; it was left as it is", utils::quoted_path(path));
}

Result<void> write_card_file(const std::filesystem::path& path, std::optional<std::string_view> expected,
                             std::string_view text) {
  utils::AtomicWriteOptions options;
  options.unique_temp = true;
  options.keep_mode = true;
  options.before_rename = [&]() -> Result<void> {
    std::error_code ec;
    const bool present = std::filesystem::exists(path, ec);
    if (ec) return fail(Error(card_changed_text(path), Error::from_errno(ec.value())));
    if (!expected) {
      if (present) return fail(Error(card_changed_text(path)));
      return {};
    }
    const auto current = present ? utils::read_bounded(path, utils::FileKind::note) : Result<std::string>(fail(Error("missing")));
    if (!current || *current != *expected) return fail(Error(card_changed_text(path)));
    return {};
  };
  return utils::write_file_atomically(path, text, options);
}

}  // namespace qm::decisions
