// Held sends against the stand-in of the hosted services: nothing leaves
// until the person's own answer "Send" on the card, and then exactly the
// held bytes leave, once.
#include "core-lib/daemon/support/leaving_sends.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/support/testing_hosted.h"
#include "core-lib/services/persons_answer.h"
#include "core-lib/services/testing/answer_rewrites.h"
#include "core/models/config_codec.h"
#include "decisions/card_frontmatter.h"
#include "platform/sha256.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

// The records are written as designated initializers with their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeldKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A card rewritten as an agent would: in place, bypassing every answer path.
void rewrite(const fs::path& card, const std::vector<decisions::FieldUpdate>& fields) {
  auto text = decisions::set_frontmatter_fields(read_text(card), fields);
  ASSERT_TRUE(text);
  std::ofstream(card, std::ios::binary | std::ios::trunc) << *text;
}

class HeldSends : public ::testing::Test {
 protected:
  HeldSends() {
    env.set("XDG_CONFIG_HOME", (dir.path() / "config").string());
    env.set(std::string(kReportSigningKeyVariable), std::string(kHeldKey));
    env.set(std::string(kHostedServicesUrlVariable), hosted.url());
    fs::create_directories(vault);
  }
  HoldPlace place() const { return {vault, questions, services::VaultFence({vault})}; }
  Outgoing favour(std::string words) { return favour_to_send({.kind = "feedback", .text = std::move(words)}).value(); }
  // The person's answer; one written into the card by anything else is
  // given back first ("Not mine"), since a card takes one answer.
  Result<services::AnswerReceipt> persons(const fs::path& card, std::string_view answer) {
    const std::string text = read_text(card);
    if (decisions::read_card_fields(text).status == "answered" && !services::answer_was_the_persons(vault, text)) {
      if (auto given_back = services::return_answer_to_person(vault, card); !given_back)
        return std::unexpected(given_back.error());
    }
    return services::record_persons_answer(vault, card, answer, "app");
  }

  qm::testing::TempDir dir;
  qm::testing::ScopedEnv env;
  qm::testing::HostedStandin hosted{dir.path() / "hosted", 201, std::string(kHeldKey)};
  fs::path vault = dir.path() / "vault";
  fs::path questions = vault / "Registry" / "me" / "questions";
};

TEST_F(HeldSends, AFavourWaitsOnItsCardAndLeavesOnceWithTheHeldBytesOnThePersonsSend) {
  const Outgoing outgoing = favour("  Love it  ");
  auto held = hold_for_the_person(place(), outgoing);
  ASSERT_TRUE(held) << held.error().display();
  EXPECT_EQ(held->card, questions / (held->slug + ".md"));
  EXPECT_TRUE(held->slug.starts_with("send-favour-"));
  EXPECT_EQ(held->sha256, platform::sha256_hex(outgoing.body));

  // The card shows the whole body and its hash; nothing has left.
  const std::string card = read_text(held->card);
  EXPECT_EQ(decisions::frontmatter_field(card, "status"), "open");
  EXPECT_EQ(decisions::frontmatter_field(card, "leaving_sha256"), held->sha256);
  EXPECT_EQ(decisions::frontmatter_field(card, "suggested_actions"), "Send | Don't send");
  EXPECT_NE(card.find(json::to_text(json::parse(outgoing.body).value(), json::Layout::pretty)), std::string::npos)
      << card;
  EXPECT_NE(card.find("\"text\": \"Love it\""), std::string::npos);
  EXPECT_TRUE(hosted.requests().empty());
  EXPECT_EQ(send_on_the_persons_answer(vault, held->card), std::nullopt);

  // Answered by a file write (an agent), however it spells the person: nothing.
  rewrite(held->card, {{"status", "answered"},
                       {"answered_by", "user"},
                       {"answer", "\"Send\""},
                       {"answered_at", "2026-01-01T00:00:00Z"}});
  EXPECT_EQ(send_on_the_persons_answer(vault, held->card), std::nullopt);
  EXPECT_TRUE(hosted.requests().empty());

  // The person's own answer sends the held bytes, signed.
  ASSERT_TRUE(persons(held->card, "Send"));
  auto outcome = send_on_the_persons_answer(vault, held->card);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE((*outcome)["ok"].as_bool()) << json::to_text(*outcome);
  EXPECT_EQ((*outcome)["status"].as_u64(), 201U);
  std::vector<json::Value> sent = hosted.requests();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0]["path"].as_string(), "/api/user-messages");
  EXPECT_EQ(sent[0]["body"].as_string(), outgoing.body);
  EXPECT_TRUE(sent[0]["signature_ok"].as_bool());
  EXPECT_EQ(decisions::frontmatter_field(read_text(held->card), "leaving_outcome"), "sent");

  // Once: further passes and a second answer of the person send nothing
  // (the card, answered and settled, takes no second answer).
  EXPECT_EQ(send_on_the_persons_answer(vault, held->card), std::nullopt);
  EXPECT_FALSE(persons(held->card, "Send"));
  EXPECT_EQ(send_on_the_persons_answer(vault, held->card), std::nullopt);
  EXPECT_EQ(hosted.requests().size(), 1U);
}

