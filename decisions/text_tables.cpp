#include "decisions/text_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "core-lib/codec/json_reader.h"

#include "core-lib/utils/text.h"
#include "core-lib/utils/unicode.h"
#include "decisions/round_permission.h"
#include "decisions/text_rules.h"

namespace qm::decisions {
namespace {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Document {
  std::string_view locale;
  std::string_view group;
  std::string_view json;  // one object whose members are all strings
};

// One document per locale and text group. English is the last resort of
// every lookup; the other languages' documents join this list.
constexpr Document kDocuments[] = {
    {"en", "app", R"json({
  "attach_empty": "{name} is empty, so it was not attached.",
  "attach_too_large": "{name} is over {limit} MB, so it was not attached.",
  "attached_label": "Attached"
})json"},
    {"en", "shell", R"json({
  "card_something_off": "Something's off?",
  "perm_allow": "Allow",
  "perm_card_note": "The AI wanted to do this and wasn't allowed:\n{what}\n\nIf you allow it, the AI on this computer gets this rule:\n{rules}\n\nAI makes mistakes, and everything it does with this permission is your responsibility. You can remove the rule later.",
  "perm_card_question": "The AI wasn't allowed to do something. Allow it to do it from now on?",
  "perm_card_question_why": "Allow the AI to {why}?",
  "perm_never": "Never",
  "perm_not_now": "Not now",
  "report_context_first_run": "Reported from first run, {screen}.",
  "report_context_using": "Reported from {screen}.",
  "report_context_waiting": "The screen was waiting on: {what}.",
  "report_lead_check": "Did a check not pass?",
  "report_lead_misbehaving": "Is the app itself misbehaving?",
  "report_lead_stuck": "Stuck here?",
  "report_lead_using": "Something wrong here?",
  "report_link_report": "Report a problem",
  "report_link_tell_me": "Tell me what happened",
  "report_link_tell_us": "Tell us",
  "report_tail_check": "I'll send it on with which check failed.",
  "report_tail_correct": "use the box above to correct what I heard.",
  "report_tail_idea": "a bug or an idea, either is welcome.",
  "report_tail_step": "I'll send it on with which step failed."
})json"},
    {"en", "sessions", R"json({
  "acceptance_accept": "I accept — run",
  "acceptance_body": "{product} uses an AI that works as you: it reads your files, uses a browser signed in as you and runs commands on this Mac. AI makes mistakes. Everything it does on your behalf, every action it takes, is your responsibility, whether or not you checked it first. {product} comes with no warranty and is not financial, tax, legal or other professional advice.",
  "acceptance_decline_fetch": "I will fetch this one myself",
  "acceptance_decline_quit": "No — quit {product}",
  "acceptance_opening": "Before I start working on your Mac as you",
  "acceptance_terms": "By continuing you accept [[the terms of {product}]] and [[the terms of your AI provider, {provider}]].",
  "acceptance_withhold": "You do not have to give me the browser. Fetch whatever you would rather keep to yourself and I will do the rest — {work}. That is most of the work.",
  "acceptance_work_money": "the reading, the naming, the report"
})json"},
    {"en", "firstrun", R"json({
  "check_label_browser": "It can drive a browser",
  "check_label_engine": "The engine answers",
  "check_label_photos": "Your photos are readable",
  "codex_funding_intro": "Your own ChatGPT subscription is much the cheapest way to run me. OpenAI makes you sign in yourself — so this bit is yours, and it happens here.",
  "codex_gate_title_engine": "The engine — Codex, by OpenAI",
  "codex_signin_link_note": "Finish signing in to ChatGPT in the browser window Codex opened.",
  "codex_signin_other_account_hint": "Use the ChatGPT account whose subscription you want Codex to use for this vault.",
  "codex_signin_pane_note": "Codex opens ChatGPT sign-in in your regular browser. Finish there; I'll notice here when you are signed in.",
  "codex_signin_signed_in_as": "Signed in to ChatGPT as {email}.",
  "gate_title_checks": "Then I check it all actually works",
  "gate_title_engine": "The engine — Claude Code, by Anthropic",
  "gate_title_full_disk_access": "Your voice memos — Full Disk Access",
  "gate_title_funding": "Who pays for the AI",
  "gate_title_microphone": "The microphone",
  "setup_heading_pending_title": "Before I can act on that, I need a few things.",
  "setup_heading_ready_title": "Everything's in place.",
  "setup_heading_title": "A few things aren't set up yet.",
  "setup_sub_agent": "{app} does most of its work with an AI assistant and a web browser, so first I check both work on this computer.",
  "setup_sub_agent_pending": "{app} does most of its work with an AI assistant and a web browser, so first I check both work on this computer. Your answer is kept — I'll start on it once this is done.",
  "setup_sub_permissions": "{app} needs a permission on this computer before it can listen and transcribe.",
  "setup_sub_permissions_ready": "{app} has the permission it needs on this computer."
})json"},
    {"en", "map", R"json({
  "idle_no_next_step": "no next step was given",
  "idle_until": "Inactive until {when}",
  "n_named": "{count} named",
  "n_pay_one": "{count} pays",
  "n_pay_other": "{count} pay",
  "n_stuck": "{count} stuck",
  "radar_a11y": "{view}: rings of closeness by sector",
  "ring_new": "New"
})json"},
};

