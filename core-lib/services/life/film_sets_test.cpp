#include "core-lib/services/life/film_sets.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core-lib/services/life/film_reviews.h"
#include "core-lib/services/life/life_test_support.h"
#include "platform/testing/temp_dir.h"

namespace qm::life {
namespace {

namespace fs = std::filesystem;
using life_testing::slurp;
using life_testing::write;

constexpr std::string_view kSet = R"({"period": "2026-11", "title": "November", "extra": 1, "films": [
  {"id": "a", "audience": "friends", "style": "calm", "language": "ZXX", "file": "a.mp4", "poster": "a.jpg",
   "made_with": "Local model", "cost": "0", "seconds": 12},
  {"id": "b", "audience": "friends", "style": "warm", "language": "sv", "file": "b.mp4", "chat": "b-chat.mp4",
   "made_with": "local", "cost": "0.12"},
  {"id": "c", "style": "cut", "language": " und ", "file": "c.mp4", "made_with": "cloud", "cost": "0"}]})";

class FilmSets : public ::testing::Test {
 protected:
  fs::path vault() const { return dir_.path(); }
  fs::path studios() const { return vault() / "Media/studios"; }
  void card(std::string_view name, std::string_view frontmatter, std::string_view body = "") {
    write(vault() / "Registry/me/questions" / name, fmt::format("---\n{}---\n{}", frontmatter, body));
  }
  qm::testing::TempDir dir_;
};

TEST_F(FilmSets, ListsTheMonthsSetsAtTheirDepthsInPathOrder) {
  write(studios() / "b/nov/films.json", kSet);
  write(studios() / "a/nov/cuts/films.json", kSet);
  write(studios() / "a/films.json", kSet);        // depth 2
  write(studios() / "a/x/y/z/films.json", kSet);  // depth 5
  write(studios() / "a/bad/films.json", "{not json");
  write(studios() / "a/nofile/films.json", R"({"period": "2026-11", "films": [{"id": "x"}]})");
  write(studios() / "c/oct/films.json", R"({"period": "2026-10", "event": "Notes/life/events/trip.md", "films": []})");
  write(studios() / "c/sep/films.json", R"({"period": "2026-09", "films": []})");
  const auto sets = list_film_sets(vault(), "2026-11", {"Notes/life/events/trip.md"});
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_EQ(sets[0].set, "Media/studios/a/nov/cuts/films.json");
  EXPECT_EQ(sets[0].studio, "a");
  EXPECT_EQ(sets[1].set, "Media/studios/b/nov/films.json");
  EXPECT_EQ(sets[2].event, "Notes/life/events/trip.md");

  const auto& films = sets[1].films;
  ASSERT_EQ(films.size(), 3u);
  EXPECT_EQ(films[0].language, "");
  EXPECT_EQ(films[0].made_with, "");       // local and free
  EXPECT_EQ(films[1].made_with, "local");  // it cost something
  EXPECT_EQ(films[2].made_with, "cloud");
  EXPECT_EQ(films[2].language, "");
  EXPECT_EQ(films[1].language, "sv");
  EXPECT_EQ(films[0].file_path, "Media/studios/b/nov/a.mp4");
  EXPECT_EQ(films[0].poster_abs, (studios() / "b/nov/a.jpg").string());
  EXPECT_EQ(films[1].chat_path, "Media/studios/b/nov/b-chat.mp4");
  EXPECT_EQ(films[0].chat_path, std::nullopt);
}

TEST_F(FilmSets, KeepingACutRewritesTheSetAndNotesTheLesson) {
  write(studios() / "memories/nov/films.json", kSet);
  fs::create_directories(vault() / "Notes/lurewell/studios/memories");
  auto kept = keep_film(vault(), "Media/studios/memories/nov/films.json", "b", "2026-12-15");
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(kept->kept.at("friends"), "b");
  const std::string text = slurp(studios() / "memories/nov/films.json");
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_NE(text.find("\"seconds\": 12.0"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"event\""), std::string::npos);
  EXPECT_FALSE(fs::exists(studios() / "memories/nov/films.json.tmp"));
  EXPECT_EQ(slurp(vault() / "Notes/lurewell/studios/memories/lessons.md"),
            "\n- 2026-12-15: kept b (warm, sv) for friends, 2026-11.\n");
  ASSERT_TRUE(keep_film(vault(), "Media/studios/memories/nov/films.json", "c", "2026-12-16"));
  EXPECT_TRUE(slurp(vault() / "Notes/lurewell/studios/memories/lessons.md")
                  .ends_with("- 2026-12-16: kept c (cut,  und ) for everyone, 2026-11.\n"));
  {
    // A lessons note that is a link is not appended through.
    qm::testing::TempDir elsewhere;
    const fs::path secret = elsewhere.write("lessons.md", "keep");
    const fs::path lessons = vault() / "Notes/lurewell/studios/memories/lessons.md";
    const std::string kept_lessons = slurp(lessons);
    fs::rename(lessons, lessons.string() + ".real");
    fs::create_symlink(secret, lessons);
    ASSERT_TRUE(keep_film(vault(), "Media/studios/memories/nov/films.json", "c", "2026-12-17"));
    EXPECT_EQ(slurp(secret), "keep");
    fs::remove(lessons);
    fs::rename(lessons.string() + ".real", lessons);
    EXPECT_EQ(slurp(lessons), kept_lessons);
  }

  const auto views = list_film_sets(vault(), "2026-11", {});
  ASSERT_EQ(views.size(), 1u);
  EXPECT_TRUE(views[0].films[1].kept);
  EXPECT_FALSE(views[0].films[0].kept);
  EXPECT_TRUE(views[0].films[2].kept);  // no audience: kept for everyone

  const std::string before = slurp(studios() / "memories/nov/films.json");
  write(vault() / "Notes/films.json", kSet);
  EXPECT_EQ(keep_film(vault(), "Media/studios/memories/nov/films.json", "B", "d").error().message(),
            "There is no cut `B` in Media/studios/memories/nov/films.json.");
  for (std::string set : {"Notes/films.json", "Media/studios/../../Notes/films.json", "Media/studios/x/films.json"})
    EXPECT_EQ(keep_film(vault(), set, "a", "d").error().message(),
              "`" + set + "` is not a films.json under Media/studios");
  EXPECT_EQ(slurp(studios() / "memories/nov/films.json"), before);
}

