#include "decisions/text_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>

#include "decisions/counted_word.h"
#include "decisions/language.h"
#include "decisions/text_rules.h"
#include "platform/testing/build_paths.h"

namespace qm::decisions {
namespace {

const TextLocale kEn{"en", std::nullopt};

struct Fixed {
  std::string group;
  std::string key;
  std::string text;
};

// Every text the daemon shows, word for word.
const Fixed kFixed[] = {
    {"shell", "perm_card_question", "The AI wasn't allowed to do something. Allow it to do it from now on?"},
    {"shell", "perm_card_question_why", "Allow the AI to {why}?"},
    {"shell", "perm_allow", "Allow"},
    {"shell", "perm_not_now", "Not now"},
    {"shell", "perm_never", "Never"},
    {"shell", "perm_card_note",
     "The AI wanted to do this and wasn't allowed:\n{what}\n\nIf you allow it, the AI on this computer gets this "
     "rule:\n{rules}\n\nAI makes mistakes, and everything it does with this permission is your responsibility. You "
     "can remove the rule later."},
    {"shell", "card_something_off", "Something's off?"},
    {"app", "attach_too_large", "{name} is over {limit} MB, so it was not attached."},
    {"app", "attach_empty", "{name} is empty, so it was not attached."},
    {"sessions", "acceptance_opening", "Before I start working on your Mac as you"},
    {"sessions", "acceptance_body",
     "{product} uses an AI that works as you: it reads your files, uses a browser signed in as you and runs commands "
     "on this Mac. AI makes mistakes. Everything it does on your behalf, every action it takes, is your "
     "responsibility, whether or not you checked it first. {product} comes with no warranty and is not financial, "
     "tax, legal or other professional advice."},
    {"sessions", "acceptance_terms",
     "By continuing you accept [[the terms of {product}]] and [[the terms of your AI provider, {provider}]]."},
    {"sessions", "acceptance_withhold",
     "You do not have to give me the browser. Fetch whatever you would rather keep to yourself and I will do the rest "
     "\u2014 {work}. That is most of the work."},
    {"sessions", "acceptance_work_money", "the reading, the naming, the report"},
    {"sessions", "acceptance_accept", "I accept \u2014 run"},
    {"sessions", "acceptance_decline_quit", "No \u2014 quit {product}"},
    {"sessions", "acceptance_decline_fetch", "I will fetch this one myself"},
    {"map", "radar_a11y", "{view}: rings of closeness by sector"},
    {"map", "n_pay_one", "{count} pays"},
    {"map", "n_pay_other", "{count} pay"},
    {"map", "n_named", "{count} named"},
    {"map", "n_stuck", "{count} stuck"},
};

TEST(TextTables, EveryFixedTextInEveryLocale) {
  for (const auto& f : kFixed) {
    EXPECT_EQ(lookup_text(f.group, f.key, kEn), f.text) << f.key;
    // A language the table does not hold falls back to English.
    EXPECT_EQ(lookup_text(f.group, f.key, locale_chain("is-IS")), f.text) << f.key;
  }
  EXPECT_EQ(plural_category("map", "n_pay", 1, {{"count", "1"}}, kEn), "1 pays");
  EXPECT_EQ(plural_category("map", "n_pay", 4, {{"count", "4"}}, kEn), "4 pay");
  const auto sessions = text_table_locales("sessions");
  EXPECT_NE(std::find(sessions.begin(), sessions.end(), "en"), sessions.end());
}

TEST(TextTables, ReadsLocaleTags) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"sv_fi", {"sv-FI", "sv", "en"}},   {"es-419", {"es", "en"}}, {"zh-Hant-TW", {"zh-TW", "zh", "en"}}, {"", {"en"}},
      {" pt_br ", {"pt-BR", "pt", "en"}}, {"-de", {"de", "en"}},    {"\u00a0en-GB\t", {"en-GB", "en"}},
  };
  for (const auto& [tag, chain] : cases) EXPECT_EQ(locale_fallbacks(locale_chain(tag)), chain) << tag;
}

