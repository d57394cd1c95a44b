#include "core-lib/daemon/routes/life_routes.h"

#include <gtest/gtest.h>

#include "core-lib/services/registry_index/test_support.h"

#include <ctime>

#include "core-lib/daemon/routes/served_daemon.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/sqlite_db.h"

namespace qm::daemon {
namespace {
namespace fs = std::filesystem;

using testing::put_file;

class LifeRoutes : public testing::ServedDaemon {
 protected:
  LifeRoutes() {
    env_.set("XDG_CACHE_HOME", (dir_.path() / "cache-home").string());
    env_.set("TZ", "UTC");
    tzset();
  }
  ~LifeRoutes() override { tzset(); }
  fs::path life_dir() const { return vault_ / "Notes" / "life"; }
  // The vault's own index, where the life routes look for it.
  index::RegistryIndexHandle make_index() {
    auto opened =
        index::open_registry_index_at(vault_ / "Registry", base::vault_cache_dir() / std::string(index::kDbFileName));
    EXPECT_TRUE(opened) << opened.error().display();
    if (opened) index::testing::rows_stand_until_rebuild(**opened);
    return opened ? *opened : nullptr;
  }
  void exec(index::RegistryIndexHandle& handle, std::string_view sql) {
    auto db = handle->lock();
    auto r = db->execute(sql);
    ASSERT_TRUE(r) << r.error().display();
  }
};

TEST_F(LifeRoutes, MonthsAndYears) {
  put_file(life_dir() / "months/2024/03.md", "---\nentry: drafted\nentry_title: Spring\n---\n\n Story \n");
  auto months = get("/life/months");
  EXPECT_EQ(months.status, 200u);
  EXPECT_EQ(months.body, fmt::format(R"({{"months":[{{"period":"2024-03","has_entry":true,"title":"Spring",)"
                                     R"("edited":false,"photos":[],"written_at":null,"people":[]}}],"months_dir":{}}})",
                                     json::to_text(json::Value((life_dir() / "months").string()))));
  EXPECT_EQ(get("/life/months/2024-3").status, 404u);
  EXPECT_EQ(get("/life/months/2024-13").status, 404u);
  auto one = parsed(get("/life/months/2024-03"));
  EXPECT_EQ(one.find("body")->as_string(), "Story");

  auto bad = request("PUT", "/life/months/2024-13", R"({"body":"x"})");
  EXPECT_EQ(bad.status, 400u);
  EXPECT_EQ(bad.body, "not a month: 2024-13");
  auto saved = request("PUT", "/life/months/2023-02", R"({"body":" Hello \n"})");
  ASSERT_EQ(saved.status, 200u) << saved.body;
  EXPECT_EQ(parsed(saved).find("edited")->as_bool(), true);

  // A year is its note's summary, keys in place, then its months.
  EXPECT_EQ(get("/life/years").body,
            R"({"years":[{"period":"2024","has_entry":false,"title":null,"edited":false,"photos":[],)"
            R"("written_at":null,"people":[],"months":[{"period":"2024-03","has_entry":true,"title":"Spring",)"
            R"("edited":false,"photos":[],"written_at":null,"people":[]}]},)"
            R"({"period":"2023","has_entry":false,"title":null,"edited":false,"photos":[],)"
            R"("written_at":null,"people":[],"months":[{"period":"2023-02","has_entry":true,"title":null,)"
            R"("edited":true,"photos":[],"written_at":null,"people":[]}]}]})");
  EXPECT_EQ(get("/life/years/2024").status, 404u);
  EXPECT_EQ(get("/life/years/24").status, 404u);
}

TEST_F(LifeRoutes, PiecesOnThisDayAndClues) {
  // Without an index the pieces still answer; on this day does not.
  auto pieces = get("/life/pieces?period=%202024-03%20");
  ASSERT_EQ(pieces.status, 200u) << pieces.body;
  EXPECT_EQ(parsed(pieces).find("piece")->find("slug")->as_string(), "2024-03");
  EXPECT_EQ(get("/life/pieces?period=nonsense").status, 404u);
  EXPECT_EQ(get("/life/pieces").status, 400u);
  EXPECT_EQ(get("/life/onthis?date=03-05&time=7:00").status, 404u);

  auto handle = make_index();
  ASSERT_TRUE(handle);
  exec(handle,
       "INSERT INTO registry_items (file_path, item_type, captured_at, photo_uuid) VALUES "
       "('a', 'photo', 1709622000, 'U1')");  // 2024-03-05 07:00 UTC
  auto day = get("/life/onthis?date=03-05&time=7:05&slots=1");
  ASSERT_EQ(day.status, 200u) << day.body;
  auto v = parsed(day);
  EXPECT_EQ(v.find("day")->as_array().size(), 1u);
  EXPECT_EQ(v.find("minute")->as_array().size(), 1u);
  EXPECT_TRUE(v.find("slots")->find("0700"));
  EXPECT_FALSE(parsed(get("/life/onthis?date=03-05&time=7:05&slots=01")).find("slots"));
  EXPECT_EQ(get("/life/onthis?date=3&time=7:05").status, 404u);

  auto clue = post("/life/pieces/clue", R"({"period":" 2024-03 ","text":"We moved"})");
  ASSERT_EQ(clue.status, 200u) << clue.body;
  EXPECT_TRUE(clue.body.starts_with(R"({"ok":true,"path":")")) << clue.body;
  EXPECT_NE(clue.body.find("-2024-03.md"), std::string::npos);
  auto empty = post("/life/pieces/clue", R"({"period":"2024-03","text":"  "})");
  EXPECT_EQ(empty.status, 400u);
  EXPECT_EQ(empty.body, "Nothing to add");
}

// The routes that read the index keep its connection and their compiled
// statements from one request to the next, and see a rebuilt file.
TEST_F(LifeRoutes, AskedAgainTheIndexRoutesCompileNothing) {
  auto handle = make_index();
  ASSERT_TRUE(handle);
  exec(handle,
       "INSERT INTO registry_items (file_path, item_type, captured_at, photo_uuid) VALUES "
       "('a', 'photo', 1709622000, 'U1')");  // 2024-03-05 07:00 UTC
  const std::vector<std::string> targets = {"/life/onthis?date=03-05&time=7:05&slots=1", "/life/pieces?period=2024-03",
                                            "/life/pieces/back?period=2024-03-05",
                                            "/life/month-timeline?month=2024-03"};
  std::vector<std::string> first;
  for (const auto& t : targets) first.push_back(get(t).body);
  const auto before = base::sqlite::statements_compiled();
  for (std::size_t i = 0; i < targets.size(); ++i) EXPECT_EQ(get(targets[i]).body, first[i]) << targets[i];
  EXPECT_EQ(base::sqlite::statements_compiled() - before, 0u);

  // A rebuild swaps another file in: the next request reads it.
  const fs::path db_path = base::vault_cache_dir() / std::string(index::kDbFileName);
  {
    auto rebuilt = index::open_registry_index_at(vault_ / "Registry", dir_.path() / "rebuilt.sqlite");
    ASSERT_TRUE(rebuilt) << rebuilt.error().display();
    exec(*rebuilt,
         "INSERT INTO registry_items (file_path, item_type, captured_at, photo_uuid) VALUES "
         "('b', 'photo', 1677999600, 'U2'), ('c', 'photo', 1709622000, 'U3')");  // 2023 and 2024, 07:00
  }
  // As a rebuild swaps it in: the old file's writer closed and its log
  // files removed, then the new file renamed over it.
  handle = nullptr;
  for (const char* log : {"-wal", "-shm"}) fs::remove(db_path.string() + log);
  fs::rename(dir_.path() / "rebuilt.sqlite", db_path);
  auto day = parsed(get(targets[0]));
  EXPECT_EQ(day.find("day")->as_array().size(), 2u) << json::to_text(day);
}

TEST_F(LifeRoutes, MonthTimeline) {
  auto none = parsed(get("/life/month-timeline?month=2024-03"));
  EXPECT_FALSE(none.find("ok")->as_bool());
  EXPECT_TRUE(none.find("error")->as_string().starts_with("open ")) << json::to_text(none);
  EXPECT_FALSE(fs::exists(base::vault_cache_dir() / std::string(index::kDbFileName)));

  auto handle = make_index();
  auto words = parsed(get("/life/month-timeline?month=%20March%20"));
  EXPECT_EQ(words.find("error")->as_string(), "not a month: March (YYYY-MM)");
  auto month = get("/life/month-timeline?month=%202024-02%20");
  ASSERT_EQ(month.status, 200u);
  EXPECT_TRUE(month.body.starts_with(R"({"days":[],"empty_days":["2024-02-01",)")) << month.body;
  EXPECT_NE(month.body.find(R"("month":"2024-02","not_connected":)"), std::string::npos);
  EXPECT_TRUE(month.body.ends_with(R"("ok":true,"sources_this_month":[]})")) << month.body;
}

TEST_F(LifeRoutes, PeopleAndNarrative) {
  EXPECT_EQ(get("/life/people").body, R"({"me":null,"people":[]})");
  auto empty = get("/home/narrative");
  EXPECT_EQ(empty.body, fmt::format(R"({{"current_context":null,"long_horizon":null,"may_need_attention":null,)"
                                    R"("eras":null,"biography":null,"life_dir":{}}})",
                                    json::to_text(json::Value(life_dir().string()))));
  put_file(life_dir() / "eras.md", "  ## One\n\n1990\n\n\n");
  put_file(life_dir() / "biography.md", "\n\n  \n");
  auto v = parsed(get("/home/narrative"));
  EXPECT_EQ(v.find("eras")->find("body")->as_string(), "## One\n\n1990");
  EXPECT_TRUE(v.find("biography")->is_null());
}

TEST_F(LifeRoutes, ReviewRequestsStayInsideTheVault) {
  put_file(vault_ / "Notes/drafts/a.md", "a");
  put_file(vault_ / "Notes/drafts/b.md", "b");
  put_file(vault_ / "Notes/page.txt", "x");
  put_file(dir_.path() / "elsewhere/secret.md", "s");
  fs::create_directories(vault_ / "Notes/empty");

  auto refused = [&](std::string body) {
    const json::Value reply = parsed(post("/review/open", std::move(body)));
    const json::Value* error = reply.find("error");
    return error ? error->as_string().str() : "filed: " + json::to_text(reply);
  };
  EXPECT_EQ(refused(R"({"paths":["  "]})"), "no file to show");
  EXPECT_EQ(refused(R"({"paths":["Notes/drafts"],"preview":" file.html "})"),
            "preview file.html is not a web address (http or https)");
  EXPECT_EQ(refused(R"({"paths":["Notes/page.txt"]})"),
            (vault_ / "Notes/page.txt").string() + " is not a Markdown file or a review-md page");
  EXPECT_EQ(refused(R"({"paths":["Notes/empty"]})"), (vault_ / "Notes/empty").string() + " holds no Markdown file");
  EXPECT_EQ(refused(R"({"paths":["Notes/nope.md"]})"), (vault_ / "Notes/nope.md").string() + " does not exist");
  const std::string outside = (dir_.path() / "elsewhere/secret.md").string();
  EXPECT_EQ(refused(fmt::format(R"({{"paths":["{}"]}})", outside)), outside + " is outside the vault");
  EXPECT_EQ(refused(R"({"paths":["../elsewhere/secret.md"]})"),
            (vault_ / "../elsewhere/secret.md").string() + " is outside the vault");
  // Outside, the answer is the same whatever lies there: nothing, a folder
  // or a file of another kind; so it tells nothing of what is there.
  put_file(dir_.path() / "elsewhere/key.pem", "k");
  for (const fs::path& path :
       {dir_.path() / "elsewhere/none.md", dir_.path() / "elsewhere", dir_.path() / "elsewhere/key.pem"}) {
    const std::string there = path.string();
    EXPECT_EQ(refused(fmt::format(R"({{"paths":["{}"]}})", there)), there + " is outside the vault");
  }

  auto filed = parsed(post("/review/open", R"({"paths":["Notes/drafts"],"title":"   ","preview":" https://x "})"));
  ASSERT_TRUE(filed.find("ok")->as_bool()) << json::to_text(filed);
  const auto* request = filed.find("request");
  EXPECT_EQ(request->find("files")->as_array().size(), 2u);
  EXPECT_TRUE(request->find("title")->is_null());
  EXPECT_EQ(request->find("preview")->as_string(), "https://x");
  EXPECT_EQ(request->find("kind")->as_string(), "review");
  auto listed = parsed(get("/review/requests")).find("requests")->as_array();
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.back().find("id")->as_u64(), request->find("id")->as_u64());
}

TEST_F(LifeRoutes, MediaFoldersListsOfferedThenChosen) {
  const fs::path pictures = dir_.path() / "home/Pictures";
  fs::create_directories(pictures);
  env_.set("HOME", (dir_.path() / "home").string());
  models::AppConfig config;
  config.quillmoor_path = vault_.string();
  config.media_folders = std::vector<std::string>{"/data/b", "/data/b/inner", "/data/b"};
  put_file(vault_ / ".tallyfern/config.json", codec::to_json_text(config));
  config::invalidate_config_cache();
  auto reply = get("/media-folders");
  EXPECT_EQ(reply.body,
            fmt::format(R"({{"chosen_by_person":true,"folders":[{{"chosen":false,"offered":true,"path":{}}},)"
                        R"({{"chosen":true,"offered":false,"path":"/data/b"}},)"
                        R"({{"chosen":true,"offered":false,"path":"/data/b/inner"}}],"ok":true}})",
                        json::to_text(json::Value(pictures.string()))));
}

TEST_F(LifeRoutes, EventsFilmsSettingAndPieceBack) {
  EXPECT_EQ(get("/life/events?period=2024-3").status, 400u);
  put_file(life_dir() / "events/2024/a.md", "---\nstart: 2024-03-05\n---\n");
  auto events = parsed(get("/life/events?period=2024-03"));
  ASSERT_EQ(events.find("events")->as_array().size(), 1u);
  EXPECT_EQ(events.find("events")->as_array()[0].find("path")->as_string(), "Notes/life/events/2024/a.md");
  EXPECT_EQ(get("/life/films/setting").body, R"({"on":true})");
  EXPECT_EQ(post("/life/films/setting", R"({"on":false})").body, R"({"on":false})");
  EXPECT_EQ(get("/life/films/setting").body, R"({"on":false})");
  auto back = get("/life/pieces/back?period=%202024-03%20");
  ASSERT_EQ(back.status, 200u) << back.body;
  EXPECT_TRUE(back.body.starts_with(R"({"slug":"2024-03","written_at":null,"based_on":false,"trails":[])"))
      << back.body;
  EXPECT_EQ(get("/life/pieces/back?period=era-1").status, 404u);
}

TEST_F(LifeRoutes, EraCandidatesNeedTheOpenIndex) {
  EXPECT_EQ(get("/life/era-candidates").body, R"({"error":"Index not initialized","ok":false})");
  open_index();
  {
    auto db = index_->lock();
    ASSERT_TRUE(
        db->execute("INSERT INTO registry_items (file_path, item_type, captured_at, locality) VALUES "
                    "('a', 'photo', 1560000000, 'Lisbon'), ('b', 'photo', 1560000100, 'Lisbon'), "
                    "('c', 'photo', 1560000200, 'Lisbon')"));
  }
  EXPECT_EQ(get("/life/era-candidates").body,
            R"({"eras":[{"date_end":"2019-12","date_start":"2019-01","name":"Lisbon years","photo_count":3,)"
            R"("slug":"lisbon-years-2019-2019","top_people":[],"top_places":["Lisbon"]}],"ok":true})");
}

}  // namespace
}  // namespace qm::daemon
