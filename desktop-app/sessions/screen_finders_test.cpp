#include "desktop-app/sessions/screen_finders.h"

#include <gtest/gtest.h>

#include <fstream>

#include "codec/json_reader.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

template <class T, class Next>
std::vector<T> finders_walk(Next next) {
  std::vector<T> out;
  while (auto item = next()) out.push_back(std::move(*item));
  return out;
}

void finders_write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ScreenFinders, SetupStepRowsAreCopiesOfTheStepRows) {
  auto rows = json::parse(R"(["tf-sign-in-2", 3, {"state": "x"}, {"name": 4}, {"name": "tf-sign-in-2", "n": 1},
                              {"name": "Sign-In"}, {"name": "x-install"}, {"name": "install"}])");
  ASSERT_TRUE(rows);
  const std::vector<json::Value> list(rows->as_array().begin(), rows->as_array().end());
  ListCursor<json::Value> cursor{list};
  auto got = finders_walk<json::Value>([&] { return next_setup_step_row(cursor); });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], list[4]);
  EXPECT_EQ(got[1], list[6]);
  got[0]["n"] = json::Value(2);
  EXPECT_EQ(list[4].find("n")->as_i64(), 1);
  EXPECT_FALSE(next_setup_step_row(cursor));
}

class FinderRows : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = base::sqlite::Connection::open_in_memory();
    ASSERT_TRUE(opened);
    db_.emplace(std::move(*opened));
  }
  base::sqlite::Statement select(std::string_view sql) {
    auto stmt = db_->prepare(sql);
    EXPECT_TRUE(stmt) << sql;
    return std::move(*stmt);
  }
  std::optional<base::sqlite::Connection> db_;
};

TEST_F(FinderRows, YearCountsStopAtTheFirstColumnOfTheWrongKind) {
  auto good = select("SELECT NULL, 12 UNION ALL SELECT 2024, 3");
  RowCursor rows{&good};
  auto first = next_year_count_row(rows);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(**first, (YearCount{0, 12}));
  auto second = next_year_count_row(rows);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ(**second, (YearCount{2024, 3}));
  auto end = next_year_count_row(rows);
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
  EXPECT_FALSE(*next_year_count_row(rows));

  for (std::string_view sql : {"SELECT 2024.5, 1", "SELECT 2024, NULL", "SELECT 2024, 'x'"}) {
    auto bad = select(sql);
    RowCursor cursor{&bad};
    EXPECT_FALSE(next_year_count_row(cursor)) << sql;
  }
  auto none = select("SELECT 1, 2 WHERE 0");
  RowCursor empty{&none};
  auto nothing = next_year_count_row(empty);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
}

TEST_F(FinderRows, PeriodCloseRunsPassOverRowsWithoutAPeriod) {
  auto stmt = select(
      "SELECT NULL, 'done', NULL UNION ALL SELECT ' ', NULL, '2026-01-02' UNION ALL SELECT '2026-02', 7, 'x' "
      "UNION ALL SELECT 5, 'open', NULL UNION ALL SELECT CAST(X'C328' AS TEXT), 'a', 'b'");
  RowCursor rows{&stmt};
  auto got = finders_walk<PeriodCloseRun>([&] { return next_period_close_run_row(rows); });
  EXPECT_EQ(got, (std::vector<PeriodCloseRun>{{" ", std::nullopt, "2026-01-02"}, {"2026-02", std::nullopt, "x"}}));
  EXPECT_FALSE(next_period_close_run_row(rows));
  RowCursor nothing;
  EXPECT_FALSE(next_period_close_run_row(nothing));
  EXPECT_FALSE(next_period_close_run_row(nothing));
}

TEST(ScreenFinders, OpenCardsAndWhatTheyAreAbout) {
  qm::testing::TempDir dir;
  const fs::path q = dir.path() / "questions";
  finders_write(q / "a.md", "---\nslug: a\nstatus: open\nabout: the lake\nquestion: Where?\n---\n");
  finders_write(q / "b.md", "---\nslug: b\nstatus: \"open\"\nabout: 'the boat'\nquestion: Who?\n---\n");
  finders_write(q / "card.MD", "---\nslug: c\nstatus: open\nabout: upper\nquestion: Q\n---\n");
  finders_write(q / ".md", "---\nslug: d\nstatus: open\nabout: hidden\nquestion: Q\n---\n");
  finders_write(q / "spaces.md", "---\nslug: e\nstatus: open\nabout:    \nquestion: Q\n---\n");
  finders_write(q / "capital.md", "---\nslug: f\nstatus: Open\nabout: capital\nquestion: Q\n---\n");
  finders_write(q / "answered.md", "---\nslug: g\nstatus: answered\nabout: done\nquestion: Q\n---\n");
  finders_write(q / "noslug.md", "---\nstatus: open\nabout: noslug\nquestion: Q\n---\n");
  finders_write(q / "latin1.md", "---\nslug: h\nstatus: open\nabout: caf\xe9\nquestion: Q\n---\n");

  FolderCursor abouts(q);
  auto got = finders_walk<std::string>([&] { return next_open_card_about(abouts); });
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"noslug", "the boat", "the lake"}));

  FolderCursor cards(q);
  auto open = finders_walk<decisions::desk::QuestionCard>([&] { return next_open_question_card(cards); });
  std::vector<std::string> slugs;
  for (const auto& card : open) slugs.push_back(card.slug);
  std::sort(slugs.begin(), slugs.end());
  EXPECT_EQ(slugs, (std::vector<std::string>{"a", "b", "e"}));

  fs::create_directories(dir.path() / "empty");
  FolderCursor empty(dir.path() / "empty");
  EXPECT_FALSE(next_open_question_card(empty));
  FolderCursor missing(dir.path() / "missing");
  EXPECT_FALSE(next_open_card_about(missing));
}

