#include "decisions/vault_path_guard.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/testing/temp_dir.h"

namespace qm::decisions {
namespace {

namespace fs = std::filesystem;

std::string refusal(std::string_view form, std::string_view path) {
  std::string out(form);
  out.replace(out.find("{}"), 2, path);
  return out;
}

const std::string kPrivate =
    "\nRefused: `{}` is one of the person's private folders (Documents, Desktop, Downloads, iCloud Drive, Photos, "
    "Mail, Messages and the like). The app does not look there unless the person set it up as a source. Ask them to "
    "add it as a source if they want it read.";
const std::string kHolds =
    "\nRefused: `{}` contains the person's private folders (Documents, Desktop, Downloads and the like), and walking "
    "it would open them. Name a more specific folder that is not one of those.";
const std::string kUnattended =
    "\nRefused: `{}` is outside the vault, and this session runs with nobody watching, so it may only look at the "
    "vault, the app's own log and support folders, and the sources the person set up. Touching other folders can "
    "make the computer ask the person for permission over something they did not start. Carry on without it, and "
    "say in your report what you could not check.";

TEST(VaultPathGuard, NormalisesAbsolutePaths) {
  const std::tuple<std::string, bool, std::optional<std::string>> cases[] = {
      {"D:\\Users\\person\\..\\other\\", true, "d:/users/other"},
      {"\\\\nas\\share\\x", true, "//nas/share/x"},
      {"E:\\", true, "e:/"},
      {"D:foo", true, std::nullopt},
      {"foo\\bar", true, std::nullopt},
      {"/tmp", true, std::nullopt},
      {"/a/./b/../../../c/", false, "/c"},
      {"a/b", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const auto& [text, windows, out] : cases) EXPECT_EQ(normalize_absolute_path(text, windows), out) << text;
  EXPECT_TRUE(path_is_within("c:/vault/x", "c:/vault/"));
  EXPECT_FALSE(path_is_within("c:/vault2", "c:/vault"));
  EXPECT_TRUE(path_is_within("/anything", "/"));
}

TEST(VaultPathGuard, WindowsRules) {
  PathGuardContext context{.roots = {"d:/vault", "E:\\"}, .home = "D:\\Users\\person", .windows = true};
  EXPECT_EQ(guard_vault_path("D:\\Vault\\Notes\\a.md", context), std::nullopt);
  EXPECT_EQ(guard_vault_path("D:\\Vault2\\x", context), std::nullopt);
  EXPECT_EQ(guard_vault_path("E:\\deep\\file", context), std::nullopt);
  EXPECT_EQ(guard_vault_path("D:\\Users\\person", context), refusal(kHolds, "D:\\Users\\person"));
  EXPECT_EQ(guard_vault_path("D:\\Users\\person\\Documents\\x.pdf", context),
            refusal(kPrivate, "D:\\Users\\person\\Documents\\x.pdf"));
  EXPECT_EQ(guard_vault_path("D:\\Users\\person\\Music", context), std::nullopt);
  EXPECT_EQ(guard_vault_path("D:\\Users\\person\\.ssh\\id_rsa", context),
            refusal(kPrivate, "D:\\Users\\person\\.ssh\\id_rsa"));
  EXPECT_EQ(guard_vault_path("Notes\\a.md", context),
            "\nRefused: `Notes\\a.md` is not an absolute path. Give the full path, inside the vault.");
  context.unattended = true;
  EXPECT_EQ(guard_vault_path("D:\\Vault2\\x", context), refusal(kUnattended, "D:\\Vault2\\x"));
  EXPECT_EQ(guard_vault_path("d:\\VAULT\\x", context), std::nullopt);

  // Roots that would open everything are dropped; a root that is one private
  // folder (a source the person chose) opens just that folder.
  context.roots = {"D:\\", "D:\\Users\\person", "d:\\users", "D:\\Users\\person\\Documents", "D:\\Users\\person\\code"};
  EXPECT_EQ(usable_roots(context), (std::vector<std::string>{"d:/users/person/documents", "d:/users/person/code"}));
  context.unattended = false;
  EXPECT_EQ(guard_vault_path("D:\\Users\\person\\Documents\\scan.pdf", context), std::nullopt);
  EXPECT_EQ(guard_vault_path("D:\\Users\\person\\Desktop\\x.txt", context),
            refusal(kPrivate, "D:\\Users\\person\\Desktop\\x.txt"));
}

TEST(VaultPathGuard, LinuxFoldersResolvedOnDisk) {
  testing::TempDir dir;
  const fs::path home = dir / "home";
  const fs::path vault = home / "Documents" / "Vault";
  fs::create_directories(vault / "Notes");
  fs::create_directories(home / ".ssh");
  fs::create_directories(home / "Documents" / "taxes");
  fs::create_directories(home / "code" / "app");
  fs::create_directory_symlink(home / ".ssh", vault / "keys");
  fs::create_directory_symlink(home / "Documents" / "taxes", home / "code" / "taxes");
  const std::string h = home.string();
  const std::string v = vault.string();

  PathGuardContext context{.roots = {v, "/", h, h + "/.ssh/..", h + "/code"}, .home = h, .unattended = true};
  EXPECT_EQ(usable_roots(context), (std::vector<std::string>{v, h + "/code"}));
  EXPECT_EQ(guard_vault_path(v + "/Notes/a.md", context), std::nullopt);
  EXPECT_EQ(guard_vault_path(v + "/Notes/../Notes/new.md", context), std::nullopt);
  // Through a link inside the vault to the keys: the keys are what is read.
  EXPECT_EQ(guard_vault_path(v + "/keys/id_rsa", context), refusal(kPrivate, v + "/keys/id_rsa"));
  EXPECT_EQ(guard_vault_path(h + "/code/taxes/2025.pdf", context), refusal(kPrivate, h + "/code/taxes/2025.pdf"));
  EXPECT_EQ(guard_vault_path(h + "/Documents/taxes", context), refusal(kPrivate, h + "/Documents/taxes"));
  EXPECT_EQ(guard_vault_path(h + "/code/app/../../.ssh", context), refusal(kPrivate, h + "/code/app/../../.ssh"));
  EXPECT_EQ(guard_vault_path(h + "/code/app/main.cpp", context), std::nullopt);
  context.unattended = false;
  EXPECT_EQ(guard_vault_path(h, context), refusal(kHolds, h));
  EXPECT_EQ(guard_vault_path(h + "/Music", context), refusal(kPrivate, h + "/Music"));
  EXPECT_EQ(guard_vault_path(h + "/projects", context), std::nullopt);

  // XDG user folders name the private ones.
  context.user_dirs = "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
  fs::create_directories(home / "Papers");
  EXPECT_EQ(guard_vault_path(h + "/Papers/x", context), refusal(kPrivate, h + "/Papers/x"));

  EXPECT_EQ(resolve_vault_path("Notes/a.md", v, false), v + "/Notes/a.md");
  EXPECT_EQ(resolve_vault_path("sub/../x", v + "/", false), v + "/sub/../x");
  EXPECT_EQ(resolve_vault_path("/abs", v, false), "/abs");
  EXPECT_EQ(resolve_vault_path("../../x", v, false).error().message(),
            "\nRefused: `../../x` climbs out of the vault. Give a path inside the vault.");
  EXPECT_EQ(resolve_vault_path("keys/id_rsa", v, false).error().message(),
            "\nRefused: `keys/id_rsa` climbs out of the vault. Give a path inside the vault.");
  for (std::string_view bad : {"~/x", "  ", ""}) {
    EXPECT_EQ(
        resolve_vault_path(bad, v, false).error().message(),
        refusal("\nRefused: `{}` is not an absolute path. Give the full path, or one relative to the vault.", bad));
  }
  EXPECT_EQ(resolve_vault_path("sub\\..\\x", "D:\\Vault", true), "D:\\Vault\\sub\\..\\x");
  EXPECT_FALSE(resolve_vault_path("..\\..\\x", "D:\\Vault", true));
}

}  // namespace
}  // namespace qm::decisions
