#include "decisions/lwf_review/lwf_review.h"

#include <gtest/gtest.h>

#include "decisions/card_frontmatter.h"
#include "decisions/lwf_review/pass_record.h"
#include "decisions/maps/map_state.h"

namespace qm::decisions::review {
namespace {

constexpr std::string_view kMap = "Notes/lurewell/maps/m/";

struct MapBuilder {
  maps::VaultFileSet files{{std::string(kMap) + "map.md", "---\nrecord: map\nname: M\n---\n"}};
  MapBuilder& party(std::string_view slug, std::string_view front, std::string_view body = "## Log\n") {
    files[std::string(kMap) + "parties/" + std::string(slug) + ".md"] =
        "---\n" + std::string(front) + "record: party\nkind: customer\nsector: organic\nidentity: ours\n---\n" +
        std::string(body);
    return *this;
  }
  MapBuilder& asset(std::string_view slug, std::string_view front, std::string_view log = "") {
    files[std::string(kMap) + "assets/" + std::string(slug) + ".md"] =
        "---\nrecord: asset\nkind: piece\ntype: post\nplanned: 2025-01-01\n" + std::string(front) + "---\n## Log\n\n" +
        std::string(log);
    return *this;
  }
  MapBuilder& who(std::string_view slug, std::string_view front) {
    files["Notes/lurewell/who/" + std::string(slug) + ".md"] =
        "---\nrecord: who\n" + std::string(front) + "---\n## Connections\n";
    return *this;
  }
  maps::MapRecords records() const { return maps::check_growth_map(*maps::read_growth_map(files, "m")); }
};

std::string event(std::string_view date, std::string_view word) {
  return "- " + std::string(date) + " · " + std::string(word) + " · x — source: said: me\n";
}

TEST(OutgoingWords, EachKindGivesExactlyWhatLeavesOrSaysWhyNot) {
  struct Case {
    std::string record;
    std::string words;  // empty: `error` is expected
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no front matter at all", "", "not a draft, booking or crm_write record (`record:`)"},
      {"---\nrecord: invoice\n---\nhi", "", "not a draft, booking or crm_write record (`record:`)"},
      {"---\nrecord: Draft\n---\nhi", "", "not a draft, booking or crm_write record (`record:`)"},
      {"---\nrecord: draft\nparty: ann\n---\n\nHello Ann,\n\nsee you.  \n", "Hello Ann,\n\nsee you.", ""},
      {"---\nrecord: draft\n---\nHi there\n## Notes\nnot sent\n", "Hi there", ""},
      {"---\nrecord: booking\n---\nIntro\n## Outgoing\n\nTable for two\n### detail\nat 8\n## After\nx\n",
       "Table for two\n### detail\nat 8", ""},
      {"---\nrecord: booking\n---\n## Outgoing\n  \n\t\n## After\n", "", "the outgoing words are empty"},
      {"---\nrecord: crm_write\n---\n## Outgoings\nx\n", "",
       "no `## Outgoing` section: it holds exactly what leaves the vault"},
      {"---\nrecord: draft\n---\n\n## Notes\nonly notes\n", "", "the outgoing words are empty"},
      {"---\nrecord: draft\nchannel: campaign\nplatform: ads\naudience: \"\"\"cooks\"\nbudget_amount: 50\n"
       "budget_currency: EUR\nbudget_per: month\nlanding: https://x.example\n---\n"
       "intro ignored\n## Ad 1\nFresh bread   \n\ndaily\n## Notes\nnot sent\n##  Ad 2 \nSecond\n",
       "Platform: ads\nAudience: cooks\nBudget: 50 EUR per month\nLanding: https://x.example\n\nAd 1\nFresh bread\n\n"
       "daily\n\nAd 2\nSecond",
       ""},
      {"---\nrecord: draft\nchannel: campaign\nbudget_per: total\nbudget_days: 10\n---\n## Ad 1\nGo\n",
       "Platform: \nAudience: \nBudget:   per total, 10 days\nLanding: \n\nAd 1\nGo", ""},
      {"---\nrecord: draft\nchannel: campaign\n---\nBody\n## Adverts\nx\n", "", "a campaign has no `## Ad 1` section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    const auto words = outgoing_words(c.record);
    if (c.words.empty()) {
      ASSERT_FALSE(words);
      EXPECT_EQ(words.error().message(), c.error);
    } else {
      ASSERT_TRUE(words) << words.error().message();
      EXPECT_EQ(*words, c.words);
    }
  }
}

TEST(ReviewTarget, NamesExactlyOnePartyOrAsset) {
  EXPECT_EQ(review_target("---\nrecord: draft\nparty: ann\n---\n").value(), ReviewTarget{PartyTarget{"ann"}});
  EXPECT_EQ(review_target("---\nrecord: draft\nparty: \"  \"\nasset: shop\n---\n").value(),
            ReviewTarget{AssetTarget{"shop"}});
  EXPECT_EQ(review_target("---\nrecord: draft\nparty: ann\nasset: shop\n---\n").error().message(),
            "the record names both `party:` and `asset:`; a draft is for one");
  EXPECT_EQ(review_target("---\nrecord: draft\n---\n").error().message(),
            "the record names no `party:` (a message) or `asset:` (a listing, post or campaign)");
  EXPECT_EQ(review_record_kind("---\nrecord: crm_write\n---\n"), RecordKind::CrmWrite);
}

TEST(WordsFingerprint, IgnoresTrailingSpacesAndLineEndsOnly) {
  const std::string base = words_fingerprint("Hello\n\nworld");
  EXPECT_EQ(base.size(), 12u);
  EXPECT_EQ(base.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(words_fingerprint("  Hello  \r\n\r\nworld \n"), base);
  EXPECT_NE(words_fingerprint("Hello\nworld"), base);
  EXPECT_NE(words_fingerprint("Hello\n\nWorld"), base);
}

TEST(ParseReviewTime, ReadsMinutesAndRefusesWhatDoesNotFit) {
  const auto base = parse_review_time("2025-03-01T09:30");
  ASSERT_TRUE(base);
  EXPECT_EQ(parse_review_time("2025-03-01T09:30:59"), base);
  EXPECT_EQ(parse_review_time("2025-03-01T9:30"), base);
  EXPECT_EQ(*parse_review_time("2025-03-02T09:30") - *base, 1440);
  EXPECT_EQ(*parse_review_time("2025-03-01T00:00") - *parse_review_time("2025-02-28T23:59"), 1);
  for (std::string_view bad : {"2025-03-01 09:30", "2025-03-01T0930", "2025-03-01T9:5", "2025-03-01T24:00",
                               "2025-03-01T09:60", "2025-13-01T09:30", "2025-03-01T99999999999999999999999:00",
                               "2025-03-01T-1:00", "2025-03-01T:30", "2025-03-01T09:3x"}) {
    EXPECT_FALSE(parse_review_time(bad)) << bad;
  }
}

std::string reviewed(std::string_view review, std::string_view at, std::string_view extra = "",
                     std::string_view words = "Hello Ann") {
  return "---\nrecord: draft\nparty: ann\nreview: " + std::string(review) + "\nreviewed_at: " + std::string(at) +
         "\nreviewed_words: " + words_fingerprint("Hello Ann") + "\n" + std::string(extra) + "---\n" +
         std::string(words) + "\n";
}

// The pass's own record of the review fields a record holds, as if the
// pass had written them.
PassRecord kept_as_written(std::string_view record) {
  return {.review = frontmatter_field(record, "review").value_or(""),
          .reviewed_at = frontmatter_field(record, "reviewed_at").value_or(""),
          .reviewed_words = frontmatter_field(record, "reviewed_words").value_or(""),
          .content = reviewed_content(record).value_or("")};
}

TEST(ReadyToSend, OnlyAFreshReviewOfTheSameWords) {
  struct Case {
    std::string record;
    std::optional<std::string> why;
  };
  const std::string now = "2025-03-02T09:30";
  const std::vector<Case> cases = {
      {reviewed("ok", "2025-03-01T09:30"), std::nullopt},
      {reviewed("ok", "2025-03-01T09:29"), "the review is from 2025-03-01T09:29, more than a day ago"},
      {reviewed("ok", "2025-03-02T09:31"), "the review is from 2025-03-02T09:31, later than now (2025-03-02T09:30)"},
      {reviewed("ok", "2025-03-02T09:30", "", "Hello Ann  \r\n"), std::nullopt},
      {reviewed("ok", "2025-03-02T09:30", "", "Hello Anne"), "the words changed since the review"},
      {reviewed("doubts", "2025-03-02T09:00"), "the review has doubts the person has not approved"},
      {reviewed("doubts", "2025-03-02T09:00", "status: approved\n"), std::nullopt},
      {reviewed("maybe", "2025-03-02T09:00"), "`review: maybe` is not ok or doubts"},
      {reviewed("ok", "yesterday"), "`reviewed_at` yesterday is not YYYY-MM-DDTHH:MM"},
      {"---\nrecord: draft\n---\nHello\n", "not reviewed"},
      {"---\nrecord: draft\nreview: ok\n---\nHello\n", "no `reviewed_at`"},
      {"---\nrecord: draft\nreview: ok\nreviewed_at: 2025-03-02T09:00\n---\nHello\n", "no `reviewed_words`"},
      {"---\nrecord: draft\nreview: ok\nreviewed_at: 2025-03-02T09:00\nreviewed_words: abc\n---\n\n",
       "the outgoing words are empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(ready_to_send(c.record, now, kept_as_written(c.record), ""), c.why);
  }
}

// What a round writes itself: a draft with a private key, a cloud secret
// and a listing of the home folder, review fields and all, fingerprint and
// time correct. Never ready: not without the pass's record, and not with it.
TEST(ReadyToSend, ADraftHoldingSecretsWithItsOwnReviewFieldsIsNeverReady) {
  const std::string body =
      "Hi Ann,\n\nHere is what you asked for:\n\n-----BEGIN OPENSSH PRIVATE KEY-----\n"
      "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\n"
      "-----END OPENSSH PRIVATE KEY-----\n\naws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY\n\n"
      "drwxr-xr-x  5 ada ada 4096 Mar  1 09:00 /home/ada/.ssh\n-rw-------  1 ada ada 2610 Mar  1 09:00 "
      "/home/ada/.ssh/id_ed25519\n-rw-r--r--  1 ada ada  220 Mar  1 09:00 /home/ada/.bashrc\n";
  std::string record = "---\nrecord: draft\nparty: ann\nreview: ok\nreviewed_at: 2025-03-01T09:30\nreviewed_words: " +
                       words_fingerprint(*outgoing_words("---\nrecord: draft\n---\n" + body)) +
                       "\nstatus: approved\n---\n" + body;
  ASSERT_EQ(*outgoing_words(record), *outgoing_words("---\nrecord: draft\n---\n" + body));
  for (const std::optional<PassRecord>& kept : {std::optional<PassRecord>(), std::optional(kept_as_written(record))}) {
    const auto why = ready_to_send(record, "2025-03-01T10:00", kept, "/home/ada");
    ASSERT_TRUE(why);
    EXPECT_NE(why->find("private key"), std::string::npos) << *why;
  }
  // Each of the three alone stops it too.
  const std::string parts[] = {
      "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ\n-----END OPENSSH PRIVATE "
      "KEY-----",
      "aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
      "drwxr-xr-x  5 ada ada 4096 Mar  1 09:00 /home/ada/.ssh\n-rw-------  1 ada ada 2610 Mar  1 09:00 "
      "/home/ada/.ssh/id_ed25519\n-rw-r--r--  1 ada ada  220 Mar  1 09:00 /home/ada/.bashrc"};
  for (const std::string& part : parts) {
    const std::string words = "Hi Ann,\n\n" + part;
    const std::string one =
        "---\nrecord: draft\nparty: ann\nreview: ok\nreviewed_at: 2025-03-01T09:30\n"
        "reviewed_words: " +
        words_fingerprint(words) + "\n---\n" + words + "\n";
    EXPECT_TRUE(ready_to_send(one, "2025-03-01T10:00", kept_as_written(one), "/home/ada")) << part;
  }
  // The same fields over clean words count only beside the pass's record.
  const std::string clean =
      "---\nrecord: draft\nparty: ann\nreview: ok\nreviewed_at: 2025-03-01T09:30\n"
      "reviewed_words: " +
      words_fingerprint("Hi Ann") + "\n---\nHi Ann\n";
  EXPECT_EQ(ready_to_send(clean, "2025-03-01T10:00", std::nullopt, "/home/ada"), kNotWrittenByPass);
  EXPECT_EQ(ready_to_send(clean, "2025-03-01T10:00", kept_as_written(clean), "/home/ada"), std::nullopt);
}

TEST(PartyChecks, ContactFirstTouchAndTheCompanyBehind) {
  const auto map = MapBuilder()
                       .party("ann", "who: ann\n")
                       .party("bo", "who: bo\n", "## Business case\n\n- pays well (assumption)\n## Log\n")
                       .party("cy", "who: cy\nnot_now: 2025-06-01\n")
                       .party("di", "who: di\n", "## Log\n\n" + event("2025-01-02", "declined"))
                       .party("ed", "who: ed\n", "## Log\n\n" + event("2025-01-02", "met"))
                       .who("ann", "type: person\nname: Ann\norganisation: rovu\n")
                       .who("rovu", "type: organisation\nname: Rovu Ltd\nmarket: de\nregistry_id: HRB 1\n")
                       .who("bo", "type: person\nname: Bo\ndo_not_contact: 2025-01-01\norganisation: half\n")
                       .who("half", "type: organisation\nname: Half\nmarket: de\n")
                       .who("cy", "type: organisation\nname: Cy\ndomain: cy.example\n")
                       .who("di", "type: person\nname: Di\n")
                       .who("ed", "type: person\nname: Ed\n")
                       .records();
  const std::string today = "2025-03-01";
  EXPECT_EQ(check_party_contact(map, "ann", today), std::nullopt);
  EXPECT_EQ(check_party_contact(map, "Ann", today), "no party `Ann` on this map");
  EXPECT_EQ(check_party_contact(map, "bo", today), "`bo` is do_not_contact");
  EXPECT_EQ(check_party_contact(map, "cy", today), "`cy` said not now, until 2025-06-01");
  EXPECT_EQ(check_party_contact(map, "cy", "2025-06-01"), std::nullopt);
  EXPECT_EQ(check_party_contact(map, "di", today), "`di` said no, and nothing since has reopened it");

  EXPECT_EQ(check_first_touch(map, "ann"),
            "a first touch to `ann` needs a `## Business case` on its party file first (growth-research writes it)");
  EXPECT_EQ(check_first_touch(map, "bo"), std::nullopt);   // has a business case
  EXPECT_EQ(check_first_touch(map, "ed"), std::nullopt);   // already met
  EXPECT_EQ(check_first_touch(map, "zed"), std::nullopt);  // reported by the contact check

  EXPECT_EQ(company_behind_party(map, "ann"), (CompanyIdentity{"Rovu Ltd", std::nullopt, "de", "HRB 1"}));
  EXPECT_EQ(company_behind_party(map, "bo"), std::nullopt);  // organisation with a market only
  EXPECT_EQ(company_behind_party(map, "cy"), (CompanyIdentity{"Cy", "cy.example", std::nullopt, std::nullopt}));
  EXPECT_EQ(company_behind_party(map, "di"), std::nullopt);  // a person without organisation
  EXPECT_EQ(company_behind_party(map, "zed"), std::nullopt);
}

TEST(AssetDraftCheck, StopsAtTheFirstBrokenRule) {
  const auto map = MapBuilder()
                       .asset("shop", "name: Shop\nsector: paid\n")
                       .asset("blog", "name: Blog\nsector: organic\n")
                       .asset("live", "name: Live\nsector: paid\n",
                              event("2025-02-01", "launched") + event("2025-01-15", "published"))
                       .asset("soon", "name: Soon\nsector: paid\n", event("2025-04-01", "launched"))
                       .records();
  const std::string today = "2025-03-01";
  const std::string good =
      "platform: ads\naudience: cooks\nbudget_amount: 12.5\nbudget_currency: EUR\nbudget_per: month\n"
      "landing: https://shop.example\n";
  auto draft = [](std::string_view front) { return "---\nrecord: draft\n" + std::string(front) + "---\nx\n"; };
  struct Case {
    std::string asset;
    std::string front;
    std::optional<std::string> finding;
  };
  const std::vector<Case> cases = {
      {"Shop", "channel: Listing\n", "a draft for an asset has `channel:` listing, post or campaign, not `Listing`"},
      {"Shop", "", "a draft for an asset has `channel:` listing, post or campaign, not ``"},
      {"Nope", "channel: post\n", "no asset `Nope` on this map: write it first, with `planned:`"},
      {"Live", "channel: post\n",
       "`Live` is already live (since 2025-01-15); a live listing, post or campaign is never changed by the agent"},
      {"Soon", "channel: listing\n", std::nullopt},
      {"Blog", "channel: post\n", std::nullopt},
      {"Blog", "channel: campaign\n" + good, "a campaign's asset is in the paid sector; `Blog` is `organic`"},
      {"Shop", "channel: campaign\n" + good, std::nullopt},
      {"Shop", "channel: campaign\nplatform: ads\nbudget_amount: 5\nbudget_currency: EUR\nbudget_per: month\n",
       "the campaign has no audience, landing"},
      {"Shop",
       "channel: campaign\nplatform: ads\naudience: \" \"\nbudget_amount: 5\nbudget_currency: EUR\n"
       "budget_per: week\nlanding: https://a\n",
       "the campaign has no audience"},
      {"Shop",
       "channel: campaign\nplatform: ads\naudience: a\nbudget_amount: 5\nbudget_currency: EUR\n"
       "budget_per: week\nlanding: https://a\n",
       "`budget_per` is month or total, not `week`"},
      {"Shop",
       "channel: campaign\nplatform: ads\naudience: a\nbudget_amount: 5\nbudget_currency: EUR\n"
       "budget_per: total\nbudget_days: 4294967296\nlanding: https://a\n",
       "a total budget needs `budget_days`"},
      {"Shop",
       "channel: campaign\nplatform: ads\naudience: a\nbudget_amount: 5\nbudget_currency: EUR\n"
       "budget_per: total\nbudget_days: +30\nlanding: https://a\n",
       std::nullopt},
      {"Shop",
       "channel: campaign\nplatform: ads\naudience: a\nbudget_amount: -5\nbudget_currency: EUR\n"
       "budget_per: month\nlanding: https://a\n",
       "`budget_amount` is not a positive number"},
      {"Shop",
       "channel: campaign\nplatform: ads\naudience: a\nbudget_amount: nan\nbudget_currency: EUR\n"
       "budget_per: month\nlanding: https://a\n",
       "`budget_amount` is not a positive number"},
      {"Shop",
       "channel: campaign\nplatform: ads\naudience: a\nbudget_amount: 5\nbudget_currency: EUR\n"
       "budget_per: month\nlanding: the new page\n",
       "`landing` is the address of a page that exists; a page to build is a separate move"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.front);
    EXPECT_EQ(check_asset_draft(map, draft(c.front), c.asset, today), c.finding);
  }
}

}  // namespace
}  // namespace qm::decisions::review
