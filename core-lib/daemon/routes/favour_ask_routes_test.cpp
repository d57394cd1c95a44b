#include "core-lib/daemon/routes/favour_ask_routes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/studios/favour_asks.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;

class FavourAskRoute : public ::testing::Test {
 protected:
  FavourAskRoute() {
    env_.set("QM_CONFIG_DIR", (dir_.path() / "vault/.tallyfern").string());
    env_.set("XDG_CONFIG_HOME", (dir_.path() / "xdg").string());
    env_.set("XDG_DATA_HOME", (dir_.path() / "data").string());
    fs::create_directories(dir_.path() / "vault/.tallyfern");
    config::invalidate_config_cache();
    auto config = *config::load_config();
    config.quillmoor_path = vault_.string();
    config.active_identity_id = "me";
    EXPECT_TRUE(config::save_config_and_refresh_cache(config));
    // The money books accepted March and April.
    dir_.write("vault/Notes/money/accepted.md", "# Accepted\n\n- 2026-03\n- 2026-04\n");
  }
  ~FavourAskRoute() override { config::invalidate_config_cache(); }

  std::string ask(std::string period, bool force = false) {
    models::FavourAskBody body;
    body.period = std::move(period);
    body.facts.questions_asked = 3;
    body.force = force;
    return handle_period_close_favour_ask(body, effects_).body;
  }

  qm::testing::TempDir dir_;
  qm::testing::ScopedEnv env_;
  fs::path vault_ = dir_.path() / "vault";
  std::optional<std::string> agent_;
  bool live_ = false;
  std::vector<std::string> started_;
  FavourAskEffects effects_{
      .find_agent = [this] { return agent_; },
      .round_live = [this] { return live_; },
      .start_round = [this](const fs::path&, const std::string& period,
                            const std::string& program) { started_.push_back(period + " " + program); }};
};

TEST_F(FavourAskRoute, RefusalsSayWhy) {
  EXPECT_EQ(ask("  "), R"({"error":"period is required","ok":false})");
  EXPECT_EQ(ask("2026-02"), R"({"asked":false,"ok":true,"reason":"not_closed"})");
  live_ = true;
  EXPECT_EQ(ask("2026-03"), R"({"asked":false,"ok":true,"reason":"run_live"})");
  EXPECT_EQ(ask("2026-03", true), R"({"asked":false,"ok":true,"reason":"run_live"})");
  EXPECT_TRUE(services::read_ask_ledger(vault_).asks.empty());
  EXPECT_TRUE(started_.empty());
}

TEST_F(FavourAskRoute, AsksThroughARoundOrACardAndOncePerPeriod) {
  agent_ = "/usr/bin/claude";
  EXPECT_EQ(ask("2026-03"), R"({"asked":true,"ok":true,"reason":"ask"})");
  EXPECT_EQ(started_, std::vector<std::string>{"2026-03 /usr/bin/claude"});
  EXPECT_EQ(ask("2026-03"), R"({"asked":false,"ok":true,"reason":"already_asked"})");

  agent_.reset();
  EXPECT_EQ(ask("2026-04"), R"({"asked":true,"ok":true,"reason":"fallback_no_agent"})");
  std::size_t cards = 0;
  for (const auto& card : fs::directory_iterator(vault_ / "Registry" / "me" / "questions"))
    cards += card.path().extension() == ".md";
  EXPECT_EQ(cards, 1u);
  // A forced ask asks again; the earlier ask stays one entry of the ledger.
  EXPECT_EQ(ask("2026-03", true), R"({"asked":true,"ok":true,"reason":"fallback_no_agent"})");
  const auto ledger = services::read_ask_ledger(vault_);
  ASSERT_EQ(ledger.asks.size(), 2u);
  EXPECT_EQ(std::ranges::count(ledger.asks, std::string("2026-03"), &models::AskEntry::period), 1);
  EXPECT_EQ(started_.size(), 1u);
}

}  // namespace
}  // namespace qm::daemon
