#include "core-lib/services/vault/vault_life.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>

#include "base/paths.h"
#include "core-lib/services/vault/vault_paths.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;

TEST(VaultLifeStates, EachStateFromTheFolderFacts) {
  constexpr std::uint64_t kRoom = kFirstRunSpaceBytes, kTight = kFirstRunSpaceBytes - 1;
  struct Case {
    VaultFolderFacts facts;
    VaultLife life;
  };
  const Case cases[] = {
      {{.exists = false}, VaultLife::absent},
      {{.exists = true, .ours = false}, VaultLife::not_ours},
      // The person's folder is named as theirs even on a full or read-only disk.
      {{.exists = true, .ours = false, .writable = false, .space_free = 0}, VaultLife::not_ours},
      {{.exists = true, .ours = true}, VaultLife::unfinished},
      {{.exists = true, .ours = true, .settings_file = true}, VaultLife::unfinished},
      {{.exists = true, .ours = true, .settings_file = true, .layout = true}, VaultLife::ready},
      {{.exists = false, .was_ours = true}, VaultLife::gone},
      {{.exists = true, .ours = false, .was_ours = true}, VaultLife::gone},
      {{.exists = true, .ours = true, .settings_file = true, .layout = true, .was_ours = true}, VaultLife::ready},
      {{.exists = true, .ours = true, .writable = false}, VaultLife::read_only},
      {{.exists = false, .writable = false}, VaultLife::read_only},
      // An empty folder on a read-only disk holds nothing of the person's.
      {{.exists = true, .ours = false, .writable = false, .empty = true}, VaultLife::read_only},
      {{.exists = false, .space_free = kTight}, VaultLife::out_of_space},
      {{.exists = false, .space_free = kRoom}, VaultLife::absent},
      {{.exists = true, .ours = true, .space_free = kTight}, VaultLife::out_of_space},
      {{.exists = true, .ours = true, .settings_file = true, .layout = true, .space_free = 0}, VaultLife::ready},
      // A folder that cannot be entered may be the vault: never "not ours",
      // never gone.
      {{.exists = true, .ours = false, .enterable = false}, VaultLife::cannot_enter},
      {{.exists = true, .ours = false, .was_ours = true, .enterable = false}, VaultLife::cannot_enter},
      // Another account's vault is told as such, whatever else it holds.
      {{.exists = true,
        .ours = true,
        .settings_file = true,
        .layout = true,
        .was_ours = true,
        .settings_other_account = true},
       VaultLife::other_account},
      {{.exists = true, .ours = true, .writable = false, .settings_other_account = true}, VaultLife::other_account},
      // A path the settings cannot name is refused before anything else is
      // told of it: a vault there, one known before, or nothing yet.
      {{.exists = false, .name_is_text = false}, VaultLife::name_not_utf8},
      {{.exists = true, .ours = true, .settings_file = true, .layout = true, .was_ours = true, .name_is_text = false},
       VaultLife::name_not_utf8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vault_life_name(vault_life_of(c.facts)), vault_life_name(c.life))
        << "exists " << c.facts.exists << " ours " << c.facts.ours << " settings " << c.facts.settings_file
        << " layout " << c.facts.layout << " writable " << c.facts.writable << " free " << c.facts.space_free
        << " was_ours " << c.facts.was_ours << " enterable " << c.facts.enterable << " empty " << c.facts.empty;
  }
  EXPECT_EQ(vault_life_refusal({.life = VaultLife::cannot_enter}, "/v"),
            "I cannot open /v: you have no permission to enter it.");
  // A refusal always says why, whatever the state it was read in.
  for (VaultLife life : {VaultLife::absent, VaultLife::not_ours, VaultLife::unfinished, VaultLife::ready,
                         VaultLife::gone, VaultLife::cannot_enter, VaultLife::read_only, VaultLife::other_account,
                         VaultLife::name_not_utf8, VaultLife::out_of_space}) {
    EXPECT_NE(vault_life_refusal({.life = life}, "/v").find("/v"), std::string::npos) << vault_life_name(life);
  }
}

// The list the page's declarations are typed with holds every name a state
// can be given, one state a name: a state added after the last one the list
// walks to, or two states sharing a name, fails here.
TEST(VaultLifeStates, TheListOfNamesHoldsEveryStateOnce) {
  const std::vector<std::string_view> names = vault_life_names();
  for (int i = 0; i < 64; ++i) {
    const std::string_view name = vault_life_name(static_cast<VaultLife>(i));
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << "state " << i << " " << name;
  }
  std::set<std::string_view> once(names.begin(), names.end());
  EXPECT_EQ(once.size(), names.size());
  EXPECT_EQ(names.size(), static_cast<std::size_t>(VaultLife::out_of_space) + 1);
}

