// The language step's two commands through the dispatcher, over the vault's
// own config.json.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/dispatch/dispatcher.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/fake_daemon.h"
#include "desktop-app/testing/test_app.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

class LanguageStep : public ::testing::Test, protected TestApp<> {
 protected:
  std::pair<bool, std::string> call(std::string name, std::string json) {
    return call_command(dispatcher_, std::move(name), std::move(json));
  }
  // The step's reply as a value (an empty object when it failed).
  json::Value step(const std::string& args) {
    auto [ok, text] = call("locale_step", args);
    EXPECT_TRUE(ok) << text;
    auto value = json::parse(text);
    return value ? *value : json::Value::object();
  }
  static std::string field(const json::Value& v, std::string_view key) {
    const json::Value* f = v.find(key);
    if (f == nullptr) return "<absent>";
    return f->is_string() ? std::string(f->as_string().view()) : json::to_text(*f);
  }
  void store(const std::string& config_text) { std::ofstream(config_json_path()) << config_text; }
  static std::string settings_text() { return qm::testing::TempDir::read(config_json_path()); }

  fakes::ChosenVault vault_;
  Dispatcher dispatcher_{app};
};

TEST_F(LanguageStep, ProposesTheStoredChoiceElseOneFromTheSystem) {
  struct Case {
    std::optional<std::string> stored;  // config.json's "locale", none for no file
    std::string args;
    std::string language, region, tag;
  };
  const Case cases[] = {
      {std::nullopt, R"({"osLanguages":["de-AT","en-US"],"osRegion":"AT"})", "de", "AT", "de-AT"},
      {std::nullopt, R"({"osLanguages":["xx-YY","pt-BR"]})", "pt", "null", "pt"},
      {std::nullopt, R"({"osLanguages":[]})", "en", "null", "en"},
      {R"("sv|FI,SE")", R"({"osLanguages":["de-AT"],"osRegion":"AT"})", "sv", "FI", "sv-FI"},
      {R"("sv_fi")", R"({"osLanguages":["de"]})", "sv", "FI", "sv-FI"},
      // A language part with a digit does not parse: the system decides.
      {R"("12|FI")", R"({"osLanguages":["da-DK"],"osRegion":"DK"})", "da", "DK", "da-DK"},
      {R"("  ")", R"({"osLanguages":["fi"]})", "fi", "null", "fi"},
      {R"(" sv ")", R"({"osLanguages":["fi"]})", "sv", "null", "sv"},
      {"42", R"({"osLanguages":["fi"]})", "fi", "null", "fi"},
  };
  for (const Case& c : cases) {
    fs::remove(config_json_path());
    if (c.stored) store(R"({"locale":)" + *c.stored + "}");
    const json::Value reply = step(c.args);
    const std::string label = c.stored.value_or("none") + " " + c.args;
    EXPECT_EQ(field(reply, "language"), c.language) << label;
    EXPECT_EQ(field(reply, "region"), c.region) << label;
    EXPECT_EQ(field(reply, "tag"), c.tag) << label;
    EXPECT_EQ(field(reply, "asks"), "false") << label;
    EXPECT_EQ(field(reply, "localised"), "false") << label;
  }
  EXPECT_EQ(read_locale_setting(), std::nullopt);  // a number is no setting
  store(R"({"locale":" sv "})");
  EXPECT_EQ(read_locale_setting(), " sv ");

  fs::remove(config_json_path());
  const json::Value english = step(R"({"osLanguages":["en-GB"],"osRegion":"GB"})");
  EXPECT_EQ(field(english, "title"), "Language and country");
  EXPECT_EQ(
      field(english, "body"),
      "Everything here will be in this language. The country decides which banks, bills and currency to expect, so "
      "pick the one you mainly live in.");
  EXPECT_EQ(field(english, "language_label"), "Language");
  EXPECT_EQ(field(english, "country_label"), "Country you live in");
  EXPECT_EQ(field(english, "continue"), "Continue");
  EXPECT_EQ(
      field(english, "languages"),
      R"(["ar","cs","da","de","en","es","et","fi","fr","he","id","it","ja","ko","nb","nl","pl","pt","ru","sv","tr","uk","vi","zh"])");
  const json::Value* markets = english.find("markets");
  ASSERT_TRUE(markets != nullptr && markets->is_array());
  EXPECT_EQ(markets->as_array().size(), 98u);
  // The step's texts speak the proposed language.
  EXPECT_NE(field(step(R"({"osLanguages":["de-DE"]})"), "title"), "Language and country");
}

