// Test support for the importers: the pinned time zone of the index tests,
// and scripted stand-ins for the outside programs the message importers run
// (a shell script on a private PATH that logs its arguments, one a line).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core-lib/services/registry_index/testing/query_fixture.h"
#include "platform/files.h"

namespace qm::testing {

using ScopedTimeZone = qm::index::testing::ScopedTimeZone;

// Writes an executable shell script `name` into `folder` whose body runs
// after its arguments were appended to "<folder>/<name>.args" (one a line,
// a line "--" after each call).
inline void write_stand_in(const std::filesystem::path& folder, const std::string& name, const std::string& body) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path script = folder / name;
  const std::string log = (folder / (name + ".args")).string();
  std::string text = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log + "'; done\necho -- >> '" + log +
                     "'\n" + body + "\n";
  ASSERT_TRUE(platform::write_file_synced(script, text));
  ::chmod(script.c_str(), 0755);
}

inline std::string read_text(const std::filesystem::path& path) {
  auto text = platform::read_file(path);
  return text ? *text : std::string();
}

}  // namespace qm::testing
