#include "platform/secret_box.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::platform {
namespace {

class SecretBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { use_home(home_); }
  void use_home(const qm::testing::TempDir& dir) { env_.set("XDG_CONFIG_HOME", dir.path() / "config"); }
  static std::string key_bytes() { return qm::testing::TempDir::read(*secret_key_path()); }

  qm::testing::TempDir home_;
  qm::testing::ScopedEnv env_;
};

TEST_F(SecretBoxTest, SealedTextOpensToThePlainTextAndHidesIt) {
  for (const std::string& plain :
       std::vector<std::string>{"tok-123", "", "ünïcode ✨ and \"quotes\"", std::string(1000, 'x')}) {
    auto sealed = seal_secret(plain);
    ASSERT_TRUE(sealed) << sealed.error().display();
    EXPECT_TRUE(is_sealed(*sealed));
    if (!plain.empty()) {
      EXPECT_EQ(sealed->find(plain), std::string::npos);
    }
    auto opened = try_open_secret(*sealed);
    ASSERT_TRUE(opened) << opened.error().display();
    EXPECT_EQ(*opened, plain);
  }
  // An unchanged text keeps its sealed form, so a file of credentials does
  // not change at every save; another text gets another form.
  const std::string same = *seal_secret("same");
  EXPECT_EQ(*seal_secret("same"), same);
  EXPECT_NE(*seal_secret("other"), same);
  // A sealed text read back is the form the same plain text seals to.
  const std::string stored = *seal_secret("stored");
  ASSERT_TRUE(try_open_secret(stored));
  EXPECT_EQ(*seal_secret("stored"), stored);
}

TEST_F(SecretBoxTest, KeyIsPrivateAndOutsideTheCallersFolders) {
  ASSERT_TRUE(seal_secret("x"));
  auto path = secret_key_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, home_.path() / "config" / "Tallyfern" / "private" / "secrets.key");
  struct stat st {};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::stat(path->parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SecretBoxTest, PlainValuesPassThroughAndSealingIsIdempotent) {
  EXPECT_EQ(open_secret("plain-token"), "plain-token");
  EXPECT_FALSE(is_sealed("plain-token"));
  auto sealed = *seal_secret("t");
  EXPECT_EQ(*seal_secret(sealed), sealed);
}

TEST_F(SecretBoxTest, ValueThatCannotBeOpenedKeepsItsStoredText) {
  const std::string sealed = *seal_secret("mine");
  const std::string damaged = sealed.substr(0, sealed.size() - 4) + "AAAA";
  const std::string bad_base64 = std::string(kSealedPrefix) + "***";

  qm::testing::TempDir other_user;
  use_home(other_user);
  ASSERT_TRUE(seal_secret("theirs"));  // another key now exists at the new place
  for (const std::string& stored : {sealed, damaged, bad_base64}) {
    EXPECT_FALSE(try_open_secret(stored)) << stored;
    EXPECT_EQ(open_secret(stored), stored);
  }
  use_home(home_);
  EXPECT_EQ(open_secret(sealed), "mine");
  EXPECT_EQ(open_secret(damaged), damaged);
}

TEST_F(SecretBoxTest, OpeningNeverCreatesAKey) {
  const std::string sealed = std::string(kSealedPrefix) + "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  EXPECT_EQ(open_secret(sealed), sealed);
  EXPECT_FALSE(std::filesystem::exists(*secret_key_path()));
}

TEST_F(SecretBoxTest, ProcessesRacingForTheFirstKeyAllUseOneKey) {
  constexpr int kChildren = 8;
  std::vector<pid_t> pids;
  for (int i = 0; i < kChildren; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto sealed = seal_secret("shared-" + std::to_string(i));
      if (!sealed) ::_exit(2);
      home_.write("out/" + std::to_string(i), *sealed);
      ::_exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int i = 0; i < kChildren; ++i) {
    auto opened = try_open_secret(qm::testing::TempDir::read(home_ / ("out/" + std::to_string(i))));
    ASSERT_TRUE(opened) << opened.error().display();
    EXPECT_EQ(*opened, "shared-" + std::to_string(i));
  }
  // No half-made key files left behind.
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(secret_key_path()->parent_path())) {
    names.insert(e.path().filename().string());
  }
  EXPECT_EQ(names, std::set<std::string>{"secrets.key"});
}

TEST_F(SecretBoxTest, AKeyFileDeletedUnderTheProcessIsWrittenBackBeforeSealing) {
  const std::string sealed = *seal_secret("kept");
  const std::string key = key_bytes();
  const std::filesystem::path path = *secret_key_path();
  std::filesystem::remove(path);

  auto again = seal_secret("new-token");
  ASSERT_TRUE(again) << again.error().display();
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(key_bytes(), key);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The file holds the key both were sealed with.
  EXPECT_EQ(try_open_secret(sealed).value(), "kept");
  EXPECT_EQ(try_open_secret(*again).value(), "new-token");
}