TEST_F(LanguageStep, AVaultOfItsOwnChoiceFallsBackToTheHomeVaultsSetting) {
  qm::testing::TempDir home;
  qm::testing::ScopedEnv env;
  env.set("HOME", home.path().string());
  fs::create_directories(home_product_dir() / ".tallyfern");
  std::ofstream(home_product_dir() / ".tallyfern/config.json") << R"({"locale":"nb|NO"})";
  EXPECT_EQ(read_locale_setting(), "nb|NO");
  EXPECT_EQ(field(step(R"({"osLanguages":["en"]})"), "tag"), "nb-NO");
  store(R"({"locale":"fi"})");
  EXPECT_EQ(read_locale_setting(), "fi");
}

// An open consent card was often put on the queue before the language was
// chosen: a choice that is stored has the daemon look at it, so that it asks
// again in the new language; a refused choice changes nothing.
TEST_F(LanguageStep, AStoredChoiceHasTheDaemonLookAtTheConsentCardAgain) {
  std::atomic<int> looks{0};
  http::Router router;
  ASSERT_TRUE(router.add(http::Method::get, "/consent", {[&looks](http::Request&) {
                           ++looks;
                           return http::Reply::json(R"({"required":true,"answered":false})");
                         }}));
  fakes::FakeDaemon daemon(std::move(router));
  daemon.serve_open_vault();
  EXPECT_TRUE(call("locale_choose", R"({"language":"ja","region":""})").first);
  EXPECT_EQ(looks.load(), 1);
  EXPECT_FALSE(call("locale_choose", R"({"language":"xx","region":""})").first);
  EXPECT_EQ(looks.load(), 1);
}

