#include "desktop-app/life/life_map.h"

#include <gtest/gtest.h>

#include <mutex>

#include "codec/json_writer.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/reply_corpus.h"
#include "desktop-app/testing/testing_vault_daemon.h"

namespace qm::desktop {
namespace {

TEST(LifeMapTest, RoutesAndWords) {
  EXPECT_EQ(locale_tag({"sv", "FI"}), "sv-FI");
  EXPECT_EQ(locale_tag({"en", std::nullopt}), "en");
  EXPECT_EQ(life_map_query("map", "sv-FI", std::nullopt), "?view=map&locale=sv-FI");
  EXPECT_EQ(life_map_query("map", "en", std::string()), "?view=map&locale=en");
  EXPECT_EQ(life_map_query("network", "en", std::string("Rudi Berg")), "?view=network&locale=en&focus=Rudi%20Berg");
  const json::Value words = fakes::as_json(people_word_map({"en", std::nullopt}));
  EXPECT_EQ(words.as_object().size(), 10u);
  EXPECT_FALSE(words.find("who_title")->as_string().view().empty());
}

TEST(LifeMapTest, ViewsAskTheDaemonOnlyForKnownViews) {
  fakes::ChosenVault vault;
  std::mutex lock;
  std::vector<std::string> asked;
  std::string sync_reply = R"({"ok":false,"error":"busy mapping"})";
  http::Router router;
  auto keep = [&](http::Request& q) {
    std::lock_guard held(lock);
    asked.push_back(q.path + (q.query.empty() ? "" : "?" + q.query) + " " + q.body);
    if (q.path == "/life/map/sync") return http::Reply::json(sync_reply);
    return http::Reply::json(R"({"ok":true,"people":0,"screen":null,"svg":null,"words":"old"})");
  };
  EXPECT_TRUE(router.add(http::Method::post, "/life/map/sync", {keep, http::BodyUse::json}));
  EXPECT_TRUE(router.add(http::Method::post, "/life/map/say", {keep, http::BodyUse::json}));
  EXPECT_TRUE(router.add(http::Method::get, "/life/map/view", {keep}));
  testing::VaultDaemon daemon(vault.root(), std::move(router));

  EXPECT_EQ(fakes::as_json(life_map_reply("Map", std::nullopt, true, "Quillmoor")).error().display(),
            "Map is not a view of the life map");
  EXPECT_EQ(fakes::as_json(life_map_reply(" map", std::nullopt, true, "Quillmoor")).error().display(),
            " map is not a view of the life map");
  EXPECT_EQ(fakes::as_json(life_map_reply("map", std::nullopt, true, "Quillmoor")).error().display(), "busy mapping");
  auto view = fakes::as_json(life_map_reply("lifelines", std::string("Ann"), false, "Quillmoor"));
  ASSERT_TRUE(view) << view.error().display();
  EXPECT_TRUE(view->find("words")->is_object());
  // The tabs are the life map's three views, in the vocabulary's order.
  EXPECT_EQ(
      json::to_text(*view->find("views")),
      R"([{"key":"map","label":"People"},{"key":"network","label":"Connections"},{"key":"lifelines","label":"Timeline"}])");
  {
    fakes::ReplyCorpus corpus;
    corpus.add("lifelines", view);
    corpus.expect_captured("life_map");
  }
  EXPECT_TRUE(life_map_say("ann", "friend", ""));
  std::lock_guard held(lock);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0], "/life/map/sync {}");
  EXPECT_EQ(asked[1], "/life/map/view?view=lifelines&locale=en&focus=Ann ");
  EXPECT_EQ(asked[2], R"(/life/map/say {"slug":"ann","who":"friend","words":""})");
}

}  // namespace
}  // namespace qm::desktop
