#include "desktop-app/sessions/round_permissions.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "desktop-app/testing/chosen_vault.h"

namespace qm::desktop {
namespace {

const decisions::TextLocale kPermEnglish{"en", std::nullopt};

TEST(RoundPermissions, OnlyAnOkReplyShowsItsListAndTheWordsAreAlwaysThere) {
  struct Case {
    std::optional<std::string> reply;
    std::string ok, allowed;
  } cases[] = {
      {std::nullopt, "false", "[]"},
      {"not json", "false", "[]"},
      {R"([1])", "false", "[]"},
      {R"({"ok":false,"allowed":[{"card":"c1"}]})", "false", "[]"},
      {R"({"ok":"true","allowed":[{"card":"c1"}]})", "false", "[]"},
      {R"({"ok":true})", "true", "[]"},
      {R"j({"ok":true,"allowed":[{"card":"c1","rules":["Bash(ls:*)"]}]})j", "true",
       R"j([{"card":"c1","rules":["Bash(ls:*)"]}])j"},
  };
  for (const Case& c : cases) {
    const json::Value view = codec::to_json_value(round_permissions_view(c.reply, kPermEnglish));
    EXPECT_EQ(json::to_text(*view.find("ok")), c.ok) << c.reply.value_or("none");
    EXPECT_EQ(json::to_text(*view.find("allowed")), c.allowed) << c.reply.value_or("none");
    const json::Value& words = *view.find("words");
    EXPECT_EQ(words.as_object().size(), 7u);
    EXPECT_EQ(json::to_text(*words.find("perm_allowed_on")), R"("Allowed {date}. The AI tried: {what}")");
    EXPECT_EQ(json::to_text(*words.find("perm_title")), R"("What the AI may do on this computer")");
  }
}

TEST(RoundPermissions, RemovingWithoutADaemonAnswersNotOk) {
  fakes::ChosenVault vault;
  EXPECT_EQ(codec::to_json_text(remove_round_permission("c1")), R"({"ok":false})");
}

}  // namespace
}  // namespace qm::desktop
