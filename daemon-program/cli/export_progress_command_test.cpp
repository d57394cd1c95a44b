#include "daemon-program/cli/export_progress_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/testing/temp_dir.h"

namespace qm::cli {
namespace {

namespace fs = std::filesystem;

TEST(ExportProgress, APipeNamedAsTheOutputIsWrittenIntoNotReplacedByAFile) {
  qm::testing::TempDir tmp;
  fs::create_directories(tmp / "vault" / "Registry");
  fs::create_directories(tmp / "vault" / "Notes");
  // What `-o /dev/stdout` or a named pipe gives: a reader at the other end
  // (the report of an empty vault fits in the pipe's buffer).
  const fs::path pipe = tmp / "export.pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const auto exported = run_export_progress(tmp / "vault", pipe, {"photos"});
  std::string read_back;
  char buffer[4096];
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
    read_back.append(buffer, static_cast<std::size_t>(n));
  ::close(reader);
  ASSERT_TRUE(exported) << exported.error().display();
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_NE(read_back.find("\"total_count\""), std::string::npos) << read_back;

  // A file is still replaced whole.
  const fs::path file = tmp / "report.json";
  std::ofstream(file) << "old contents that are longer than nothing";
  ASSERT_TRUE(run_export_progress(tmp / "vault", file, {"photos"}));
  const std::string text = qm::testing::TempDir::read(file);
  EXPECT_TRUE(text.starts_with("{") && text.ends_with("}")) << text;
}

}  // namespace
}  // namespace qm::cli
