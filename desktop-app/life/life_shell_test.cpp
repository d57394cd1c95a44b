#include "desktop-app/life/life_shell.h"

#include <gtest/gtest.h>

#include "codec/json_writer.h"
#include "desktop-app/testing/english.h"
#include "desktop-app/testing/reply_corpus.h"

namespace qm::desktop {
namespace {

using namespace std::chrono_literals;

using fakes::kEnglish;

ProgressEntry in_play_entry(std::string path, std::optional<std::string> detail, std::optional<double> percent,
                            std::chrono::steady_clock::time_point at, std::string status = "processing") {
  ProgressEntry e;
  e.file_path = std::move(path);
  e.status = std::move(status);
  e.detail = std::move(detail);
  e.progress_percent = percent;
  e.received_at = at;
  return e;
}

TEST(LifeShellTest, StageWords) {
  const auto at = std::chrono::steady_clock::now();
  const struct {
    std::optional<std::string> status, detail;
    std::optional<double> percent;
    std::string words;
  } cases[] = {
      {"done", "segment_1", 3.0, "Done"},
      {"failed", std::nullopt, std::nullopt, "Failed"},
      {"processing", std::nullopt, std::nullopt, "Processing"},
      {"processing", "picked_up", std::nullopt, "Queued"},
      {"processing", "loading_model", std::nullopt, "Loading model"},
      {"processing", "segment_12", 37.6, "Transcribing 38%"},
      {"processing", "segment_12", std::nullopt, "Transcribing\u2026"},
      {"processing", "something_new", std::nullopt, "Processing"},
  };
  for (const auto& c : cases) {
    ProgressEntry e = in_play_entry("/a", c.detail, c.percent, at, c.status.value_or(""));
    EXPECT_EQ(in_play_words(e, kEnglish), c.words) << c.words;
  }
  EXPECT_EQ(in_play_words(in_play_entry("/a", "segment_12", 37.6, at), decisions::locale_chain("de")),
            "Wird transkribiert: 38%");
}

TEST(LifeShellTest, ThePanelShowsFiveLiveEntriesNewestFirst) {
  const auto now = std::chrono::steady_clock::now();
  std::vector<ProgressEntry> entries;
  for (int i = 0; i < 7; ++i)
    entries.push_back(in_play_entry("/m/" + std::to_string(i) + ".m4a", std::nullopt, std::nullopt,
                                    now - std::chrono::seconds(10 * i)));
  entries.push_back(in_play_entry("/m/old.m4a", std::nullopt, std::nullopt, now - 300s));
  entries.push_back(in_play_entry("/m/done.m4a", std::nullopt, std::nullopt, now, "done"));
  json::Value panel = fakes::as_json(in_play_reply(entries, now, kEnglish));
  EXPECT_EQ(panel.find("count")->as_i64(), 7);
  ASSERT_EQ(panel.find("rows")->as_array().size(), 5u);
  EXPECT_EQ(panel.find("rows")->as_array()[0].find("name")->as_string().view(), "0.m4a");
  EXPECT_EQ(panel.find("more")->as_string().view(), "+ 2 more in the Processing tab");

  ProgressEntry windows = in_play_entry("C:\\Media\\memo.m4a", "segment_3", 42.6, now - 299s);
  windows.transcribed_secs = 75.9;
  ProgressEntry folder = in_play_entry("/Media/clips/", std::nullopt, std::nullopt, now - 1s);
  folder.item_type = "video";
  panel = fakes::as_json(in_play_reply({windows, folder}, now, kEnglish));
  EXPECT_EQ(json::to_text(*panel.find("rows")),
            R"([{"item_type":"video","name":"clips","percent":null,"seconds":null,"stage":"Processing"},)"
            R"({"item_type":"","name":"memo.m4a","percent":"43%","seconds":")"
            "\u00b7"
            R"( 75s","stage":"Transcribing 43%"}])");
  EXPECT_TRUE(panel.find("more")->is_null());
  fakes::ReplyCorpus corpus;
  corpus.add("two rows", panel);
  corpus.add("seven rows", fakes::as_json(in_play_reply(entries, now, kEnglish)));
  corpus.add("no rows", fakes::as_json(in_play_reply({}, now, kEnglish)));
  corpus.expect_captured("life_in_play");
}

TEST(LifeShellTest, ShellModelAndWords) {
  const decisions::TextLocale english{"en", std::nullopt};
  const json::Value shell = fakes::as_json(life_shell_reply("Quillmoor", english));
  EXPECT_EQ(shell.find("app_name")->as_string().view(), "Quillmoor");
  EXPECT_TRUE(shell.find("behind")->is_null());
  EXPECT_TRUE(shell.find("foot")->as_array().empty());
  EXPECT_TRUE(shell.find("off_rail")->as_array().empty());
  EXPECT_FALSE(shell.find("items")->as_array().empty());
  const json::Value words = fakes::as_json(life_shell_words_reply(english));
  fakes::ReplyCorpus corpus;
  corpus.add("shell", shell);
  corpus.add("words", words);
  corpus.expect_captured("life_shell");
  EXPECT_FALSE(words.find("account_title")->as_string().view().empty());
  EXPECT_FALSE(words.find("story_talk_sent")->as_string().view().empty());
}

}  // namespace
}  // namespace qm::desktop
