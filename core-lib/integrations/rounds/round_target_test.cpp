#include "core-lib/integrations/rounds/round_target.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace qm::rounds {
namespace {

TEST(RoundTarget, PageOfTheNoteAndItsMap) {
  using Opt = std::optional<std::string>;
  const std::vector<std::pair<Opt, Opt>> notes = {
      {"About Notes/lurewell/maps/shop/ideas.md: more of this", "Notes/lurewell/maps/shop/ideas.md"},
      {"  About Notes/x.md  ", "Notes/x.md"},
      {"about Notes/x.md: hi", std::nullopt},
      {"AboutNotes/x.md", std::nullopt},
      {"About Notes/x.txt: hi", std::nullopt},
      {"About notes.mdx: hi", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [note, about] : notes) EXPECT_EQ(about_from_note(note), about) << note.value_or("-");

  const std::filesystem::path vault = "/home/ada/Vault/";
  const std::vector<std::pair<std::string, Opt>> abouts = {
      {"Notes/lurewell/maps/shop/ideas.md", "shop"},
      {"\\home\\ada\\Vault\\Notes\\lurewell\\maps\\shop\\ideas.md", "shop"},
      {"/home/ada/Vault/Notes/lurewell/maps/cafe-creme", "cafe-creme"},
      {"Notes/lurewell/maps/Shop/ideas.md", std::nullopt},
      {"Notes/lurewell/maps/a--b/x.md", std::nullopt},
      {"Notes/lurewell/studios/growth/x.md", std::nullopt},
  };
  for (const auto& [about, map] : abouts) EXPECT_EQ(map_from_about(vault, about), map) << about;
}

TEST(RoundTarget, MapOrStudioMustExist) {
  qm::testing::TempDir dir;
  std::filesystem::create_directories(dir / ".tallyfern");
  dir.write("Notes/lurewell/maps/shop/map.md", "---\nrecord: map\n---\n");
  dir.write("Notes/lurewell/studios/growth/CHARTER.md", "# Growth\n");
  using Opt = std::optional<std::string>;
  struct Case {
    std::string cadence;
    Opt map, books;
    Result<Opt> result;
  };
  const std::vector<Case> cases = {
      {"growth-round", "shop", std::nullopt, Opt("shop")},
      {"map_scan", std::nullopt, " shop ", Opt("shop")},
      {"growth-round", std::nullopt, std::nullopt, Opt()},
      {"monthly", std::nullopt, "shop", Opt()},
      {"monthly", "  ", std::nullopt, Opt()},
      {"studio", "growth", std::nullopt, Opt("growth")},
      {"monthly", "-shop", std::nullopt,
       fail("`-shop` is not a map's slug: give the folder name under Notes/lurewell/maps/ (lowercase "
            "letters, digits and dashes).")},
      {"monthly", std::string(65, 'a'), std::nullopt,
       fail("`" + std::string(65, 'a') +
            "` is not a map's slug: give the folder name under Notes/lurewell/maps/ (lowercase letters, "
            "digits and dashes).")},
      {"studio", "Growth", std::nullopt,
       fail(std::string("There is no studio `Growth` (Notes/lurewell/studios/Growth/CHARTER.md). Make it "
                        "with `tool create_studio`."))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_studio_map(dir.path(), models::parse_cadence_as_written(c.cadence), c.map, c.books), c.result)
        << c.cadence;
  }
  qm::testing::TempDir money;
  std::filesystem::create_directories(money / ".pennyrook");
  const auto no_studios = resolve_studio_map(money.path(), models::DreamerCadence::Studio, "growth", std::nullopt);
  ASSERT_FALSE(no_studios);
  EXPECT_EQ(no_studios.error().message(), "Pennyrook has no studios.");
}

}  // namespace
}  // namespace qm::rounds
