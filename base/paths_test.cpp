#include "base/paths.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "base/testing/log_capture.h"
#include "platform/system.h"
#include "platform/testing/temp_dir.h"

namespace qm::base {
namespace {

namespace fs = std::filesystem;
using qm::testing::TempDir;

// Runs `body` in a child process, so the process-wide names are computed
// afresh under the environment it sets; returns what the child printed.
std::string in_child(const std::function<std::string()>& body) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string out = body();
    [[maybe_unused]] auto n = ::write(pipe_fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  ::waitpid(pid, nullptr, 0);
  return out;
}

TEST(AppFolders, LayoutsComposeFromTheirBase) {
  EXPECT_EQ(logs_dir_for("/h", "b.id", "Studio", true), fs::path("/h/AppData/Local/Studio/Logs"));
  EXPECT_EQ(cache_dir_for("/h", "b.id", "Studio", true), fs::path("/h/AppData/Local/Studio/Cache"));
  EXPECT_EQ(logs_dir_for("/h", "b.id", "Studio", false), fs::path("/h/Library/Logs/b.id"));
  EXPECT_EQ(cache_dir_for("/h", "b.id", "Studio", false), fs::path("/h/Library/Caches/b.id"));
  // No home folder: relative to the current folder.
  EXPECT_EQ(logs_dir_for("", "b.id", "Tallyfern", true), fs::path("AppData/Local/Tallyfern/Logs"));
  EXPECT_EQ(linux_logs_dir_for("/h/.local/share", "Tallyfern"), fs::path("/h/.local/share/Tallyfern/Logs"));
  EXPECT_EQ(linux_cache_dir_for("", "Tallyfern"), fs::path("Tallyfern/Cache"));
}

TEST(AppFolders, FoldersInForceFollowTheEnvironment) {
  struct Case {
    const char* app_name;   // nullptr: unset
    const char* bundle_id;  // nullptr: unset
    std::string expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, "/d/Tallyfern/Logs|/d/Tallyfern/Cache|/d/" + std::string(kDefaultAppBundleId)},
      {"Studio", "org.example.studio", "/d/Studio/Logs|/d/Studio/Cache|/d/org.example.studio"},
      {"", "", "/d/Tallyfern/Logs|/d/Tallyfern/Cache|/d/" + std::string(kDefaultAppBundleId)},
      {"Bad\xFF", "bad\xFF", "/d/Tallyfern/Logs|/d/Tallyfern/Cache|/d/" + std::string(kDefaultAppBundleId)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app_name ? c.app_name : "(unset)");
    EXPECT_EQ(in_child([&] {
                ::setenv("XDG_DATA_HOME", "/d", 1);
                c.app_name ? ::setenv("QUILLMOOR_APP_NAME", c.app_name, 1) : ::unsetenv("QUILLMOOR_APP_NAME");
                c.bundle_id ? ::setenv("QUILLMOOR_BUNDLE_ID", c.bundle_id, 1) : ::unsetenv("QUILLMOOR_BUNDLE_ID");
                std::string out =
                    app_logs_dir().string() + "|" + app_cache_dir().string() + "|" + app_temp_dir().string();
                // Computed once: a later change of the environment is not seen.
                ::setenv("QUILLMOOR_APP_NAME", "Later", 1);
                if (app_display_name() == "Later") out += "|recomputed";
                return out;
              }),
              c.expected);
  }
}

TEST(AppFolders, MachineNameSlug) {
  const std::pair<const char*, const char*> cases[] = {
      {"Alice's Laptop-Pro.local", "alice-s-laptop-pro"},
      {" WS 01 ", "ws-01"},
      {"MY-PC.local", "my-pc"},
      {"büro", "b-ro"},
      {".local", "unknown-mac"},
      {"", "unknown-mac"},
      {"host.LOCAL", "host-local"},  // the suffix is case-sensitive
      {"a--__--b", "a-b"},
  };
  for (auto [host, slug] : cases) EXPECT_EQ(machine_name_from_host_name(host), slug) << host;
  EXPECT_EQ(machine_name(), machine_name_from_host_name(platform::host_name().value()));
}

TEST(AppFolders, TotalRamInWholeGiB) {
  EXPECT_EQ(total_ram_gb(), *platform::total_memory_bytes() / (1024ull * 1024 * 1024));
}

TEST(SmallFileHelpers, ReadTextWithoutBom) {
  TempDir tmp;
  const std::pair<std::string, std::string> cases[] = {
      {"\xEF\xBB\xBF", ""},   {"\xEF\xBB\xBFtext", "text"}, {"a\xEF\xBB\xBF", "a\uFEFF"},  // not at the start: kept
      {"\xEF\xBB", "\uFFFD"}, {"caf\xE9!", "caf\uFFFD!"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(read_text_without_bom(tmp.write("f", bytes)).value(), text);
  auto missing = read_text_without_bom(tmp / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "No such file or directory (os error 2)");
}

TEST(SmallFileHelpers, PathHasComponent) {
  struct Case {
    const char* path;
    const char* name;
    bool has;
  };
  const Case cases[] = {
      {"Registry/alice/voice/2024/x.md", "voice", true},
      {"voice_memos/x.md", "voice", false},
      {"Voice/x.md", "voice", false},
      {"a\\b/c", "b", true},
      {"a/b", "", false},
      {"a//b", "", true},
      {"a/", "", true},
      {"x.md", "x.md", true},
  };
  for (const Case& c : cases) EXPECT_EQ(path_has_component(c.path, c.name), c.has) << c.path << " " << c.name;
}

TEST(SmallFileHelpers, ClaudeDirAndHandleLabel) {
  TempDir tmp;
  EXPECT_EQ(claude_dir_in(tmp.path()), std::nullopt);
  tmp.write("claude", "a file");
  EXPECT_EQ(claude_dir_in(tmp.path()), std::nullopt);
  TempDir other;
  fs::create_directory(other / "claude");
  EXPECT_EQ(claude_dir_in(other.path()), other / "claude");
  EXPECT_EQ(app_process_handle_label(1234), "the app's process handle");
}

TEST(VaultSettings, FolderAndEdition) {
  struct Case {
    std::vector<const char*> folders;
    const char* file;  // a plain file, or nullptr
    const char* config_dir;
    std::optional<Edition> edition;
  };
  const Case cases[] = {
      {{".tallyfern", ".tonewell"}, nullptr, ".tallyfern", std::nullopt},
      {{".fennickai"}, nullptr, ".fennickai", Edition::FennickAi},
      {{".quillmoor", ".pennyrook"}, nullptr, ".quillmoor", Edition::Pennyrook},
      {{".quillmoor"}, ".tallyfern", ".quillmoor", std::nullopt},
      {{}, nullptr, ".tallyfern", std::nullopt},
      {{".lurewell", ".hearthly"}, nullptr, ".hearthly", Edition::Hearthly},
      {{}, ".tonewell", ".tallyfern", std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir vault;
    for (const char* f : c.folders) fs::create_directory(vault / f);
    if (c.file) vault.write(c.file, "");
    SCOPED_TRACE(c.config_dir);
    EXPECT_EQ(vault_config_dir(vault.path()), vault / c.config_dir);
    EXPECT_EQ(detect_vault_edition(vault.path()), c.edition);
  }
}

TEST(VaultSettings, SettingsFolderName) {
  const std::pair<const char*, bool> cases[] = {
      {"/v/.hearthly", true},
      {"/v/.Hearthly", false},
      {"/v/.hearthly/config.json", false},
      {".tallyfern", true},
      {"/v/.quillmoor/", true},
      {"/v/.lurewell/.", true},
      {"/", false},
      {"", false},
      {"/v/.tallyfern/..", false},
  };
  for (auto [path, is] : cases) EXPECT_EQ(is_settings_folder_name(path), is) << path;
}

TEST(VaultSettings, StartUpMoveLogsWhatItDid) {
  testing::LogCapture log;
  TempDir vault;
  fs::create_directories(vault / ".quillmoor");
  fs::create_directories(vault / ".pennyrook");
  EXPECT_EQ(detect_vault_edition(vault.path()), Edition::Pennyrook);
  migrate_vault_config_dir(vault.path().native());
  EXPECT_EQ(vault_config_dir(vault.path()), vault / ".tallyfern");
  EXPECT_EQ(detect_vault_edition(vault.path()), std::nullopt);
  const std::string quoted = "\"" + vault.path().string() + "\"";
  EXPECT_EQ(log.at(log::Level::info),
            std::vector<std::string>{"Migrated vault config directory " + quoted + ": .quillmoor -> .tallyfern"});

  // Both names present: a warning, nothing touched, on every start.
  fs::create_directories(vault / ".quillmoor");
  log.clear();
  EXPECT_EQ(rename_vault_config_dir(vault.path()).value(), std::nullopt);
  EXPECT_TRUE(fs::is_directory(vault / ".quillmoor"));
  EXPECT_EQ(log.at(log::Level::warn),
            std::vector<std::string>{"vault " + quoted +
                                     " has BOTH .quillmoor and .tallyfern — leaving both alone. Merging them would "
                                     "discard one of two frozen CloudKit zone scopes, which re-uploads a vault and "
                                     "shows it twice on the phone."});

  // Nothing to do, a missing vault, an empty text: silent.
  log.clear();
  TempDir plain;
  EXPECT_EQ(rename_vault_config_dir(plain.path()).value(), std::nullopt);
  migrate_vault_config_dir((plain / "missing").native());
  migrate_vault_config_dir("");
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace qm::base
