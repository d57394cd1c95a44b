#include "core-lib/daemon/routes/question_routes.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "core-lib/services/config/config_service.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;

class QuestionRoutes : public ::testing::Test {
 protected:
  QuestionRoutes() {
    env_.set("QM_CONFIG_DIR", (dir_.path() / "vault/.tallyfern").string());
    env_.set("XDG_CONFIG_HOME", (dir_.path() / "xdg").string());
    env_.set("XDG_DATA_HOME", (dir_.path() / "data").string());
    fs::create_directories(dir_.path() / "vault/.tallyfern");
    config::invalidate_config_cache();
  }
  ~QuestionRoutes() override { config::invalidate_config_cache(); }

  void use_identity(std::optional<std::string> id) {
    auto config = *config::load_config();
    config.quillmoor_path = vault_.string();
    config.active_identity_id = std::move(id);
    ASSERT_TRUE(config::save_config_and_refresh_cache(config));
  }
  json::Value attach(std::string card, std::optional<std::string> name, std::string_view bytes) {
    auto reply = handle_questions_attachment({std::move(card), std::move(name)}, bytes, "20250503-101500");
    EXPECT_EQ(reply.status, 200u);
    return codec::read_from_text<json::Value>(reply.body).value_or(json::Value());
  }

  qm::testing::TempDir dir_;
  qm::testing::ScopedEnv env_;
  fs::path vault_ = dir_.path() / "vault";
};

TEST_F(QuestionRoutes, StoresTheFileBesideTheCardAndSaysWhere) {
  use_identity("me");
  dir_.write("vault/Registry/me/questions/pick-a-venue.md", "---\nslug: pick-a-venue\n---\n");
  auto stored = attach(" pick-a-venue ", "D:\\Photos\\My Photo (1).JPG", "jpeg bytes");
  ASSERT_EQ(stored.find("ok")->as_bool(), true) << json::to_text(stored);
  EXPECT_EQ(stored.find("path")->as_string(),
            "Registry/me/questions/attachments/pick-a-venue/20250503-101500-My-Photo-1-.JPG");
  EXPECT_EQ(qm::testing::TempDir::read(stored.find("file")->as_string()), "jpeg bytes");
  // The steering notes' attachments need no card.
  EXPECT_EQ(attach("_steer", std::nullopt, "x").find("path")->as_string(),
            "Registry/me/questions/attachments/steers/20250503-101500-file");
}

TEST_F(QuestionRoutes, RefusesWhatIsNotACardOfTheActiveIdentity) {
  use_identity("../../elsewhere");
  EXPECT_EQ(attach("pick-a-venue", "a.pdf", "x").find("error")->as_string(),
            "no active identity, so no cards to attach to");
  use_identity("me");
  for (std::string bad : {"../secrets", ".hidden", "a:b"})
    EXPECT_EQ(attach(bad, "a.pdf", "x").find("error")->as_string(), "`" + bad + "` is not a card");
  const auto missing = attach("nope", "a.pdf", "x");
  EXPECT_EQ(missing.find("ok")->as_bool(), false);
  EXPECT_TRUE(missing.find("error")->as_string().starts_with("there is no card `nope` in "));
  EXPECT_FALSE(fs::exists(dir_.path() / "elsewhere"));
}

TEST_F(QuestionRoutes, PlantedLinksNeverCarryTheFileOutOfTheVault) {
  use_identity("me");
  dir_.write("vault/Registry/me/questions/pick-a-venue.md", "---\nslug: pick-a-venue\n---\n");
  const fs::path secret = dir_.write("outside/secret", "keep");
  const fs::path cards = vault_ / "Registry/me/questions/attachments/pick-a-venue";
  fs::create_directories(cards);
  // Links at the temporary names a write of this second or the next could
  // take, and at the name the next file would be stored under.
  for (std::string_view name : {".20250503-101500-a.pdf.part", ".20250503-101501-a.pdf.part",
                                ".2-20250503-101500-a.pdf.part", "2-20250503-101500-a.pdf"})
    fs::create_symlink(secret, cards / name);
  for (std::string_view stored_as : {"20250503-101500-a.pdf", "3-20250503-101500-a.pdf"}) {
    auto stored = attach("pick-a-venue", "a.pdf", "new bytes");
    ASSERT_EQ(stored.find("ok")->as_bool(), true) << json::to_text(stored);
    EXPECT_EQ(stored.find("path")->as_string(),
              "Registry/me/questions/attachments/pick-a-venue/" + std::string(stored_as));
    EXPECT_EQ(qm::testing::TempDir::read(cards / stored_as), "new bytes");
  }
  EXPECT_EQ(qm::testing::TempDir::read(secret), "keep");

  // An attachments folder that is itself a link out of the vault.
  fs::create_directories(dir_.path() / "outside/attachments");
  fs::create_directory_symlink(dir_.path() / "outside/attachments", vault_ / "Registry/me/questions/attachments-out");
  fs::rename(vault_ / "Registry/me/questions/attachments", vault_ / "Registry/me/questions/attachments-old");
  fs::rename(vault_ / "Registry/me/questions/attachments-out", vault_ / "Registry/me/questions/attachments");
  const auto refused = attach("pick-a-venue", "a.pdf", "x");
  EXPECT_EQ(refused.find("ok")->as_bool(), false);
  EXPECT_EQ(refused.find("error")->as_string(),
            "Refusing to change " + (vault_ / "Registry/me/questions/attachments/pick-a-venue").string() +
                ": it lies outside the vault");
  EXPECT_TRUE(fs::is_empty(dir_.path() / "outside/attachments"));
}

}  // namespace
}  // namespace qm::daemon
