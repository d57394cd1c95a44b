#include "desktop-app/setup/agent_account.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/json_writer.h"

namespace qm::desktop {
namespace {

const decisions::TextLocale kAccountEnglish{"en", std::nullopt};

// A key of a reply as the page receives it.
template <class Reply>
std::string account_field(const Reply& reply, std::string_view key) {
  const json::Value v = codec::to_json_value(reply);
  return json::to_text(*v.find(key));
}

// The daemon's reply as the card reads it: none when it is not the record.
std::optional<models::AgentAccountReply> account(const std::optional<std::string>& reply) {
  if (!reply) return std::nullopt;
  auto read = codec::read_from_text<models::AgentAccountReply>(*reply);
  return read ? std::optional(std::move(*read)) : std::nullopt;
}

TEST(AgentAccount, TheCardFollowsTheDaemonsAccount) {
  struct Case {
    std::optional<std::string> reply;
    std::string signed_in, line, action;
  } cases[] = {
      {std::nullopt, "null", "null", R"("Sign in with a different Claude account")"},
      {R"({"signed_in":"yes"})", "null", "null", R"("Sign in with a different Claude account")"},
      {R"({"signed_in":false})", "false", R"("Claude Code isn't signed in to a Claude account yet.")",
       R"("Sign in to Claude")"},
      {R"({"signed_in":true,"account_email":"  "})", "true", R"("Signed in to Claude.")",
       R"("Sign in with a different Claude account")"},
      {R"({"signed_in":true,"account_email":" a@b.c "})", "true", R"("Signed in to Claude as a@b.c.")",
       R"("Sign in with a different Claude account")"},
  };
  for (const Case& c : cases) {
    const AgentAccountCard card = claude_account_view(account(c.reply), false, "claude auth login", kAccountEnglish);
    EXPECT_EQ(account_field(card, "signed_in"), c.signed_in) << c.reply.value_or("none");
    EXPECT_EQ(account_field(card, "line"), c.line) << c.reply.value_or("none");
    EXPECT_EQ(account_field(card, "action"), c.action) << c.reply.value_or("none");
    EXPECT_EQ(account_field(card, "step"), R"("tallyfern-signin")");
    EXPECT_EQ(account_field(card, "run_line"), R"("claude auth login")");
    EXPECT_EQ(account_field(card, "failed"), R"("Couldn't sign Claude Code out: {why}")");
  }
  const AgentAccountCard plan = claude_account_view(
      account(R"({"signed_in":true,"account_email":"a@b.c","account_plan":"none","engine":"Claude Code"})"), false, "l",
      kAccountEnglish);
  EXPECT_NE(account_field(plan, "line").find("doesn't see a Pro or Max plan"), std::string::npos);
  EXPECT_EQ(account_field(plan, "engine"), R"("Claude Code")");
}

TEST(AgentAccount, WithCodexTheWordsChangeButTheAddressStays) {
  const AgentAccountCard card =
      claude_account_view(account(R"({"signed_in":true,"account_email":"Claude.Fan@example.com","engine":"Claude"})"),
                          true, "codex login", kAccountEnglish);
  EXPECT_EQ(account_field(card, "heading"), R"("ChatGPT account")");
  EXPECT_EQ(account_field(card, "line"), R"("Signed in to ChatGPT as Claude.Fan@example.com.")");
  EXPECT_EQ(account_field(card, "engine"), R"("Claude")");
}

TEST(AgentAccount, TheEngineChoiceLeansToTheSignedInAgent) {
  struct Case {
    std::string reply, choice;
  } cases[] = {
      {R"({"claude_signed_in":true,"codex_signed_in":false,"chosen":false})", "claude"},
      {R"({"claude_signed_in":false,"codex_signed_in":true})", "codex"},
      {R"({"claude_signed_in":true,"codex_signed_in":true})", "ask"},
      {R"({"claude_signed_in":false,"codex_signed_in":false})", "ask"},
      {R"({"claude_signed_in":true})", "waiting"},
      {"null", "waiting"},
      {"[1]", "waiting"},
  };
  for (const Case& c : cases) {
    auto choice = agent_engine_choice_of(c.reply, true);
    ASSERT_TRUE(choice) << c.reply;
    EXPECT_EQ(account_field(*choice, "choice"), "\"" + c.choice + "\"") << c.reply;
    EXPECT_EQ(account_field(*choice, "engine"), R"("codex")");
  }
  EXPECT_EQ(account_field(*agent_engine_choice_of(R"({"chosen":true})", false), "chosen"), "true");
  EXPECT_FALSE(agent_engine_choice_of("not json", false));
}

}  // namespace
}  // namespace qm::desktop
