#include "desktop-app/life/round_triggers.h"

#include <gtest/gtest.h>

#include <mutex>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/testing_vault_daemon.h"

namespace qm::desktop {
namespace {

std::string trigger_text(const json::Value* era, std::optional<std::string> period, std::optional<std::string> note,
                         bool after) {
  auto body = round_trigger_body("weekly", era, period, note, after);
  if (!body) return "refused: " + body.error().display();
  // What is sent is what the daemon reads back.
  const std::string text = json::to_text(codec::to_json_value(*body));
  auto read = codec::read_from_text<models::DreamerTriggerBody>(text);
  EXPECT_TRUE(read && *read == *body) << text;
  return text;
}

TEST(RoundTriggersTest, TriggerBodies) {
  EXPECT_EQ(trigger_text(nullptr, "2024-05", "  look here ", true),
            R"({"after_captions":true,"cadence":"weekly","note":"look here","period":"2024-05"})");
  EXPECT_EQ(trigger_text(nullptr, std::nullopt, "   ", false), R"({"cadence":"weekly"})");
  for (std::string period : {"life", "era-3", " era-3 "}) {
    const std::string trimmed = period == " era-3 " ? "era-3" : period;
    EXPECT_EQ(trigger_text(nullptr, period, std::nullopt, false),
              "refused: " + trimmed + " is written from the pieces inside it");
  }
  EXPECT_EQ(trigger_text(nullptr, "whenever", std::nullopt, false), "refused: not a piece of a life: whenever");
  // An era that is not the daemon's record is refused before sending (the
  // daemon would answer 400); a whole one travels as it came.
  const json::Value number(3);
  EXPECT_TRUE(trigger_text(&number, std::nullopt, std::nullopt, false).starts_with("refused: the era is not one"));
  auto partial = json::parse(R"({"slug":"e1","name":"School","top_places":["Oslo"]})");
  ASSERT_TRUE(partial);
  EXPECT_TRUE(trigger_text(&*partial, std::nullopt, std::nullopt, false).starts_with("refused: the era is not one"));
  auto era = json::parse(
      R"({"slug":"e1","name":"School","date_start":"2001","date_end":"2004","top_places":["Oslo"],"extra":1})");
  ASSERT_TRUE(era);
  EXPECT_EQ(trigger_text(&*era, std::nullopt, std::nullopt, false),
            R"({"cadence":"weekly","selected_era":{"date_end":"2004","date_start":"2001","name":"School","slug":"e1",)"
            R"("top_people":[],"top_places":["Oslo"]}})");
}

TEST(RoundTriggersTest, RepliesAndRefusalsBeforeSending) {
  fakes::ChosenVault vault;
  std::mutex lock;
  std::vector<std::string> sent;
  std::string reply = R"({"ok":true})";
  http::Router router;
  for (std::string route : {"/dreamer/trigger", "/dreamer/message", "/dreamer/sessions/kill"}) {
    EXPECT_TRUE(router.add(http::Method::post, route,
                           {[&](http::Request& q) {
                              std::lock_guard held(lock);
                              sent.push_back(q.path + " " + q.body);
                              return http::Reply::json(reply);
                            },
                            http::BodyUse::json}));
  }
  testing::VaultDaemon daemon(vault.root(), std::move(router));
  EXPECT_EQ(message_round("\t\n", "weekly").error().display(), "nothing was typed");
  EXPECT_EQ(kill_round("tf-dream").error().display(), "tf-dream is not one of this app's dreamer sessions");
  EXPECT_EQ(kill_round("qm-dreamer-x").error().display(), "qm-dreamer-x is not one of this app's dreamer sessions");
  EXPECT_TRUE(message_round("  hello  ", "weekly"));
  EXPECT_TRUE(kill_round("tf-dreamer-"));
  {
    std::lock_guard held(lock);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], R"(/dreamer/message {"cadence":"weekly","text":"  hello  "})");
    EXPECT_EQ(sent[1], R"(/dreamer/sessions/kill {"name":"tf-dreamer-"})");
    reply = R"({"ok":false})";
  }
  EXPECT_EQ(trigger_round(*round_trigger_body("weekly", nullptr, std::nullopt, std::nullopt, false)).error().display(),
            "Dreamer trigger failed");
  {
    std::lock_guard held(lock);
    reply = R"({"ok":"yes","error":"busy"})";
  }
  EXPECT_EQ(kill_round("tf-dreamer-a").error().display(), "busy");
  {
    std::lock_guard held(lock);
    reply = R"({"ok":"yes"})";
  }
  EXPECT_EQ(message_round("hi", "weekly").error().display(), "No active session to message");
}

}  // namespace
}  // namespace qm::desktop