TEST(VaultLifeStates, AFolderThisUserMayNotEnterIsToldAsSuch) {
  if (::geteuid() == 0) GTEST_SKIP() << "root enters every folder";
  qm::testing::TempDir tmp;
  const fs::path root = tmp.path() / "v";
  fs::create_directories(root / ".tallyfern");
  fs::create_directories(root / "Registry");
  fs::permissions(root, fs::perms::none);
  EXPECT_EQ(look_at_vault(root, true).life, VaultLife::cannot_enter);
  EXPECT_EQ(look_at_vault(root, false).life, VaultLife::cannot_enter);
  fs::permissions(root, fs::perms::owner_all);
}

// A vault shared by group permissions whose settings folder is another
// account's (mode 0700, theirs): told as theirs, nothing made beside it.
TEST(VaultLifeStates, AVaultWhoseSettingsAreAnotherAccountsIsToldAsTheirs) {
  qm::testing::TempDir tmp;
  const fs::path root = tmp.path() / "v";
  fs::create_directories(root / ".tallyfern");
  fs::create_directories(root / "Registry");
  fs::create_directories(root / "Notes");
  std::ofstream(root / ".tallyfern" / "config.json") << "{}";
  EXPECT_EQ(look_at_vault(root, true).life, VaultLife::ready);
  const uid_t other = ::geteuid() == 0 ? 65534 : ::geteuid() + 1;
  if (::chown((root / ".tallyfern").c_str(), other, static_cast<gid_t>(-1)) != 0)
    GTEST_SKIP() << "only root gives a folder to another account";
  fs::permissions(root / ".tallyfern", fs::perms::owner_all);
  EXPECT_EQ(look_at_vault(root, true).life, VaultLife::other_account);
  EXPECT_EQ(look_at_vault(root, false).life, VaultLife::other_account);
  EXPECT_NE(vault_life_refusal({.life = VaultLife::other_account}, root).find(kOtherAccountVault), std::string::npos);
  (void)::chown((root / ".tallyfern").c_str(), ::geteuid(), static_cast<gid_t>(-1));
}

class VaultIds : public ::testing::Test {
 protected:
  qm::testing::TempDir tmp;
  void TearDown() override {
    if (auto record = opened_vault_record_path()) fs::remove(*record);
  }
  fs::path vault(const std::string& name) {
    const fs::path root = tmp.path() / name;
    fs::create_directories(root / ".tallyfern");
    fs::create_directories(root / "Registry");
    return root;
  }
};

TEST_F(VaultIds, AnIdIsMadeOnceAndFindsTheVaultAfterAMove) {
  const fs::path root = vault("Tallyfern");
  // No settings folder, no id, and none made.
  EXPECT_FALSE(ensure_vault_id(tmp.path() / "none"));
  EXPECT_FALSE(fs::exists(tmp.path() / "none"));
  const auto id = ensure_vault_id(root);
  ASSERT_TRUE(id);
  EXPECT_EQ(ensure_vault_id(root).value(), *id);
  EXPECT_EQ(read_vault_id(root), *id);
  ASSERT_TRUE(remember_vault_id_in_cache(root));
  // A vault of the same name elsewhere, or another vault beside, is not it.
  const fs::path other = vault("Other");
  ASSERT_TRUE(ensure_vault_id(other));
  fs::rename(root, tmp.path() / "Tallyfern-moved");
  EXPECT_EQ(look_at_vault(root, true).life, VaultLife::gone);
  EXPECT_EQ(known_vault_id(root), *id);
  const auto was = vault_root_identity(tmp.path() / "Tallyfern-moved");
  ASSERT_TRUE(was);
  EXPECT_EQ(find_vault_by_id(root, *id, *was), tmp.path() / "Tallyfern-moved");
  EXPECT_EQ(where_vault_went(root, known_vault_id(root)), tmp.path() / "Tallyfern-moved");
  EXPECT_FALSE(where_vault_went(root, std::nullopt));
  // A damaged id file is no id.
  std::ofstream(other / ".tallyfern" / "vault-id") << "../../etc";
  EXPECT_FALSE(read_vault_id(other));
  // Nor is an id told as kept while that file stands in its place: the file
  // stays as the person left it.
  EXPECT_FALSE(ensure_vault_id(other));
  std::ifstream kept_file(other / ".tallyfern" / "vault-id");
  std::string kept;
  std::getline(kept_file, kept);
  EXPECT_EQ(kept, "../../etc");
}

TEST_F(VaultIds, TheWindowsRecordFollowsTheVaultItNames) {
  const fs::path root = vault("Tallyfern");
  ASSERT_TRUE(ensure_vault_id(root));
  ASSERT_TRUE(write_opened_vault_record(root));
  EXPECT_EQ(read_opened_vault_record()->vault, root.string());
  EXPECT_EQ(read_opened_vault_record()->id, read_vault_id(root));
  // A move of another vault leaves the record alone.
  EXPECT_FALSE(follow_opened_vault(tmp.path() / "Elsewhere", tmp.path() / "There"));
  const fs::path moved = tmp.path() / "far" / "Tallyfern";
  fs::create_directories(moved.parent_path());
  fs::rename(root, moved);
  EXPECT_TRUE(follow_opened_vault(root, moved));
  EXPECT_EQ(read_opened_vault_record()->vault, moved.string());
  // Found where the record says, though it is no longer beside the old place.
  EXPECT_EQ(where_vault_went(root, read_vault_id(moved)), moved);
}