TEST(TextTables, WindowsWordingChangesTheWordMacOnly) {
  EXPECT_EQ(lookup_ui_word("sessions", "acceptance_opening", kEn), "Before I start working on your PC as you");
  // Icelandic has no texts of its own: the English one, with its PC word.
  const auto body = lookup_ui_word("sessions", "acceptance_body", locale_chain("is"));
  ASSERT_TRUE(body);
  EXPECT_NE(body->find("runs commands on this PC. AI makes"), std::string::npos);
  EXPECT_EQ(lookup_ui_word("map", "n_named", kEn), "{count} named");
  EXPECT_EQ(lookup_ui_word("map", "no_such_key", kEn), std::nullopt);

  const std::pair<std::string, std::string> words[] = {
      {"on this Mac.", "on this PC."},
      {"Machine Macht Mac", "Machine Macht PC"},
      {"Mac", "PC"},
      {"iMac MacBook Mac_x Mac2", "iMac MacBook Mac_x Mac2"},
      {"(Mac) «Mac»", "(PC) «PC»"},
      {"éMac Macé", "éMac Macé"},
  };
  for (const auto& [in, out] : words) EXPECT_EQ(replace_word(in, "Mac", "PC"), out) << in;
}

// The words that begin with the letters of "Mac" and name no computer.
const std::set<std::string> kNotTheMac = {"Mach", "Macht", "Machine", "Machines", "Macet"};
const std::regex kSuffixed("Mac['\u2019][A-Za-z\xC3-\xC5]");

// The whole Latin word (ASCII letters and the accented letters of Latin-1
// and Latin Extended-A) around the letters at `at`.
std::string latin_word_at(const std::string& text, size_t at) {
  auto latin = [&](size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    return std::isalpha(c) || (c >= 0xC3 && c <= 0xC5) ||
           ((c & 0xC0) == 0x80 && i > 0 && static_cast<unsigned char>(text[i - 1]) >= 0xC3 &&
            static_cast<unsigned char>(text[i - 1]) <= 0xC5);
  };
  size_t begin = at, end = at;
  while (begin > 0 && latin(begin - 1)) --begin;
  while (end < text.size() && latin(end)) ++end;
  return text.substr(begin, end - begin);
}

// Every key in every language, looked up as a PC build does: a text that
// names the computer says "PC" wherever the English one does, "Mac"
// standing against kana, Hangul or punctuation included, and no inflected
// "Macen" or "Macu" is left (those keys carry a "_pc" form); a Latin word
// that starts with the letters (the German "Macht") stays; counted texts
// change their own words, not the values filled into them.
TEST(TextTables, EveryLanguageNamesThePc) {
  size_t changed_ja = 0, changed_ko = 0;
  for (const std::string group : {"app", "money", "firstrun", "shell", "phone", "sessions", "map", "fennick"}) {
    for (const std::string& language : text_table_locales(group)) {
      if (language.find('-') != std::string::npos) continue;
      const TextLocale locale = locale_chain(language);
      const std::vector<std::string> keys = text_table_keys(language, group);
      for (const std::string& key : keys) {
        if (key.ends_with("_pc")) continue;
        const std::string stored(*lookup_text(group, key, locale));
        const std::string shown = *lookup_ui_word(group, key, locale);
        // A stored "_pc" form is the PC's own wording, and names no Mac.
        if (std::find(keys.begin(), keys.end(), key + "_pc") != keys.end()) {
          EXPECT_EQ(shown, *lookup_text(group, key + "_pc", locale));
          for (size_t at = shown.find("Mac"); at != std::string::npos; at = shown.find("Mac", at + 1)) {
            EXPECT_TRUE(kNotTheMac.contains(latin_word_at(shown, at)))
                << language << " " << group << "." << key << "_pc";
          }
          continue;
        }
        if (stored.find("Mac") == std::string::npos) {
          EXPECT_EQ(shown, stored) << language << " " << group << "." << key;
          continue;
        }
        // Whatever "Mac" is left stands inside another word ("Macht").
        for (size_t at = shown.find("Mac"); at != std::string::npos; at = shown.find("Mac", at + 1)) {
          EXPECT_TRUE(kNotTheMac.contains(latin_word_at(shown, at)))
              << language << " " << group << "." << key << ": " << shown;
        }
        // A suffix joined with an apostrophe ("Mac'e") follows the sound of
        // "Mac", not of "PC": such a text needs a "_pc" form or other words.
        EXPECT_FALSE(std::regex_search(stored, kSuffixed)) << language << " " << group << "." << key << ": " << stored;
        if (shown != stored && language == "ja") ++changed_ja;
        if (shown != stored && language == "ko") ++changed_ko;
      }
    }
  }
  EXPECT_GT(changed_ja, 40u);
  EXPECT_GT(changed_ko, 40u);

  const std::pair<std::string, std::string> cases[] = {
      {"ja", "このPCではサインアウトしています"}, {"ko", "이 PC에서"}, {"sv", "datorn"}};
  for (const auto& [language, part] : cases) {
    const auto shown = lookup_ui_word("shell", "account_pk_signed_out_heading", locale_chain(language));
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->find(part), std::string::npos) << language << ": " << *shown;
  }
  for (const auto& [language, part] : {std::pair<std::string, std::string>{"ja", "PC"}, {"ko", "PC"}, {"sv", "PC"}}) {
    const auto shown = lookup_ui_word("shell", "triage_needs_mac", locale_chain(language));
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->find(part), std::string::npos) << language << ": " << *shown;
  }
  EXPECT_NE(lookup_ui_word("sessions", "machine_speech_body", locale_chain("de"))->find("Macht"), std::string::npos);
  EXPECT_NE(lookup_ui_word("shell", "menu_status_stalled", locale_chain("id"))->find("Macet"), std::string::npos);

  // Counted: the stored words change, a value that says Mac keeps it.
  EXPECT_EQ(counted_ui_word("phone", "mac_asking", {{"count", "2"}, {"count_words", "two"}}, kEn),
            "Your PC is asking you two things.");
  EXPECT_EQ(counted_ui_word("phone", "mac_asking", {{"count", "2"}, {"count_words", "2"}}, locale_chain("ja")),
            "PCから2件の質問があります。");
  EXPECT_EQ(counted_ui_word("shell", "menu_tooltip_open_questions", {{"app", "Mac Notes"}, {"count", "3"}}, kEn),
            "Mac Notes \u2014 3 open questions");
  EXPECT_EQ(counted_ui_word("shell", "menu_tooltip_open_questions", {{"app", "Mac Notes"}, {"count", "3"}},
                            locale_chain("ko")),
            "Mac Notes \u2014 답변하지 않은 질문 3개");
}

