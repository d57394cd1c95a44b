#include "core-lib/daemon/routes/film_routes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "core-lib/daemon/routes/served_daemon.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;
using testing::put_file;

class FilmRoutes : public testing::ServedDaemon {
 protected:
  fs::path studios() const { return vault_ / "Media/studios"; }
};

constexpr std::string_view kSet =
    R"({"period": "2026-11", "title": "November", "films": [{"id": "a", "audience": "friends", "file": "a.mp4"},
       {"id": "b", "audience": "friends", "style": "warm", "language": "sv", "file": "b.mp4"}]})";

TEST_F(FilmRoutes, ListsKeepsAndServesTheMonthsFilms) {
  auto empty = get("/life/films?period=2026-10");
  ASSERT_EQ(empty.status, 200u) << empty.body;
  EXPECT_EQ(empty.body, R"({"period":"2026-10","on":true,"sets":[],"making":false})");
  for (std::string_view bad : {"2024-13", "2024-1", "24-01-01"}) {
    auto refused = get(fmt::format("/life/films?period={}", bad));
    EXPECT_EQ(refused.status, 400u) << bad;
    EXPECT_EQ(refused.body, "");
  }

  put_file(studios() / "memories/nov/films.json", kSet);
  fs::create_directories(vault_ / "Notes/lurewell/studios/memories");
  auto listed = parsed(get("/life/films?period=2026-11"));
  ASSERT_EQ(listed.find("sets")->as_array().size(), 1u);

  auto kept = post("/life/films/keep", R"({"set": "Media/studios/memories/nov/films.json", "film": "b"})");
  ASSERT_EQ(kept.status, 200u) << kept.body;
  EXPECT_EQ(parsed(kept).find("kept")->find("friends")->as_string(), "b");
  auto notes = post("/life/films/keep", R"({"set": "Notes/films.json", "film": "b"})");
  EXPECT_EQ(notes.status, 400u);
  EXPECT_EQ(notes.body, "`Notes/films.json` is not a films.json under Media/studios");
  EXPECT_EQ(notes.header("content-type"), "text/plain; charset=utf-8");
  const auto films = parsed(get("/life/films?period=2026-11")).find("sets")->as_array()[0].find("films")->as_array();
  EXPECT_FALSE(films[0].find("kept")->as_bool());
  EXPECT_TRUE(films[1].find("kept")->as_bool());

  put_file(studios() / "memories/nov/master.MP4", "film bytes");
  put_file(studios() / "memories/nov/poster.heic", "still");
  put_file(vault_ / "Notes/secret.md", "private");
  fs::create_directories(studios() / "memories/nov/folder.mp4");
  fs::create_symlink(vault_ / "Notes/secret.md", studios() / "memories/nov/link.mp4");
  auto film = get("/life/films/file?path=Media/studios/memories/nov/master.MP4");
  ASSERT_EQ(film.status, 200u);
  EXPECT_EQ(film.body, "film bytes");
  EXPECT_EQ(film.header("content-type"), "video/mp4");
  EXPECT_EQ(film.header("cache-control"), "no-cache");
  EXPECT_EQ(get("/life/films/file?path=Media/studios/memories/nov/poster.heic").header("content-type"),
            "application/octet-stream");
  for (std::string_view path :
       {"Notes/secret.md", "Media/studios/../Notes/secret.md", "Media/studios/memories/nov/link.mp4",
        "Media/studios/memories/nov/none.mp4", "/etc/passwd"}) {
    auto refused = get(fmt::format("/life/films/file?path={}", path));
    EXPECT_EQ(refused.status, 404u) << path;
    EXPECT_EQ(refused.body, "not a studio file") << path;
    EXPECT_EQ(std::ranges::count_if(refused.headers, [](const auto& h) { return h.first == "content-type"; }), 1)
        << path;
  }
  ASSERT_EQ(::mkfifo((studios() / "memories/nov/fifo.mp4").c_str(), 0600), 0);
  for (std::string_view path : {"Media/studios/memories/nov/folder.mp4", "Media/studios/memories/nov/fifo.mp4"}) {
    auto unread = get(fmt::format("/life/films/file?path={}", path));
    EXPECT_EQ(unread.status, 404u) << path;
    EXPECT_EQ(unread.body, "missing") << path;
  }
}

}  // namespace
}  // namespace qm::daemon
