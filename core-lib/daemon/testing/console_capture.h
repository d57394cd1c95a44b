// Test support: the daemon's console lines (eprint) written while it is
// alive, read back as one text.
#pragma once

#include <cstdio>
#include <string>

#include "core-lib/daemon/state/print_routines.h"

namespace qm::testing {

class ConsoleCapture {
 public:
  ConsoleCapture() : file_(std::tmpfile()) { daemon::set_console(file_); }
  ~ConsoleCapture() {
    daemon::set_console(nullptr);
    std::fclose(file_);
  }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // The capture's file, for output that a test points at it directly.
  std::FILE* file() const { return file_; }

  // Everything printed so far.
  std::string text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) out.append(buf, n);
    std::fseek(file_, 0, SEEK_END);  // the next line is written after these
    return out;
  }

 private:
  std::FILE* file_;
};

}  // namespace qm::testing