TEST_F(LanguageStep, AChoiceIsCheckedThenStoredKeepingTheOtherSettings) {
  store(R"({"b":1,"a":{"z":true,"y":[1]}})");
  EXPECT_EQ(call("locale_choose", R"({"language":" SV ","region":"fi"})").second,
            R"({"stored":"sv|FI","tag":"sv-FI"})");
  EXPECT_EQ(settings_text(),
            "{\n  \"a\": {\n    \"y\": [\n      1\n    ],\n    \"z\": true\n  },\n  \"b\": 1,\n  "
            "\"locale\": \"sv|FI\"\n}");
  struct stat st {};
  ASSERT_EQ(::stat(config_json_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(call("locale_choose", R"({"language":"de","region":"  "})").second, R"({"stored":"de","tag":"de"})");
  EXPECT_EQ(read_locale_setting(), "de");
  EXPECT_EQ(field(step(R"({"osLanguages":["fi"]})"), "tag"), "de");

  const std::string before = settings_text();
  const std::pair<std::string, std::string> refused[] = {
      {R"({"language":" sv-FI ","region":"FI"})",
       "'sv-FI' is not a language this app ships. It ships: ar, cs, da, de, en, es, et, fi, fr, he, id, it, ja, ko, "
       "nb, "
       "nl, pl, pt, ru, sv, tr, uk, vi, zh."},
      {R"({"language":"","region":""})",
       "'' is not a language this app ships. It ships: ar, cs, da, de, en, es, et, fi, "
       "fr, he, id, it, ja, ko, nb, nl, pl, pt, ru, sv, tr, uk, vi, zh."},
      {R"({"language":"sv","region":" fInla "})", "'fInla' is not a country code. Use two letters, like FI or SE."},
      {R"({"language":"sv","region":"F1"})", "'F1' is not a country code. Use two letters, like FI or SE."},
      {R"({"language":"sv","region":"Ö"})", "'Ö' is not a country code. Use two letters, like FI or SE."},
      {R"({"language":"sv"})",
       "invalid args `region` for command `locale_choose`: command locale_choose missing required key region"},
  };
  for (const auto& [args, why] : refused) {
    EXPECT_EQ(call("locale_choose", args), std::pair(false, why)) << args;
  }
  EXPECT_EQ(settings_text(), before);
}

TEST_F(LanguageStep, ASettingsFileThatIsNotSettingsIsLeftAsItIs) {
  const std::pair<std::string, std::string> cases[] = {
      {"{not json", "config.json could not be read"},
      {R"(["a"])", "config.json does not hold settings (not a JSON object)"},
      {"7", "config.json does not hold settings (not a JSON object)"},
  };
  for (const auto& [text, why] : cases) {
    store(text);
    EXPECT_EQ(call("locale_choose", R"({"language":"fi","region":"FI"})"), std::pair(false, why)) << why;
    EXPECT_EQ(settings_text(), text);
  }
  // A settings file that is there but cannot be read is not replaced.
  fs::remove(config_json_path());
  fs::create_directory(config_json_path());
  EXPECT_EQ(call("locale_choose", R"({"language":"fi","region":"FI"})"),
            std::pair(false, std::string("config.json could not be read")));
  EXPECT_TRUE(fs::is_empty(config_json_path()));
  fs::remove(config_json_path());
  store("null");
  EXPECT_EQ(call("locale_choose", R"({"language":"fi","region":"FI"})").second, R"({"stored":"fi|FI","tag":"fi-FI"})");
  EXPECT_EQ(settings_text(), "{\n  \"locale\": \"fi|FI\"\n}");
}

// The daemon makes a vault without the application's settings file (its
// settings are the person's): the choice makes it.
TEST_F(LanguageStep, AVaultTheDaemonMadeTakesTheChoice) {
  qm::testing::TempDir home;
  qm::testing::ScopedEnv env;
  env.set("HOME", home.path().string());
  env.set("XDG_CONFIG_HOME", (home.path() / ".config").string());
  env.set("XDG_DATA_HOME", (home.path() / ".local/share").string());
  env.set("XDG_CACHE_HOME", (home.path() / ".cache").string());
  const std::string command = fmt::format("cd '{}' && '{}' daemon --once >daemon.out 2>&1", home.path().string(),
                                          build_paths::daemon_program());
  ASSERT_EQ(std::system(command.c_str()), 0) << qm::testing::TempDir::read(home.path() / "daemon.out");
  const fs::path made = home.path() / "Tallyfern";
  ASSERT_TRUE(fs::is_directory(made / "Registry"));
  ASSERT_FALSE(fs::exists(made / ".tallyfern/config.json"));
  const std::string folder = made.string();
  const char* argv[] = {"fennick_windows", "--vault", folder.c_str()};
  choose_vault_from_args(3, argv);
  EXPECT_EQ(call("locale_choose", R"({"language":"sv","region":"FI"})"),
            std::pair(true, std::string(R"({"stored":"sv|FI","tag":"sv-FI"})")));
  EXPECT_EQ(qm::testing::TempDir::read(made / ".tallyfern/config.json"), "{\n  \"locale\": \"sv|FI\"\n}");
  EXPECT_EQ(read_locale_setting(), "sv|FI");
}

TEST_F(LanguageStep, AFolderThatIsNoVaultYetIsMadeOneFirst) {
  const fs::path fresh = vault_.tmp().path() / "Fresh vault";
  const std::string folder = fresh.string();
  const char* argv[] = {"fennick_windows", "--vault", folder.c_str()};
  choose_vault_from_args(3, argv);
  EXPECT_EQ(call("locale_choose", R"({"language":"et","region":"ee"})").second, R"({"stored":"et|EE","tag":"et-EE"})");
  EXPECT_TRUE(fs::is_directory(fresh / "Registry"));
  EXPECT_EQ(read_locale_setting(), "et|EE");
  const auto config = json::parse(settings_text());
  ASSERT_TRUE(config && config->is_object());
  EXPECT_NE(config->find("identities"), nullptr);
}

}  // namespace
}  // namespace qm::desktop
