// Test support: a full disk for this process, as the file-size limit makes
// one. While a FileSizeLimit lives, a write that would grow a file past
// `bytes` fails with EFBIG (SIGXFSZ ignored) instead of ending the process;
// children started meanwhile inherit the limit. Both are put back at the end.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace qm::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved_;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit saved_ {};
  void (*old_handler_)(int) = SIG_DFL;
};

}  // namespace qm::testing
