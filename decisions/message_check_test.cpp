#include "decisions/message_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace qm::decisions {
namespace {

using Texts = std::map<std::string, std::string>;

// A table to check: the English documents as shipped, and documents of other
// languages planted by each test. Keeps the JSON texts the documents view.
struct Table {
  std::map<std::pair<std::string, std::string>, Texts> documents;
  std::vector<std::string> jsons;

  Table() {
    for (const TextDocument& d : embedded_text_documents()) {
      if (d.locale == "en")
        documents[{"en", std::string(d.group)}] = read_text_document(d.locale, d.group, d.json).value();
    }
  }
  Texts& operator()(const std::string& tag, const std::string& group) { return documents[{tag, group}]; }

  // A whole translation: every key the language must hold, its text the
  // English one (same placeholders), plural forms from the "_other" text.
  void translate(const std::string& language) {
    for (auto [id, english] : documents) {
      if (id.first != "en") continue;
      Texts& texts = (*this)(language, id.second);
      for (const auto& key : expected_message_keys(id.second, english, language)) {
        auto it = english.find(key);
        if (it == english.end() && key.ends_with("_pc")) it = english.find(key.substr(0, key.size() - 3));
        if (it == english.end()) it = english.find(key.substr(0, key.rfind('_')) + "_other");
        ASSERT_NE(it, english.end()) << key;
        texts[key] = "[" + language + "] " + it->second;
      }
    }
  }

  static std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\') out += '\\';
      if (c == '\n') {
        out += "\\n";
        continue;
      }
      out += c;
    }
    return out + "\"";
  }

  MessageCheckReport check(const std::vector<std::string>& required, std::vector<TextDocument> raw = {}) {
    jsons.clear();
    jsons.reserve(documents.size());
    std::vector<TextDocument> list;
    for (const auto& [id, texts] : documents) {
      std::string json = "{";
      for (const auto& [k, v] : texts) json += (json.size() > 1 ? ", " : "") + quoted(k) + ": " + quoted(v);
      jsons.push_back(json + "}");
    }
    size_t i = 0;
    for (const auto& [id, texts] : documents) list.push_back({id.first, id.second, jsons[i++]});
    list.insert(list.end(), raw.begin(), raw.end());
    return check_message_documents(list, required);
  }
};

bool any_fault(const MessageCheckReport& r, std::string_view piece) {
  return std::any_of(r.faults.begin(), r.faults.end(), [&](const std::string& f) { return f.find(piece) != f.npos; });
}

bool pending(const MessageCheckReport& r, std::string_view line) {
  return std::find(r.pending.begin(), r.pending.end(), line) != r.pending.end();
}

TEST(MessageCheck, TheShippedTableIsSound) {
  Table table;
  const auto report = table.check({"en"});
  EXPECT_EQ(report.faults, std::vector<std::string>{});
  EXPECT_TRUE(pending(report, "sv: no documents yet"));
  EXPECT_TRUE(pending(report, "sv-FI: no document yet"));
}

TEST(MessageCheck, ACompleteLanguageRequiredHasNoFault) {
  for (const std::string language : {"ru", "ar", "ja", "cs", "fi"}) {
    Table table;
    table.translate(language);
    const auto report = table.check({"en", language});
    EXPECT_EQ(report.faults, std::vector<std::string>{}) << language;
    EXPECT_FALSE(std::any_of(report.pending.begin(), report.pending.end(), [&](const std::string& p) {
      return p.starts_with(language + ":");
    })) << language;
  }
}

