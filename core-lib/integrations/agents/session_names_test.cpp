#include "core-lib/integrations/agents/session_names.h"

#include "codec/json_writer.h"
#include "core-lib/integrations/agents/round_session_entries.h"

#include <gtest/gtest.h>

namespace qm::agents {
namespace {

TEST(SessionNames, VaultTagIsExactTextHash) {
  std::string tag = vault_tag("/home/ada/Vault");
  EXPECT_TRUE(is_vault_tag(tag));
  EXPECT_NE(tag, vault_tag("/home/ada/vault"));
  EXPECT_NE(tag, vault_tag("/home/ada/Vault/"));
  EXPECT_EQ(tag, vault_tag("/home/ada/Vault"));
  EXPECT_FALSE(is_vault_tag("v0a1b2c3"));
  EXPECT_FALSE(is_vault_tag("v0A1b2c3d"));
  EXPECT_EQ(session_name_vault_tag("tf-yours-v0a1b2c3d-17"), "v0a1b2c3d");
  EXPECT_EQ(session_name_vault_tag("tf-troubleshoot-v0a1b2c3d-+17"), "v0a1b2c3d");
  EXPECT_EQ(session_name_vault_tag("tf-yours-v0a1b2c3d-"), std::nullopt);
}

TEST(SessionNames, ParsesRoundNamesStrictly) {
  struct Case {
    const char* name;
    std::optional<RoundSessionName> want;
  };
  const Case cases[] = {
      {"tf-dreamer-period-close-2025-03-v0a1b2c3d-86400",
       RoundSessionName{"period-close", "2025-03", "v0a1b2c3d", {}, 86400}},
      {"tf-dreamer-money-round-2025-v0a1b2c3d-86400", RoundSessionName{"money-round", "2025", "v0a1b2c3d", {}, 86400}},
      {"tf-dreamer-growth-round--rovu-v0a1b2c3d-86400",
       RoundSessionName{"growth-round", {}, "v0a1b2c3d", "rovu", 86400}},
      {"qm-dreamer-nightly-check-86400", RoundSessionName{"nightly-check", {}, {}, {}, 86400}},
      {"tf-dreamer-map-scan-2025-Q1-v0a1b2c3d-+5", RoundSessionName{"growth-round", "2025-Q1", "v0a1b2c3d", {}, 5}},
      {"tf-dreamer-nightly-check-v0a1b2c3d-2025", std::nullopt},  // a year is never a stamp
      {"tf-dreamer-nightly-check-", std::nullopt},
      {"tf-dreamer-nightly-check-+", std::nullopt},
      {"tf-dreamer-v0a1b2c3d-86400", std::nullopt},
      {"tf-dreamer-growth-round--Rovu-v0a1b2c3d-86400", std::nullopt},
      {"tf-dreamer-growth-round-- rovu-v0a1b2c3d-86400", std::nullopt},
      {"tf-yours-v0a1b2c3d-86400", std::nullopt},
      {"tf-dreamer--86400", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_round_session_name(c.name), c.want) << c.name;
}

TEST(SessionNames, CadencesSlugsAndPrefixes) {
  EXPECT_EQ(canonical_cadence("Map_Scan"), "growth-round");
  EXPECT_EQ(canonical_cadence("Growth_Round"), "Growth_Round");
  EXPECT_EQ(round_session_prefixes("MAP_SCAN"),
            (std::vector<std::string>{"tf-dreamer-growth-round-", "qm-dreamer-growth-round-", "tf-dreamer-map-scan-",
                                      "qm-dreamer-map-scan-"}));
  EXPECT_EQ(round_session_prefixes("nightly"),
            (std::vector<std::string>{"tf-dreamer-nightly-", "qm-dreamer-nightly-"}));
  EXPECT_EQ(parse_slug(std::string(65, 'a')), std::nullopt);
  EXPECT_EQ(parse_slug("  rovu-map "), "rovu-map");
  EXPECT_EQ(parse_slug("a--b"), std::nullopt);
  EXPECT_EQ(parse_period(" 2025-q3 "), "2025-q3");

  std::vector<std::string> names = {"tf-dreamer-growth-round--rovu-v0a1b2c3d-1",
                                    "tf-dreamer-growth-round--other-v0a1b2c3d-2", "tf-dreamer-growth-round-v0a1b2c3d-3",
                                    "tf-odd"};
  EXPECT_EQ(sessions_of_cadence(names, "rovu"), (std::vector<std::string>{names[0]}));
  EXPECT_EQ(sessions_of_cadence(names, "gone"), (std::vector<std::string>{names[2], names[3]}));
  EXPECT_EQ(sessions_of_cadence(names, std::nullopt), (std::vector<std::string>{names[2], names[3]}));
  // Not a round name, or one without a slug, stays; a named map's round goes.
  EXPECT_EQ(keep_sessions_without_slug(names), (std::vector<std::string>{names[2], names[3]}));
  EXPECT_TRUE(keep_sessions_without_slug({}).empty());
}

TEST(SessionNames, OrderAndOwnNames) {
  EXPECT_EQ(compare_session_names("tf-dreamer-a-v0a1b2c3d-5", "tf-dreamer-b-v0a1b2c3d-9"), NameOrder::older);
  EXPECT_EQ(compare_session_names("tf-dreamer-a-v0a1b2c3d-999", "tf-zzz"), NameOrder::newer);
  EXPECT_EQ(compare_session_names("tf-a", "tf-ab"), NameOrder::older);
  EXPECT_EQ(compare_session_names("tf-a", "tf-a"), NameOrder::equal);
  EXPECT_TRUE(is_interactive_session_name("qm-yours-x"));
  // The person's own session tells the second it started, as a round does.
  EXPECT_EQ(interactive_session_started_at(interactive_session_name("/v", 1767400000)), 1767400000);
  for (const char* none :
       {"qm-yours-x", "tf-yours-v0a1b2c3d-0", "tf-yours-v0a1b2c3d-x5", "tf-dreamer-daily-v0a1b2c3d-5"})
    EXPECT_EQ(interactive_session_started_at(none), std::nullopt) << none;

  EXPECT_TRUE(is_own_session_name("tf-work"));
  EXPECT_TRUE(is_own_session_name(interactive_session_name("/v", 17)));
  for (const char* bad : {"work", "tf-", "tf-w*", "tf-a:1", "tf-a.0", "=tf-a", "tf-a b", "tf-[a]", "-tf-a"})
    EXPECT_FALSE(is_own_session_name(bad)) << bad;
}

TEST(RoundSessionEntries, OneEntryPerNameWithWhatTheNameTells) {
  EXPECT_TRUE(round_session_entries({}).empty());
  std::vector<std::string> got;
  for (const json::Value& e : round_session_entries({"tf-dreamer-growth-round--rovu-v0a1b2c3d-86400",
                                                     "tf-dreamer-period-close-2025-03-v0a1b2c3d-5", "my own shell"})) {
    got.push_back(json::to_text(e));
  }
  EXPECT_EQ(
      got,
      (std::vector<std::string>{
          R"({"cadence":"growth-round","map":"rovu","session":"tf-dreamer-growth-round--rovu-v0a1b2c3d-86400","spawned_at":86400})",
          R"({"cadence":"period-close","map":null,"session":"tf-dreamer-period-close-2025-03-v0a1b2c3d-5","spawned_at":5})",
          R"({"cadence":null,"map":null,"session":"my own shell","spawned_at":null})"}));
}

}  // namespace
}  // namespace qm::agents