using Table = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;
// "locale/group" -> document
using Tables = std::unordered_map<std::string, Table, TextHash, std::equal_to<>>;

std::string pair_key(std::string_view locale, std::string_view group) {
  return std::string(locale) + "/" + std::string(group);
}

const Tables& tables() {
  // Built once, by the first lookup of any thread; read without locks after.
  static const Tables built = [] {
    Tables t;
    for (const Document& d : kDocuments) {
      auto document = read_text_document(d.locale, d.group, d.json);
      if (!document) {
        // The documents are part of the program: no text can be answered
        // without them.
        std::fprintf(stderr, "%s\n", document.error().message().c_str());
        std::abort();
      }
      t[pair_key(d.locale, d.group)] = {document->begin(), document->end()};
    }
    return t;
  }();
  return built;
}

const Table* find_table(std::string_view locale, std::string_view table) {
  const auto& all = tables();
  const auto it = all.find(pair_key(locale, table));
  return it == all.end() ? nullptr : &it->second;
}

}  // namespace

TextLocale locale_chain(std::string_view tag) {
  std::string t(utils::trim(tag));
  std::replace(t.begin(), t.end(), '_', '-');
  TextLocale out;
  for (std::string_view piece : split_on(t, '-')) {
    if (out.language.empty()) {
      out.language = utils::ascii_lower(piece);
    } else if (piece.size() == 2 && !out.region) {
      out.region = utils::ascii_upper(piece);
    }
  }
  if (out.language.empty()) out.language = "en";
  return out;
}

std::vector<std::string> locale_fallbacks(const TextLocale& locale) {
  std::vector<std::string> chain;
  if (locale.region) chain.push_back(locale.language + "-" + *locale.region);
  chain.push_back(locale.language);
  if (locale.language != "en") chain.emplace_back("en");
  return chain;
}

std::optional<std::string_view> lookup_text(std::string_view table, std::string_view key, const TextLocale& locale) {
  for (const auto& tag : locale_fallbacks(locale)) {
    if (const Table* t = find_table(tag, table)) {
      if (const auto it = t->find(key); it != t->end()) return it->second;
    }
  }
  return std::nullopt;
}

std::optional<std::string> lookup_ui_word(std::string_view table, std::string_view key, const TextLocale& locale) {
  const std::string pc_key = std::string(key) + "_pc";
  for (const auto& tag : locale_fallbacks(locale)) {
    const Table* t = find_table(tag, table);
    if (!t) continue;
    if (const auto it = t->find(pc_key); it != t->end()) return it->second;
    if (const auto it = t->find(key); it != t->end()) return replace_word(it->second, "Mac", "PC");
  }
  return std::nullopt;
}

std::string fill_placeholders(std::string_view text, const std::vector<Placeholder>& placeholders) {
  // One pass over the text: a value is never read again, so braces inside it
  // (a refused command, a file name) stay as they are.
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find('{', pos);
    const size_t close = open == std::string_view::npos ? open : text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const auto it = std::find_if(placeholders.begin(), placeholders.end(),
                                 [&](const Placeholder& p) { return p.first == name; });
    if (it == placeholders.end()) {
      out.append(text.substr(pos, open + 1 - pos));
      pos = open + 1;
    } else {
      out.append(text.substr(pos, open - pos));
      out.append(it->second);
      pos = close + 1;
    }
  }
  out.append(text.substr(pos));
  return out;
}

std::vector<std::string> text_table_locales(std::string_view table) {
  std::vector<std::string> out;
  for (const Document& d : kDocuments) {
    if (d.group == table) out.emplace_back(d.locale);
  }
  return out;
}

std::vector<std::string> text_table_keys(std::string_view locale, std::string_view table) {
  std::vector<std::string> out;
  if (const Table* t = find_table(locale, table)) {
    for (const auto& entry : *t) out.push_back(entry.first);
  }
  return out;
}

Result<std::map<std::string, std::string>> read_text_document(std::string_view locale, std::string_view group,
                                                              std::string_view json_text) {
  const auto fail_with = [&](std::string_view why) {
    return fail("data/messages/" + std::string(locale) + "/" + std::string(group) +
                ".json is not a flat string map: " + std::string(why));
  };
  auto value = json::parse(json_text);
  if (!value) return fail_with(value.error().message());
  if (!value->is_object()) return fail_with("not an object");
  std::map<std::string, std::string> out;
  for (const auto& [key, text] : value->as_object()) {
    if (!text.is_string()) return fail_with("the value of " + key + " is not a string");
    out.emplace(key, text.as_string());
  }
  return out;
}

std::string missing_text_marker(std::string_view table, std::string_view key) {
  return "\u27E6" + std::string(table) + "." + std::string(key) + "\u27E7";
}

std::string permission_card_note(std::string_view what, const std::vector<std::string>& rules,
                                 const TextLocale& locale) {
  const auto text = lookup_text("shell", "perm_card_note", locale);
  if (!text) return "perm_card_note";
  return fill_placeholders(*text, {{"what", mask_command_secrets(what)}, {"rules", join(rules, "\n")}});
}

}  // namespace qm::decisions
