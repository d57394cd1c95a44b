#include "desktop-app/life/knowledge_screen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "core-lib/services/registry_index/test_support.h"

#include <fstream>
#include <future>

#include "codec/json_writer.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "desktop-app/daemon_link/index_reader.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/reply_corpus.h"

namespace qm::desktop {
namespace {

class KnowledgeScreenTest : public ::testing::Test {
 protected:
  void fill(std::string_view sql) {
    auto index = index::open_registry_index_at(vault_.root() / "Registry", registry_index_path(vault_.root()));
    ASSERT_TRUE(index) << index.error().display();
    index::testing::rows_stand_until_rebuild(**index);
    auto writer = base::sqlite::Connection::open(registry_index_path(vault_.root()));
    ASSERT_TRUE(writer);
    auto done = writer->execute(sql);
    ASSERT_TRUE(done) << done.error().display();
  }
  json::Value rows(std::string_view segment, std::optional<std::int32_t> year = std::nullopt) {
    auto reply = fakes::as_json(knowledge_reply(segment, year));
    EXPECT_TRUE(reply) << reply.error().display();
    return reply ? *reply->find("rows") : json::Value();
  }
  fakes::ChosenVault vault_;
};

std::string entity_row(std::string_view type, std::string_view slug, std::string_view name, std::string_view count,
                       std::string_view extra_column = "date_end", std::string_view extra = "NULL",
                       std::string_view identity = "NULL") {
  return "INSERT INTO entities (file_path, entity_type, slug, name, asset_count, identity_id, " +
         std::string(extra_column) + ") VALUES ('/" + std::string(type) + "/" + std::string(slug) + "', '" +
         std::string(type) + "', '" + std::string(slug) + "', '" + std::string(name) + "', " + std::string(count) +
         ", " + std::string(identity) + ", " + std::string(extra) + ");";
}

TEST(KnowledgeWordsTest, DateLabelsAndFrontMatter) {
  const struct {
    std::string in;
    std::optional<std::string> out;
  } dates[] = {{"2023-07-04", "4 Jul 2023"}, {"2023-07-04T10:00", "4 Jul 2023"}, {"2023-13-04", std::nullopt},
               {"2023-7-4", std::nullopt},   {"abcd-07-04", "4 Jul abcd"},       {"2023-12-xx", std::nullopt}};
  for (const auto& c : dates) EXPECT_EQ(knowledge_date_label(c.in), c.out) << c.in;

  EXPECT_EQ(knowledge_front_value("---\nprimary_owner: \"rudi\"\n---\nbody", "primary_owner"), "rudi");
  EXPECT_EQ(knowledge_front_value("---\r\nlast_seen: 2024-01-02\r\n---\r\n", "last_seen"), "2024-01-02");
  EXPECT_FALSE(knowledge_front_value("\n---\nprimary_owner: rudi\n---\n", "primary_owner"));
  EXPECT_FALSE(knowledge_front_value("---\n  primary_owner: rudi\n---\n", "primary_owner"));
  EXPECT_FALSE(knowledge_front_value("---\nprimary_owner: rudi\n", "primary_owner"));
  EXPECT_FALSE(knowledge_front_value("---\nprimary_owner:   \n---\n", "primary_owner"));
}

TEST_F(KnowledgeScreenTest, MissingIndexAndUnknownSegment) {
  auto missing = fakes::as_json(knowledge_reply("whatever", std::nullopt));
  fakes::ReplyCorpus corpus;
  corpus.add("no index", missing);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->find("index")->as_string().view(), "missing");
  EXPECT_EQ(missing->find("copy")->find("segments")->as_array()[3].find("prompt")->as_string().view(),
            "Search cameras\u2026");
  fill("");
  EXPECT_EQ(fakes::as_json(knowledge_reply("People", std::nullopt)).error().display(),
            "unknown Knowledge segment People");
  auto empty = fakes::as_json(knowledge_reply("network", std::nullopt));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->find("empty")->find("title")->as_string().view(), "No people yet");
  EXPECT_TRUE(fakes::as_json(knowledge_reply("places", std::nullopt))->find("empty")->is_null());
  corpus.add("network, empty", empty);
  corpus.add("places, empty", fakes::as_json(knowledge_reply("places", std::nullopt)));
  corpus.expect_captured("life_knowledge_empty");
}

