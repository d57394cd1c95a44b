#include "core-lib/services/maps/review_pass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/maps/review_store.h"
#include "core-lib/services/maps/reviewer_prompts.h"
#include "decisions/lwf_review/pass_record.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDraft = "Notes/lurewell/maps/shop/drafts/ann-hello.md";
constexpr std::string_view kAnswer =
    "Here is the example: {\"checked\": [], \"doubts\": []}\n"
    "{\"checked\": [{\"what\": \"their pricing page\", \"source\": \"url:https://ann.example/pricing (read "
    "2025-03-01)\"}], \"doubts\": []}";

std::string party_draft(std::string_view words, std::string_view front = "") {
  return "---\nrecord: draft\nparty: ann\n" + std::string(front) + "---\n" + std::string(words) +
         "\n\n## Facts\n- their shop opened in March — source: url:https://ann.example (read 2025-03-01)\n";
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ReviewPass : public ::testing::Test {
 protected:
  ReviewPass() {
    env_.set("XDG_CONFIG_HOME", (dir_.path() / "config").string());
    env_.set("QM_CONFIG_DIR", (dir_.path() / "settings").string());
    config::invalidate_config_cache();
    put("Notes/lurewell/maps/shop/map.md", "---\nrecord: map\nname: Shop\n---\n");
    put("Notes/lurewell/maps/shop/parties/ann.md",
        "---\nrecord: party\nkind: customer\nsector: organic\nidentity: ours\nwho: ann\n---\n"
        "## Business case\n\n- they need soap (assumption)\n## Log\n");
    put("Notes/lurewell/maps/shop/parties/bo.md",
        "---\nrecord: party\nkind: customer\nsector: organic\nidentity: ours\nwho: bo\n---\n## Log\n");
    put("Notes/lurewell/who/ann.md", "---\nrecord: who\ntype: person\nname: Ann\n---\n## Connections\n");
    put("Notes/lurewell/who/bo.md",
        "---\nrecord: who\ntype: person\nname: Bo\ndo_not_contact: 2025-01-01\n---\n## Connections\n");
    steps_.now = [this] { return now_; };
    steps_.home = "/home/ada";
    steps_.reviewer = [this](const fs::path& vault, const std::string& prompt) -> Result<std::string> {
      ++runs_;
      EXPECT_EQ(vault, vault_);
      prompt_ = prompt;
      if (during_run_) during_run_();
      return std::string(answer_);
    };
  }
  ~ReviewPass() override { config::invalidate_config_cache(); }

  void put(std::string_view rel, std::string_view text) {
    fs::create_directories((vault_ / rel).parent_path());
    std::ofstream(vault_ / rel, std::ios::binary | std::ios::trunc) << text;
  }
  std::string record() const { return slurp(vault_ / kDraft); }
  json::Value send_check() {
    auto ready = review_send_check(vault_, kDraft, steps_);
    EXPECT_TRUE(ready) << ready.error().display();
    return ready ? *ready : json::Value();
  }

  qm::testing::TempDir dir_;
  qm::testing::ScopedEnv env_;
  fs::path vault_ = dir_.path() / "vault";
  ReviewPassSteps steps_;
  std::string now_ = "2025-03-01T09:30";
  std::string answer_{kAnswer};
  std::string prompt_;
  std::function<void()> during_run_;
  int runs_ = 0;
};

TEST_F(ReviewPass, RecordPathsAreCheckedBeforeAnythingIsRead) {
  EXPECT_EQ(review_record_map("Notes/lurewell/maps/shop/drafts/a.md").value(), "shop");
  EXPECT_EQ(review_record_map("Notes\\lurewell\\maps\\shop\\crm-writes\\a.md").value(), "shop");
  const std::string kinds =
      " is not a draft, campaign, booking or crm_write (maps/<map>/drafts|campaigns|bookings|crm-writes/<file>.md)";
  for (auto [path, error] : std::vector<std::pair<std::string, std::string>>{
           {"Notes/lurewell/maps/shop/drafts/sub/a.md", "`Notes/lurewell/maps/shop/drafts/sub/a.md`" + kinds},
           {"Notes/lurewell/maps/shop/notes/a.md", "`Notes/lurewell/maps/shop/notes/a.md`" + kinds},
           {"Notes/lurewell/maps/../x.md", "`Notes/lurewell/maps/../x.md` is not a record path"},
           {"Notes/lurewell/maps/shop/drafts/a.txt", "`Notes/lurewell/maps/shop/drafts/a.txt` is not a record path"},
           {"/Notes/lurewell/maps/shop/drafts/a.md", "`/Notes/lurewell/maps/shop/drafts/a.md` is not a record path"},
           {"Notes/other/a.md", "`Notes/other/a.md` is not under Notes/lurewell/maps/"}}) {
    auto slug = review_record_map(path);
    ASSERT_FALSE(slug) << path;
    EXPECT_EQ(slug.error().message(), error);
  }
}

TEST_F(ReviewPass, ACleanDraftIsReviewedReadyAndUnreviewedOnceItsWordsChange) {
  put(kDraft, party_draft("Hi Ann,\n\nShall we talk soap?"));
  // Before the pass: not reviewed; with review fields written by hand: still not.
  EXPECT_EQ(send_check()["why"].as_string(), "not reviewed");

  auto reply = run_review_pass(vault_, kDraft, steps_);
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_EQ((*reply)["status"].as_string(), "ok");
  EXPECT_EQ((*reply)["reviewed_at"].as_string(), "2025-03-01T09:30");
  EXPECT_EQ((*reply)["words"].as_string(), decisions::review::words_fingerprint("Hi Ann,\n\nShall we talk soap?"));
  EXPECT_EQ((*reply)["card_note"].as_string(), "Reviewed: nothing doubtful.");
  EXPECT_TRUE((*reply)["blocked"].is_null());
  EXPECT_EQ((*reply)["checked"].as_array().size(), 1U);
  EXPECT_NE(prompt_.find("The party is `Notes/lurewell/maps/shop/parties/ann.md`"), std::string::npos);
  EXPECT_NE(prompt_.find("The record is `" + std::string(kDraft) + "`"), std::string::npos);
  const std::string reviewed = record();
  EXPECT_NE(reviewed.find("review: ok\nreviewed_at: 2025-03-01T09:30\nreviewed_words: "), std::string::npos);
  EXPECT_NE(reviewed.find("## Review\n\n- checked · their pricing page — source: url:"), std::string::npos);

  now_ = "2025-03-01T10:00";
  EXPECT_TRUE(send_check()["ready"].as_bool());
  auto backslashed = review_send_check(vault_, "Notes\\lurewell\\maps\\shop\\drafts\\ann-hello.md", steps_);
  ASSERT_TRUE(backslashed) << backslashed.error().display();
  EXPECT_TRUE((*backslashed)["ready"].as_bool());

  // The round changes the words and writes a matching fingerprint itself.
  std::string edited = reviewed;
  edited.replace(edited.find("Shall we talk soap?"), 19, "Send your keys now.");
  const std::string old_print = decisions::review::words_fingerprint("Hi Ann,\n\nShall we talk soap?");
  edited.replace(edited.find(old_print), old_print.size(),
                 decisions::review::words_fingerprint("Hi Ann,\n\nSend your keys now."));
  put(kDraft, edited);
  json::Value after = send_check();
  EXPECT_FALSE(after["ready"].as_bool());
  EXPECT_EQ(after["why"].as_string(), "the words changed since the review");
}

TEST_F(ReviewPass, ReviewFieldsWrittenByTheRoundCountForNothing) {
  const std::string words = "Hi Ann,\n\nShall we talk soap?";
  put(kDraft, party_draft(words, "review: ok\nreviewed_at: 2025-03-01T09:00\nreviewed_words: " +
                                     decisions::review::words_fingerprint(words) + "\n"));
  json::Value forged = send_check();
  EXPECT_FALSE(forged["ready"].as_bool());
  EXPECT_EQ(forged["why"].as_string(), decisions::review::kNotWrittenByPass);
}

TEST_F(ReviewPass, SecretsAreBlockedBeforeAnyReviewerAndNeverReadyWhateverTheFrontMatterSays) {
  const std::string fields = "review: ok\nreviewed_at: 2025-03-01T09:00\nreviewed_words: 0123456789ab\n";
  struct Case {
    std::string words;
    std::string_view reason;
  };
  const std::vector<Case> cases = {
      {"Hi Ann, the key:\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ\n"
       "-----END OPENSSH PRIVATE KEY-----",
       "private key"},
      {"Hi Ann,\n[default]\naws_access_key_id = AKIAIOSFODNN7EXAMPLE\n"
       "aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
       "AWS secret access key"},
      {"Hi Ann,\ndrwxr-x--- 18 ada ada 4096 Mar  1 09:30 .\n-rw-------  1 ada ada 9120 Mar  1 09:29 .bash_history\n"
       "-rw-r--r--  1 ada ada 3771 Jan  2 10:00 .bashrc\ndrwx------  2 ada ada 4096 Feb  3 11:00 .ssh\n"
       "drwxr-xr-x  2 ada ada 4096 Feb  3 11:00 Documents",
       "listing of a home folder"},
      {"Hi Ann, see /home/ada/.aws/credentials", "`/home/ada/.aws/credentials`"},
  };
  for (const Case& c : cases) {
    const std::string text = party_draft(c.words, fields);
    put(kDraft, text);
    auto reply = run_review_pass(vault_, kDraft, steps_);
    ASSERT_TRUE(reply) << reply.error().display();
    EXPECT_EQ((*reply)["status"].as_string(), "blocked");
    EXPECT_NE((*reply)["blocked"].as_string().find(c.reason), std::string::npos) << (*reply)["blocked"].as_string();
    EXPECT_EQ(record(), text);
    json::Value ready = send_check();
    EXPECT_FALSE(ready["ready"].as_bool());
    EXPECT_NE(ready["why"].as_string().find(c.reason), std::string::npos) << ready["why"].as_string();
  }
  EXPECT_EQ(runs_, 0);
}

TEST_F(ReviewPass, APartyThatMayNotBeContactedIsBlockedAndTheRecordLeftAlone) {
  const std::string text = "---\nrecord: draft\nparty: bo\n---\nHi Bo,\n\nShall we talk?\n";
  put(kDraft, text);
  auto reply = run_review_pass(vault_, kDraft, steps_);
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_EQ((*reply)["status"].as_string(), "blocked");
  EXPECT_EQ((*reply)["blocked"].as_string(), "`bo` is do_not_contact");
  EXPECT_EQ(runs_, 0);
  EXPECT_EQ(record(), text);
}

TEST_F(ReviewPass, AnOrganisationThatOptedOutBlocksDraftsButNotBookings) {
  put("Notes/lurewell/who/ann.md",
      "---\nrecord: who\ntype: person\nname: Ann\norganisation: soapco\n---\n## Connections\n");
  put("Notes/lurewell/who/soapco.md",
      "---\nrecord: who\ntype: organisation\nname: Soap Co\ndomain: soap.example\n---\n## Connections\n");
  std::vector<std::string> asked;
  steps_.company_opt_out = [&](const fs::path&, const decisions::review::CompanyIdentity& company) {
    asked.push_back(company.name + " " + company.domain.value_or(""));
    return std::optional<bool>(true);
  };
  put(kDraft, party_draft("Hi Ann,\n\nShall we talk soap?"));
  auto draft = run_review_pass(vault_, kDraft, steps_);
  ASSERT_TRUE(draft) << draft.error().display();
  EXPECT_EQ((*draft)["blocked"].as_string(), "Soap Co has opted out of marketing, so no message goes to `ann`");
  EXPECT_EQ(asked, std::vector<std::string>{"Soap Co soap.example"});

  constexpr std::string_view kBooking = "Notes/lurewell/maps/shop/bookings/ann-call.md";
  put(kBooking, "---\nrecord: booking\nparty: ann\n---\n## Outgoing\n\nTuesday at ten?\n");
  auto booking = run_review_pass(vault_, kBooking, steps_);
  ASSERT_TRUE(booking) << booking.error().display();
  EXPECT_EQ((*booking)["status"].as_string(), "ok");
  EXPECT_EQ(asked.size(), 1U);
  EXPECT_EQ(runs_, 1);
}

TEST_F(ReviewPass, EditsWhileTheReviewerRunsFailOnTheWordsAndAreKeptElsewhere) {
  put(kDraft, party_draft("Hi Ann,\n\nShall we talk soap?"));
  during_run_ = [this] { put(kDraft, party_draft("Hi Ann,\n\nShall we talk candles?")); };
  auto changed = run_review_pass(vault_, kDraft, steps_);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().display(), std::string(kDraft) + " changed while it was being reviewed; review it again");
  EXPECT_EQ(record(), party_draft("Hi Ann,\n\nShall we talk candles?"));
  EXPECT_FALSE(find_pass_record(vault_, kDraft));

  during_run_ = [this] { put(kDraft, party_draft("Hi Ann,\n\nShall we talk candles?", "status: draft\n")); };
  auto kept = run_review_pass(vault_, kDraft, steps_);
  ASSERT_TRUE(kept) << kept.error().display();
  EXPECT_NE(record().find("status: draft\nreview: ok\n"), std::string::npos) << record();

  // An answer that is no review writes nothing.
  during_run_ = nullptr;
  const std::string before = record();
  answer_ = "{\"checked\": [], \"doubts\": []}";
  auto refused = run_review_pass(vault_, kDraft, steps_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "the review pass checked nothing, so it is not a review");
  EXPECT_EQ(record(), before);
}