TEST(MessageCheck, PlantedFaultsAreNamedByDocumentAndKey) {
  struct Case {
    std::string name;
    void (*plant)(Table&);
    std::string want;
  };
  const Case cases[] = {
      {"missing key", [](Table& t) { t("ru", "shell").erase("menu_quit"); },
       "data/messages/ru/shell.json: menu_quit: missing"},
      {"changed placeholder", [](Table& t) { t("ru", "app")["attach_empty"] = "{nom} пуст."; },
       "data/messages/ru/app.json: attach_empty: placeholders {nom} where English has {name}"},
      {"missing plural form", [](Table& t) { t("ru", "shell").erase("menu_items_few"); },
       "data/messages/ru/shell.json: menu_items_few: missing"},
      {"empty text", [](Table& t) { t("ru", "map")["view_radar"] = " "; },
       "data/messages/ru/map.json: view_radar: the text is empty"},
      {"unknown placeholder in a plural form", [](Table& t) { t("ru", "shell")["menu_items_one"] = "{n} пункт"; },
       "ru/shell.json: menu_items_one: the placeholder {n} is not one English passes"},
      {"a plural form the rule never picks", [](Table& t) { t("ru", "shell")["menu_items_two"] = "{count}"; },
       "ru/shell.json: menu_items_two: the plural rule of ru never picks the form \"two\""},
      {"a _pc form the language does not carry", [](Table& t) { t("ru", "shell")["triage_needs_mac_pc"] = "x"; },
       "ru/shell.json: triage_needs_mac_pc: this language does not carry the \"_pc\" form of the key"},
      {"a _pc form of no key of the table", [](Table& t) { t("ru", "shell")["menu_quit_pc"] = "x"; },
       "ru/shell.json: menu_quit_pc: the key has no \"_pc\" form in the table"},
      {"a key English lacks", [](Table& t) { t("ru", "shell")["menu_qiut"] = "x"; },
       "ru/shell.json: menu_qiut: not a key of the English document"},
      {"a group the table does not have", [](Table& t) { t("ru", "fennix")["send_heading"] = "x"; },
       "data/messages/ru/fennix.json: (document): not a document of the table"},
      {"a regional document with a key of its language", [](Table& t) { t("sv-FI", "app")["attach_file"] = "Bifoga"; },
       "sv-FI/app.json: attach_file: a regional document holds only setup_banks_neutral"},
      {"English without a _pc form it must carry",
       [](Table& t) { t("en", "fennick").erase("send_mail_app_button_pc"); },
       "en/fennick.json: send_mail_app_button_pc: missing"},
      {"English without a plural form", [](Table& t) { t("en", "map").erase("n_pay_one"); },
       "en/map.json: n_pay_one: missing"},
  };
  for (const auto& c : cases) {
    Table table;
    table.translate("ru");
    c.plant(table);
    const auto report = table.check({"en", "ru"});
    EXPECT_TRUE(any_fault(report, c.want)) << c.name << ": " << (report.faults.empty() ? "no fault" : report.faults[0]);
  }
}

TEST(MessageCheck, DocumentsThatDoNotReadAreFaults) {
  Table table;
  const std::string not_flat = R"({"close": 3})", twice = R"({"close": "a", "close": "b"})";
  const auto report = table.check({"en"}, {{"de", "money", not_flat}, {"nl", "money", twice}, {"xx", "money", twice}});
  EXPECT_TRUE(
      any_fault(report, "data/messages/de/money.json is not a flat string map: the value of close is not a string"));
  EXPECT_TRUE(any_fault(report, "data/messages/nl/money.json is not a flat string map: the key close is given twice"));
  EXPECT_TRUE(any_fault(report, "data/messages/xx/money.json: (document): not a document of the table"));
}

TEST(MessageCheck, PluralFormsFollowEachLanguagesRule) {
  Table table;
  table.translate("ja");
  table("ja", "shell")["menu_items_one"] = "1件";
  const auto report = table.check({"en", "ja"});
  EXPECT_EQ(report.faults,
            std::vector<std::string>{
                "data/messages/ja/shell.json: menu_items_one: the plural rule of ja never picks the form \"one\""});
  EXPECT_EQ(stored_plural_forms("ar"), (std::vector<std::string_view>{"zero", "one", "two", "few", "many", "other"}));
  EXPECT_EQ(stored_plural_forms("pl"), (std::vector<std::string_view>{"one", "few", "many", "other"}));
  EXPECT_EQ(stored_plural_forms("cs"), (std::vector<std::string_view>{"one", "few", "other"}));
  EXPECT_EQ(stored_plural_forms("he"), (std::vector<std::string_view>{"one", "two", "other"}));
  EXPECT_EQ(stored_plural_forms("fr"), (std::vector<std::string_view>{"one", "other"}));
}

TEST(MessageCheck, ALanguageNotRequiredYetIsPendingButStillChecked) {
  Table table;
  table.translate("de");
  table("de", "shell").erase("menu_quit");
  table("de", "phone").erase("send");
  table.documents.erase({"de", "map"});
  table("de", "app")["attach_empty"] = "{name} ist leer {oops}.";
  const auto report = table.check({"en"});
  EXPECT_EQ(report.faults, std::vector<std::string>{"data/messages/de/app.json: attach_empty: placeholders {name}, "
                                                    "{oops} where English has {name}"});
  EXPECT_TRUE(pending(report, "de: 1 documents and 2 keys still to write"));

  // Once listed as required, the same gaps are faults.
  const auto required = table.check({"en", "de"});
  EXPECT_TRUE(any_fault(required, "data/messages/de/map.json: (document): missing"));
  EXPECT_TRUE(any_fault(required, "data/messages/de/shell.json: menu_quit: missing"));
}

TEST(MessageCheck, ReadsTheLanguageList) {
  EXPECT_EQ(read_language_list("# which\nen\n\n sv  # Swedish\r\nfi"), (std::vector<std::string>{"en", "sv", "fi"}));
  Table table;
  EXPECT_TRUE(any_fault(table.check({"en", "xx"}), "data/messages/languages.txt: xx is not a language of the table"));
}

}  // namespace
}  // namespace qm::decisions