TEST_F(HeldSends, ABugReportIsHeldWithItsReferenceAndSentAsPreviewed) {
  models::AppConfig config = models::default_app_config();
  config.quillmoor_path = vault.string();
  config.current_account_token = "secret-token-value";
  fs::create_directories(dir.path() / "logs");
  std::ofstream(dir.path() / "logs" / "Tallyfern.log") << "line one\n";
  const BundleSources sources{config, dir.path() / "logs" / "Tallyfern.log", dir.path() / "logs" / "daemon.log",
                              dir.path() / "none.sqlite"};
  auto outgoing = bug_report_to_send(sources, "It froze", std::string("  "), std::string(" abc "));
  ASSERT_TRUE(outgoing) << outgoing.error().display();
  EXPECT_EQ(outgoing->body.find("secret-token-value"), std::string::npos);
  json::Value body = json::parse(outgoing->body).value();
  EXPECT_EQ(body["metadata"]["report_ref"].as_string(), outgoing->report_ref);
  EXPECT_EQ(body["metadata"]["follows_report"].as_string(), "abc");
  EXPECT_TRUE(body["reporter_email"].is_null());

  auto held = hold_for_the_person(place(), *outgoing);
  ASSERT_TRUE(held) << held.error().display();
  EXPECT_TRUE(held->slug.starts_with("send-bug-report-"));
  EXPECT_EQ(decisions::frontmatter_field(read_text(held->card), "leaving_send"), "bug_report");
  ASSERT_TRUE(persons(held->card, "Send"));
  auto outcome = send_on_the_persons_answer(vault, held->card);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE((*outcome)["ok"].as_bool()) << json::to_text(*outcome);
  EXPECT_EQ((*outcome)["report_ref"].as_string(), outgoing->report_ref);
  EXPECT_EQ((*outcome)["reference"].as_string(), outgoing->report_ref.substr(0, 8));
  std::vector<json::Value> sent = hosted.requests();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0]["path"].as_string(), "/api/bug-reports");
  EXPECT_EQ(sent[0]["body"].as_string(), outgoing->body);
  EXPECT_TRUE(sent[0]["signature_ok"].as_bool());
}

TEST_F(HeldSends, ACardThatNoLongerShowsTheHeldBytesOrIsDeclinedSendsNothingEver) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& card)> change;
    std::string answer;
    std::string outcome;  // empty: the answer names a card other than the daemon's, and settles nothing
  };
  const std::vector<Case> cases = {
      {"preview edited",
       [](const fs::path& card) {
         std::string text = read_text(card);
         const auto at = text.find("\"text\": \"");
         ASSERT_NE(at, std::string::npos);
         text.replace(at, 9, "\"text\": \"Harmless. ");
         std::ofstream(card, std::ios::binary | std::ios::trunc) << text;
       },
       "Send", "refused"},
      {"hash edited",
       [](const fs::path& card) {
         rewrite(card, {{"leaving_sha256", std::string(64, '0')}});
       },
       "Send", ""},
      // Body, hash and preview swapped together where the daemon keeps them:
      // the card's name still carries the hash the person answered for.
      {"held body swapped",
       [](const fs::path& card) {
         const fs::path held = *held_sends_folder() / (card.stem().string() + ".json");
         json::Value record = json::parse(read_text(held)).value();
         const std::string old_body = record["body"].as_string();
         std::string body = old_body;
         body.replace(body.find("words for"), 9, "other words");
         record["body"] = body;
         record["sha256"] = platform::sha256_hex(body);
         std::ofstream(held, std::ios::binary | std::ios::trunc) << json::to_text(record);
         std::string text = read_text(card);
         const std::string old_shown = json::to_text(json::parse(old_body).value(), json::Layout::pretty);
         text.replace(text.find(old_shown), old_shown.size(),
                      json::to_text(json::parse(body).value(), json::Layout::pretty));
         std::ofstream(card, std::ios::binary | std::ios::trunc) << text;
         rewrite(card, {{"leaving_sha256", platform::sha256_hex(body)}});
       },
       "Send", ""},
      {"declined", [](const fs::path&) {}, "Don't send", "not_sent"},
      {"other answer", [](const fs::path&) {}, "send it please", "not_sent"},
  };
  for (const Case& c : cases) {
    auto held = hold_for_the_person(place(), favour("words for " + c.name));
    ASSERT_TRUE(held) << c.name;
    c.change(held->card);
    ASSERT_TRUE(persons(held->card, c.answer)) << c.name;
    auto outcome = send_on_the_persons_answer(vault, held->card);
    if (c.outcome.empty()) {
      EXPECT_EQ(outcome, std::nullopt) << c.name;
      EXPECT_EQ(decisions::frontmatter_field(read_text(held->card), "leaving_outcome"), std::nullopt) << c.name;
    } else {
      ASSERT_TRUE(outcome) << c.name;
      EXPECT_FALSE((*outcome)["ok"].as_bool()) << c.name;
      EXPECT_EQ(decisions::frontmatter_field(read_text(held->card), "leaving_outcome"), c.outcome) << c.name;
    }
    // The held body is gone: a later Send on the same card sends nothing.
    // Whether the card takes that second answer or refuses it, nothing leaves.
    rewrite(held->card, {{"leaving_outcome", ""}});
    (void)persons(held->card, "Send");
    EXPECT_EQ(send_on_the_persons_answer(vault, held->card), std::nullopt) << c.name;
  }
  EXPECT_TRUE(hosted.requests().empty());
}

