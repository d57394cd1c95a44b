#include "platform/temp_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/processes.h"

namespace qm::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kUniqueChars = 6;

bool is_unique_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

Result<TempFile> create_private_temp_file(std::string_view prefix) {
  auto folder = user_temp_folder();
  if (!folder) return fail(std::move(folder).error());
  std::string pattern = (*folder / (std::string(prefix) + "XXXXXX")).string();
  // mkostemp creates with O_EXCL and mode 0600: never an existing file or link.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno).context("cannot create a file in " + folder->string()));
  return TempFile{fs::path(pattern), fd};
}

bool is_temp_file_name(std::string_view name, std::span<const std::string_view> prefixes) {
  for (std::string_view prefix : prefixes) {
    if (name.size() != prefix.size() + kUniqueChars || !name.starts_with(prefix)) continue;
    std::string_view rest = name.substr(prefix.size());
    bool unique = true;
    for (char c : rest) unique = unique && is_unique_char(c);
    if (unique) return true;
  }
  return false;
}

std::size_t sweep_temp_leftovers(const fs::path& folder, std::span<const std::string_view> prefixes,
                                 fs::file_time_type written_before) {
  std::error_code ec;
  const fs::path real_folder = fs::canonical(folder, ec);
  if (ec) return 0;
  std::vector<fs::path> candidates;
  for (fs::directory_iterator it(real_folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_temp_file_name(it->path().filename().native(), prefixes)) continue;
    std::error_code entry_ec;
    // A plain file only: a link or folder of that name is nobody's upload.
    if (it->symlink_status(entry_ec).type() != fs::file_type::regular) continue;
    const fs::file_time_type written = fs::last_write_time(it->path(), entry_ec);
    if (entry_ec || written >= written_before) continue;
    candidates.push_back(it->path());
  }
  if (candidates.empty()) return 0;
  const std::vector<fs::path> held = files_held_open(candidates);
  std::size_t removed = 0;
  for (const fs::path& file : candidates) {
    bool in_use = false;
    for (const fs::path& h : held) in_use = in_use || h == file;
    if (in_use) continue;
    if (::unlink(file.c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace qm::platform
