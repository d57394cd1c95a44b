// Every skill and skill seed the daemon carries has front matter that a YAML
// reader takes: an agent that loads the skills reads it as YAML, and a value
// holding ": " unquoted would make the whole skill unreadable there.
#include "core-lib/services/vault/builtin_skills.h"

#include <gtest/gtest.h>

#include "codec/yaml_value.h"
#include "core-lib/services/vault/skill_seeds.h"
#include "base/frontmatter.h"

namespace qm::services {
namespace {

// The front matter's mapping, or the reader's failure.
Result<codec::yaml::Value> front_matter_of(std::string_view text) {
  Result<std::string_view> block = base::find_frontmatter(text);
  if (!block) return fail(std::move(block.error()));
  return codec::yaml::read_mapping(*block);
}

std::string text_at(const codec::yaml::Value& mapping, std::string_view key) {
  const codec::yaml::Value* v = mapping.find(key);
  return v != nullptr && v->kind == codec::yaml::Value::Kind::String ? v->text : std::string("<none>");
}

TEST(BuiltinSkills, EveryFrontMatterReadsAsYamlWithItsNameDescriptionAndSource) {
  std::vector<std::pair<std::string, std::string>> skills = {{"tallyfern", std::string(brand_skill_md())}};
  for (const BuiltinSkill& s : general_skills()) skills.emplace_back(s.name, s.skill_md);
  for (const BuiltinSkill& s : growth_skills()) skills.emplace_back(s.name, s.skill_md);
  ASSERT_EQ(skills.size(), 19u);
  for (const auto& [name, md] : skills) {
    Result<codec::yaml::Value> front = front_matter_of(md);
    ASSERT_TRUE(front) << name << ": " << front.error().display();
    EXPECT_EQ(text_at(*front, "name"), name);
    EXPECT_TRUE(skill_is_ours(md, text_at(*front, "source"))) << name;
    const std::string description = text_at(*front, "description");
    EXPECT_GT(description.size(), 20u) << name;
    // The description reads back whole, not cut at a colon.
    EXPECT_NE(md.find(description.substr(description.size() - 20)), std::string::npos) << name;
  }
}

TEST(BuiltinSkills, EverySkillSeedsFrontMatterReadsAsYamlAsTheCatalogueReadsIt) {
  for (const auto& [file, text] : skill_seed_catalogue()) {
    Result<codec::yaml::Value> front = front_matter_of(text);
    ASSERT_TRUE(front) << file << ": " << front.error().display();
    std::optional<Seed> seed = parse_skill_seed(text);
    ASSERT_TRUE(seed) << file;
    EXPECT_EQ(text_at(*front, "id"), seed->id) << file;
    EXPECT_EQ(text_at(*front, "title"), seed->title) << file;
    EXPECT_EQ(text_at(*front, "description"), seed->description) << file;
  }
}

}  // namespace
}  // namespace qm::services
