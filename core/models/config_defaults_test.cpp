#include <gtest/gtest.h>

#include <regex>

#include "core/models/config_record.h"

namespace qm::models {
namespace {

TEST(ConfigDefaultsTest, FreshInstallationValues) {
  const AppConfig c = default_app_config();
  EXPECT_FALSE(c.onboarding_complete);
  EXPECT_EQ(c.onboarding_step, 0);
  EXPECT_EQ(c.active_tab, "timeline");
  EXPECT_EQ(c.whisper_model, "large-v3-turbo");
  EXPECT_EQ(c.whisper_language, "auto");
  EXPECT_EQ(c.vlm_model, "openbmb/minicpm-v4.5");
  EXPECT_EQ(c.claude_schedule_hour, 23u);
  EXPECT_EQ(c.time_log_editor, "obsidian");
  EXPECT_EQ(c.triage_model, "qwen3:4b");
  EXPECT_EQ(c.claude_ollama_model, "gpt-oss:120b-cloud");
  EXPECT_EQ(c.claude_swiftlm_model, "");
  EXPECT_EQ(c.gpu_budget_gb, 0u);
  EXPECT_TRUE(c.vault_sync_commit);
  EXPECT_TRUE(c.life_films);
  EXPECT_FALSE(c.vault_sync_push);
  EXPECT_EQ(c.claude_backend, ClaudeBackend::anthropic);
  EXPECT_EQ(c.agent_harness, AgentHarnessKind::claude);
  EXPECT_EQ(c.vlm_backend, VlmBackend::ollama);
  EXPECT_EQ(c.processing_policy, (ProcessingPolicy{PowerPolicy::high_power_only, PowerPolicy::always,
                                                   PowerPolicy::always, PowerPolicy::manual}));
  EXPECT_EQ(c.fennick_asks, FennickAsks{});
  EXPECT_FALSE(c.features);
  EXPECT_FALSE(c.media_folders);
  EXPECT_FALSE(c.locale);
  EXPECT_EQ(c.life_domains, default_life_domains());
}

TEST(ConfigDefaultsTest, EachConfigurationGetsItsOwnInstallId) {
  AppConfig a = default_app_config();
  AppConfig b = default_app_config();
  EXPECT_NE(a.install_id, b.install_id);
  b.install_id = a.install_id;
  EXPECT_EQ(a, b);
}

TEST(ConfigDefaultsTest, InstallIdIsClockNanosAndADiscriminatorInHex) {
  using namespace std::chrono;
  const std::regex form("[0-9a-f]+-[0-9a-f]+");
  struct Case {
    system_clock::time_point at;
    std::string prefix;
  } cases[] = {
      {system_clock::time_point{}, "0-"},
      {system_clock::time_point{} - seconds(5), "0-"},
      {system_clock::time_point{seconds(1)}, "3b9aca00-"},
      {system_clock::time_point{seconds(1) + nanoseconds(15)}, "3b9aca0f-"},
  };
  for (const auto& c : cases) {
    const std::string id = generate_install_id(c.at);
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    EXPECT_TRUE(id.starts_with(c.prefix)) << id;
  }
  EXPECT_TRUE(std::regex_match(generate_install_id(), form));
}

TEST(ConfigDefaultsTest, NineLifeDomainsInOrder) {
  const auto domains = default_life_domains();
  ASSERT_EQ(domains.size(), 9u);
  const char* names[] = {"Health", "Social",   "Family",   "Career",     "Hobbies",
                         "Home",   "Finances", "Business", "Living Life"};
  const char* check_ins[] = {"weekly",  "weekly",  "weekly",    "weekly", "monthly",
                             "monthly", "monthly", "as_needed", "default"};
  for (std::size_t i = 0; i < domains.size(); ++i) {
    EXPECT_EQ(domains[i].name, names[i]);
    EXPECT_EQ(domains[i].check_in, check_ins[i]);
    EXPECT_FALSE(domains[i].description.empty());
  }
  // One text of three emoji joined by two zero-width joiners.
  EXPECT_EQ(domains[2].icon, "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
  EXPECT_EQ(domains[2].icon.size(), 18u);
  EXPECT_EQ(domains[8].icon, "\xE2\x9C\xA8");
  EXPECT_EQ(domains[8].description, "Collecting memories, reflecting on the past, life moments");
}

}  // namespace
}  // namespace qm::models
