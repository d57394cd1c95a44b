#include "core-lib/vault/question_cards.h"

#include <chrono>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "core/models/vault_layout.h"
#include "platform/testing/temp_dir.h"

namespace qm::vault {
namespace {
namespace fs = std::filesystem;

TEST(QuestionCards, ScopeNarrowsOnlyCardsInQuestionsFolders) {
  const std::set<std::string> studio{"Studio"}, other{"Other"}, none{};
  const fs::path card = "Notes/Studio/questions/q1.md";
  EXPECT_TRUE(question_card_in_scope(card, studio));
  EXPECT_FALSE(question_card_in_scope(card, other));
  EXPECT_FALSE(question_card_in_scope(card, none));
  EXPECT_TRUE(question_card_in_scope(card, std::nullopt));
  EXPECT_TRUE(question_card_in_scope("Notes/Studio/archive/q1.md", other));
  EXPECT_TRUE(question_card_in_scope("questions/q1.md", other));  // no folder above
  EXPECT_TRUE(question_card_in_scope("q1.md", other));
  EXPECT_TRUE(question_card_in_scope("/vault/Notes/Studio/questions/q1.md", studio));
}

std::set<std::string> relative(const WatchSnapshot& snapshot, const fs::path& root) {
  std::set<std::string> out;
  for (const auto& [path, stamp] : snapshot) {
    EXPECT_GT(stamp.stamp.modified_ns, 0) << path;
    EXPECT_NE(stamp.stamp.id.inode, 0u) << path;
    out.insert(path.lexically_relative(root).generic_string());
  }
  return out;
}

TEST(QuestionCards, SnapshotsSeeCardsAndPeriodCloseRecordsOnly) {
  qm::testing::TempDir tmp;
  for (const char* rel : {"Registry/me/questions/a.md", "Registry/Me/questions/b.md", "Registry/me/questions/c.MD",
                          "Registry/me/questions/sub/d.md", "Registry/.hidden/questions/e.md",
                          "Registry/_unmapped/questions/f.md", "Registry/me/people/g.md"})
    tmp.write(rel, "x");
  EXPECT_EQ(relative(snapshot_question_cards(tmp / "Registry"), tmp.path()),
            (std::set<std::string>{"Registry/Me/questions/b.md", "Registry/me/questions/a.md"}));
  EXPECT_TRUE(snapshot_question_cards(tmp / "missing").empty());

  for (const char* rel :
       {"bk/2026-05/run.md", "bk/2026-05/items/a.md", "bk/acme/2026-Q2/items/b.md", "bk/acme/2026-Q2/items/c.txt",
        "bk/only-items-2026/x.md", "bk/books/2026-05/run.md", "bk/acme/notes/run.md", "bk/2026/items/d.md"})
    tmp.write(rel, "x");
  EXPECT_EQ(relative(snapshot_bookkeeping(tmp / "bk"), tmp.path()),
            (std::set<std::string>{"bk/2026-05/run.md", "bk/2026-05/items/a.md", "bk/acme/2026-Q2/items/b.md",
                                   "bk/2026/items/d.md"}));
}

TEST(QuestionCards, QuestionsFolderOnlyForAPlainIdentityName) {
  const fs::path registry = "/v/Registry";
  EXPECT_EQ(identity_questions_dir(registry, "ada-personal"), registry / "ada-personal" / "questions");
  for (std::string_view bad : {"", "..", ".", "../x", "a/b", ".hidden", " ada", "a\nb"})
    EXPECT_EQ(identity_questions_dir(registry, bad), std::nullopt) << bad;
  models::AppConfig config;
  config.quillmoor_path = "/v";
  EXPECT_EQ(active_questions_dir(config), std::nullopt);
  config.active_identity_id = "../../etc";
  EXPECT_EQ(active_questions_dir(config), std::nullopt);
  config.active_identity_id = "ada";
  EXPECT_EQ(active_questions_dir(config), models::registry_dir(config) / "ada" / "questions");
}

TEST(QuestionCards, WalkVisitsReadableCardsOfTheChosenIdentities) {
  qm::testing::TempDir tmp;
  tmp.write("Registry/me/questions/b.md", "\xEF\xBB\xBFstatus: open");
  tmp.write("Registry/me/questions/a.md", "A");
  tmp.write("Registry/me/questions/c.txt", "C");
  tmp.write("Registry/me/questions/folder.md/x.md", "X");
  tmp.write("Registry/you/questions/d.md", "D");
  tmp.write("Registry/.hidden/questions/e.md", "E");
  tmp.write("outside/questions/f.md", "F");
  // Links: to a card inside the vault, and to a file outside it.
  tmp.write("Registry/you/notes/g.md", "G");
  fs::create_symlink(tmp / "Registry/you/notes/g.md", tmp / "Registry/me/questions/g.md");
  qm::testing::TempDir elsewhere;
  elsewhere.write("h.md", "H");
  fs::create_symlink(elsewhere / "h.md", tmp / "Registry/me/questions/h.md");
  auto walk = [&](CardWalkOptions options, std::size_t stop_after = 100) {
    std::vector<std::string> seen;
    walk_question_cards(tmp / "Registry", options, [&](const fs::path& card, const std::string& text) {
      seen.push_back(card.filename().string() + "=" + text);
      return seen.size() < stop_after;
    });
    return seen;
  };
  using Seen = std::vector<std::string>;
  EXPECT_EQ(walk({}), (Seen{"a.md=A", "b.md=status: open", "g.md=G", "d.md=D"}));
  EXPECT_EQ(walk({.identity = "you"}), (Seen{"d.md=D"}));
  EXPECT_EQ(walk({}, 2), (Seen{"a.md=A", "b.md=status: open"}));
  EXPECT_EQ(walk({.identity = "me"}), (Seen{"a.md=A", "b.md=status: open", "g.md=G"}));
  EXPECT_EQ(walk({.identity = "../outside"}), Seen{});
  EXPECT_EQ(walk({.identity = ".hidden"}), Seen{});
}

TEST(QuestionCards, ModificationTimeInNanoseconds) {
  qm::testing::TempDir dir;
  EXPECT_EQ(file_mtime_nanos(dir / "missing.md"), 0u);
  const fs::path card = dir.write("q.md", "x");
  const auto when = std::chrono::sys_seconds(std::chrono::seconds(1700000000)) + std::chrono::nanoseconds(123456789);
  fs::last_write_time(card, std::chrono::file_clock::from_sys(when));
  EXPECT_EQ(file_mtime_nanos(card), 1700000000123456789ull);
  fs::last_write_time(card, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(-5))));
  EXPECT_EQ(file_mtime_nanos(card), 0u);
}

