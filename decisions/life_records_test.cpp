#include "decisions/life_records.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

Person person(std::string name, std::optional<std::string> relationship = {}, std::optional<std::string> role = {}) {
  Person p;
  p.name = std::move(name);
  p.relationship = std::move(relationship);
  p.role = std::move(role);
  return p;
}

TEST(LifeCircle, DecidesFromWords) {
  Person child = person("Kid", "colleague", "boss");
  child.child = true;
  const std::pair<Person, LifeCircle> cases[] = {
      {child, LifeCircle::family},
      {person("a", "Partner"), LifeCircle::family},
      {person("a", "my long-term partner"), LifeCircle::family},
      {person("a", "business partner"), LifeCircle::other},
      {person("a", {}, "Co-worker at the studio"), LifeCircle::colleague},
      {person("a", "neighbour", ""), LifeCircle::other},
      {person("a", {}, "our neighbour"), LifeCircle::neighbour},
      {person("a", "best friend"), LifeCircle::friend_},
      {person("a", {}, "friendly client"), LifeCircle::colleague},
      {person("a", "grandmother's cousin"), LifeCircle::family},
  };
  for (const auto& [p, circle] : cases)
    EXPECT_EQ(life_circle(p), circle) << p.relationship.value_or(p.role.value_or(""));
}

TEST(CardRefusals, TablesAndLongNotes) {
  EXPECT_TRUE(note_has_table("x\n| a | b |\r\n|---|:-:|\n"));
  EXPECT_FALSE(note_has_table("| a |\n| b |"));
  EXPECT_FALSE(note_has_table("|---|\n| x --- |"));
  EXPECT_FALSE(note_has_table("| a |"));
  std::string note;
  for (int i = 0; i < 800; ++i) note += "é";
  note += std::string(800, 'a');
  EXPECT_EQ(card_note_refusal(note, false), std::nullopt);
  EXPECT_EQ(card_note_refusal(note + "a", false),
            "Not asked — its note runs to 1601 characters (more than 1600), and there is no `review:` page. On the "
            "phone a note is a block of text with no *Open review* button. Put the table or the long reasoning on a "
            "Markdown page beside your work, pass its path as `review:`, and keep the note to what to decide and your "
            "pick in a few lines.");
  EXPECT_EQ(card_note_refusal("| a |\n|--|", true), std::nullopt);
  EXPECT_TRUE(card_note_refusal("| a |\n|--|", false)->starts_with("Not asked — its note holds a table, and"));
  EXPECT_TRUE(open_card_refusal("Notes/q/a.md", "Which bank?")
                  .starts_with("Not asked — this card points at `Notes/q/a.md`, which is still open: \"Which bank?\". "
                               "That card is the question;"));
}

TEST(NamedPeople, ReadsTheNamedLine) {
  const auto named =
      read_named_people("intro\n  - named: Rudi = family; Bo=Friend ; *Carl*; ;Dee = boss\r\n- named: X\n");
  EXPECT_EQ(named,
            (std::vector<NamedPerson>{
                {"Rudi", Relation::family}, {"Bo", Relation::friend_}, {"Carl", std::nullopt}, {"Dee", std::nullopt}}));
  EXPECT_TRUE(read_named_people("- named: " + std::string(61, 'x')).empty());
  EXPECT_EQ(read_named_people("- named: " + std::string(60, 'x')).size(), 1u);
  EXPECT_TRUE(read_named_people("nothing").empty());
  EXPECT_EQ(single_line("a\r\nb — c "), "a  b - c");
}