TEST_F(SecretBoxTest, AnEmptiedKeyFileIsWrittenBackOrHoldsNoKey) {
  const std::string sealed = *seal_secret("kept");
  const std::string key = key_bytes();
  const std::filesystem::path path = *secret_key_path();
  std::filesystem::resize_file(path, 0);
  EXPECT_TRUE(have_secret_key());  // this process holds it
  EXPECT_EQ(try_open_secret(sealed).value(), "kept");
  EXPECT_EQ(key_bytes(), key);

  // A process that never held the key finds none in an empty file, and a
  // first key made then takes the file's place.
  qm::testing::TempDir other;
  use_home(other);
  other.write("config/Tallyfern/private/secrets.key", "");
  ASSERT_EQ(std::filesystem::file_size(*secret_key_path()), 0u);
  EXPECT_FALSE(have_secret_key());
  EXPECT_FALSE(seal_secret("t", NewKey::refused));
  auto fresh = seal_secret("t");
  ASSERT_TRUE(fresh) << fresh.error().display();
  EXPECT_EQ(std::filesystem::file_size(*secret_key_path()), 32u);
  EXPECT_EQ(try_open_secret(*fresh).value(), "t");
  EXPECT_TRUE(have_secret_key());
}

TEST_F(SecretBoxTest, AReplacedKeyFileIsTheKeyUsedForSealing) {
  const std::string old_sealed = *seal_secret("before");
  const std::filesystem::path path = *secret_key_path();
  std::filesystem::remove(path);
  home_.write("config/Tallyfern/private/secrets.key", std::string(32, 'k'));
  ::chmod(path.c_str(), 0600);

  auto sealed = seal_secret("after");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(key_bytes(), std::string(32, 'k'));  // never overwritten
  // What the old key sealed still opens here, and sealing it again moves it
  // to the key on disk.
  EXPECT_EQ(try_open_secret(old_sealed).value(), "before");
  const std::string moved = *seal_secret("before");
  EXPECT_NE(moved, old_sealed);
  EXPECT_EQ(try_open_secret(moved).value(), "before");
}

TEST_F(SecretBoxTest, AnExistingKeysFolderIsNarrowed) {
  ASSERT_TRUE(seal_secret("x"));
  const std::filesystem::path folder = secret_key_path()->parent_path();
  ::chmod(folder.c_str(), 0755);
  ASSERT_TRUE(seal_secret("y"));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SecretBoxTest, AKeyAtTheEarlierPlaceMovesIntoThePrivateFolder) {
  home_.write("config/Tallyfern/keys/secrets.key", std::string(32, 'o'));
  const std::filesystem::path legacy = *legacy_secret_key_path();
  ::chmod(legacy.c_str(), 0644);
  // Sealing under the old key: the key moves over and nothing new is made.
  EXPECT_TRUE(have_secret_key());
  auto sealed = seal_secret("kept", NewKey::refused);
  ASSERT_TRUE(sealed) << sealed.error().display();
  EXPECT_EQ(key_bytes(), std::string(32, 'o'));
  EXPECT_FALSE(std::filesystem::exists(legacy.parent_path()));  // the emptied folder goes too
  struct stat st {};
  ASSERT_EQ(::stat(secret_key_path()->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(secret_key_path()->parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(try_open_secret(*sealed).value(), "kept");

  // With a key in the private folder, a file at the old place is left alone.
  home_.write("config/Tallyfern/keys/secrets.key", std::string(32, 'x'));
  ASSERT_TRUE(seal_secret("again"));
  EXPECT_EQ(key_bytes(), std::string(32, 'o'));
  EXPECT_TRUE(std::filesystem::exists(legacy));
}

TEST_F(SecretBoxTest, APrivateKeyFileIsMadeOnceAndKept) {
  const std::filesystem::path path = home_.path() / "config" / "Tallyfern" / "private" / "other.key";
  auto first = private_key_file(path);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(first->size(), 32u);
  EXPECT_EQ(private_key_file(path).value(), *first);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  home_.write("config/Tallyfern/private/other.key", "short");
  EXPECT_FALSE(private_key_file(path));
}

TEST_F(SecretBoxTest, ARefusedFirstKeyFailsAndMakesNone) {
  auto sealed = seal_secret("t", NewKey::refused);
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error().display(),
            "Not making a new secret key: stored credentials were sealed with the key " + secret_key_path()->string() +
                ", which is missing; restore that file (or remove those credentials) before saving a new one");
  EXPECT_FALSE(std::filesystem::exists(*secret_key_path()));
  // With a key on disk, refusing a first key changes nothing.
  ASSERT_TRUE(seal_secret("first"));
  EXPECT_TRUE(seal_secret("t", NewKey::refused));
}

}  // namespace
}  // namespace qm::platform