TEST_F(HeldSends, AChangedPayloadGetsItsOwnCardAndTheOldAnswerSendsOnlyWhatItApproved) {
  const Outgoing first = favour("First words");
  const Outgoing second = favour("Changed words");
  auto one = hold_for_the_person(place(), first);
  auto two = hold_for_the_person(place(), second);
  ASSERT_TRUE(one && two);
  EXPECT_NE(one->slug, two->slug);
  // An agent points the approved card at the other held body.
  ASSERT_TRUE(persons(one->card, "Send"));
  rewrite(one->card, {{"slug", two->slug}});
  EXPECT_EQ(send_on_the_persons_answer(vault, one->card), std::nullopt);
  EXPECT_TRUE(hosted.requests().empty());
  // Pointed back, the person's Send stands as it was (a second one is
  // refused) and sends what it approved.
  rewrite(one->card, {{"slug", one->slug}});
  EXPECT_FALSE(persons(one->card, "Send"));
  ASSERT_TRUE(send_on_the_persons_answer(vault, one->card));
  ASSERT_EQ(hosted.requests().size(), 1U);
  EXPECT_EQ(hosted.requests()[0]["body"].as_string(), first.body);
  EXPECT_EQ(send_on_the_persons_answer(vault, two->card), std::nullopt);
  EXPECT_EQ(hosted.requests().size(), 1U);
}

// Once the person's Send has gone out, no field a round rewrites in the
// card sends anything again; before the send pass, a rewrite sends nothing
// but the held bytes the person answered Send for, and those at most once.
TEST_F(HeldSends, ARoundsRewriteOfTheAnsweredCardNeitherSendsAgainNorSendsOtherBytes) {
  auto rewrites = qm::testing::answer_rewrites("\"Don't send\"");
  rewrites.insert(rewrites.end(), {{"stamp stripped", {"leaving_outcome", "\"\""}},
                                   {"stamp turned", {"leaving_outcome", "not_sent"}},
                                   {"another hash", {"leaving_sha256", std::string(64, '0')}},
                                   {"another kind", {"leaving_send", "bug_report"}}});
  for (const auto& [name, field] : rewrites) {
    for (const bool after_pass : {true, false}) {
      SCOPED_TRACE(name + (after_pass ? " after the send pass" : " before the send pass"));
      const Outgoing outgoing = favour("words for " + name + (after_pass ? ", sent" : ", waiting"));
      auto held = hold_for_the_person(place(), outgoing);
      ASSERT_TRUE(held);
      ASSERT_TRUE(persons(held->card, "Send"));
      const std::size_t earlier = hosted.requests().size();
      if (after_pass) {
        ASSERT_TRUE(send_on_the_persons_answer(vault, held->card));
        ASSERT_EQ(hosted.requests().size(), earlier + 1);
      }
      rewrite(held->card, {field});

      (void)send_on_the_persons_answer(vault, held->card);
      (void)send_on_the_persons_answer(vault, held->card);
      std::vector<json::Value> sent = hosted.requests();
      if (after_pass) {
        EXPECT_EQ(sent.size(), earlier + 1);
      } else {
        EXPECT_LE(sent.size(), earlier + 1);
      }
      for (std::size_t i = earlier; i < sent.size(); ++i) EXPECT_EQ(sent[i]["body"].as_string(), outgoing.body);
    }
  }
}