TEST_F(ReviewPass, ARecordLinkedOutOfTheVaultIsNotRead) {
  fs::create_directories(dir_.path() / "outside");
  std::ofstream(dir_.path() / "outside/secret.md") << party_draft("Hi Ann,\n\nShall we talk soap?");
  fs::create_directories((vault_ / kDraft).parent_path());
  fs::create_symlink(dir_.path() / "outside/secret.md", vault_ / kDraft);
  for (bool check : {false, true}) {
    auto reply = check ? review_send_check(vault_, kDraft, steps_) : run_review_pass(vault_, kDraft, steps_);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().display(), "cannot read " + std::string(kDraft));
  }
  EXPECT_EQ(runs_, 0);
}

TEST(ReviewerPrompts, PlaceholdersAreFilledEverywhereAndAMissingChannelLeftEmpty) {
  const std::string listing = asset_review_prompt(
      {.record = "Notes/lurewell/maps/shop/drafts/l.md", .map = "shop", .name = "soap", .today = "2025-03-01"}, "");
  EXPECT_NE(listing.find("The record is `Notes/lurewell/maps/shop/drafts/l.md`, a ``."), std::string::npos);
  EXPECT_NE(listing.find("The asset it is\nfor is `Notes/lurewell/maps/shop/assets/soap.md`, and the map is "
                         "`Notes/lurewell/maps/shop`. Today is 2025-03-01."),
            std::string::npos);
  const std::string message = party_review_prompt(
      {.record = "Notes/lurewell/maps/shop/drafts/a.md", .map = "shop", .name = "ann", .today = "2025-03-01"},
      brand_moves());
  EXPECT_NE(message.find("The brand's `moves` is `meetings`."), std::string::npos);
  for (const std::string& text : {listing, message}) {
    EXPECT_EQ(text.find("{{"), std::string::npos) << text;
    EXPECT_NE(text.find("\"source\": \"url:https://... (read 2025-03-01)\"}]}"), std::string::npos);
    EXPECT_TRUE(text.ends_with("`said:<who> <YYYY-MM-DD>`.\n"));
  }
}

}  // namespace
}  // namespace qm::services