TEST(ScreenFinders, MoneyPeriodsAndJointReports) {
  const std::vector<std::string> names{
      "joint-2026.md", "joint-2026-Q3.md", "joint-3m-2026-05.md",  "joint-1m-2026-05.md", "joint-.md", "Joint-2026.md",
      "joint-2026.MD", "notes.md",         "joint-36m-2026-05.md", "joint-2026-05.md"};
  ListCursor<std::string> cursor{names};
  auto got = finders_walk<std::string>([&] { return next_joint_report_period(cursor); });
  EXPECT_EQ(got, (std::vector<std::string>{"2026", "2026-Q3", "3m-2026-05", "36m-2026-05", "2026-05"}));
  EXPECT_FALSE(next_joint_report_period(cursor));

  struct Case {
    std::string_view label;
    std::optional<MoneyPeriodKind> kind;
  };
  const Case cases[] = {{"2026", MoneyPeriodKind::year},
                        {"+202", MoneyPeriodKind::year},
                        {"2026-13", MoneyPeriodKind::month},
                        {"2026-Qx", MoneyPeriodKind::quarter},
                        {"37m-2026-01", std::nullopt},
                        {"2m-2026-01", MoneyPeriodKind::rolling},
                        {"20x6", std::nullopt},
                        {"", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parse_money_period(c.label), c.kind) << c.label;
}

TEST(ScreenFinders, ReopenableVaultsOnceEach) {
  qm::testing::TempDir dir;
  const fs::path vault = dir.path() / "Vault";
  fs::create_directories(vault / "Registry");
  fs::create_directories(dir.path() / "plain");
  finders_write(dir.path() / "file", "x");
  const fs::path other = dir.path() / "Other";
  fs::create_directories(other / "Registry");
  const std::string text = "\n" + vault.string() + "\n  " + vault.string() + "/  \r\n" +
                           (dir.path() / "file").string() + "\n" + (dir.path() / "plain").string() + "\n" +
                           (dir.path() / "gone").string() + "\n " + other.string() + "\r";
  LineCursor lines{text};
  std::set<std::string> keys;
  auto got = finders_walk<std::string>([&] { return next_reopenable_vault(lines, keys); });
  EXPECT_EQ(got, (std::vector<std::string>{vault.string(), other.string()}));
  EXPECT_EQ(keys.size(), 2u);
}

TEST(ScreenFinders, MarkdownNamesOfAFolder) {
  qm::testing::TempDir dir;
  finders_write(dir.path() / ".md", "");
  finders_write(dir.path() / "md", "");
  finders_write(dir.path() / "notes.MD", "");
  finders_write(dir.path() / "a.md", "");
  fs::create_directories(dir.path() / "old.md");
  FolderCursor entries(dir.path());
  auto got = finders_walk<std::string>([&] { return next_md_file_name(entries); });
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{".md", "a.md", "old.md"}));
}

TEST(ScreenFinders, BooksPeriodsSetBySet) {
  const std::vector<std::string> sets{"home", "empty", "shop"};
  std::vector<std::string> asked;
  BooksPeriods periods(sets, [&](std::string_view set) {
    asked.emplace_back(set);
    if (set == "home")
      return std::vector<PeriodCloseRun>{{"2026-01", "done", std::nullopt}, {"  ", std::nullopt, std::nullopt}};
    if (set == "shop") return std::vector<PeriodCloseRun>{{" 2026-Q1 ", std::nullopt, std::nullopt}};
    return std::vector<PeriodCloseRun>{};
  });
  EXPECT_EQ(periods.next_books_period(), "2026-01");
  EXPECT_EQ(asked, std::vector<std::string>{"home"});
  EXPECT_EQ(periods.next_books_period(), " 2026-Q1 ");
  EXPECT_FALSE(periods.next_books_period());
  EXPECT_EQ(asked, (std::vector<std::string>{"home", "empty", "shop"}));
  BooksPeriods none({}, [](std::string_view) { return std::vector<PeriodCloseRun>{}; });
  EXPECT_FALSE(none.next_books_period());
}

}  // namespace
}  // namespace qm::desktop
