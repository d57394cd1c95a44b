// The person's answers move with the vault: receipts and the seal of their
// acceptance are kept by the vault's id once it is bound to its root folder,
// so a rename or a move finds them again, and a whole copy, which carries
// the id but is another folder, finds none.
#include "core-lib/services/answer_receipts.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core-lib/services/consent/acceptance_record.h"
#include "core-lib/services/consent/testing/persons_acceptance.h"
#include "core-lib/services/vault/vault_identity.h"
#include "core-lib/services/vault/vault_life.h"
#include "core-lib/services/vault/vault_paths.h"
#include "platform/child_process.h"
#include "platform/sha256.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;

class AnswersFollowTheVault : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("XDG_CONFIG_HOME", (tmp_.path() / "config").string());
    fs::create_directories(vault_ / ".tallyfern");
    fs::create_directories(vault_ / "Registry");
  }
  void TearDown() override {
    if (auto record = opened_vault_record_path()) fs::remove(*record);
  }
  static void copy(const fs::path& from, const fs::path& to) {
    platform::SpawnOptions cp{.program = "cp", .args = {"-a", from.string(), to.string()}};
    ASSERT_TRUE(platform::run_captured(cp).value().status.success());
  }
  // What the person answered and accepted in the vault at `root`.
  static bool answered_in(const fs::path& root) {
    const auto receipt = answer_receipt_for(root, "q-rent");
    const auto acceptance = read_acceptance_record_file(root);
    return receipt && receipt->answer == "Yes" && acceptance && acceptance_is_sealed(root, *acceptance);
  }
  static std::string read(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  qm::testing::TempDir tmp_;
  qm::testing::ScopedEnv env_;
  fs::path vault_ = tmp_.path() / "Tallyfern";
};

TEST_F(AnswersFollowTheVault, ReceiptsKeptByPlaceBeforeAreTakenOverAndFollowEveryMove) {
  // Answered by an earlier build, whose receipts and seal name the place.
  ASSERT_TRUE(ensure_vault_id(vault_));
  ASSERT_TRUE(record_answer_receipt(vault_, "q-rent", "2026-01-01T00:00:00Z", "Yes", "app", {"question", "ab"}));
  qm::testing::accept_as_the_person(vault_);
  const fs::path index = base::vault_cache_dir_for(vault_) / "registry.sqlite";
  fs::create_directories(index.parent_path());
  std::ofstream(index) << "index";
  ASSERT_TRUE(answered_in(vault_));
  ASSERT_TRUE(open_as_the_vault(vault_));
  ASSERT_TRUE(write_opened_vault_record(vault_));
  EXPECT_FALSE(answers_vault_id(vault_).empty());
  EXPECT_TRUE(answered_in(vault_)) << "taken over at the first open";

  // Renamed, then moved to another disk (a copy of it, the original gone):
  // each time opened as the vault, its answers and its one index cache
  // come with it.
  const fs::path renamed = tmp_.path() / "Renamed";
  fs::rename(vault_, renamed);
  EXPECT_TRUE(answered_in(renamed)) << "the same folder, so at once";
  ASSERT_TRUE(open_as_the_vault(renamed));
  ASSERT_TRUE(write_opened_vault_record(renamed));
  EXPECT_TRUE(answered_in(renamed));
  const fs::path far = tmp_.path() / "far" / "Tallyfern";
  fs::create_directories(far.parent_path());
  copy(renamed, far);
  fs::remove_all(renamed);
  ASSERT_TRUE(open_as_the_vault(far));
  EXPECT_TRUE(answered_in(far));
  EXPECT_EQ(read(base::vault_cache_dir_for(far) / "registry.sqlite"), "index");
  EXPECT_FALSE(fs::exists(base::vault_cache_dir_for(vault_)));
  EXPECT_FALSE(fs::exists(base::vault_cache_dir_for(renamed)));
  // New answers are signed with the id and hold after a move as well.
  forget_answer_receipt(far, "q-rent");
  ASSERT_TRUE(record_answer_receipt(far, "q-rent", "2026-01-01T00:00:00Z", "Yes", "app", {"question", "ab"}));
  EXPECT_EQ(answer_receipt_for(far, "q-rent")->vault_id, answers_vault_id(far));
}

// Moved before any build bound its answers: the window's record names the
// place they are kept under, and the first open where it is now takes them.
TEST_F(AnswersFollowTheVault, AVaultMovedBeforeItsFirstOpenBringsItsAnswers) {
  ASSERT_TRUE(ensure_vault_id(vault_));
  ASSERT_TRUE(record_answer_receipt(vault_, "q-rent", "2026-01-01T00:00:00Z", "Yes", "app", {"question", ""}));
  qm::testing::accept_as_the_person(vault_);
  ASSERT_TRUE(write_opened_vault_record(vault_));
  const fs::path moved = tmp_.path() / "Moved";
  fs::rename(vault_, moved);
  ASSERT_TRUE(open_as_the_vault(moved));
  EXPECT_TRUE(answered_in(moved));
}

