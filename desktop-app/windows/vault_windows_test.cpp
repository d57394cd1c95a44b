#include "desktop-app/windows/vault_windows.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "platform/child_process.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

TEST(VaultWindowKey, NormalisesThePathAndKeepsItsCase) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"C:\\Work\\Vault\\", "C__Work_Vault"},
      {"c:/Work/./Vault", "C__Work_Vault"},
      {"C:\\Work\\Other\\..\\Vault", "C__Work_Vault"},
      {"\\\\Server\\Share\\V", "__Server_Share_V"},
      {"notes\\..\\..\\v", "___v"},
      {"", ""},
      {"   ", ""},
      {".", "_"},
      {"a\\..", "_"},
      {"\\..\\x", "_x"},
      {"/home/ada/./Vault/", "_home_ada_Vault"},
      {" /home/ada/Vault ", "_home_ada_Vault"},
      {"/home/ada/Old/../Vault", "_home_ada_Vault"},
      // One character, one "_", whatever its length in bytes.
      {"/home/ada/V\xC3\xA4ult", "_home_ada_V_ult"},
      {"/home/\xF0\x9F\x93\x9A", "_home__"},
      {"/home/\xFF", "_home__"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(vault_window_key(path), key) << path;
  // Two vaults that differ only in case are two windows.
  EXPECT_NE(vault_window_key("/home/ada/Vault"), vault_window_key("/home/ada/vault"));
}

TEST(VaultWindowRecords, ReadTheObjectOrTheArrayForm) {
  testing::TempDir dir;
  const WindowRecord record{"/v/Books", 42, 0, false, "2026.11.21.1230"};
  EXPECT_EQ(window_record_text(record),
            R"({"vault":"/v/Books","pid":42,"hwnd":0,"primary":false,"build":"2026.11.21.1230"})");
  const std::pair<std::string, std::optional<WindowRecord>> cases[] = {
      {window_record_text(record), record},
      {R"({"primary":true,"hwnd":-5,"pid":7,"vault":"/a","build":null,"other":[1]})",
       WindowRecord{"/a", 7, -5, true, std::nullopt}},
      {R"(["/a",7,0,true])", WindowRecord{"/a", 7, 0, true, std::nullopt}},
      {R"(["/a",7,0,true,"2026.1"])", WindowRecord{"/a", 7, 0, true, "2026.1"}},
      {R"(["/a",7,0])", std::nullopt},
      {R"({"vault":"/a","pid":7,"hwnd":0})", std::nullopt},
      {R"({"vault":"/a","vault":"/b","pid":7,"hwnd":0,"primary":true})", std::nullopt},
      {R"({"vault":"/a","pid":-7,"hwnd":0,"primary":true})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const fs::path file = dir.write("r.json", text);
    EXPECT_EQ(read_window_record(file), expected) << text;
  }
  EXPECT_EQ(read_window_record(dir / "missing.json"), std::nullopt);
}

class VaultWindowsTest : public ::testing::Test {
 protected:
  fs::path folder;
  void SetUp() override {
    folder = *windows_cache_dir();
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  void write(const WindowRecord& r, std::string name = "") {
    if (name.empty()) name = vault_window_key(r.vault) + ".json";
    std::ofstream(folder / name) << window_record_text(r);
  }
  static std::uint32_t ended_pid() {
    platform::SpawnOptions done;
    done.program = "true";
    auto child = platform::Child::spawn(done);
    child->wait();
    return static_cast<std::uint32_t>(child->pid());
  }
};

TEST_F(VaultWindowsTest, OnlyLiveWindowsAreListedAndStaleRecordsGo) {
  const std::uint32_t me = static_cast<std::uint32_t>(::getpid());
  write({"/v/zeta", me, 0, false, std::nullopt});
  write({"/v/Alpha", me, 0, true, std::nullopt});
  write({"/v/gone", ended_pid(), 0, false, std::nullopt});
  std::ofstream(folder / "broken.json") << "{";
  std::ofstream(folder / "restore.list") << "/v/x";
  std::ofstream(folder / "Y.JSON") << window_record_text({"/v/y", me, 0, false, std::nullopt});
  std::ofstream(folder / "z.json.tmp") << "{";
  const auto listed = list_vault_windows();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].vault, "/v/Alpha");
  EXPECT_EQ(listed[1].vault, "/v/zeta");
  EXPECT_FALSE(fs::exists(folder / (vault_window_key("/v/gone") + ".json")));
  EXPECT_FALSE(fs::exists(folder / "broken.json"));
  // Files that are no records are left as they are.
  EXPECT_TRUE(fs::exists(folder / "restore.list"));
  EXPECT_TRUE(fs::exists(folder / "Y.JSON"));
  EXPECT_TRUE(fs::exists(folder / "z.json.tmp"));
  const auto others = non_primary_windows();
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].vault, "/v/zeta");
}

