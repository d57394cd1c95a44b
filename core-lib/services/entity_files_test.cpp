#include "core-lib/services/entity_files.h"

#include <gtest/gtest.h>

#include "core-lib/services/testing/identity_vault.h"

namespace qm::services {
namespace {
namespace fs = std::filesystem;
using qm::testing::TempDir;

class EntityFiles : public testing::IdentityVault {
 protected:
  fs::path rudi() const { return registry() / "alice/people/rudi.md"; }
  void write_rudi(std::string_view text) {
    fs::create_directories(rudi().parent_path());
    std::ofstream(rudi(), std::ios::binary) << text;
  }
};

TEST_F(EntityFiles, RefusalsComeBeforeAnyFileIsTouched) {
  configure();
  struct Case {
    std::string_view type, slug, field, error;
  };
  const Case cases[] = {
      {"person", "rudi", "aliases",
       "Invalid entity type 'person'. Must be one of: [\"people\", \"places\", \"groups\", \"devices\", \"sources\", "
       "\"events\", \"eras\", \"narratives\"]"},
      {"people", "a..b", "aliases", "Invalid slug"},
      {"people", "x/y", "aliases", "Invalid slug"},
      {"people", "x\\y", "aliases", "Invalid slug"},
      {"people", "nobody", "aliases", "Entity file not found: people/nobody.md"},
      {"people", "rudi", "name",
       "Field 'name' is not editable. Allowed fields: [\"relationship_to_user\", \"is_me\", \"aliases\", \"groups\", "
       "\"group_type\", \"primary_owner\"]"},
  };
  for (const Case& c : cases) {
    auto r = set_entity_field(c.type, c.slug, c.field, "x");
    ASSERT_FALSE(r) << c.slug;
    EXPECT_EQ(r.error().display(), c.error);
  }
  configure(false);
  EXPECT_EQ(entity_file_path("people", "rudi").error().display(), "No active identity configured");
}

TEST_F(EntityFiles, FieldsAreConvertedReplacedInPlaceAndRemovedWithTheLastKeyMovingUp) {
  configure();
  write_rudi("---\nname: Rudi\nis_me: false\naliases: [R]\nnote: x\n---\n# Rudi\nbody stays\n");
  struct Step {
    std::string_view field, value, yaml;
  };
  const Step steps[] = {
      {"is_me", "True", "name: Rudi\nis_me: false\naliases:\n- R\nnote: x\n"},
      {"is_me", "true", "name: Rudi\nis_me: true\naliases:\n- R\nnote: x\n"},
      {"groups", " family, friends,, work ",
       "name: Rudi\nis_me: true\naliases:\n- R\nnote: x\ngroups:\n- family\n- friends\n- work\n"},
      {"relationship_to_user", " sister ",
       "name: Rudi\nis_me: true\naliases:\n- R\nnote: x\ngroups:\n- family\n- friends\n- work\nrelationship_to_user: ' "
       "sister '\n"},
      {"is_me", "",
       "name: Rudi\nrelationship_to_user: ' sister '\naliases:\n- R\nnote: x\ngroups:\n- family\n- friends\n- work\n"},
      {"aliases", " , ",
       "name: Rudi\nrelationship_to_user: ' sister '\naliases: []\nnote: x\ngroups:\n- family\n- friends\n- work\n"},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(set_entity_field("people", "rudi", s.field, s.value)) << s.field;
    EXPECT_EQ(TempDir::read(rudi()), "---\n" + std::string(s.yaml) + "---\n# Rudi\nbody stays\n") << s.field;
  }
  // Not a mapping: written back as it reads, the edit succeeds without setting.
  EXPECT_EQ(*edit_entity_frontmatter("- a\n- b\n", "aliases", "x"), "- a\n- b\n");
}

TEST_F(EntityFiles, NotesAreReplacedAndTheFrontMatterKeptByteForByte) {
  configure();
  write_rudi("---\nname:   Rudi   # mine\n---\nold line\n");
  ASSERT_TRUE(set_entity_notes("people", "rudi", "  hello\n  "));
  EXPECT_EQ(TempDir::read(rudi()), "---\nname:   Rudi   # mine\n---\n\nhello\n");

  write_rudi("no front matter\n");
  EXPECT_EQ(set_entity_notes("people", "rudi", "x").error().display(),
            "Failed to parse frontmatter: No frontmatter found in markdown");
  write_rudi("---\nname: [broken\n---\nbody\n");
  EXPECT_TRUE(
      set_entity_field("people", "rudi", "aliases", "x").error().display().starts_with("Failed to parse YAML: "));
  EXPECT_EQ(TempDir::read(rudi()), "---\nname: [broken\n---\nbody\n");
}

TEST_F(EntityFiles, ANoteLeadingOutOfTheVaultIsNeitherReadNorRewritten) {
  configure();
  const std::string secret = "---\nname: Secret\n---\nkeep\n";
  const fs::path outside_note = dir_.write("outside/rudi.md", secret);
  const fs::path outside_folder = dir_.write("outside/places/eve.md", secret).parent_path();
  fs::create_directories(rudi().parent_path());
  fs::create_symlink(outside_note, rudi());
  fs::create_directory_symlink(outside_folder, registry() / "alice/places");
  struct Case {
    std::string_view type, slug;
    std::string why;
  };
  const Case cases[] = {
      {"people", "rudi", ": it leads to " + outside_note.string() + ", outside the vault"},
      {"places", "eve", ": it lies outside the vault"},
  };
  for (const Case& c : cases) {
    const std::string note = (registry() / "alice" / c.type / (std::string(c.slug) + ".md")).string();
    EXPECT_EQ(entity_file_path(c.type, c.slug).error().display(), "Refusing to read " + note + c.why);
    const std::string refused = "Refusing to change " + note + c.why;
    EXPECT_EQ(set_entity_field(c.type, c.slug, "aliases", "x").error().display(), refused);
    EXPECT_EQ(set_entity_notes(c.type, c.slug, "x").error().display(), refused);
  }
  EXPECT_EQ(TempDir::read(outside_note), secret);
  EXPECT_EQ(TempDir::read(outside_folder / "eve.md"), secret);

  // A link that stays inside is followed: its note is rewritten, the link kept.
  const fs::path inside = dir_.write("vault/Registry/alice/people/rudolf.md", "---\nname: Rudi\n---\nold\n");
  fs::remove(rudi());
  fs::create_symlink(inside, rudi());
  ASSERT_TRUE(set_entity_notes("people", "rudi", "new"));
  EXPECT_TRUE(fs::is_symlink(rudi()));
  EXPECT_EQ(TempDir::read(inside), "---\nname: Rudi\n---\n\nnew\n");
}

}  // namespace
}  // namespace qm::services