// The words of a text, split at spaces and punctuation (the quotes and
// dashes of every language's texts included).
std::vector<std::string> words_of(std::string text) {
  for (const char* mark : {"\u201e", "\u201c", "\u201d", "\u00ab", "\u00bb", "\u2014", "\u2013", "\u2026"}) {
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
      text.replace(at, std::strlen(mark), " ");
  }
  std::vector<std::string> out;
  std::string word;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80 && !std::isalnum(u) && c != '-') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

// Each language speaks to the person in one way across its whole table, and
// names the vault and the agent with one word each: German "du" (a "Sie"
// only as "she" or "they", opening a sentence), Turkish "siz", Hebrew the
// plural, Polish without a gender ("odpowiedziałeś" says the person is a
// man), Chinese 资料库 and 代理.
TEST(TextTables, EachLanguageAddressesThePersonOneWay) {
  const std::set<std::string> german_formal = {"Ihnen", "Ihr", "Ihre", "Ihren", "Ihrem", "Ihrer", "Ihres"};
  const std::set<std::string> turkish_sen = {"sen", "sana", "seni", "senin", "sende", "senden"};
  const std::set<std::string> hebrew_masculine = {"נסה", "תגיד", "תרצה", "אתה", "לחץ", "בחר"};
  const std::string polish_gendered[] = {"łeś", "łaś", "łbyś", "łabyś"};
  const std::string chinese_others[] = {"保管库", "保险库", "智能体"};
  std::vector<std::string> faults;
  for (const std::string group : {"app", "money", "firstrun", "shell", "phone", "sessions", "map", "fennick"}) {
    for (const std::string language : {"de", "tr", "he", "pl", "zh"}) {
      for (const std::string& key : text_table_keys(language, group)) {
        const std::string text(*lookup_text(group, key, locale_chain(language)));
        const std::vector<std::string> words = words_of(text);
        auto fault = [&](const std::string& why) { faults.push_back(language + " " + group + "." + key + ": " + why); };
        for (size_t i = 0; i < words.size(); ++i) {
          const std::string& w = words[i];
          if (language == "de" && german_formal.contains(w)) fault(w);
          if (language == "tr" && turkish_sen.contains(w)) fault(w);
          if (language == "he" && hebrew_masculine.contains(w)) fault(w);
          for (const std::string& end : polish_gendered)
            if (language == "pl" && w.size() > end.size() && w.ends_with(end)) fault(w);
        }
        // "Sie" opens a sentence as "she" or "they"; inside one it is the
        // formal "you".
        for (size_t at = text.find("Sie"); language == "de" && at != std::string::npos; at = text.find("Sie", at + 1)) {
          const bool word = (at == 0 || !std::isalpha(static_cast<unsigned char>(text[at - 1]))) &&
                            (at + 3 == text.size() || !std::isalpha(static_cast<unsigned char>(text[at + 3])));
          const size_t end = text.find_last_not_of(' ', at == 0 ? 0 : at - 1);
          const bool opens =
              at == 0 || end == std::string::npos || std::string_view(".:!?").find(text[end]) != std::string::npos;
          if (word && !opens) fault("Sie inside a sentence");
        }
        for (const std::string& other : chinese_others)
          if (language == "zh" && text.find(other) != std::string::npos) fault(other);
      }
    }
  }
  std::string listed;
  for (const std::string& f : faults) listed += "\n  " + f;
  EXPECT_TRUE(faults.empty()) << listed;
  EXPECT_EQ(words_of("Was du getippt hast, „sende“ es."),
            (std::vector<std::string>{"Was", "du", "getippt", "hast", "sende", "es"}));
}

