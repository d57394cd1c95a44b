#include "core-lib/daemon/routes/life_map_routes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core-lib/daemon/routes/served_daemon.h"

namespace qm::daemon {
namespace {
namespace fs = std::filesystem;

using testing::put_file;

class LifeMapRoutes : public testing::ServedDaemon {
 protected:
  LifeMapRoutes() {
    put_file(vault_ / "Registry/ada/people/me.md", "---\nname: Ada\nis_me: true\n---\n");
    put_file(vault_ / "Registry/ada/people/bo.md", "---\nname: Bo\nphoto_count: 4\n---\n");
    put_file(vault_ / "Notes/life/months/2024/03.md", "---\npeople:\n  - {name: Bo, slug: bo}\n---\n");
  }
  fs::path party(std::string_view slug) const {
    return vault_ / "Notes/quillmoor/maps/life/parties" / (std::string(slug) + ".md");
  }
};

TEST_F(LifeMapRoutes, BeforeTheMapIsBuilt) {
  EXPECT_EQ(get("/life/map/view").body, R"({"ok":true,"people":0,"screen":null,"svg":null})");
  EXPECT_EQ(get("/life/map/person?slug=bo").body, R"({"error":"the life map is not built yet","ok":false})");
  struct Case {
    const char* query;
    unsigned status;
    const char* body;
  };
  const Case cases[] = {
      {"?view=board", 200, R"({"error":"board is not a view of the life map","ok":false})"},
      {"?view=Map", 200, R"({"error":"Map is not a view of the life map","ok":false})"},
      {"?screen=false", 200, R"({"ok":true,"people":0,"screen":null,"svg":null})"},
  };
  for (const Case& c : cases) {
    auto reply = get(std::string("/life/map/view") + c.query);
    EXPECT_EQ(reply.status, c.status) << c.query;
    EXPECT_EQ(reply.body, c.body) << c.query;
  }
  EXPECT_EQ(get("/life/map/view?screen=yes").status, 400u);
  EXPECT_EQ(get("/life/map/person").status, 400u);
}

TEST_F(LifeMapRoutes, SyncDrawAndShowAPerson) {
  EXPECT_EQ(post("/life/map/sync").body, R"({"ok":true,"written":3})");
  EXPECT_EQ(post("/life/map/sync").body, R"({"ok":true,"written":0})");

  const json::Value view = parsed(get("/life/map/view?screen=true&focus=bo"));
  EXPECT_TRUE(view.find("ok")->as_bool());
  EXPECT_EQ(view.find("people")->as_u64(), 1u);
  EXPECT_TRUE(view.find("screen")->is_object());
  EXPECT_TRUE(view.find("svg")->as_string().starts_with("<svg")) << json::to_text(view);
  for (const char* name : {"network", "lifelines"}) {
    EXPECT_TRUE(parsed(get(std::string("/life/map/view?view=") + name)).find("ok")->as_bool()) << name;
  }

  const auto person = get("/life/map/person?slug=bo");
  const json::Value p = parsed(person);
  std::vector<std::string> keys;
  for (const auto& [key, value] : p.as_object()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"kind", "log", "months", "name", "ok", "ring", "sector", "slug", "who"}));
  EXPECT_EQ(p.find("name")->as_string(), "Bo");
  EXPECT_EQ(json::to_text(*p.find("months")), R"(["2024-03"])");
  EXPECT_FALSE(p.find("log")->as_array().empty());
  EXPECT_EQ(json::to_text(p.find("who")->as_array().at(3)),
            R"({"key":"colleague","label_key":"people_who_colleague"})");
  EXPECT_EQ(p.find("who")->as_array().size(), 6u);
  EXPECT_EQ(get("/life/map/person?slug=zed").body, R"({"error":"zed is not on the map","ok":false})");

  // What the person says moves Bo to work and is logged; the labels are the map's words.
  EXPECT_EQ(post("/life/map/say", R"({"slug":"bo","who":"colleague"})").body, R"({"ok":true})");
  const json::Value said = parsed(get("/life/map/person?slug=bo"));
  EXPECT_EQ(said.find("sector")->as_string(), "Work");
  EXPECT_EQ(said.find("kind")->as_string(), "Colleague");
  EXPECT_GT(said.find("log")->as_array().size(), p.find("log")->as_array().size());
}

TEST_F(LifeMapRoutes, SayNeedsAPartyNoteAndAPlainSlug) {
  struct Case {
    const char* body;
    const char* reply;
  };
  const Case cases[] = {
      {R"({"slug":"../bo","who":"friend"})", R"({"error":"not a person on the map","ok":false})"},
      {R"({"slug":"a\\b","who":"friend"})", R"({"error":"not a person on the map","ok":false})"},
      {R"({"slug":"..","who":"friend"})", R"({"error":".. has no record yet","ok":false})"},
      {R"({"slug":"zed","who":"friend","words":"hi"})", R"({"error":"zed has no record yet","ok":false})"},
  };
  for (const Case& c : cases) EXPECT_EQ(post("/life/map/say", c.body).body, c.reply) << c.body;
  EXPECT_FALSE(fs::exists(party("zed")));
  EXPECT_FALSE(fs::exists(vault_ / "Notes/quillmoor/maps/life/parties"));
  EXPECT_EQ(post("/life/map/say", R"({"slug":"bo","who":"neighbor"})").status, 422u);
  EXPECT_EQ(post("/life/map/say", R"({"slug":"bo","who":"Friend"})").status, 422u);
  // A FIFO a round left as a party's note is no record, and holds no answer up.
  fs::create_directories(party("fifo").parent_path());
  ASSERT_EQ(::mkfifo(party("fifo").c_str(), 0600), 0);
  EXPECT_EQ(post("/life/map/say", R"({"slug":"fifo","who":"friend"})").body,
            R"({"error":"fifo has no record yet","ok":false})");
  fs::remove(party("fifo"));
}

}  // namespace
}  // namespace qm::daemon