// A vault a daemon made on its own has its settings elsewhere and no
// settings folder: its first open gives it one and an id, so the person's
// answers, kept by its place until then, follow it when it moves. A folder
// that is no vault gets nothing.
TEST_F(AnswersFollowTheVault, AVaultWithoutASettingsFolderBringsItsAnswersWhenMoved) {
  fs::remove_all(vault_ / ".tallyfern");
  ASSERT_TRUE(record_answer_receipt(vault_, "q-rent", "2026-01-01T00:00:00Z", "Yes", "app", {"question", ""}));
  ASSERT_TRUE(open_as_the_vault(vault_));
  EXPECT_TRUE(read_vault_id(vault_));
  const fs::path moved = tmp_.path() / "Moved";
  fs::rename(vault_, moved);
  ASSERT_TRUE(open_as_the_vault(moved));
  const auto receipt = answer_receipt_for(moved, "q-rent");
  EXPECT_TRUE(receipt && receipt->answer == "Yes");

  const fs::path plain = tmp_.path() / "Plain";
  fs::create_directories(plain);
  EXPECT_FALSE(open_as_the_vault(plain));
  EXPECT_FALSE(fs::exists(plain / ".tallyfern"));
}

// The vault's private folders keep the names earlier builds gave them, so
// what was written there is still found: before its id is bound, the first
// 16 hexadecimal digits of the SHA-256 of its resolved path; once bound, of
// "vault id <id>".
TEST_F(AnswersFollowTheVault, PrivateFoldersWrittenBeforeAreStillFound) {
  std::ofstream(vault_ / ".tallyfern" / "vault-id") << "00112233445566778899aabbccddeeff\n";
  const fs::path receipts = tmp_.path() / "config" / "Tallyfern" / "private" / "receipts";
  const std::string by_place = platform::sha256_hex(fs::weakly_canonical(vault_).string()).substr(0, 16);
  EXPECT_EQ(vault_private_key(vault_), by_place);
  EXPECT_EQ(answer_receipts_dir(vault_), receipts / by_place);
  ASSERT_EQ(open_as_the_vault(vault_).value_or(""), "00112233445566778899aabbccddeeff");
  EXPECT_EQ(vault_private_key(vault_), "fbe9d25fc0706523");
  EXPECT_EQ(answer_receipts_dir(vault_), receipts / "fbe9d25fc0706523");
}

// A whole copy carries the vault's id; it is no vault the person chose, so
// none of their answers holds in it, opened or not, nor in a folder given
// the vault's id by hand.
TEST_F(AnswersFollowTheVault, ACopyOrAFolderGivenTheIdFindsNoneOfTheAnswers) {
  ASSERT_TRUE(open_as_the_vault(vault_));
  ASSERT_TRUE(write_opened_vault_record(vault_));
  ASSERT_TRUE(record_answer_receipt(vault_, "q-rent", "2026-01-01T00:00:00Z", "Yes", "app", {"question", ""}));
  qm::testing::accept_as_the_person(vault_);
  ASSERT_TRUE(answered_in(vault_));
  const fs::path backup = tmp_.path() / "Tallyfern backup";
  copy(vault_, backup);
  EXPECT_FALSE(answered_in(backup));
  ASSERT_TRUE(open_as_the_vault(backup));
  EXPECT_NE(read_vault_id(backup), read_vault_id(vault_));
  EXPECT_FALSE(answered_in(backup));
  EXPECT_TRUE(answered_in(vault_));
  const fs::path other = tmp_.path() / "Other";
  fs::create_directories(other / ".tallyfern");
  fs::create_directories(other / "Registry");
  fs::copy_file(vault_ / ".tallyfern" / "vault-id", other / ".tallyfern" / "vault-id");
  fs::copy_file(acceptance_record_path(vault_), acceptance_record_path(other));
  EXPECT_FALSE(answered_in(other));
}

// The vault at the place the window's record names, put back from a backup
// (another folder with the same id) or with its id file damaged: a program
// that only looks, before any open, finds the answers the next open will,
// and writes nothing.
TEST_F(AnswersFollowTheVault, AVaultPutBackInItsPlaceHasItsAnswersBeforeItIsOpened) {
  ASSERT_TRUE(open_as_the_vault(vault_));
  ASSERT_TRUE(write_opened_vault_record(vault_));
  ASSERT_TRUE(record_answer_receipt(vault_, "q-rent", "2026-01-01T00:00:00Z", "Yes", "app", {"question", ""}));
  qm::testing::accept_as_the_person(vault_);
  const fs::path backup = tmp_.path() / "Tallyfern backup";
  copy(vault_, backup);
  fs::remove_all(vault_);
  fs::rename(backup, vault_);
  const fs::path id_file = vault_ / ".tallyfern" / "vault-id";
  const std::string id = read(id_file);
  const fs::path bindings = tmp_.path() / "config" / "Tallyfern" / "private" / "vault-ids";
  const auto binding_text = [&] { return read(bindings / (read_vault_id(vault_).value_or("") + ".json")); };
  const std::string bound = binding_text();
  EXPECT_TRUE(answered_in(vault_)) << "the backup in the vault's place";
  EXPECT_EQ(binding_text(), bound) << "looking binds nothing";
  for (const std::string& damaged : {std::string(), std::string("not an id\n"), std::string("\xff\xfe")}) {
    if (damaged.empty())
      fs::remove(id_file);
    else
      std::ofstream(id_file, std::ios::binary) << damaged;
    EXPECT_TRUE(answered_in(vault_)) << "a damaged id: " << damaged.size();
  }
  std::ofstream(id_file, std::ios::binary) << id;
  // Another place that carries the id is no vault of the record's.
  const fs::path copy_of = tmp_.path() / "Elsewhere";
  copy(vault_, copy_of);
  EXPECT_FALSE(answered_in(copy_of));
}

}  // namespace
}  // namespace qm::services