TEST(QuestionCards, TakenFieldsAreQuotedForYaml) {
  const auto fields = question_card_taken_fields("round \"7\"\nnext");
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{"taken_by_run", "\"round \\\"7\\\"\\nnext\""}));
  EXPECT_EQ(fields[1].first, "taken_on");
  EXPECT_EQ(fields[1].second, "\"" + base::machine_name() + "\"");
}

std::string message_for(std::string_view front_matter) {
  auto mapping = codec::yaml::read_mapping(front_matter);
  EXPECT_TRUE(mapping) << mapping.error().display();
  return answer_delivery_message(*mapping);
}

constexpr std::string_view kMessageTail =
    ". Continue the workflow using this answer (update the live UI as you go). Tell them the OUTCOME, not your "
    "intention: if something they asked for could not be done, say so on a new question card. A failure written "
    "only to a log file is never seen, and \"I'm sending it now\" with nothing after it reads as done.";

TEST(QuestionCards, AnswerMessageQuotesQuestionAndAnswer) {
  EXPECT_EQ(message_for("question: Which photo?\nanswer: The second\n"),
            std::string("[Answer received from the user] You asked: \"Which photo?\" \xE2\x80\x94 they answered: "
                        "\"The second\"") +
                std::string(kMessageTail));
  // No answer, a tagged question, and a value that is not a text.
  EXPECT_EQ(message_for("question: !note Why\n"),
            "[Answer received from the user] You asked: \"Why\" \xE2\x80\x94 they answered: \"\"" +
                std::string(kMessageTail));
  EXPECT_TRUE(message_for("question: 42\nanswer: yes\n")
                  .starts_with("[Answer received from the user] You asked: \"\" \xE2\x80\x94 they answered: \"yes\""));
}

TEST(QuestionCards, AnswerMessageCutsTheQuestionToCharacters) {
  std::string question;
  for (int i = 0; i < 200; ++i) question += "\xC3\xA9";  // é, two bytes each
  const std::string message = message_for("question: " + question + "\nanswer: ok\n");
  EXPECT_NE(message.find("You asked: \"" + question.substr(0, 280) + "\" \xE2\x80\x94"), std::string::npos);
}

}  // namespace
}  // namespace qm::vault
