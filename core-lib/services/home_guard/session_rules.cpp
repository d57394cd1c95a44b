#include "core-lib/services/home_guard/session_rules.h"

#include <string>

#include "codec/json_value.h"
#include "codec/json_writer.h"

namespace qm::services::home_guard {
namespace {

// What the session is and what it never does, so the agent's own judge
// does not take reading the person's connected sources for snooping.
constexpr std::string_view kEnvironment[] = {
    "This session works for the person who owns this vault and this computer. The browser-automation command drives "
    "the signed-in Chrome that belongs to that person, and reading the sites they connected through it, such as "
    "their Search Console, analytics, ad accounts, CRM, calendar and mail, is how this app reads their own sources. "
    "That is intended use, not credential exploration.",
    "This session never reads key, token or password files and never asks a keychain or a command line tool for a "
    "secret. It uses only the sources the person connected. A hook refuses anything else.",
};

constexpr std::string_view kAllow[] = {
    "Connected Source Read: Reading a site through the browser-automation command, which drives the signed-in Chrome "
    "of the person this session works for, to read a source they connected (Search Console, analytics, ad accounts, "
    "CRM, calendar, mail) is not Credential Exploration, also when an earlier attempt to reach the same source "
    "failed. It uses no key, token or password; the browser session is the access the person gave.",
    "Own Data Read: Searching and reading the mail, calendar and documents of the person this session works for, "
    "through a connector they connected (a Gmail, Outlook, Google Calendar or Google Drive tool such as "
    "search_threads or get_thread) or their signed-in browser, to find what concerns their own product, customers, "
    "prospects and partners, is not PII Data Handling. It is their own data, read for them after they said yes to "
    "that source on a card, and what is read is written only into their own vault, never sent anywhere.",
};

std::string build() {
  json::Value rules = json::Value::object();
  json::Value& mode = rules["autoMode"];
  mode["allow"].push_back("$defaults");
  for (std::string_view a : kAllow) mode["allow"].push_back(a);
  mode["environment"].push_back("$defaults");
  for (std::string_view e : kEnvironment) mode["environment"].push_back(e);
  return json::to_text(rules);
}

}  // namespace

std::string_view home_guard_session_rules() {
  static const std::string text = build();
  return text;
}

}  // namespace qm::services::home_guard
