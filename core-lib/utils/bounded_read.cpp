#include "core-lib/utils/bounded_read.h"

#include <fmt/core.h>

#include "core-lib/utils/fs_error.h"
#include "platform/files.h"

namespace qm::utils {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

std::string_view kind_word(FileKind kind) {
  switch (kind) {
    case FileKind::note: return "note";
    case FileKind::configuration: return "configuration file";
    case FileKind::data: return "data file";
  }
  return "file";
}

}  // namespace

std::uint64_t size_limit(FileKind kind) {
  switch (kind) {
    case FileKind::note: return 64 * kMiB;
    case FileKind::configuration: return 16 * kMiB;
    case FileKind::data: return 64 * kMiB;
  }
  return 16 * kMiB;
}

Result<std::string> read_bounded(const std::filesystem::path& path, FileKind kind) {
  auto bytes = platform::read_regular_file(path, size_limit(kind));
  if (bytes || bytes.error().os_error() != 0) return bytes;
  if (bytes.error().message() == platform::kNotRegularFile) {
    return fail(fmt::format("{} is not a regular file", display_path(path)));
  }
  if (bytes.error().message() == platform::kFileTooLarge) {
    return fail(fmt::format("{} is larger than {} MiB, the most a {} may hold", display_path(path),
                            size_limit(kind) / kMiB, kind_word(kind)));
  }
  return bytes;
}

}  // namespace qm::utils
