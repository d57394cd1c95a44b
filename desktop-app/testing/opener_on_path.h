// Test support: a logging stand-in of the desktop's opener (xdg-open) first
// on PATH for the life of the object: each start appends its arguments, one
// line each, to a log the test reads.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop::fakes {

class OpenerOnPath {
 public:
  OpenerOnPath() {
    const std::filesystem::path script =
        tmp.write("bin/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" +
                                      (tmp / "opened.log").string() + "\"; done\n");
    ::chmod(script.c_str(), 0755);
    env.set("PATH", (tmp / "bin").string() + ":/usr/bin:/bin");
  }
  // The arguments logged so far, once `lines` of them have arrived (or
  // after three seconds).
  std::string opened(std::size_t lines) const {
    for (int i = 0; i < 300; ++i) {
      const std::string text = qm::testing::TempDir::read(tmp / "opened.log");
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return qm::testing::TempDir::read(tmp / "opened.log");
  }

  qm::testing::TempDir tmp;
  qm::testing::ScopedEnv env;
};

}  // namespace qm::desktop::fakes
