#include "desktop-app/inbox/page_drafts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "desktop-app/dispatch/dispatcher.h"
#include "desktop-app/testing/test_app.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

TEST(PageDrafts, WhatIsKeptIsOfferedBackAndNoDraftsRemoveTheFile) {
  testing::TempDir dir;
  const fs::path file = dir / "drafts/main.json";
  PageDrafts drafts{{{"Is the Blue account yours?", "blue", "Yes, since 20"}, {"Which bank?", "bank", "Ñandú — ✓"}},
                    "Please look at March aga"};
  ASSERT_TRUE(write_page_drafts(file, drafts));
  const PageDrafts back = read_page_drafts(file);
  ASSERT_EQ(back.answers.size(), 2u);
  EXPECT_EQ(back.answers[0].slug, "blue");
  EXPECT_EQ(back.answers[0].question, "Is the Blue account yours?");
  EXPECT_EQ(back.answers[1].text, "Ñandú — ✓");
  EXPECT_EQ(back.books, "Please look at March aga");
  // Only the person can read what they typed.
  EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  // The Money screen's ask alone, or the first question's answer alone, is
  // a draft too, and is offered back in its own member.
  const struct {
    std::string PageDrafts::*member;
    const char* text;
  } alone[] = {{&PageDrafts::money, "How much went on electric"}, {&PageDrafts::first, "صفقاتي في HubSpot 2026"}};
  for (const auto& c : alone) {
    PageDrafts one;
    one.*c.member = c.text;
    ASSERT_TRUE(write_page_drafts(file, one)) << c.text;
    const PageDrafts back_alone = read_page_drafts(file);
    EXPECT_EQ(back_alone.*c.member, c.text);
    EXPECT_TRUE(back_alone.books.empty()) << c.text;
    EXPECT_EQ(back_alone.money.empty() + back_alone.first.empty(), 1) << c.text;
  }

  ASSERT_TRUE(write_page_drafts(file, PageDrafts{}));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(read_page_drafts(file).answers.empty());
}

// Two pages with 2.2 MB of drafts each: together they would make a file
// the reader does not take, so the second is refused and told, and the
// first page's drafts all come back; a file larger already (an older
// window's) is never written anew without the parts it holds.
TEST(PageDrafts, APageWhoseDraftsWouldNotFitIsToldAndNoOtherPagesAreLost) {
  testing::TempDir dir;
  const fs::path file = dir / "drafts/main.json";
  const std::string long_text(2'200'000, 'a');
  PageDrafts first;
  first.page = "pagea";
  first.books = long_text;
  ASSERT_TRUE(write_page_drafts(file, first));
  PageDrafts second;
  second.page = "pageb";
  second.answers = {{"Which bank?", "bank", std::string(2'200'000, 'b')}};
  auto refused = write_page_drafts(file, second);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kDraftsTooLarge);
  PageDrafts back = read_page_drafts(file);
  EXPECT_EQ(back.books, long_text);
  EXPECT_TRUE(back.answers.empty());
  // Shorter, it is kept beside the first page's.
  second.answers[0].text = "Nordea";
  ASSERT_TRUE(write_page_drafts(file, second));
  back = read_page_drafts(file);
  EXPECT_EQ(back.books, long_text);
  ASSERT_EQ(back.answers.size(), 1u);
  EXPECT_EQ(back.answers[0].text, "Nordea");

  const std::string larger =
      R"({"pages":[{"page":"old","stamp":1,"answers":[],"books":")" + std::string(kPageDraftsMaxBytes, 'c') + R"("}]})";
  { std::ofstream(file, std::ios::binary) << larger; }
  ASSERT_FALSE(write_page_drafts(file, second));
  EXPECT_EQ(testing::TempDir::read(file), larger);
}

