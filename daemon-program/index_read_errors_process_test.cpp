// The index's disk failing its reads under the real daemon: every pread and
// pread64 of the index file fails with EIO (the preloaded shim of
// platform/testing/read_errors_shim.cpp) while a flag file exists. The
// daemon tells the disk's read errors as its disk state, never as damage,
// moves the file aside no more than once a minute, and reads on as soon as
// the disk does.
#include <cstdlib>
#include <set>

#include "codec/json_reader.h"
#include "core-lib/services/registry_index/index_room.h"
#include "daemon-program/daemon_process_fixture.h"

namespace daemon_process {
namespace {

constexpr int kReadErrorMemos = 40;

class IndexReadErrors : public OnboardedVault {
 protected:
  void write_memos() {
    const fs::path voice = vault() / "Registry" / "alice" / "voice";
    fs::create_directories(voice);
    for (int i = 0; i < kReadErrorMemos; ++i)
      std::ofstream(voice / ("m" + std::to_string(i) + ".md"))
          << "---\nstatus: done\naudio_status: done\n---\n\n## Transcription\n\nthe harbour at dusk\n";
  }
  // The memos /transcriptions lists, or -1 when it refuses.
  int listed() {
    const std::string body = call("GET", "/transcriptions").body;
    if (body.find("\"ok\":true") == std::string::npos) return -1;
    int n = 0;
    for (std::size_t at = 0; (at = body.find(".md\"", at)) != std::string::npos; ++at) ++n;
    return n;
  }
  // The copies set aside beside the index, by name.
  static std::set<std::string> set_aside(const fs::path& index) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(index.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.starts_with("registry_index.sqlite.damaged-") && !name.ends_with("-wal") && !name.ends_with("-shm"))
        names.insert(name);
    }
    return names;
  }
};

TEST_F(IndexReadErrors, AreToldAsTheDisksMoveTheIndexAsideOnceAndEndWithTheErrors) {
  write_config(true);
  write_memos();
  // The index's path is the daemon's to choose: a first run makes it.
  pid_t daemon = start({}, std::nullopt, fast_);
  ASSERT_TRUE(eventually([&] { return listening(0) && indexed_count() == kReadErrorMemos; })) << err(0);
  const fs::path file = fs::canonical(*index_file());
  ::kill(daemon, SIGTERM);
  ASSERT_EQ(wait_exit(daemon), 0) << err(0);

  const fs::path flag = dir_ / "reads-fail";
  std::vector<std::string> env = fast_;
  env.push_back(std::string("LD_PRELOAD=") + qm::build_paths::read_errors_shim());
  env.push_back("QM_READ_ERRORS_FILE=" + file.string());
  env.push_back("QM_READ_ERRORS_FLAG=" + flag.string());
  // A sanitizer's runtime would refuse to come after the preloaded shim.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back("ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") +
                (asan != nullptr && *asan != '\0' ? ":" : "") + "verify_asan_link_order=0");
  daemon = start({}, std::nullopt, env);
  int status = 0;
  if (!eventually([&] { return listening(1) || ::waitpid(daemon, &status, WNOHANG) == daemon; }) || !listening(1))
    GTEST_SKIP() << "the daemon does not start with the shim preloaded: " << err(1);
  ASSERT_TRUE(eventually([&] { return listed() == kReadErrorMemos; })) << err(1);

  std::ofstream(flag) << "";
  std::set<std::string> copies;
  std::string list_words, disk_words;
  const std::string told_opening = "The disk holding " + file.parent_path().string() + " reported read errors";
  const auto end = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < end) {
    const std::string list = call("GET", "/transcriptions").body;
    if (list.find("\"ok\":false") != std::string::npos) list_words = list;
    auto said = qm::json::parse(call("GET", "/status").body);
    ASSERT_TRUE(said) << said.error().display();
    if (const auto* problem = said->find("disk_problem"); problem && problem->is_string())
      disk_words = std::string(problem->as_string().view());
    const std::set<std::string> now = set_aside(file);
    copies.insert(now.begin(), now.end());
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_LE(copies.size(), 1u) << "moved aside no more than once a minute";
  EXPECT_TRUE(disk_words.starts_with(told_opening)) << disk_words;
  EXPECT_NE(disk_words.find("the notes on that disk may be at risk"), std::string::npos) << disk_words;
  EXPECT_EQ(list_words.find(qm::index::kDamagedIndexText), std::string::npos) << "never told as damage";
  if (!list_words.empty()) {
    EXPECT_NE(list_words.find(told_opening), std::string::npos) << list_words;
  }

  // Whole again: a memo written as the errors end is indexed into the file
  // at the index's path and listed from it.
  std::ofstream(vault() / "Registry" / "alice" / "voice" / "after.md")
      << "---\nstatus: done\naudio_status: done\n---\n\n## Transcription\n\nthe errors ended\n";
  fs::remove(flag);
  const auto errors_ended = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return listed() == kReadErrorMemos + 1; })) << err(1);
  const auto whole_after = std::chrono::steady_clock::now() - errors_ended;
  std::cout << "whole again " << std::chrono::duration<double>(whole_after).count() << " s after the errors ended\n";
  // A second, and room for a loaded machine.
  EXPECT_LT(whole_after, 5s);
  EXPECT_LE(set_aside(file).size(), 1u);
  ::kill(daemon, SIGTERM);
  EXPECT_EQ(wait_exit(daemon), 0) << err(1);
}

}  // namespace
}  // namespace daemon_process