TEST_F(VaultWindowsTest, OpeningAVaultWindowRefusesWhatItCannotOpen) {
  testing::TempDir dir;
  EXPECT_EQ(open_vault_window((dir / "none").string()).error().display(), (dir / "none").string() + " is not there");
  EXPECT_EQ(open_vault_window(dir.path().string()).error().display(),
            dir.path().string() + " is not one of this app's folders");
  fs::create_directories(home_product_dir() / "Registry");
  EXPECT_EQ(open_vault_window(home_product_dir().string() + "/./").error().display(),
            "that is the primary vault, which has its own window");
  fs::remove_all(home_product_dir());
  // A window of this build for the vault: brought forward, nothing started.
  fs::create_directories(dir / "Books" / "Registry");
  const std::string books = (dir / "Books").string();
  write({books + "/", static_cast<std::uint32_t>(::getpid()), 0, false, "2026.11.21.1230"});
  EXPECT_TRUE(open_vault_window(books).has_value());
  std::ifstream in(app_log_path(), std::ios::binary);
  const std::string log(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(log.find(books + " already has a window; brought it forward"), std::string::npos);
}

TEST_F(VaultWindowsTest, OwnRecordAndRestoreList) {
  write_own_window_record(true);
  const fs::path own = folder / (vault_window_key(vault_root_dir().string()) + ".json");
  auto record = read_window_record(own);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_TRUE(record->primary);
  EXPECT_EQ(record->build, "2026.11.21.1230");
  remove_own_window_record();
  EXPECT_FALSE(fs::exists(own));
  // Another process's record under our key stays.
  write({vault_root_dir().string(), 1, 0, true, std::nullopt});
  remove_own_window_record();
  EXPECT_TRUE(fs::exists(own));
  write_restore_list({{"/a", 1, 0, false, std::nullopt}, {"/b c", 2, 0, false, std::nullopt}});
  std::ifstream in(*restore_list_path());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "/a\n/b c");
}

}  // namespace
}  // namespace qm::desktop

namespace qm::desktop {
namespace {

TEST_F(VaultWindowsTest, TheRestoreListReopensOnlyFoldersThatAreStillOurs) {
  testing::TempDir dir;
  fs::create_directories(dir / "Kept" / "Registry");
  const std::string kept = (dir / "Kept").string(), gone = (dir / "Gone").string(), plain = dir.path().string();
  // The kept vault has a live window of this build: brought forward, no new copy.
  write({kept, static_cast<std::uint32_t>(::getpid()), 0, false, "2026.11.21.1230"});
  std::ofstream(*restore_list_path()) << " " << gone << "\n\n" << plain << "\n" << kept;
  reopen_restored_windows();
  EXPECT_FALSE(fs::exists(*restore_list_path()));
  std::ifstream in(app_log_path(), std::ios::binary);
  const std::string log(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(log.find("not reopening " + gone + ": the folder is gone or not ours"), std::string::npos);
  EXPECT_NE(log.find("not reopening " + plain + ": the folder is gone or not ours"), std::string::npos);
  EXPECT_NE(log.find(kept + " already has a window; brought it forward"), std::string::npos);
}

}  // namespace
}  // namespace qm::desktop