// A file the window cannot read as its own drafts offers nothing and never
// stops it; the next draft typed replaces it.
TEST(PageDrafts, ADamagedFileOffersNothing) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"cut short by a crash", R"({"answers":[{"question":"Q","slug":"a","text":"hal)"},
      {"empty", ""},
      {"zero bytes of a lost write", std::string(64, '\0')},
      {"not an object", "[1,2,3]"},
      {"a field of the wrong type", R"({"answers":[{"question":1,"slug":"a","text":"x"}],"books":""})"},
      {"not UTF-8 JSON at all", "\xff\xfe{]"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const fs::path file = dir.write("drafts/main.json", c.text);
    const PageDrafts back = read_page_drafts(file);
    EXPECT_TRUE(back.answers.empty()) << c.what;
    EXPECT_TRUE(back.books.empty()) << c.what;
    ASSERT_TRUE(write_page_drafts(file, PageDrafts{{{"Q", "a", "again"}}, ""})) << c.what;
    EXPECT_EQ(read_page_drafts(file).answers.at(0).text, "again") << c.what;
  }
  testing::TempDir dir;
  fs::create_directories(dir / "drafts/main.json");  // a folder where the file goes
  EXPECT_TRUE(read_page_drafts(dir / "drafts/main.json").answers.empty());
  // A draft with no slug or no words is none.
  const fs::path file = dir.write("drafts/other.json", R"({"answers":[{"question":"Q","slug":"","text":"x"},)"
                                                       R"({"question":"Q","slug":"b","text":""}],"books":""})");
  EXPECT_TRUE(read_page_drafts(file).answers.empty());
}

// Through the page's commands, in the window's own local folder, never the
// vault.
TEST(PageDrafts, ThePagesCommandsKeepAndOfferThemInTheLocalFolder) {
  testing::TempDir data;
  testing::ScopedEnv env;
  env.set("XDG_DATA_HOME", data.path().string());
  TestApp<> t;
  Dispatcher dispatcher{t.app};
  auto kept = call_command(dispatcher, "keep_page_drafts",
                           R"({"drafts":{"answers":[{"question":"Q?","slug":"s","text":"half"}],"books":"hi"}})");
  ASSERT_TRUE(kept.first) << kept.second;
  ASSERT_TRUE(page_drafts_path());
  EXPECT_EQ(page_drafts_path()->parent_path(), data.path() / "Tallyfern" / "drafts");
  EXPECT_TRUE(fs::exists(*page_drafts_path()));
  EXPECT_EQ(call_command(dispatcher, "page_drafts").second,
            R"({"answers":[{"question":"Q?","slug":"s","text":"half"}],"books":"hi","took":["1:"]})");
  auto refused = call_command(dispatcher, "keep_page_drafts", R"({"drafts":{"answers":7}})");
  EXPECT_FALSE(refused.first);
  EXPECT_EQ(call_command(dispatcher, "page_drafts").second,
            R"({"answers":[{"question":"Q?","slug":"s","text":"half"}],"books":"hi","took":["1:"]})");
  ASSERT_TRUE(call_command(dispatcher, "keep_page_drafts", R"({"drafts":{"answers":[],"books":""}})").first);
  EXPECT_FALSE(fs::exists(*page_drafts_path()));
  EXPECT_EQ(call_command(dispatcher, "page_drafts").second, R"({"answers":[],"books":""})");
  // The Money screen's ask goes and comes back with them.
  ASSERT_TRUE(
      call_command(dispatcher, "keep_page_drafts", R"({"drafts":{"answers":[],"books":"","money":"Why so"}})").first);
  EXPECT_EQ(call_command(dispatcher, "page_drafts").second,
            R"({"answers":[],"books":"","money":"Why so","took":["1:"]})");
  // So does the first question's answer, and an empty one leaves the file.
  ASSERT_TRUE(call_command(dispatcher, "keep_page_drafts",
                           R"({"drafts":{"answers":[],"books":"","first":"Deals in Pipedrive"}})")
                  .first);
  EXPECT_EQ(call_command(dispatcher, "page_drafts").second,
            R"({"answers":[],"books":"","first":"Deals in Pipedrive","took":["2:"]})");
  ASSERT_TRUE(call_command(dispatcher, "keep_page_drafts", R"({"drafts":{"answers":[],"books":""}})").first);
  EXPECT_FALSE(fs::exists(*page_drafts_path()));
}

