// A test's failing disk, loaded before the C library (LD_PRELOAD): while the
// file QM_READ_ERRORS_FLAG names exists, every pread and pread64 of the file
// QM_READ_ERRORS_FILE names fails as a disk's unreadable sector does, with
// EIO. The file is known by the name its descriptor has now, so a file
// renamed into that place fails too, and one renamed away reads again.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using PreadCall = ssize_t (*)(int, void*, size_t, off_t);

bool reads_fail(int fd) {
  const char* file = getenv("QM_READ_ERRORS_FILE");
  const char* flag = getenv("QM_READ_ERRORS_FLAG");
  if (file == nullptr || flag == nullptr || access(flag, F_OK) != 0) return false;
  char link[64];
  char target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) return false;
  target[n] = '\0';
  return strcmp(target, file) == 0;
}

ssize_t pread_through(const char* name, int fd, void* buf, size_t count, off_t offset) {
  if (reads_fail(fd)) {
    errno = EIO;
    return -1;
  }
  auto real = reinterpret_cast<PreadCall>(dlsym(RTLD_NEXT, name));
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  return real(fd, buf, count, offset);
}

}  // namespace

extern "C" {
ssize_t pread(int fd, void* buf, size_t count, off_t offset) { return pread_through("pread", fd, buf, count, offset); }
ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
  return pread_through("pread64", fd, buf, count, offset);
}
}