TEST_F(KnowledgeScreenTest, SegmentsWordTheirRows) {
  fill(entity_row("person", "ann", "Ann", "1234", "date_end", "'2023-07-04'") +
       entity_row("person", "bo", "Bo", "NULL", "date_end", "'2023-7-4'") +
       entity_row("person", "rudi", "Rudi", "3", "date_end", "NULL", "'me'") +
       entity_row("group", "trio", "Trio", "4", "related_people", "'Vov, Bo,, Cy '") +
       entity_row("place", "oslo", "Oslo", "7", "date_end", "NULL") +
       "INSERT INTO social_graph_yearly_counts VALUES ('me', 'Rudi', 2023, 5);"
       "INSERT INTO social_graph_yearly_counts VALUES ('other', 'Ann', 2023, 9);"
       "INSERT INTO social_graph_cooccurrence VALUES ('me', 'Bo', 'Ann', 2023, 2);"
       "INSERT INTO social_graph_cooccurrence VALUES ('me', 'Ann', 'Bo', 2024, 3);"
       "INSERT INTO social_graph_cooccurrence VALUES ('me', 'Ann', 'Ann', 2024, 9);"
       "INSERT INTO registry_items (file_path, item_type, captured_at, location_name, is_hidden) VALUES "
       "('/1', 'photo', 1688000000, 'Bergen', 0), ('/2', 'video', 1688000000, 'Bergen', NULL), "
       "('/3', 'photo', 1688000000, 'Bergen', 1), ('/4', 'photo', 1600000000, 'Bergen', 0);");
  EXPECT_EQ(json::to_text(rows("people")),
            R"([{"count":"1,234","detail":"Last seen 4 Jul 2023","name":"Ann","slug":"ann"},)"
            R"({"count":"3","detail":null,"name":"Rudi","slug":"rudi"},)"
            R"({"count":"0","detail":null,"name":"Bo","slug":"bo"}])");
  // Only the same identity joins: Ann's counts are another identity's.
  EXPECT_EQ(json::to_text(rows("people", 2023)), R"([{"count":"5 photos in 2023","name":"Rudi","slug":"rudi"}])");
  EXPECT_EQ(json::to_text(rows("places", 2023)), R"([{"count":"2 photos in 2023","name":"Bergen","slug":"Bergen"}])");
  EXPECT_EQ(json::to_text(rows("places")), R"([{"count":"7","name":"Oslo","slug":"oslo"}])");
  EXPECT_EQ(json::to_text(rows("groups")), R"([{"count":"4","detail":"3 members","name":"Trio","slug":"trio"}])");
  EXPECT_EQ(json::to_text(rows("network")), R"([{"a":"Ann","b":"Bo","count":"5 photos"}])");
  auto groups = fakes::as_json(knowledge_reply("groups", 2023));
  {
    fakes::ReplyCorpus corpus;
    for (const char* segment : {"people", "places", "groups", "network", "devices"}) {
      corpus.add(std::string(segment), fakes::as_json(knowledge_reply(segment, std::nullopt)));
      corpus.add(std::string(segment) + " in 2023", fakes::as_json(knowledge_reply(segment, 2023)));
    }
    corpus.expect_captured("life_knowledge");
  }
  ASSERT_TRUE(groups);
  EXPECT_EQ(groups->find("year_banner")->find("title")->as_string().view(), "Year filter (2023) is on");
  std::ofstream(vault_.root() / ".tallyfern" / "config.json") << R"({"locale":"de"})";
  groups = fakes::as_json(knowledge_reply("groups", 2023));
  ASSERT_TRUE(groups);
  EXPECT_EQ(groups->find("year_banner")->find("title")->as_string().view(), "Jahresfilter (2023) ist an");
  EXPECT_EQ(groups->find("year_banner")->find("clear")->as_string().view(), "Jahresfilter aufheben");
  std::filesystem::remove(vault_.root() / ".tallyfern" / "config.json");
  auto devices = fakes::as_json(knowledge_reply("devices", std::nullopt));
  ASSERT_TRUE(devices);
  EXPECT_EQ(devices->find("empty")->find("title")->as_string().view(), "No camera devices yet");
}

TEST_F(KnowledgeScreenTest, CamerasReadTheirNotesInsideTheVault) {
  const auto note = vault_.root() / "Registry" / "me" / "devices" / "cam.md";
  std::filesystem::create_directories(note.parent_path());
  std::ofstream(note) << "---\nprimary_owner: rudi\nlast_seen: 2024-02-09\n---\n";
  const auto outside = vault_.tmp().path() / "outside.md";
  std::ofstream(outside) << "---\nprimary_owner: rudi\n---\n";
  fill(entity_row("person", "rudi", "Rudi", "3") +
       "INSERT INTO entities (file_path, entity_type, slug, name, asset_count) VALUES ('" + note.string() +
       "', 'device', 'cam', 'Cam', 9), ('" + outside.string() + "', 'device', 'far', 'Far', 2);");
  EXPECT_EQ(json::to_text(rows("devices")),
            R"([{"count":"9","detail":"Last used 9 Feb 2024","name":"Cam","owner":"Rudi","slug":"cam"},)"
            R"({"count":"2","detail":null,"name":"Far","owner":null,"slug":"far"}])");
}

// A pipe in a camera note's place is not waited on: the camera is listed
// without what its note would say.
TEST_F(KnowledgeScreenTest, APipeInACameraNotesPlaceIsPassedOver) {
  const auto note = vault_.root() / "Registry" / "me" / "devices" / "cam.md";
  std::filesystem::create_directories(note.parent_path());
  ASSERT_EQ(::mkfifo(note.c_str(), 0600), 0);
  fill("INSERT INTO entities (file_path, entity_type, slug, name, asset_count) VALUES ('" + note.string() +
       "', 'device', 'cam', 'Cam', 9);");
  auto listed = std::async(std::launch::async, [&] { return json::to_text(rows("devices")); });
  const bool ready = listed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!ready) ::close(::open(note.c_str(), O_WRONLY | O_NONBLOCK));  // lets a waiting read go
  ASSERT_TRUE(ready) << "the screen waited on the pipe";
  EXPECT_EQ(listed.get(), R"([{"count":"9","detail":null,"name":"Cam","owner":null,"slug":"cam"}])");
}

}  // namespace
}  // namespace qm::desktop
