#include "core-lib/daemon/routes/skill_seeds_routes.h"

#include <gtest/gtest.h>

#include "codec/json_writer.h"
#include "core-lib/services/testing/identity_vault.h"

namespace qm::daemon {
namespace {

class SkillSeedRoutes : public testing::IdentityVault {};

TEST_F(SkillSeedRoutes, ThisAppIsOfferedNoSeedSoEveryShapeIsRefusedByName) {
  configure();
  EXPECT_EQ(json::to_text(handle_skill_seeds()), R"({"ok":true,"seeds":[]})");
  for (std::string_view id : {"journaling", "Journaling", ""}) {
    EXPECT_EQ(json::to_text(handle_skill_seeds_shape(id)),
              R"({"error":"no skill `)" + std::string(id) + R"(` for this app","ok":false})");
  }
  EXPECT_FALSE(std::filesystem::exists(vault() / ".tmp"));
}

}  // namespace
}  // namespace qm::daemon
