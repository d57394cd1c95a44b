#include "desktop-app/life/films_screen.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "core-lib/codec/json_reader.h"
#include "core-lib/codec/json_writer.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/testing_vault_daemon.h"

namespace qm::desktop {
namespace {

TEST(FilmsScreenTest, FilmsGetTheirAddresses) {
  auto reply = json::parse(
      R"({"sets":[{"films":[{"file_path":"C:\\Vault\\films\\2024-03\\a b.mp4","src":"old"},)"
      R"({"poster_path":"/v/p.jpg"},"just text"]},{"films":3},"odd"]})");
  ASSERT_TRUE(reply);
  add_film_addresses(*reply, 21442);
  EXPECT_EQ(json::to_text(*reply),
            R"({"sets":[{"films":[{"file_path":"C:\\Vault\\films\\2024-03\\a b.mp4",)"
            R"("src":"http://127.0.0.1:21442/life/films/file?path=C%3A%5CVault%5Cfilms%5C2024-03%5Ca%20b.mp4"},)"
            R"({"poster_path":"/v/p.jpg","poster_src":"http://127.0.0.1:21442/life/films/file?path=%2Fv%2Fp.jpg"},)"
            R"("just text"]},{"films":3},"odd"]})");
  json::Value none = json::Value::object();
  add_film_addresses(none, 1);
  EXPECT_EQ(json::to_text(none), "{}");
}

// The page plays only films registered for its media scheme: a film whose
// file leads out of the vault, or is missing, gets no token, and a poster
// that leads out gives no picture.
TEST(FilmsScreenTest, OnlyFilmsInsideTheVaultGetAMediaToken) {
  fakes::ChosenVault vault;
  const std::filesystem::path folder = vault.root() / "Media" / "studios" / "s" / "2024-03";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "in.mp4", std::ios::binary) << "film";
  std::ofstream(folder / "in.png", std::ios::binary) << "\x89PNG";
  std::filesystem::create_symlink("/etc/passwd", folder / "out.mp4");
  std::filesystem::create_symlink("/etc/passwd", folder / "out.png");
  auto reply = json::parse(
      R"({"sets":[{"films":[{"file_path":"Media/studios/s/2024-03/in.mp4","poster_path":"Media/studios/s/2024-03/in.png"},)"
      R"({"file_path":"Media/studios/s/2024-03/out.mp4","poster_path":"Media/studios/s/2024-03/out.png"},)"
      R"({"file_path":"Media/studios/s/2024-03/gone.mp4"},{"file_path":"Media/studios/s/2024-03/in.png"}]}]})");
  ASSERT_TRUE(reply);
  add_film_media_tokens(*reply, vault.root());
  const auto& films = reply->find("sets")->as_array()[0].find("films")->as_array();
  const json::Value* token = films[0].find("media_token");
  ASSERT_TRUE(token && token->is_string());
  EXPECT_TRUE(token->as_string().view().ends_with("-in.mp4"));
  const json::Value* poster = films[0].find("poster_data");
  ASSERT_TRUE(poster && poster->is_string());
  EXPECT_TRUE(poster->as_string().view().starts_with("data:image/png;base64,"));
  for (std::size_t n = 1; n < films.size(); ++n) {
    EXPECT_FALSE(films[n].find("media_token")) << n;
    EXPECT_FALSE(films[n].find("poster_data")) << n;
  }
}

TEST(FilmsScreenTest, SettingAndKeepAskTheDaemon) {
  fakes::ChosenVault vault;
  EXPECT_EQ(month_films("2024-3").error().display(), "not a month: 2024-3");
  EXPECT_EQ(month_films("2024-03").error().display(), "no daemon port file");
  std::mutex lock;
  std::vector<std::string> sent;
  http::Router router;
  auto keep = [&](http::Request& q) {
    std::lock_guard held(lock);
    sent.push_back(std::string(http::method_name(q.method)) + " " + q.path + " " + q.body);
    return http::Reply::json(R"({"ok":true,"title":"daemon's","on":true})");
  };
  for (auto [method, route] : {std::pair{http::Method::get, "/life/films/setting"},
                               {http::Method::post, "/life/films/setting"},
                               {http::Method::post, "/life/films/keep"},
                               {http::Method::get, "/life/films"}}) {
    EXPECT_TRUE(router.add(method, route, {keep, method == http::Method::post ? http::BodyUse::json : http::BodyUse{}}));
  }
  testing::VaultDaemon daemon(vault.root(), std::move(router));
  auto read = films_setting(std::nullopt);
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(read->find("title")->as_string().view(), "Films of your months");
  ASSERT_TRUE(films_setting(false));
  ASSERT_TRUE(keep_film("s1", "f2"));
  ASSERT_TRUE(month_films("2024-03"));
  std::lock_guard held(lock);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], "GET /life/films/setting ");
  EXPECT_EQ(sent[1], R"(POST /life/films/setting {"on":false})");
  EXPECT_EQ(sent[2], R"(POST /life/films/keep {"film":"f2","set":"s1"})");
}

}  // namespace
}  // namespace qm::desktop
