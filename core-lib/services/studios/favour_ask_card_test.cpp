#include "core-lib/services/studios/favour_ask_card.h"

#include <gtest/gtest.h>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/studios/favour_asks.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;

TEST(FavourAskGuard, IntegersInText) {
  EXPECT_EQ(integers_in_text("2026-01"), (std::vector<std::int64_t>{2026, 1}));
  EXPECT_EQ(integers_in_text("1,250.75"), (std::vector<std::int64_t>{1, 250, 75}));
  EXPECT_EQ(integers_in_text("a 99999999999999999999 b \u0663 7"), (std::vector<std::int64_t>{7}));
}

TEST(FavourAskGuard, RefusesMoneyAndFiguresOutsideTheFacts) {
  models::Facts facts;
  facts.questions_asked = 3;
  facts.transactions = 41;
  facts.found_in_photos = 2;
  facts.missing_evidence = 4;
  facts.dropped_candidates = 5;
  struct Case {
    std::string text;
    std::optional<std::string> refused_on;  // the part of the refusal that names what was found
  };
  const std::vector<Case> cases = {
      {"Thanks! Put anything from \u20ac1 behind it.", std::nullopt},
      {"Anything from \u20ac 1 helps.", std::nullopt},
      {"It costs $1 a month.", "($1)"},
      {"Say \u20ac1.00 instead?", "(\u20ac1.00)"},
      {"You spent \u00a3 12,500 .", "(\u00a312,500)"},
      {"Pay in $ dollars if you like.", std::nullopt},
      {"I stopped you 3 times in January 2026.", std::nullopt},
      {"41 transactions in 9 days.", "figure 9,"},
      {"Nothing went wrong: 0 surprises.", "figure 0,"},
  };
  for (const Case& c : cases) {
    const auto refusal = check_favour_ask_text(c.text, facts, "2026-01");
    if (!c.refused_on) {
      EXPECT_EQ(refusal, std::nullopt) << c.text;
      continue;
    }
    ASSERT_TRUE(refusal) << c.text;
    EXPECT_NE(refusal->find(*c.refused_on), std::string::npos) << *refusal;
  }
  facts.days = 9;
  EXPECT_EQ(check_favour_ask_text("41 transactions in 9 days.", facts, "2026-01"), std::nullopt);
  facts.dropped_candidates = 0;  // a zero among the facts lets a 0 through
  EXPECT_EQ(check_favour_ask_text("0 surprises.", facts, "2026-01"), std::nullopt);
}

TEST(FavourAskCard, BodyFromTheRecordedFiguresOnly) {
  models::Facts facts;
  facts.days = 1;
  facts.questions_asked = 1;
  facts.dropped_candidates = 2;
  const std::string paying = fallback_favour_card_body("2026-01", facts, true);
  EXPECT_EQ(paying,
            "2026-01 took 1 day and stopped you 1 time.\n\n"
            "**What I didn't manage.** 2 things I put forward were dropped.\n\n"
            "You pay for this, which pays for a real slice of it. Nothing here changes whatever you have chosen \u2014 "
            "the app is the same app at every price.\n\n"
            "Tell me how this month went, or anything that went wrong. That is the whole ask, and it goes straight to "
            "the person who built this.\n\n"
            "I'll ask again after the next close unless you tell me not to \u2014 the *Don't ask again* button is "
            "right here, it is free, and it is permanent.\n");

  models::Facts plain;
  plain.transactions = 1;
  plain.found_in_photos = 2;
  plain.missing_evidence = 1;
  const std::string free = fallback_favour_card_body("2026-02", plain, false);
  EXPECT_TRUE(
      free.starts_with("2026-02 is closed \u2014 1 transaction.\n\n2 receipts you photographed and never "
                       "filed\n\n**What I didn't manage.** 1 transaction went over with no document, flagged "
                       "as missing rather than guessed at.\n\nYou are paying nothing"));
  EXPECT_NE(free.find("/?from=close#price \u2014 anything from \u20ac1.\n\n"), std::string::npos);
  EXPECT_NE(fallback_favour_card_body("2026-03", {}, false)
                .find("**What I didn't manage.** Nothing was left out, and nothing I found turned out to be wrong.\n"),
            std::string::npos);
  // The card's own texts pass the guard.
  EXPECT_EQ(check_favour_ask_text(free, plain, "2026-02"), std::nullopt);
}

TEST(FavourAskCard, WritesTheCardAndRecordsTheAsk) {
  qm::testing::TempDir dir;
  qm::testing::ScopedEnv env;
  const fs::path settings = dir.path() / "vault/.tallyfern";
  env.set("QM_CONFIG_DIR", settings.string());
  const fs::path vault = dir.path() / "vault";
  const auto config_with = [&](const std::string& extra) {
    dir.write("vault/.tallyfern/config.json",
              R"({"onboarding_complete":false,"onboarding_step":0,"selected_assets":[],)"
              R"("photos_permission_granted":false,"full_disk_access_granted":false,"quillmoor_path":")" +
                  vault.string() + "\"" + extra + "}");
    config::invalidate_config_cache();
  };
  config_with("");
  config::invalidate_config_cache();
  auto no_identity = write_fallback_favour_card(vault, "2026-01", {}, false);
  ASSERT_FALSE(no_identity);
  EXPECT_EQ(no_identity.error().message(), "no active identity \u2014 cannot locate the questions folder");

  config_with(R"(,"active_identity_id":"ada")");
  config::invalidate_config_cache();
  models::Facts facts;
  facts.transactions = 4;
  auto first = write_fallback_favour_card(vault, "2026-01", facts, false);
  ASSERT_TRUE(first) << first.error().message();
  auto second = write_fallback_favour_card(vault, "2026-02", facts, false);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_NE(*first, *second);  // same title, same day: both cards kept
  EXPECT_EQ(first->parent_path(), vault / "Registry/ada/questions");
  EXPECT_TRUE(first->filename().string().starts_with("q-"));
  EXPECT_TRUE(first->filename().string().ends_with("-a-favour-if-you-have-a.md"));
  const std::string card = qm::testing::TempDir::read(*first);
  for (const char* want : {"\nslug: ", "\nstatus: open\n", "\nasked_by: fennick-favour\n", "\nperiod: 2026-01\n",
                           "\nkind: favour\n", "\nurgency: low\n", "# Question\n\nA favour, if you have a minute\n"}) {
    EXPECT_NE(card.find(want), std::string::npos) << want << "\n" << card;
  }
  EXPECT_NE(card.find("slug: " + first->stem().string() + "\n"), std::string::npos);
  EXPECT_TRUE(card.ends_with("\n\n" + fallback_favour_card_body("2026-01", facts, false))) << card;
  const auto ledger = read_ask_ledger(vault);
  ASSERT_EQ(ledger.asks.size(), 2u);
  EXPECT_EQ(ledger.asks[0].what, "Asked how the month went (no agent available)");
  EXPECT_EQ(ledger.asks[0].facts, facts);

  config_with(R"(,"active_identity_id":"..")");
  config::invalidate_config_cache();
  EXPECT_FALSE(write_fallback_favour_card(vault, "2026-03", facts, false));
  config::invalidate_config_cache();
}

}  // namespace
}  // namespace qm::services
