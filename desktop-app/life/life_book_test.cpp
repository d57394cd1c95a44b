#include "desktop-app/life/life_book.h"

#include <gtest/gtest.h>

#include <fstream>

#include "codec/json_writer.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/reply_corpus.h"
#include "desktop-app/testing/testing_vault_daemon.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "desktop-app/testing/english.h"

namespace qm::desktop {
namespace {

using fakes::kEnglish;

TEST(LifeBookTest, AgesAndRunningRounds) {
  const struct {
    std::int64_t age;
    std::string text;
  } ages[] = {{-5, "0 sec. ago"},     {59, "59 sec. ago"},   {60, "1 min. ago"},     {86400, "1 day ago"},
              {172800, "2 days ago"}, {604800, "1 wk. ago"}, {2592000, "1 mo. ago"}, {31536000 * 3, "3 yr. ago"}};
  for (const auto& c : ages) EXPECT_EQ(book_age_text(c.age, kEnglish), c.text) << c.age;
  EXPECT_EQ(book_age_text(300, decisions::locale_chain("de")), "vor 5 Min.");
  EXPECT_EQ(book_age_text(172800, decisions::locale_chain("ar")), "قبل يومين");
  const json::Value round = fakes::as_json(running_round_reply(
      {"tf-dreamer-biography-early-ab12", "tf-dreamer-biography-late-cd34", "tf-dreamer-eras-x"}, "tf-", kEnglish));
  EXPECT_EQ(round.find("label")->as_string().view(), "Running\u2026 (biography-\u2026cd34)");
  EXPECT_EQ(round.find("name")->as_string().view(), "tf-dreamer-biography-late-cd34");
  EXPECT_EQ(
      fakes::as_json(running_round_reply({"tf-dreamer-biography-"}, "tf-", kEnglish)).find("label")->as_string().view(),
      "Running\u2026 (biography-\u2026)");
  EXPECT_TRUE(fakes::as_json(running_round_reply({"tf-dreamer-eras-x"}, "tf-", kEnglish)).is_null());
}

TEST(LifeBookTest, TheModelFromTheDaemonAndTheOpenCards) {
  fakes::ChosenVault vault;
  StateTables tables;
  const json::Value away = fakes::as_json(life_book_reply(tables, 1'800'000'000));
  EXPECT_EQ(away.find("narrative_error")->as_string().view(), "no daemon port file");
  EXPECT_TRUE(away.find("sections")->as_array()[0].find("file")->is_null());

  http::Router router;
  EXPECT_TRUE(router.add(http::Method::get, "/dreamer/sessions", {[](http::Request&) {
                           return http::Reply::json(R"({"sessions":["tf-dreamer-biography-late-cd34"]})");
                         }}));
  EXPECT_TRUE(router.add(
      http::Method::get, "/home/narrative", {[](http::Request&) {
        return http::Reply::json(
            R"({"eras":{"body":"B","path":"/v/eras.md","modified_at":"2027-01-14T08:00:00Z"},"life_dir":"/v/life"})");
      }}));
  testing::VaultDaemon daemon(vault.root(), std::move(router));
  const std::int64_t stamp = 1'800'000'000 - 86400;  // the stamp above is now minus one day
  ASSERT_EQ(stamp, 1799913600);
  const json::Value book = fakes::as_json(life_book_reply(tables, 1'800'000'000));
  fakes::ReplyCorpus corpus;
  corpus.add("no daemon", away);
  corpus.add("from the daemon", book);
  const auto& sections = book.find("sections")->as_array();
  EXPECT_EQ(sections[0].find("file")->find("source_line")->as_string().view(),
            "Written from your archive, updated 1 day ago");
  EXPECT_FALSE(sections[0].find("file")->find("stale")->as_bool());
  EXPECT_EQ(sections[0].find("run_label")->as_string().view(), "Write again");
  EXPECT_TRUE(sections[1].find("file")->is_null());
  EXPECT_EQ(sections[1].find("run_label")->as_string().view(), "Write your whole story");
  EXPECT_TRUE(fakes::as_json(life_book_reply(tables, 1'800'000'001))
                  .find("sections")
                  ->as_array()[0]
                  .find("file")
                  ->find("stale")
                  ->as_bool());
  EXPECT_EQ(book.find("chapter")->find("banner")->find("title")->as_string().view(), "Writing your chapter");
  EXPECT_TRUE(book.find("chapter")->find("drafting")->as_bool());
  EXPECT_EQ(book.find("years")->find("write")->as_string().view(), "Write {year}");

  const auto folder = identity_questions_dir_of(vault.root());
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "q.md")
      << "---\nentity_type: question\nslug: q\nquestion: Who?\nstatus: open\nasked_by: dreamer:biography\n---\n";
  EXPECT_EQ(fakes::as_json(life_book_reply(tables, 1'800'000'000))
                .find("chapter")
                ->find("banner")
                ->find("title")
                ->as_string()
                .view(),
            "Your memories needed");
  corpus.add("with an open card", fakes::as_json(life_book_reply(tables, 1'800'000'000)));
  corpus.expect_captured("life_book");
}

}  // namespace
}  // namespace qm::desktop
