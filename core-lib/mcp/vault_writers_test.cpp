// A walk over the writers of the daemon's routes and of the tool server
// (its handlers included): what they write into the vault goes through the
// vault fence and the atomic writer (a new temporary file, created
// exclusively and never through a link, renamed into place). A raw stream,
// an open or a folder made in place follows any link planted on the way, so
// each one left is listed below with why it stays; a new one fails this test
// until it is mended or listed. Writing with the atomic writer is not enough
// on its own: a file that does so must also use the fence, or be listed.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/build_paths.h"

namespace qm::mcp {
namespace {

namespace fs = std::filesystem;

// Walked with their sub-folders: the tool server takes in its handlers.
constexpr std::array<std::string_view, 2> kWriterFolders = {"core-lib/daemon/routes", "core-lib/mcp"};

// Calls that write in place, following links.
constexpr std::array<std::string_view, 9> kRawWrites = {"ofstream",           "fopen(",     "::open(",
                                                        "write_file_synced(", "rename(",    "create_directories(",
                                                        "create_directory(",  "copy_file(", "create_folders("};
constexpr std::string_view kAtomicWrite = "write_file_atomically";
constexpr std::string_view kFenceUse = "VaultFence";

struct AllowedWriter {
  std::string_view file;  // relative to the source root
  std::string_view call;  // one of kRawWrites, or kAtomicWrite
  std::string_view why;
};

constexpr AllowedWriter kAllowedWriters[] = {
    {"core-lib/daemon/routes/served_daemon.h", "ofstream", "test support: writes the test's own vault"},
    {"core-lib/daemon/routes/served_daemon.h", "create_directories(", "test support: writes the test's own vault"},
    {"core-lib/daemon/routes/process_routes.cpp", kAtomicWrite, "the workers' stop mark lives in the settings folder"},
    {"core-lib/mcp/handlers/support.cpp", kAtomicWrite, "the configuration file, outside the vault"},
    {"core-lib/mcp/handlers/run_completion.cpp", "::open(",
     "the completion sentinel in the temporary folder, opened without following a link"},
    {"core-lib/mcp/handlers/run_completion.cpp", "create_directories(", "the completion sentinel's folder"},
    {"core-lib/mcp/cli_bridge.cpp", "create_directories(",
     "the command line's tool images, in its own folder; each image a new file that never follows a link"},
};

bool is_allowed(std::string_view file, std::string_view call) {
  for (const AllowedWriter& a : kAllowedWriters)
    if (a.file == file && a.call == call) return true;
  return false;
}

// The line without a trailing // comment (a "//" inside a string is rare
// enough in these folders to be ignored).
std::string_view code_of(std::string_view line) {
  const std::size_t comment = line.find("//");
  return comment == std::string_view::npos ? line : line.substr(0, comment);
}

TEST(VaultWriters, RoutesAndToolHandlersWriteOnlyThroughTheFenceAndTheAtomicWriter) {
  const fs::path root = build_paths::source_root();
  std::vector<std::string> found;
  std::size_t files = 0;
  for (std::string_view folder : kWriterFolders) {
    ASSERT_TRUE(fs::is_directory(root / folder)) << (root / folder);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / folder)) {
      const fs::path& path = entry.path();
      const std::string name = path.filename().string();
      if (!entry.is_regular_file() || name.ends_with("_test.cpp") ||
          (path.extension() != ".cpp" && path.extension() != ".h"))
        continue;
      ++files;
      const std::string rel = path.lexically_relative(root).generic_string();
      std::ifstream in(path, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      const std::string all = text.str();
      const bool uses_fence = all.find(kFenceUse) != std::string::npos;
      std::istringstream lines(all);
      std::string line;
      for (int number = 1; std::getline(lines, line); ++number) {
        const std::string_view code = code_of(line);
        for (std::string_view call : kRawWrites)
          if (code.find(call) != std::string_view::npos && !is_allowed(rel, call))
            found.push_back(rel + ":" + std::to_string(number) + ": " + std::string(call));
        if (code.find(kAtomicWrite) != std::string_view::npos && !uses_fence && !is_allowed(rel, kAtomicWrite))
          found.push_back(rel + ":" + std::to_string(number) + ": " + std::string(kAtomicWrite) + " without the fence");
      }
    }
  }
  EXPECT_GT(files, 20U);
  std::string listed;
  for (const std::string& f : found) listed += f + "\n";
  EXPECT_TRUE(found.empty()) << "writers that follow links into the vault (mend them with VaultFence::write_file or "
                                "make_folders, or list them with a reason):\n"
                             << listed;
}

}  // namespace
}  // namespace qm::mcp