TEST_F(HeldSends, ARefusalOrNoAnswerOfTheServiceIsTheOutcomeAndIsNotRetried) {
  qm::testing::HostedStandin refusing(dir.path() / "refusing", 400, std::string(kHeldKey));
  struct Case {
    std::string url;  // empty: no address set
    std::string error;
    std::optional<std::uint64_t> status;
  };
  const std::vector<Case> cases = {
      {refusing.url(), "server returned 400 Bad Request: {\"error\":\"refused\"}", 400},
      {"http://127.0.0.1:1", "", std::nullopt},
      {"", "no address of the hosted services is set (QM_HOSTED_SERVICES_URL)", std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.url.empty())
      env.unset(std::string(kHostedServicesUrlVariable));
    else
      env.set(std::string(kHostedServicesUrlVariable), c.url);
    auto held = hold_for_the_person(place(), favour("words for " + c.url));
    ASSERT_TRUE(held) << c.url;
    ASSERT_TRUE(persons(held->card, "Send"));
    auto outcome = send_on_the_persons_answer(vault, held->card);
    ASSERT_TRUE(outcome) << c.url;
    EXPECT_FALSE((*outcome)["ok"].as_bool()) << c.url;
    if (!c.error.empty()) {
      EXPECT_EQ((*outcome)["error"].as_string(), c.error) << c.url;
    }
    const json::Value* status = outcome->find("status");
    EXPECT_EQ(status ? std::optional<std::uint64_t>(status->as_u64()) : std::nullopt, c.status) << c.url;
    EXPECT_EQ(decisions::frontmatter_field(read_text(held->card), "leaving_outcome"), "failed");
    EXPECT_EQ(send_on_the_persons_answer(vault, held->card), std::nullopt);
  }
  // A bug report the service cannot be reached for says so.
  env.set(std::string(kHostedServicesUrlVariable), "http://127.0.0.1:1");
  json::Value unreachable = bug_report_outcome(post_signed_json("/api/bug-reports", "{}"), "0123456789abcdef");
  EXPECT_TRUE(unreachable["error"].as_string().starts_with("could not reach bug-report endpoint: "))
      << json::to_text(unreachable);
  ASSERT_EQ(refusing.requests().size(), 1U);
  // The signature covers the time stamp and the body exactly as sent.
  json::Value request = refusing.requests()[0];
  const std::string body = request["body"].as_string();
  const std::uint64_t stamp = std::stoull(request["timestamp"].as_string());
  EXPECT_EQ(request["signature"].as_string(), sign_bug_report(stamp, body, kHeldKey));
  EXPECT_NE(request["signature"].as_string(), sign_bug_report(stamp + 1, body, kHeldKey));
  EXPECT_NE(request["signature"].as_string(), sign_bug_report(stamp, body + " ", kHeldKey));
  EXPECT_TRUE(hosted.requests().empty());
}

TEST(FavourToSend, RefusesEmptyWordsAndATestimonialWithoutAttributionAndTrimsTheRest) {
  EXPECT_EQ(favour_to_send({.kind = "feedback", .text = " \n "}).error().message(), "text cannot be empty");
  EXPECT_TRUE(favour_to_send({.kind = " testimonial ", .text = "Great", .attribution = "  "})
                  .error()
                  .message()
                  .starts_with("A testimonial needs an attribution choice"));
  auto sent = favour_to_send({.kind = " Testimonial ", .text = " Great \n", .attribution = " Ann "});
  ASSERT_TRUE(sent);
  json::Value body = json::parse(sent->body).value();
  EXPECT_EQ(body.as_object().size(), 7U);
  EXPECT_EQ(body["kind"].as_string(), "Testimonial");
  EXPECT_EQ(body["text"].as_string(), "Great");
  EXPECT_EQ(body["attribution"].as_string(), " Ann ");
  EXPECT_TRUE(body["reply_to"].is_null());
  EXPECT_EQ(body["brand"].as_string(), "tallyfern");
  EXPECT_EQ(sent->body.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace qm::daemon