// A whole copy carries the vault's id and its note of its root; only the
// folder itself is the vault.
class VaultCopies : public VaultIds {
 protected:
  fs::path opened(const std::string& name) {
    const fs::path root = vault(name);
    EXPECT_TRUE(settle_vault_id(root));
    EXPECT_TRUE(write_opened_vault_record(root));
    return root;
  }
  fs::path copy_of(const fs::path& root, const std::string& name) {
    const fs::path copy = tmp.path() / name;
    fs::copy(root, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return copy;
  }
};

TEST_F(VaultCopies, AGoneVaultIsFollowedOnlyToTheSameFolder) {
  const fs::path root = opened("Tallyfern");
  const std::string id = *read_vault_id(root);
  ASSERT_TRUE(read_opened_vault_record()->root);
  const fs::path copy = copy_of(root, "Tallyfern backup");
  EXPECT_EQ(read_vault_id(copy), id);
  // The vault renamed beside its copy: the renamed one, wherever the
  // listing puts it.
  const fs::path renamed = tmp.path() / "Tallyfern-2027";
  fs::rename(root, renamed);
  EXPECT_EQ(where_vault_went(root, id), renamed);
  // Moved away where nothing tells of it: the copy is not taken for it, but
  // named as a folder that carries its id.
  fs::create_directories(tmp.path() / "elsewhere");
  fs::rename(renamed, tmp.path() / "elsewhere" / "Tallyfern");
  EXPECT_FALSE(where_vault_went(root, id));
  VaultLook look = look_at_vault(root, true);
  ASSERT_EQ(look.life, VaultLife::gone);
  tell_where_vault_went(look, root, id);
  EXPECT_FALSE(look.moved_to);
  EXPECT_EQ(look.carriers, std::vector<fs::path>{copy});
  const std::string said = vault_life_refusal(look, root);
  EXPECT_NE(said.find(copy.string()), std::string::npos) << said;
  EXPECT_NE(said.find("none is the same folder"), std::string::npos) << said;
  // Nothing of that was written into the copy.
  EXPECT_EQ(read_vault_root_stamp(copy)->place, base::canonical_vault_root(root).string());
}

TEST_F(VaultCopies, ACopyOpenedOnItsOwnGetsAnIdOfItsOwn) {
  const fs::path root = opened("Tallyfern");
  const std::string id = *read_vault_id(root);
  const fs::path copy = copy_of(root, "Tallyfern backup");
  const auto fresh = settle_vault_id(copy);
  ASSERT_TRUE(fresh);
  EXPECT_NE(*fresh, id);
  EXPECT_EQ(read_vault_id(copy), *fresh);
  EXPECT_EQ(read_vault_root_stamp(copy)->place, base::canonical_vault_root(copy).string());
  EXPECT_EQ(read_vault_id(root), id);
  // The vault itself, settled again, stays as it was.
  EXPECT_EQ(settle_vault_id(root).value(), id);
  // A copy of a vault whose record is gone is still told by the note it
  // carries, which names its original, standing.
  const fs::path second = copy_of(root, "Second copy");
  fs::remove(*opened_vault_record_path());
  EXPECT_NE(settle_vault_id(second).value(), id);
  // The vault moved to another disk (the note it carries names a place no
  // vault stands at) keeps its id where it is opened.
  const fs::path moved = copy_of(root, "Moved across");
  fs::remove_all(root);
  EXPECT_EQ(settle_vault_id(moved).value(), id);
  EXPECT_EQ(read_vault_root_stamp(moved)->place, base::canonical_vault_root(moved).string());
}

TEST_F(VaultCopies, TheKnownPlaceKeepsTheRecordsIdWhateverItsFileSays) {
  const fs::path root = opened("Tallyfern");
  const std::string id = *read_vault_id(root);
  (void)copy_of(root, "Tallyfern backup");
  const fs::path file = root / ".tallyfern" / "vault-id";
  const std::pair<const char*, std::function<void()>> damages[] = {
      {"deleted", [&] { fs::remove(file); }},
      {"emptied", [&] { std::ofstream(file, std::ios::trunc); }},
      {"a folder", [&] { fs::remove(file), fs::create_directory(file); }},
      {"garbled", [&] { std::ofstream(file, std::ios::trunc) << "z\x01\xff not an id"; }},
      {"another vault's", [&] { std::ofstream(file, std::ios::trunc) << "0123abcd\n"; }},
  };
  for (const auto& [how, damage] : damages) {
    damage();
    EXPECT_EQ(settle_vault_id(root).value_or(""), id) << how;
    EXPECT_EQ(read_vault_id(root), id) << how;
  }
  // Another vault put at the known place keeps its own id.
  fs::rename(root, tmp.path() / "Away");
  const fs::path other = vault("Tallyfern");
  std::ofstream(other / ".tallyfern" / "vault-id") << "0123abcd\n";
  EXPECT_EQ(settle_vault_id(other).value_or(""), "0123abcd");
}

}  // namespace
}  // namespace qm::services
