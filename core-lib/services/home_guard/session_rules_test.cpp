#include "core-lib/services/home_guard/session_rules.h"

#include <string>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/json_value.h"
#include "base/unicode.h"

namespace qm::services::home_guard {
namespace {

TEST(HomeGuardSessionRules, TextIsExact) {
  const std::string e1 =
      "This session works for the person who owns this vault and this computer. The browser-automation command "
      "drives the signed-in Chrome that belongs to that person, and reading the sites they connected through it, "
      "such as their Search Console, analytics, ad accounts, CRM, calendar and mail, is how this app reads their own "
      "sources. That is intended use, not credential exploration.";
  const std::string e2 =
      "This session never reads key, token or password files and never asks a keychain or a command line tool for a "
      "secret. It uses only the sources the person connected. A hook refuses anything else.";
  const std::string a1 =
      "Connected Source Read: Reading a site through the browser-automation command, which drives the signed-in "
      "Chrome of the person this session works for, to read a source they connected (Search Console, analytics, ad "
      "accounts, CRM, calendar, mail) is not Credential Exploration, also when an earlier attempt to reach the same "
      "source failed. It uses no key, token or password; the browser session is the access the person gave.";
  const std::string a2 =
      "Own Data Read: Searching and reading the mail, calendar and documents of the person this session works for, "
      "through a connector they connected (a Gmail, Outlook, Google Calendar or Google Drive tool such as "
      "search_threads or get_thread) or their signed-in browser, to find what concerns their own product, "
      "customers, prospects and partners, is not PII Data Handling. It is their own data, read for them after they "
      "said yes to that source on a card, and what is read is written only into their own vault, never sent "
      "anywhere.";
  EXPECT_EQ(e1.size(), 378u);
  EXPECT_EQ(e2.size(), 193u);
  EXPECT_EQ(a1.size(), 422u);
  EXPECT_EQ(a2.size(), 524u);
  EXPECT_EQ(home_guard_session_rules(), R"({"autoMode":{"allow":["$defaults",")" + a1 + R"(",")" + a2 +
                                            R"("],"environment":["$defaults",")" + e1 + R"(",")" + e2 + R"("]}})");
  const auto parsed = codec::read_from_text<json::Value>(home_guard_session_rules());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->as_object().size(), 1u);
}

}  // namespace
}  // namespace qm::services::home_guard
