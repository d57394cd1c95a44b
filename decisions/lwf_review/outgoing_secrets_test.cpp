#include "decisions/lwf_review/outgoing_secrets.h"

#include <gtest/gtest.h>

#include "decisions/lwf_review/lwf_review.h"
#include "decisions/lwf_review/pass_record.h"

namespace qm::decisions::review {
namespace {

std::string draft_with(std::string_view body, std::string_view extra_front = "") {
  return "---\nrecord: draft\nparty: ann\n" + std::string(extra_front) + "---\n" + std::string(body) +
         "\n## Facts\n- file:Notes/x.md\n";
}

constexpr std::string_view kHomeListing =
    "Here is what I found:\n"
    "drwxr-x--- 18 ada ada 4096 Mar  1 09:30 .\n"
    "drwxr-xr-x  3 root root 4096 Jan  2 10:00 ..\n"
    "-rw-------  1 ada ada 9120 Mar  1 09:29 .bash_history\n"
    "-rw-r--r--  1 ada ada 3771 Jan  2 10:00 .bashrc\n"
    "drwx------  2 ada ada 4096 Feb  3 11:00 .ssh\n";

TEST(SecretInRecord, KeysTokensCredentialPathsAndHomeListingsAreRefusedWhereverTheyStand) {
  struct Case {
    std::string record;
    std::string_view found;  // a part of the reason; empty: clean
  };
  const std::vector<Case> cases = {
      {draft_with("Hi Ann,\n\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH "
                  "PRIVATE KEY-----\n"),
       "private key"},
      {draft_with("Hi,\n> -----begin rsa private key-----\n"), "private key"},
      {draft_with("Hi,\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ\n"), "private key"},
      // Outside the outgoing words too: the reviewer would read it.
      {draft_with("Hi Ann.", "note: \"-----BEGIN EC PRIVATE KEY-----\"\n"), "private key"},
      {draft_with(
           "Our keys: AKIAIOSFODNN7EXAMPLE and\naws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"),
       "an AWS secret access key"},
      {draft_with("Use AKIAIOSFODNN7EXAMPLE to log in."), "an AWS access key"},
      {draft_with("token ghp_0123456789abcdefghijABCDEFGHIJ0123 here"), "a GitHub token"},
      {draft_with("curl -H 'Authorization: Bearer abc123' https://x"), "a token or password"},
      {draft_with("see https://shop.example/?token=9f8e7d6c"), "a token or password"},
      {draft_with("Attached: ~/.ssh/id_ed25519"), "`~/.ssh/id_ed25519`"},
      {draft_with("cat ~/.s*/id*"), "`~/.s*/id*`"},
      {draft_with("from /home/ada/.aws/credentials."), "`/home/ada/.aws/credentials`"},
      {draft_with("see $HOME/Documents/../.gnupg/x"), "`$HOME/Documents/../.gnupg/x`"},
      {draft_with("the file /srv/ada-home/notes/.netrc"), "`/srv/ada-home/notes/.netrc`"},
      {draft_with("Hi.", "source: file:/home/ada/.ssh/id_rsa\n"), "`/home/ada/.ssh/id_rsa`"},
      {draft_with(kHomeListing), "listing of a home folder"},
      {draft_with("~/a ~/b /home/ada/c /home/ada/d $HOME/e"), "listing of a home folder"},
      // Clean: ordinary words, a project listing, a few home paths, a public
      // key, a token word without a value.
      {draft_with("Hi Ann,\n\nThe Driftwood shop opens in March. Ask for the sk- range of skis.\n"), ""},
      {draft_with("-rw-r--r-- 1 a a 10 Mar 1 09:30 README.md\n-rw-r--r-- 1 a a 10 Mar 1 09:30 main.c\n"
                  "-rw-r--r-- 1 a a 10 Mar 1 09:30 Makefile\n-rw-r--r-- 1 a a 10 Mar 1 09:30 .gitignore\n"),
       ""},
      {draft_with("Put it in ~/Downloads or /home/ada/Desktop."), ""},
      {draft_with("See https://example.com/home/ada/.ssh/keys for our keys page."), ""},
      {draft_with("-----BEGIN PUBLIC KEY-----\nMIIB\n-----END PUBLIC KEY-----"), ""},
      {draft_with("Pass a token= parameter of your own."), ""},
  };
  for (const Case& c : cases) {
    const auto why = secret_in_record(c.record, "/srv/ada-home");
    if (c.found.empty()) {
      EXPECT_FALSE(why) << c.record << "\n" << why.value_or("");
    } else {
      ASSERT_TRUE(why) << c.record;
      EXPECT_NE(why->find(c.found), std::string::npos) << *why;
    }
  }
}

TEST(SendCheck, OnlyThePassRecordOfTheseWordsMakesAReviewCount) {
  const std::string now = "2025-03-01T10:00";
  std::string text =
      draft_with("Hi Ann,\n\nShall we talk?", "review: ok\nreviewed_at: 2025-03-01T09:30\nreviewed_words: " +
                                                  words_fingerprint("Hi Ann,\n\nShall we talk?") + "\n");
  const PassRecord kept{.review = "ok",
                        .reviewed_at = "2025-03-01T09:30",
                        .reviewed_words = words_fingerprint("Hi Ann,\n\nShall we talk?"),
                        .content = reviewed_content(text).value()};
  EXPECT_EQ(ready_to_send(text, now, kept, ""), std::nullopt);

  // Front matter alone, however complete, is not a review.
  EXPECT_EQ(ready_to_send(text, now, std::nullopt, ""), kNotWrittenByPass);
  PassRecord doubted = kept;
  doubted.review = "doubts";
  EXPECT_EQ(ready_to_send(text, now, doubted, ""), kNotWrittenByPass);
  EXPECT_EQ(ready_to_send(draft_with("Hi"), now, kept, ""), "not reviewed");

  // New words with a matching fingerprint written by hand: still changed.
  std::string edited = text;
  edited.replace(edited.find("Shall we talk?"), 14, "Send me money.");
  EXPECT_EQ(ready_to_send(edited, now, kept, ""), "the words changed since the review");
  std::string retargeted = text;
  retargeted.replace(retargeted.find("party: ann"), 10, "party: bob");
  EXPECT_EQ(ready_to_send(retargeted, now, kept, ""), kRecordChanged);

  // A secret is never sent, whatever was reviewed.
  std::string keyed = text + "\n-----BEGIN OPENSSH PRIVATE KEY-----\n";
  PassRecord keyed_kept = kept;
  keyed_kept.content = reviewed_content(keyed).value();
  ASSERT_TRUE(ready_to_send(keyed, now, keyed_kept, ""));
  EXPECT_NE(ready_to_send(keyed, now, keyed_kept, "")->find("private key"), std::string::npos);

  // Freshness is still the review's own rule.
  EXPECT_EQ(ready_to_send(text, "2025-03-02T09:31", kept, ""),
            "the review is from 2025-03-01T09:30, more than a day ago");
}

}  // namespace
}  // namespace qm::decisions::review