// Two pages of one served window each keep their own part: neither's
// write takes the other's words, both come back to a page that starts,
// and its first write takes over what it was offered, but not what a page
// wrote since. A file of the older form is one page's part.
TEST(PageDrafts, EachPageKeepsItsOwnPartAndAStartTakesOverWhatItWasOffered) {
  testing::TempDir dir;
  const fs::path file = dir / "drafts/main.json";
  const auto slugs = [](const PageDrafts& d) {
    std::string out;
    for (const CardDraft& a : d.answers) out += a.slug + "=" + a.text + ";";
    return out;
  };
  PageDrafts a{{{"Q1", "blue", "from A"}}, "", "pagea"};
  PageDrafts b{{{"Q2", "rent", "from B"}}, "books of B", "pageb"};
  ASSERT_TRUE(write_page_drafts(file, a));
  ASSERT_TRUE(write_page_drafts(file, b));
  a.answers.push_back({"Q3", "bank", "more from A"});
  ASSERT_TRUE(write_page_drafts(file, a));
  PageDrafts offered = read_page_drafts(file);
  EXPECT_EQ(slugs(offered), "blue=from A;bank=more from A;rent=from B;");
  EXPECT_EQ(offered.books, "books of B");
  ASSERT_TRUE(offered.took);
  EXPECT_EQ(offered.took->size(), 2u);

  // Page B writes again after the start read it: the new page's first
  // write takes over only A's part as it was offered.
  b.answers[0].text = "from B, later";
  ASSERT_TRUE(write_page_drafts(file, b));
  PageDrafts started = offered;
  started.page = "pagec";
  ASSERT_TRUE(write_page_drafts(file, started));
  const std::string text = testing::TempDir::read(file);
  EXPECT_EQ(text.find("\"pagea\""), std::string::npos) << text;
  EXPECT_NE(text.find("from B, later"), std::string::npos) << text;
  EXPECT_EQ(slugs(read_page_drafts(file)), "blue=from A;bank=more from A;rent=from B;")
      << "the page that wrote last is offered first";

  // A page with nothing left leaves no part; the last one removes the file.
  for (const char* page : {"pageb", "pagec"}) ASSERT_TRUE(write_page_drafts(file, PageDrafts{{}, "", page}));
  EXPECT_FALSE(fs::exists(file));

  // The older form, with drafts that name no hash of their card.
  dir.write("drafts/main.json", R"({"answers":[{"question":"Q","slug":"old","text":"kept"}],"books":"b"})");
  const PageDrafts old = read_page_drafts(file);
  ASSERT_EQ(old.answers.size(), 1u);
  EXPECT_FALSE(old.answers[0].shown_sha256);
  EXPECT_EQ(old.books, "b");
  EXPECT_EQ(old.took, std::vector<std::string>{"0:"});
  // That form with the first question's answer in it, and the new form's
  // file naming no "first" where there is none, so that either window reads
  // the other's.
  dir.write("drafts/main.json", R"({"answers":[],"books":"","first":"In my inbox"})");
  EXPECT_EQ(read_page_drafts(file).first, "In my inbox");
  ASSERT_TRUE(write_page_drafts(file, PageDrafts{{{"Q", "blue", "x"}}, "", "paged", std::vector<std::string>{"0:"}}));
  EXPECT_EQ(testing::TempDir::read(file).find("first"), std::string::npos) << testing::TempDir::read(file);
  EXPECT_EQ(read_page_drafts(file).first, "") << "the taken-over part's answer is not offered again";
  // A key that is not a short name is refused, the file left as it was.
  EXPECT_FALSE(write_page_drafts(file, PageDrafts{{}, "", "../x"}));
  EXPECT_EQ(read_page_drafts(file).answers.size(), 1u);
}

}  // namespace
}  // namespace qm::desktop
