#include "desktop-app/life/films_screen.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/reply_corpus.h"
#include "desktop-app/testing/testing_vault_daemon.h"

namespace qm::desktop {
namespace {

models::FilmView film_at(std::string file, std::optional<std::string> poster = std::nullopt) {
  models::FilmView film;
  film.id = "f";
  film.file_path = std::move(file);
  film.poster_path = std::move(poster);
  return film;
}

TEST(FilmsScreenTest, FilmsGetTheirAddresses) {
  const json::Value windows = fakes::as_json(page_film_reply(film_at("C:\\Vault\\films\\2024-03\\a b.mp4"), 21442));
  EXPECT_EQ(windows.find("src")->as_string().view(),
            "http://127.0.0.1:21442/life/films/file?path=C%3A%5CVault%5Cfilms%5C2024-03%5Ca%20b.mp4");
  EXPECT_FALSE(windows.find("poster_src"));
  const json::Value poster = fakes::as_json(page_film_reply(film_at("f.mp4", "/v/p.jpg"), 21442));
  EXPECT_EQ(poster.find("poster_src")->as_string().view(), "http://127.0.0.1:21442/life/films/file?path=%2Fv%2Fp.jpg");
  // The rest is the daemon's film as it came.
  json::Value plain = codec::to_json_value(film_at("f.mp4", "/v/p.jpg"));
  plain["poster_src"] = *poster.find("poster_src");
  plain["src"] = *poster.find("src");
  EXPECT_EQ(json::to_text(poster), json::to_text(plain));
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
  const std::string at = "Media/studios/s/2024-03/";
  const json::Value inside = fakes::as_json(page_film_reply(film_at(at + "in.mp4", at + "in.png"), 1, vault.root()));
  const json::Value* token = inside.find("media_token");
  ASSERT_TRUE(token && token->is_string());
  EXPECT_TRUE(token->as_string().view().ends_with("-in.mp4"));
  const json::Value* poster = inside.find("poster_data");
  ASSERT_TRUE(poster && poster->is_string());
  EXPECT_TRUE(poster->as_string().view().starts_with("data:image/png;base64,"));
  const models::FilmView others[] = {film_at(at + "out.mp4", at + "out.png"), film_at(at + "gone.mp4"),
                                     film_at(at + "in.png")};
  for (const models::FilmView& film : others) {
    const json::Value shown = fakes::as_json(page_film_reply(film, 1, vault.root()));
    EXPECT_FALSE(shown.find("media_token")) << film.file_path;
    EXPECT_FALSE(shown.find("poster_data")) << film.file_path;
  }
  // Without the vault, no film is registered.
  EXPECT_FALSE(fakes::as_json(page_film_reply(film_at(at + "in.mp4", at + "in.png"), 1)).find("media_token"));
}

TEST(FilmsScreenTest, SettingAndKeepAskTheDaemon) {
  fakes::ChosenVault vault;
  EXPECT_EQ(fakes::as_json(month_films_reply("2024-3")).error().display(), "not a month: 2024-3");
  EXPECT_EQ(fakes::as_json(month_films_reply("2024-03")).error().display(), "no daemon port file");
  std::mutex lock;
  std::vector<std::string> sent;
  const std::string month = codec::to_json_text(models::LifeFilms{
      .period = "2024-03",
      .sets = {
          {.set = "s1", .studio = "home", .period = "2024-03", .title = "March", .films = {film_at("Media/a.mp4")}}}});
  http::Router router;
  auto keep = [&](http::Request& q) {
    std::lock_guard held(lock);
    sent.push_back(std::string(http::method_name(q.method)) + " " + q.path + " " + q.body);
    if (q.path == "/life/films/keep") return http::Reply::json(R"({"period":"2024-03","title":"daemon's","films":[]})");
    if (q.path == "/life/films") return http::Reply::json(month);
    return http::Reply::json(R"({"ok":true,"title":"daemon's","on":true})");
  };
  for (auto [method, route] : {std::pair{http::Method::get, "/life/films/setting"},
                               {http::Method::post, "/life/films/setting"},
                               {http::Method::post, "/life/films/keep"},
                               {http::Method::get, "/life/films"}}) {
    EXPECT_TRUE(
        router.add(method, route, {keep, method == http::Method::post ? http::BodyUse::json : http::BodyUse{}}));
  }
  testing::VaultDaemon daemon(vault.root(), std::move(router));
  auto read = fakes::as_json(films_setting_reply(std::nullopt));
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(read->find("title")->as_string().view(), "Films of your months");
  ASSERT_TRUE(fakes::as_json(films_setting_reply(false)));
  ASSERT_TRUE(keep_film("s1", "f2"));
  auto films = fakes::as_json(month_films_reply("2024-03"));
  ASSERT_TRUE(films) << films.error().display();
  const json::Value& set = films->find("sets")->as_array().at(0);
  EXPECT_EQ(set.find("title")->as_string().view(), "March");
  EXPECT_TRUE(set.find("films")->as_array().at(0).find("src")->as_string().view().ends_with("path=Media%2Fa.mp4"));
  {
    fakes::ReplyCorpus corpus;
    corpus.add("setting", read);
    corpus.add("films", films);
    corpus.add("a film inside the vault",
               fakes::as_json(page_film_reply(film_at("Media/a b.mp4", "Media/p.jpg"), 21442)));
    // The daemon's port is the test's own.
    const std::string& text = corpus.text();
    const std::size_t at = text.find("127.0.0.1:") + 10;
    corpus.replace(text.substr(at - 1, text.find('/', at) - at + 1), ":<port>");
    corpus.expect_captured("life_films");
  }
  std::lock_guard held(lock);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], "GET /life/films/setting ");
  EXPECT_EQ(sent[1], R"(POST /life/films/setting {"on":false})");
  EXPECT_EQ(sent[2], R"(POST /life/films/keep {"film":"f2","set":"s1"})");
}

}  // namespace
}  // namespace qm::desktop