TEST(TextTables, FillsPlaceholdersOnce) {
  const std::string text = "{name} is over {limit} MB, so it was not attached.";
  EXPECT_EQ(fill_placeholders(text, {{"name", "a.mov"}, {"limit", "25"}}),
            "a.mov is over 25 MB, so it was not attached.");
  EXPECT_EQ(fill_placeholders(text, {{"name", "a.mov"}}), "a.mov is over {limit} MB, so it was not attached.");
  // A value is never read again: a file named "{limit}" stays as named.
  EXPECT_EQ(fill_placeholders(text, {{"name", "{limit}"}, {"limit", "25"}}),
            "{limit} is over 25 MB, so it was not attached.");
  EXPECT_EQ(fill_placeholders("{a}{b}{", {{"b", "x"}, {"c", "y"}}), "{a}x{");
}

// A value filled into a right-to-left sentence the page shows is held apart
// from it, so "Notes/a.md" or "Which account pays the rent?" keeps its
// punctuation on its own side; left-to-right pages and kept texts get no
// marks at all.
TEST(TextTables, ShownRightToLeftTextsIsolateTheirValues) {
  const std::string fsi = "\u2068", pdi = "\u2069";
  const TextLocale ar = shown_in_page(locale_chain("ar")), he = shown_in_page(locale_chain("he"));
  const TextLocale en = shown_in_page(locale_chain("en"));

  EXPECT_EQ(isolate_value("Notes/a.md"), fsi + "Notes/a.md" + pdi);
  EXPECT_EQ(isolate_value(""), "");
  EXPECT_EQ(isolate_value(fsi + "a.md" + pdi), fsi + "a.md" + pdi) << "never isolated twice";
  EXPECT_EQ(isolate_value("\u2066x" + pdi), "\u2066x" + pdi);
  // Two isolated runs side by side are not one: the whole is isolated.
  EXPECT_EQ(isolate_value(fsi + "a" + pdi + " " + fsi + "b" + pdi),
            fsi + fsi + "a" + pdi + " " + fsi + "b" + pdi + pdi);

  const struct {
    const char* what;
    std::string got;
    std::string value;
  } shown[] = {
      {"ui_word ar", ui_word("app", "attach_empty", {{"name", "Notes/a.md"}}, ar), "Notes/a.md"},
      {"locale_text he", locale_text("app", "attach_empty", {{"name", "Which account pays the rent?"}}, he),
       "Which account pays the rent?"},
      {"plural_category he", plural_category("shell", "listen_more_waiting", 5, {}, he), "5"},
      {"counted_ui_word ar", *counted_ui_word("app", "attach_empty", {{"name", "a.pdf"}}, ar), "a.pdf"},
      {"fill_for_display ar", fill_for_display("{a} \u0648 {b}", {{"a", "x."}, {"b", ""}}, ar), "x."},
  };
  for (const auto& c : shown) {
    EXPECT_NE(c.got.find(fsi + c.value + pdi), std::string::npos) << c.what << ": " << c.got;
    EXPECT_EQ(c.got.find(fsi + fsi), std::string::npos) << c.what;
  }

  // English on the page, and Arabic that is kept rather than shown: the
  // bytes of a plain fill.
  EXPECT_EQ(ui_word("app", "attach_empty", {{"name", "a.md"}}, en),
            fill_placeholders(*lookup_text("app", "attach_empty", en), {{"name", "a.md"}}));
  EXPECT_EQ(ui_word("app", "attach_empty", {{"name", "a.md"}}, kept_in_files(ar)),
            fill_placeholders(*lookup_text("app", "attach_empty", ar), {{"name", "a.md"}}));
  EXPECT_EQ(ui_word("app", "attach_empty", {{"name", "a.md"}}, locale_chain("ar")).find(fsi), std::string::npos);
  EXPECT_EQ(ar, locale_chain("ar")) << "the page flag is no part of which language it is";
  EXPECT_TRUE(right_to_left(locale_chain("fa_IR")));
  EXPECT_FALSE(right_to_left(locale_chain("sv")));
}

