// The person's answers and their receipts: only an answer the daemon
// recorded grants, once, for the card instance it answered; whatever else
// is written into the vault or beside the receipts grants nothing.
#include "core-lib/services/persons_answer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core-lib/codec/json_reader.h"
#include "core-lib/codec/json_writer.h"
#include "decisions/card_frontmatter.h"
#include "platform/folders.h"
#include "platform/hmac.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;
using qm::testing::TempDir;

constexpr std::string_view kOpenCard =
    "---\nentity_type: question\nslug: round-permission-0123456789\nquestion: \"Allow it?\"\nstatus: open\n"
    "asked_at: 2025-03-01T08:00:00Z\nround_permission: \"Bash(git status)\"\n---\n# Question\n\nAllow it?\n";

class PersonsAnswer : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("XDG_CONFIG_HOME", (tmp_.path() / "config").string());
    card_ = tmp_.write("vault/Registry/me/questions/round-permission-0123456789.md", kOpenCard);
  }
  std::string card_text() const { return TempDir::read(card_); }
  void write_card(std::string_view text) const { tmp_.write("vault/Registry/me/questions/round-permission-0123456789.md", text); }
  fs::path receipt_file() const { return *answer_receipts_dir(vault_) / "round-permission-0123456789.json"; }

  TempDir tmp_;
  qm::testing::ScopedEnv env_;
  fs::path vault_ = tmp_.path() / "vault";
  fs::path card_;
};

TEST_F(PersonsAnswer, TheRecordedAnswerGrantsOnceAndItsKeyAndReceiptArePrivate) {
  auto receipt = record_persons_answer(vault_, card_, "Allow", "app");
  ASSERT_TRUE(receipt) << receipt.error().display();
  const std::string text = card_text();
  EXPECT_EQ(decisions::frontmatter_field(text, "answered_by"), "user");
  EXPECT_EQ(decisions::frontmatter_field(text, "answered_at"), receipt->at);
  EXPECT_EQ(receipt->created, "2025-03-01T08:00:00Z");
  EXPECT_TRUE(answer_has_persons_receipt(vault_, text));
  EXPECT_TRUE(answer_is_the_persons(vault_, text));
  // Replayed: the same card and receipt grant nothing a second time.
  EXPECT_FALSE(answer_is_the_persons(vault_, text));
  EXPECT_FALSE(answer_has_persons_receipt(vault_, text));
  // Still the person's words, to pass on; and only while they stand.
  EXPECT_TRUE(answer_was_the_persons(vault_, text));
  EXPECT_FALSE(answer_was_the_persons(vault_, *decisions::set_frontmatter_fields(text, {{"answer", "Always"}})));

  const fs::path private_folder = *platform::daemon_private_folder();
  struct stat st {};
  ASSERT_EQ(::stat((private_folder / "receipts.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(private_folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(receipt_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing of it lies in the vault, where rounds write.
  EXPECT_FALSE(fs::exists(vault_ / ".tallyfern"));
}

TEST_F(PersonsAnswer, PlantedForgedAndReboundReceiptsGrantNothing) {
  auto receipt = record_persons_answer(vault_, card_, "Allow", "app");
  ASSERT_TRUE(receipt);
  const std::string answered = card_text();
  const std::string genuine = TempDir::read(receipt_file());
  auto with = [&](std::string_view key, std::string_view value) {
    auto parsed = json::parse(genuine).value();
    parsed[std::string(key)] = std::string(value);
    return parsed;
  };
  const std::string other_key(32, 'k');
  auto forged = with("answer", "Allow");
  forged["mac"] = "";
  struct Case {
    std::string name;
    json::Value receipt;
    std::string card;
  };
  auto resigned = [&](json::Value r) {
    json::Value list = json::Value::array();
    for (const char* f : {"id", "vault", "slug", "created", "answer", "by", "via", "at"}) list.push_back(r[f]);
    r["mac"] = platform::hmac_sha256_hex(other_key, "quillmoor answer receipt v1\n" + json::to_text(list));
    return r;
  };
  const std::vector<Case> cases = {
      {"unsigned", forged, answered},
      {"signed with another key", resigned(with("id", std::string(32, 'a'))), answered},
      {"another card instance", json::parse(genuine).value(),
       *decisions::set_frontmatter_fields(answered, {{"asked_at", "2025-04-01T08:00:00Z"}})},
      {"another answer written over it", json::parse(genuine).value(),
       *decisions::set_frontmatter_fields(answered, {{"answer", "Never"}})},
      {"another vault's", with("vault", "/elsewhere"), answered},
      {"changed after signing", with("created", "2025-04-01T08:00:00Z"),
       *decisions::set_frontmatter_fields(answered, {{"asked_at", "2025-04-01T08:00:00Z"}})},
  };
  for (const Case& c : cases) {
    fs::create_directories(receipt_file().parent_path());
    tmp_.write(fs::relative(receipt_file(), tmp_.path()).string(), json::to_text(c.receipt));
    EXPECT_FALSE(answer_is_the_persons(vault_, c.card)) << c.name;
  }
  // A receipt where the vault kept them before counts for nothing either.
  fs::remove(receipt_file());
  tmp_.write("vault/.tallyfern/answer-receipts/round-permission-0123456789.json",
             R"({"slug":"round-permission-0123456789","answer":"Allow","by":"user","via":"app","at":")" +
                 receipt->at + "\"}");
  EXPECT_FALSE(answer_is_the_persons(vault_, answered));
  // The genuine one still holds, once.
  tmp_.write(fs::relative(receipt_file(), tmp_.path()).string(), genuine);
  EXPECT_TRUE(answer_is_the_persons(vault_, answered));
}

TEST_F(PersonsAnswer, AnAnswerWrittenByAnyoneElseWaitsForThePersonToConfirmIt) {
  const fs::path questions = card_.parent_path();
  for (std::string_view by : {"user", "\"user\"", "'user'", "user # the person", "\"\\u0075ser\"", "phone"}) {
    write_card(*decisions::set_frontmatter_fields(
        kOpenCard, {{"status", "answered"}, {"answered_by", std::string(by)}, {"answered_at", "2025-03-02T08:00:00Z"},
                    {"answered_via", "phone"}, {"answer", "Allow"}}));
    EXPECT_FALSE(answer_is_the_persons(vault_, card_text())) << by;
    hold_unreceipted_answer(card_, card_text());
    hold_unreceipted_answer(card_, card_text());  // marked once
    EXPECT_TRUE(decisions::frontmatter_field(card_text(), kAnswerToConfirmField)) << by;
    EXPECT_EQ(answers_to_confirm(questions), std::vector<fs::path>{card_}) << by;
  }
  EXPECT_EQ(decisions::frontmatter_field(card_text(), kAnswerWriterField), "phone via phone");

  // The person confirms it: the answer as it stands is now theirs, once.
  auto confirmed = confirm_persons_answer(vault_, card_);
  ASSERT_TRUE(confirmed) << confirmed.error().display();
  EXPECT_EQ(confirmed->answer, "Allow");
  EXPECT_EQ(decisions::frontmatter_field(card_text(), "answered_via"), "phone");
  EXPECT_TRUE(answer_is_the_persons(vault_, card_text()));
  write_card(*decisions::set_frontmatter_fields(card_text(), {{"round_permission_outcome", "allow"}}));
  EXPECT_TRUE(answers_to_confirm(questions).empty());

  write_card(kOpenCard);
  EXPECT_FALSE(confirm_persons_answer(vault_, card_));  // nothing to confirm
}

}  // namespace
}  // namespace qm::services
