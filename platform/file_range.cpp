#include "platform/file_range.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/files.h"

namespace qm::platform {

namespace {

struct RangeFd {
  int fd;
  ~RangeFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<FileRange> read_file_range(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length) {
  RangeFd file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) return fail(Error::from_errno(errno).context("cannot open " + path.string()));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return fail(Error::from_errno(errno).context("cannot read " + path.string()));
  if (!S_ISREG(st.st_mode)) return fail(std::string(kNotRegularFile));
  FileRange out;
  out.file_size = static_cast<std::uint64_t>(st.st_size);
  if (offset >= out.file_size) return out;
  const std::uint64_t wanted = std::min(length, out.file_size - offset);
  out.bytes.resize(wanted);
  std::uint64_t got = 0;
  while (got < wanted) {
    const ssize_t n = ::pread(file.fd, out.bytes.data() + got, wanted - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno).context("cannot read " + path.string()));
    }
    if (n == 0) break;  // the file shrank while it was read
    got += static_cast<std::uint64_t>(n);
  }
  out.bytes.resize(got);
  return out;
}

}  // namespace qm::platform