TEST(TextTables, StoredDocumentsAreFlatStringMaps) {
  EXPECT_EQ(read_text_document("en", "app", R"({"a": "x", "b": "y\nz"})").value(),
            (std::map<std::string, std::string>{{"a", "x"}, {"b", "y\nz"}}));
  const std::pair<std::string, std::string> bad[] = {
      {R"({"a": 1})", "data/messages/sv/shell.json is not a flat string map: the value of a is not a string"},
      {R"({"a": {"b": "c"}})", "data/messages/sv/shell.json is not a flat string map: the value of a is not a string"},
      {R"(["a"])", "data/messages/sv/shell.json is not a flat string map: not an object"},
  };
  for (const auto& [json, message] : bad) {
    const auto read = read_text_document("sv", "shell", json);
    ASSERT_FALSE(read) << json;
    EXPECT_EQ(read.error().message(), message);
  }
  for (std::string_view broken : {R"({"a": "x"} trailing)", R"({"a": )", ""}) {
    const auto read = read_text_document("sv", "shell", broken);
    ASSERT_FALSE(read) << broken;
    EXPECT_TRUE(read.error().message().starts_with("data/messages/sv/shell.json is not a flat string map: "));
  }
}

// A key added to or lost from an English document is named here, against the
// list of keys the table is meant to hold.
TEST(TextTables, TheBuiltInTableHoldsEveryEnglishKey) {
  const std::string list = std::string(build_paths::source_root()) + "/decisions/testdata/english_text_keys.txt";
  std::ifstream file(list);
  ASSERT_TRUE(file) << "no " << list;
  std::set<std::string> want;
  for (std::string line; std::getline(file, line);)
    if (!line.empty() && !line.starts_with('#')) want.insert(line);
  std::set<std::string> have;
  for (const TextDocument& d : embedded_text_documents()) {
    if (d.locale != "en") continue;
    const auto texts = read_text_document(d.locale, d.group, d.json);
    ASSERT_TRUE(texts) << d.group;
    for (const auto& entry : *texts) have.insert(std::string(d.group) + " " + entry.first);
  }
  for (const std::string& key : have) {
    if (!want.contains(key)) ADD_FAILURE() << "English key " << key << " is not in " << list;
  }
  for (const std::string& key : want) {
    if (!have.contains(key)) ADD_FAILURE() << "English key " << key << " of " << list << " is missing";
  }
  EXPECT_GT(have.size(), 0u);
}

TEST(TextTables, LooksUpTheWholeTable) {
  // The stored PC wording wins over the plain text with "Mac" replaced.
  const auto older = lookup_ui_word("app", "older_copy_still_running_body", kEn);
  ASSERT_TRUE(older);
  EXPECT_NE(older->find("notification area, beside the clock"), std::string::npos);
  EXPECT_NE(lookup_text("app", "older_copy_still_running_body", kEn)->find("menu bar"), std::string::npos);
  EXPECT_EQ(lookup_ui_word("fennick", "send_mail_app_button", locale_chain("de")), "Im Mailprogramm öffnen");
  EXPECT_EQ(ui_word("shell", "triage_needs_mac", {}, kEn), "needs your PC");
  EXPECT_EQ(locale_text("shell", "triage_needs_mac", {}, kEn), "needs your Mac");
  // Counted texts, without the PC wording.
  EXPECT_EQ(plural_category("shell", "menu_items", 1, {}, kEn), "1 item");
  EXPECT_EQ(plural_category("shell", "menu_items", 0, {}, kEn), "0 items");
  EXPECT_EQ(plural_category("phone", "mac_asking", 3, {{"count_words", "three"}}, kEn),
            "Your Mac is asking you three things.");
  // Japanese keeps only the "other" form; a language without texts falls back to English.
  EXPECT_EQ(plural_category("map", "cards_need_you", 1, {}, locale_chain("ja")),
            plural_category("map", "cards_need_you", 12, {}, locale_chain("ja")).replace(0, 2, "1"));
  EXPECT_EQ(plural_category("map", "cards_need_you", 12, {}, locale_chain("is")), "12 cards need you");
  // Keys of the same name in two groups are two texts.
  EXPECT_NE(lookup_text("money", "send", kEn), lookup_text("phone", "send", kEn));
  EXPECT_EQ(ui_word("map", "nothing_here", {}, kEn), "\u27E6map.nothing_here\u27E7");
}

}  // namespace
}  // namespace qm::decisions
