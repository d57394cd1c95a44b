#include "platform/temp_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/folders.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(TempFiles, NamesMatchOnlyAPrefixAndSixUniqueCharacters) {
  struct Case {
    const char* name;
    bool matches;
  } cases[] = {
      {"request-body-aZ09xY", true},
      {"vudu-upload-QWERTY", true},
      {"request-body-abc", false},
      {"request-body-abcdefg", false},
      {"request-body-abcde!", false},
      {"request-body-ABCDEF.tmp", false},
      {"xrequest-body-ABCDEF", false},
      {"vudu-upload-", false},
      {"ffmpeg-ABCDEF", false},
      {"request-body-abc.ef", false},
      {"request-body-\xc3\xa9\xc3\xa9\xc3\xa9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_temp_file_name(c.name, kCrashLeftoverPrefixes), c.matches) << c.name;
}

TEST(TempFiles, CreatesAPrivateFileInTheUserTemporaryFolder) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  env.set("TMPDIR", dir.path().string());
  auto file = create_private_temp_file(kRequestBodyPrefix);
  ASSERT_TRUE(file) << file.error().display();
  EXPECT_EQ(file->path.parent_path(), user_temp_folder_path());
  EXPECT_TRUE(is_temp_file_name(file->path.filename().native(), kCrashLeftoverPrefixes));
  struct stat st {};
  ASSERT_EQ(::fstat(file->fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(::fcntl(file->fd, F_GETFD) & FD_CLOEXEC, 0);
  ::close(file->fd);
  fs::remove(file->path);
}

TEST(TempFiles, TheSweepRemovesOnlyOldUnheldFilesOfTheNamesAsked) {
  testing::TempDir dir;
  const auto start = fs::file_time_type::clock::now();
  auto plant = [&](const std::string& name, bool old) {
    fs::path p = dir.write(name, "bytes");
    fs::last_write_time(p, old ? start - 1h : start + 1s);
    return p;
  };
  const fs::path body = plant("request-body-a1B2c3", true);
  const fs::path upload = plant("vudu-upload-ZZZZZZ", true);
  const fs::path fresh = plant("request-body-FRESH1", false);
  const fs::path held = plant("vudu-upload-HELD00", true);
  const fs::path unlike = plant("request-body-a1B2c3.wav", true);
  const fs::path other = plant("ffmpeg-ABCDEF", true);
  fs::create_directory(dir / "sub");
  const fs::path nested = plant("sub/request-body-NESTED", true);
  // A link of a matching name is nobody's upload: neither it nor its target goes.
  const fs::path target = plant("precious.md", true);
  fs::create_symlink(target, dir / "request-body-LINK00");
  const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);

  EXPECT_EQ(sweep_temp_leftovers(dir.path(), kCrashLeftoverPrefixes, start), 2u);
  ::close(fd);
  EXPECT_FALSE(fs::exists(body));
  EXPECT_FALSE(fs::exists(upload));
  for (const fs::path& kept : {fresh, held, unlike, other, nested, target}) EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_TRUE(fs::is_symlink(dir / "request-body-LINK00"));

  // Only the prefixes asked for; a folder that does not exist has nothing.
  const std::string_view bodies[] = {kRequestBodyPrefix};
  EXPECT_EQ(sweep_temp_leftovers(dir.path(), bodies, start + 1h), 1u);
  EXPECT_TRUE(fs::exists(held));
  EXPECT_EQ(sweep_temp_leftovers(dir / "missing", kCrashLeftoverPrefixes, start), 0u);
}

}  // namespace
}  // namespace qm::platform