TEST_F(FilmSets, ReviewAnswersFillAudiencesWithoutAKeptCut) {
  write(studios() / "s/nov/films.json", kSet);
  const std::string review = "review: Media/studios/s/nov/a.mp4\n";
  card("1.md", "status: answered\nanswered_at: '2026-12-02'\nanswer: 'a: the calm one'\n" + review);
  card("2.md", "status: answered\nanswered_at: '2026-12-01'\nanswer: B\u00b7 yes\n" + review);
  card("3.md", "status: answered\nanswered_at: '2026-12-01'\nanswer: C,\nreview: Media/studios/s/nov/sub/c.mp4\n");
  card("4.md", "status: Answered\nanswer: c\n" + review);
  card("5.md", "status: answered\nanswer: cx\n" + review);
  auto views = list_film_sets(vault(), "2026-11", {});
  ASSERT_EQ(views.size(), 1u);
  EXPECT_FALSE(views[0].films[0].kept);
  EXPECT_TRUE(views[0].films[1].kept);   // the earlier answer
  EXPECT_FALSE(views[0].films[2].kept);  // its card reviews another folder

  // The set's own choice wins over any answer.
  write(studios() / "s/nov/films.json",
        std::string(kSet).replace(kSet.rfind("]}"), 2, R"(], "kept": {"friends": "a"}})"));
  views = list_film_sets(vault(), "2026-11", {});
  EXPECT_TRUE(views[0].films[0].kept);
  EXPECT_FALSE(views[0].films[1].kept);
}

TEST_F(FilmSets, AnsweredCardsByThePerson) {
  const auto cards = [](std::string fm, std::string body = "") {
    return std::vector<services::CardText>{{"other", "---\nstatus: answered\nanswer: no\n---\n"},
                                           {"setup-team", "---\n" + fm + "---\n" + body}};
  };
  struct Case {
    std::string frontmatter;
    std::string body;
    std::optional<std::string> answer;
  };
  const std::vector<Case> cases = {
      {"status: answered\nanswer: ' three of us '\n", "", " three of us "},
      {"status: answered\nanswer: ''\n", "## Question\n\nWho?\n\n## Answer\n\nfrom the body\n", "from the body"},
      // Only an answer section that ends the body counts.
      {"status: answered\nanswer: ''\n", "## Answer\n\nfrom the body\n## Notes\nx\n", std::nullopt},
      {"status: answered\nanswered_by: ' user '\nanswer: yes\n", "", "yes"},
      {"status: answered\nanswered_by: agent\nanswer: yes\n", "", std::nullopt},
      {"status: Answered\nanswer: yes\n", "", std::nullopt},
      {"status: answered\nanswer: \"Something's off: wrong\"\n", "", std::nullopt},
      {"status: answered\noff_reasons: ''\nanswer: yes\n", "", "yes"},
      {"status: answered\noff_reasons: wrong month\nanswer: yes\n", "", std::nullopt},
      {"status: open\nanswer: yes\n", "", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(read_answered_card(cards(c.frontmatter, c.body), "setup-team"), c.answer) << c.frontmatter;
}

TEST_F(FilmSets, AFilmIsInMakingUntilItsSetExists) {
  const fs::path queue = vault() / "Notes/lurewell/studios/memories/queue";
  write(queue / "nov-brief.md", "---\nstatus: working\nperiod: 2026-11\n---\n");
  write(queue / "oct-brief.md", "---\nstatus: Working\nperiod: 2026-10\n---\n");
  write(queue / "sep-brief.md", "---\nstatus: done\nperiod: 2026-09\n---\n");
  EXPECT_TRUE(film_in_making(vault(), "2026-11"));
  EXPECT_FALSE(film_in_making(vault(), "2026-10"));
  EXPECT_FALSE(film_in_making(vault(), "2026-09"));
  write(studios() / "memories/nov-brief/films.json", kSet);
  EXPECT_FALSE(film_in_making(vault(), "2026-11"));
}

}  // namespace
}  // namespace qm::life