TEST(NamedPeople, NormalisesDates) {
  const std::pair<std::optional<std::string_view>, std::optional<std::string>> cases[] = {
      {"2024-05", "2024-05-01"},      {"2024-05-17T10:00", "2024-05-17"}, {"2024-13", std::nullopt},
      {" 2024-05-17 ", "2024-05-17"}, {std::nullopt, std::nullopt},       {"soon", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalize_person_date(in), want);
}

TEST(LifeMapFiles, BuildsMapWhoAndPartyFiles) {
  Person ann = person("Ann Lee", {}, "Co-worker");
  ann.photo_count = 10;
  ann.months = {"2023-01", "2023-05"};
  ann.first_seen = "2022-12-24";
  Person bo = person("Bo");
  bo.photo_count = 30;
  Person kid = person("Kid");
  kid.child = true;
  kid.slug = "kid";
  Person dup = person("Ann  Lee");
  Person sneaky = person("x");
  sneaky.slug = "../../../etc/passwd";
  Person pal = person("Pal", "friend");
  pal.photo_count = 1;
  const auto files = life_map_files({ann, bo, kid, dup, sneaky, pal}, "Me: the owner", {}, "2025-03-01");
  ASSERT_EQ(files.size(), 9u);
  EXPECT_EQ(files[0],
            (LifeMapFile{"Notes/quillmoor/maps/life/map.md", "---\nrecord: map\nname: \"Me: the owner\"\n---\n"}));
  EXPECT_EQ(files[1],
            (LifeMapFile{"Notes/quillmoor/who/ann-lee.md", "---\nrecord: who\ntype: person\nname: Ann Lee\n---\n"}));
  EXPECT_EQ(files[2].path, "Notes/quillmoor/maps/life/parties/ann-lee.md");
  EXPECT_EQ(files[2].content,
            "---\nrecord: party\nwho: ann-lee\nkind: colleague\nsector: work\nidentity: ours\n---\n\n## Log\n\n"
            "- 2022-12-24 · appeared · In 10 photos — source: file:Registry/people/ann-lee.md\n"
            "- 2023-05-01 · around · Co-worker — source: file:Registry/people/ann-lee.md\n"
            "- 2023-05-01 · often · In 2 of your months, 10 photos — source: file:Registry/people/ann-lee.md\n");
  EXPECT_EQ(files[4].content,
            "---\nrecord: party\nwho: bo\nkind: other\nsector: elsewhere\nidentity: ours\n---\n\n## Log\n\n"
            "- 2025-03-01 · appeared · In 30 photos — source: file:Registry/people/bo.md\n"
            "- 2025-03-01 · often · In 0 of your months, 30 photos — source: file:Registry/people/bo.md\n");
  EXPECT_NE(files[6].content.find("- 2025-03-01 · family · Your child — source"), std::string::npos);
  EXPECT_NE(files[8].content.find("appeared · In 1 photo — source"), std::string::npos);
  EXPECT_NE(files[8].content.find("- 2025-03-01 · friend · friend — source"), std::string::npos);

  const auto again = life_map_files({ann}, std::nullopt,
                                    {"Notes/quillmoor/maps/life/map.md", "Notes/quillmoor/who/ann-lee.md",
                                     "Notes/quillmoor/maps/life/parties/ann-lee.md"},
                                    "2025-03-01");
  EXPECT_TRUE(again.empty());
  EXPECT_NE(life_map_files({}, "  ", {}, "d")[0].content.find("name: You"), std::string::npos);
}

TEST(LifeMapFiles, FirstAnswerPeople) {
  const auto files = first_answer_life_files(
      {{"Rudi", Relation::close}, {"rudi", Relation::family}, {"Me", std::nullopt}, {"Dee", Relation::colleague}}, "me",
      {}, "2025-03-01");
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[1].content,
            "---\nrecord: party\nwho: rudi\nkind: other\nsector: elsewhere\nidentity: ours\n---\n\n## Log\n\n"
            "- 2025-03-01 · close · Named in your first answer — source: file:Notes/setup.md\n");
  EXPECT_NE(files[3].content.find("kind: colleague\nsector: work\n"), std::string::npos);
  EXPECT_NE(files[3].content.find("· around · Named"), std::string::npos);
}

TEST(SaidLines, SetFieldsAndAppendToTheLog) {
  const std::string party = "---\nwho: a\nsector: x\nsector: y\nkind: other\n---\n\n## Log\n\n- old\n\n\n## Notes\nn\n";
  EXPECT_EQ(add_said_line(party, Relation::friend_, "met\nfor — coffee", "2025-03-01"),
            "---\nwho: a\nsector: friends\nsector: friends\nkind: friend\n---\n\n## Log\n\n- old\n"
            "- 2025-03-01 · friend · met for - coffee — source: said:person 2025-03-01\n\n## Notes\nn\n");
  EXPECT_EQ(add_said_line("---\nwho: a\n---\n", Relation::close, "hi", "d"),
            "---\nwho: a\n---\n\n## Log\n- d · close · hi — source: said:person d\n");
  EXPECT_EQ(add_said_line("", Relation::acquaintance, "hi", "d"),
            "\n\n## Log\n- d · note · hi — source: said:person d\n");
  EXPECT_EQ(set_party_field("---\nwho: a\n---\nbody\n", "sector", "work"), "---\nwho: a\nsector: work\n---\nbody\n");
  EXPECT_EQ(set_party_field("no front matter\nsector: x", "sector", "work"), "no front matter\nsector: x");
  EXPECT_EQ(set_party_field("---\nwho: a\n---\n", "kind", "a\nwho: b"), "---\nwho: a\nkind: \"a\\nwho: b\"\n---\n");
}

}  // namespace
}  // namespace qm::decisions
