// The first screens' commands that ask the daemon, against a stand-in daemon
// on a loopback port named by the vault's port file, and the first-run model.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "core-lib/daemon/http/server.h"
#include "core-lib/runtime/async.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/paths.h"
#include "decisions/text_tables.h"
#include "core-lib/services/consent/consent_gate.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/dispatch/dispatcher.h"
#include "desktop-app/dispatch/first_run_flag.h"
#include "desktop-app/setup/first_run_screen.h"
#include "desktop-app/shell/null_shell.h"
#include "desktop-app/setup/agent_account.h"
#include "desktop-app/setup/demo_sets.h"
#include "desktop-app/setup/engine_change.h"
#include "desktop-app/setup/engine_step.h"
#include "desktop-app/setup/first_work.h"
#include "desktop-app/setup/language_step.h"
#include "desktop-app/setup/setup_screen.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/reply_corpus.h"
#include "desktop-app/testing/test_app.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

// Answers every route with the reply a test sets, and keeps the bodies sent.
class ScreensDaemon {
 public:
  ScreensDaemon() {
    http::Router router;
    for (std::string route : {"/studios/message", "/lwf/maps", "/week/setup", "/dreamer/message", "/dreamer/trigger",
                              "/sets", "/workspaces", "/areas/run", "/hy/help-list"}) {
      EXPECT_TRUE(router.add(http::Method::post, route,
                             {[this](http::Request& q) {
                                std::lock_guard lock(lock_);
                                bodies_.push_back(q.body);
                                return http::Reply::json(reply_);
                              },
                              http::BodyUse::json}));
    }
    for (std::string route : {"/consent", "/week", "/dreamer/sessions", "/areas"}) {
      EXPECT_TRUE(router.add(http::Method::get, route, {[this](http::Request&) {
                               std::lock_guard lock(lock_);
                               return http::Reply::json(reply_);
                             }}));
    }
    auto server = http::Server::start(io_, std::move(router), 0, {});
    EXPECT_TRUE(server);
    server_ = std::move(*server);
    thread_ = std::thread([this] { io_.run(); });
    port_file_ =
        base::app_cache_dir() / "vaults" / base::vault_cache_key(vault_root_dir().string(), false) / "daemon.port";
    fs::create_directories(port_file_.parent_path());
    std::ofstream(port_file_) << server_->port();
  }
  ~ScreensDaemon() {
    fs::remove(port_file_);
    server_->stop();
    work_.reset();
    io_.stop();
    thread_.join();
  }
  void answer(std::string reply) {
    std::lock_guard lock(lock_);
    reply_ = std::move(reply);
  }
  std::vector<std::string> bodies() {
    std::lock_guard lock(lock_);
    return bodies_;
  }

 private:
  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_{io_.get_executor()};
  std::unique_ptr<http::Server> server_;
  std::thread thread_;
  fs::path port_file_;
  std::mutex lock_;
  std::string reply_ = R"({"ok":true})";
  std::vector<std::string> bodies_;
};

// A reply as JSON, whether a builder answers JSON or a record (or fails).
[[maybe_unused]] json::Value as_json(const json::Value& reply) { return reply; }
template <class R>
json::Value as_json(const R& reply) {
  return codec::to_json_value(reply);
}
template <class R>
qm::Result<json::Value> as_json(const qm::Result<R>& reply) {
  if (!reply) return std::unexpected(reply.error());
  return as_json(*reply);
}

// A shell whose folder picker answers what the test set (none: a cancel),
// and notes the titles it was shown with; without `shows` it shows none,
// as a page served to a browser has none.
struct FolderPickerShell : NullShell {
  bool shows = false;
  std::optional<fs::path> folder;
  std::vector<std::string> titles;
  bool shows_pickers() const override { return shows; }
  std::optional<fs::path> pick_titled_folder(std::string_view, std::string_view title) override {
    titles.emplace_back(title);
    return folder;
  }
};

class FirstScreensCommandsTest : public ::testing::Test {
 protected:
  std::pair<bool, std::string> call(std::string name, std::string json, std::string product = "Tallyfern") {
    app_.product = std::move(product);
    Dispatcher dispatcher(app_);
    return call_command(dispatcher, std::move(name), std::move(json));
  }
  FolderPickerShell shell_;
  runtime::Runtime rt_{2};
  daemon::Owned owned_;
  pty::Session session_;
  tray::Shown shown_;
  AppContext app_{shell_, rt_, owned_, session_, shown_, "Tallyfern"};
};

TEST_F(FirstScreensCommandsTest, StudioWordsAndMapChanges) {
  EXPECT_EQ(call("studio_say", R"({"studio":"pricing","words":"  "})").second, "nothing was said");
  EXPECT_EQ(call("studio_say", R"({"studio":"pricing","words":"hi"})").second, "no daemon port file");
  ScreensDaemon daemon;
  const auto said = call("studio_say", R"({"studio":" pricing ","words":" hi ","map":"  "})");
  EXPECT_TRUE(said.first) << said.second;
  const auto mapped = call("map_manage", R"({"action":"archive"})");
  EXPECT_TRUE(mapped.first) << mapped.second;
  ASSERT_EQ(daemon.bodies().size(), 2u);
  EXPECT_EQ(daemon.bodies()[0], R"({"from":"Windows","map":null,"studio":"pricing","text":" hi "})");
  EXPECT_EQ(daemon.bodies()[1], R"({"action":"archive","map":null,"name":null,"scan":null})");
  daemon.answer(R"({"ok":false})");
  EXPECT_EQ(call("studio_say", R"({"studio":"s","words":"w"})").second, "the studio was not told");
  daemon.answer(R"({"ok":false,"error":"no such studio"})");
  EXPECT_EQ(call("studio_say", R"({"studio":"s","words":"w"})").second, "no such studio");
  daemon.answer(R"({"ok":false,"error":3})");
  EXPECT_EQ(call("map_manage", R"({"action":"archive"})").second, "the map could not be changed");
  daemon.answer(R"({"done":true})");
  EXPECT_EQ(call("map_manage", R"({"action":"archive"})").second, "the map could not be changed");
  EXPECT_FALSE(call("map_home", R"({"today":"2026-05-01","offsetMin":120.5})").first);
}

TEST_F(FirstScreensCommandsTest, TheConsentBannerShowsOnlyForARequiredUnansweredCard) {
  EXPECT_EQ(call("consent_banner", "{}").second, "null");  // no daemon
  ScreensDaemon daemon;
  daemon.answer(R"({"ok":true,"required":true})");
  EXPECT_EQ(call("consent_banner", "{}").second, "null");
  daemon.answer(R"({"ok":true,"required":true,"answered":true})");
  EXPECT_EQ(call("consent_banner", "{}").second, "null");
  daemon.answer(R"({"ok":true,"required":true,"answered":false})");
  const auto [ok, text] = call("consent_banner", "{}");
  ASSERT_TRUE(ok) << text;
  auto banner = json::parse(text);
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->find("title")->as_string().view(), "Tallyfern needs your yes before it works as you");
  EXPECT_EQ(banner->find("read")->as_string().view(), "Read what Tallyfern will do");
  ASSERT_TRUE(banner->find("copy")->is_object());
  EXPECT_FALSE(banner->find("copy")->find("accept_label")->as_string().view().empty());
  // The terms the person agrees to are a link to them.
  bool linked = false;
  for (const json::Value& run : banner->find("copy")->find("terms")->as_array())
    if (const json::Value* url = run.find("url"); url && url->is_string())
      linked = linked || url->as_string().view() == services::kProductTermsUrl;
  EXPECT_TRUE(linked) << text;
  set_first_run_on_screen(app_.tables, true);
  EXPECT_EQ(call("consent_banner", "{}").second, "null");
  set_first_run_on_screen(app_.tables, false);
}

TEST_F(FirstScreensCommandsTest, TheWeekUnderTheAreasEdition) {
  EXPECT_EQ(call("week_screen", "{}").second, "week_screen is an areas command and this is a Tallyfern build");
  EXPECT_EQ(call("areas_open_app", R"({"app":"hearthly"})").second,
            "areas_open_app is an areas command and this is a Tallyfern build");
  ScreensDaemon daemon;
  // The daemon refuses the week with its reason; the page shows that text.
  daemon.answer(R"({"error":"Tallyfern does not run workstreams","ok":false})");
  EXPECT_EQ(call("week_screen", "{}", "Hearthly").second, "Tallyfern does not run workstreams");
  daemon.answer(R"({"ok":true})");
  EXPECT_EQ(call("week_screen", "{}", "Hearthly").second, "the daemon's /week reply has no week");
  daemon.answer(R"({"week":{"days":[1]}})");
  EXPECT_EQ(call("week_screen", "{}", "Hearthly").second, "the daemon refused");
  daemon.answer(R"({"ok":true,"week":null})");
  EXPECT_EQ(call("week_screen", "{}", "Hearthly").second, "null");
  daemon.answer(R"({"ok":true,"week":{"days":[1]}})");
  EXPECT_EQ(call("week_screen", "{}", "Hearthly").second, R"({"days":[1]})");
  daemon.answer(R"({"ok":false})");
  EXPECT_EQ(call("week_set_up", "{}", "Hearthly").second, "the daemon refused");
  EXPECT_EQ(call("areas_open_app", R"({"app":"Quillmoor"})", "Hearthly").second, "no app is called Quillmoor");
  EXPECT_EQ(call("areas_open_app", R"({"app":"hearthly"})", "Hearthly").second, "this is that app");
  EXPECT_EQ(call("areas_open_app", R"({"app":"pennyrook"})", "Hearthly").second,
            "Pennyrook is not installed on this PC");
}

TEST_F(FirstScreensCommandsTest, WordsToAMapBecomeAnAskAndReachItsScan) {
  EXPECT_EQ(call("map_say", R"({"map":"shop","words":"  "})").second, "nothing was said");
  EXPECT_EQ(call("map_say", R"({"map":"../up","words":"hi"})").second, "no map is called ../up");
  // No daemon: the ask is still written, and the trigger's failure reported.
  const auto down = call("map_say", R"({"map":"shop","words":"hi"})");
  EXPECT_FALSE(down.first);
  EXPECT_TRUE(fs::is_directory(vault_root_dir() / "Notes/lurewell/maps/shop/asks"));
  ScreensDaemon daemon;
  daemon.answer(R"({"ok":true,"sessions":["tf-dreamer-growth-round-1"]})");
  const auto [ok, path] = call("map_say", R"({"map":"shop","words":"About Rovu: ship it","about":"Rovu"})");
  ASSERT_TRUE(ok) << path;
  ASSERT_EQ(daemon.bodies().size(), 1u);  // the running scan took it
  EXPECT_NE(daemon.bodies()[0].find(R"("text":"About Rovu: ship it)"), std::string::npos) << daemon.bodies()[0];
  daemon.answer(R"({"ok":true})");
  EXPECT_TRUE(call("map_say", R"({"map":"shop","words":"more"})").first);
  EXPECT_EQ(daemon.bodies().back(), R"({"books":"shop","cadence":"growth-round"})");
  daemon.answer(R"({"ok":false})");
  EXPECT_EQ(call("map_say", R"({"map":"shop","words":"more"})").second, "the scan did not start");
  fs::remove_all(vault_root_dir() / "Notes");
}

TEST_F(FirstScreensCommandsTest, PageWordsInTheLanguageAskedFor) {
  // The person's own choice is not made yet: the page's tag decides.
  const auto [ok, text] = call("shell_words", R"({"locale":"ar-EG"})");
  ASSERT_TRUE(ok) << text;
  auto words = json::parse(text);
  ASSERT_TRUE(words);
  EXPECT_EQ(words->find("_locale")->as_string().view(), "ar-EG");
  EXPECT_EQ(words->find("_dir")->as_string().view(), "rtl");
  const json::Value* groups = words->find("_groups");
  ASSERT_NE(groups, nullptr);
  const decisions::TextLocale ar = decisions::locale_chain("ar");
  EXPECT_EQ(groups->find("shell")->find("card_something_off")->as_string().view(),
            *decisions::lookup_text("shell", "card_something_off", ar));
  // Plural forms come apart, in the language's own forms; no "_pc" key.
  EXPECT_NE(groups->find("map")->find("n_pay_other"), nullptr);
  EXPECT_EQ(groups->find("app")->find("older_copy_still_running_body_pc"), nullptr);
  // Every form the language counts in, not only English's two.
  for (const char* form : {"zero", "one", "two", "few", "many", "other"}) {
    const std::string key = std::string("inbox_new_questions_") + form;
    const json::Value* text = groups->find("shell")->find(key);
    ASSERT_NE(text, nullptr) << key;
    EXPECT_EQ(text->as_string().view(), *decisions::lookup_text("shell", key, ar)) << key;
  }
  const auto [ru_ok, ru] = call("shell_words", R"({"locale":"ru"})");
  ASSERT_TRUE(ru_ok);
  const auto ru_words = json::parse(ru);
  const json::Value* ru_shell = ru_words->find("_groups")->find("shell");
  EXPECT_EQ(ru_shell->find("inbox_new_questions_few")->as_string().view(), "{count} новых вопроса");
  EXPECT_EQ(ru_shell->find("inbox_new_questions_two"), nullptr);
  EXPECT_EQ(ru_shell->find("wish_few"), nullptr);
  const auto [en_ok, en] = call("shell_words", R"({"locale":"en"})");
  ASSERT_TRUE(en_ok);
  const auto en_words = json::parse(en);
  EXPECT_EQ(en_words->find("_groups")->find("shell")->find("inbox_new_questions_few"), nullptr);
  // A system locale the tables do not carry reads English, and the page's
  // tag says so: its date formatting throws on a tag such as "c". So does
  // its direction: Persian's right to left would mirror English words.
  for (const char* system : {"C", "C.UTF-8", "POSIX", "xx-YY", "fa-IR", "ur"}) {
    const auto [fine, plain] = call("shell_words", std::string(R"({"locale":")") + system + R"("})");
    ASSERT_TRUE(fine) << plain;
    EXPECT_EQ(json::parse(plain)->find("_locale")->as_string().view(), "en") << system;
    EXPECT_EQ(json::parse(plain)->find("_dir")->as_string().view(), "ltr") << system;
  }
  EXPECT_EQ(groups->find("app")->find("older_copy_still_running_body")->as_string().view(),
            *decisions::lookup_text("app", "older_copy_still_running_body_pc", ar));
  const auto [ja_ok, ja] = call("shell_words", R"({"locale":"ja"})");
  ASSERT_TRUE(ja_ok);
  auto ja_words = json::parse(ja);
  EXPECT_EQ(ja_words->find("_dir")->as_string().view(), "ltr");
  EXPECT_EQ(ja_words->find("_groups")->find("shell")->find("account_pk_signed_out_heading")->as_string().view(),
            "このPCではサインアウトしています");
}

TEST_F(FirstScreensCommandsTest, ShellWordsAndThePeriodCloseStart) {
  const auto [ok, text] = call("shell_words", "{}");
  ASSERT_TRUE(ok) << text;
  auto words = json::parse(text);
  ASSERT_TRUE(words);
  EXPECT_EQ(words->find("a._max_bytes")->as_u64(), 26214400u);
  EXPECT_EQ(words->find("_app")->as_string().view(), "Tallyfern");
  EXPECT_EQ(words->find("_language")->as_string().view(), "en");
  EXPECT_NE(words->find("f.win_install_button"), nullptr);
  EXPECT_NE(words->find("card_send"), nullptr);
  EXPECT_EQ(words->find("_session_keys")->find("heading")->as_string().view(), "copy_deals_heading");

  // Before there is a vault, the person reads so in their own words; a
  // vault whose daemon is down fails as every absent daemon does.
  {
    qm::testing::TempDir tmp;
    const char* argv[] = {"fennick_windows", "--vault", "", nullptr};
    const std::string none = (tmp.path() / "Tallyfern").string();
    argv[2] = none.c_str();
    choose_vault_from_args(3, argv);
    EXPECT_EQ(call("start_close", R"({"period":"2026-05"})").second,
              "No data folder configured yet — finish onboarding first.");
    // In the page's language where the page gives it.
    EXPECT_EQ(call("start_close", R"({"period":"2026-05","locale":"ru"})").second,
              "Папка с данными ещё не настроена — сначала завершите начальную настройку.");
    // Also while a daemon answers already: nothing is asked of it.
    ScreensDaemon early;
    EXPECT_EQ(call("start_close", R"({"period":"2026-05"})").second,
              "No data folder configured yet — finish onboarding first.");
    EXPECT_TRUE(early.bodies().empty());
  }
  fakes::ChosenVault vault;
  EXPECT_EQ(call("start_close", R"({"period":"2026-05"})").second, "no daemon port file");
  ScreensDaemon daemon;
  daemon.answer(R"({"ok":false,"error":"busy"})");
  EXPECT_EQ(call("start_close", R"({"period":" 2026-05","books":"   "})").second,
            R"("{\"ok\":false,\"error\":\"busy\"}")");
  call("start_close", R"({"period":"2026-05","books":"Rovu AB "})");
  ASSERT_EQ(daemon.bodies().size(), 2u);
  EXPECT_EQ(daemon.bodies()[0], R"({"cadence":"period-close","period":" 2026-05"})");
  EXPECT_EQ(daemon.bodies()[1], R"({"books":"Rovu AB","cadence":"period-close","period":"2026-05"})");
}

TEST_F(FirstScreensCommandsTest, TheAreasHomeUnderItsEdition) {
  EXPECT_EQ(call("areas_screen", "{}").second, "areas_screen is an areas command and this is a Tallyfern build");
  ScreensDaemon daemon;
  daemon.answer(R"({"ok":true})");
  EXPECT_EQ(call("areas_screen", "{}", "Hearthly").second, "the daemon's /areas reply has no screen");
  EXPECT_EQ(call("areas_add_set", R"({"name":"Rovu AB"})", "Hearthly").second, R"("")");
  daemon.answer(
      R"({"ok":true,"screen":{"needs_you":[{"slug":"a","suggested_actions":["Yes"]}]},"set":{"slug":"rovu"}})");
  EXPECT_EQ(call("areas_screen", R"({"set":"x"})", "Hearthly").second,
            R"({"needs_you":[{"slug":"a","suggested_actions":["Yes"],"suggested_answers":["Yes"]}]})");
  EXPECT_EQ(call("areas_add_set", R"({"name":"Rovu AB"})", "Hearthly").second, R"("rovu")");
  daemon.answer(R"({"ok":false})");
  EXPECT_EQ(call("areas_screen", "{}", "Hearthly").second, "the daemon refused /areas");
  EXPECT_EQ(call("areas_add_set", R"({"name":"x"})", "Hearthly").second, "the set was not added");
  daemon.answer("not json");
  EXPECT_TRUE(call("areas_screen", "{}", "Hearthly").second.starts_with("the daemon's /areas reply did not parse: "));
  daemon.answer(R"({"ok":true,"workspace":{"name":"Rovu"}})");
  EXPECT_EQ(
      call("areas_new_workspace", R"({"name":"  ","ownClaude":false,"project":"/clients/Rovu"})", "Hearthly").second,
      R"({"name":"Rovu"})");
  EXPECT_NE(daemon.bodies().back().find(R"("name":"Rovu")"), std::string::npos) << daemon.bodies().back();
  EXPECT_EQ(call("areas_run", R"({"area":"home"})", "Hearthly").second, "null");
  EXPECT_EQ(call("help_list_save", R"({"lines":[{"text":"a","ticked":true}],"words":null})", "Hearthly").second,
            "null");
  EXPECT_EQ(daemon.bodies().back(), R"({"lines":[{"text":"a","ticked":true}],"words":null})");
  // Lines of any shape reach the daemon as they are; its refusal is the text.
  daemon.answer(R"({"ok":false,"error":"the lines are not a list"})");
  EXPECT_EQ(call("help_list_save", R"({"lines":{"text":"a"},"words":"w"})", "Hearthly").second,
            "the lines are not a list");
  EXPECT_EQ(daemon.bodies().back(), R"({"lines":{"text":"a"},"words":"w"})");
}

// A workspace the daemon made opens in a window of its own: the vault it
// names is handed to the window opener, whose failure is the command's
// (the workspace stays made); a reply naming no vault opens nothing.
TEST_F(FirstScreensCommandsTest, ANewWorkspaceOpensInAWindowOfItsOwn) {
  ScreensDaemon daemon;
  qm::testing::TempDir dir;
  const std::string missing = (dir.path() / "Rovu").string();
  const std::string plain = dir.path().string();
  const struct {
    std::string reply;
    std::pair<bool, std::string> answer;
  } cases[] = {
      {R"({"ok":true,"workspace":{"name":"Rovu","vault":")" + missing + R"("}})", {false, missing + " is not there"}},
      {R"({"ok":true,"workspace":{"name":"Rovu","vault":")" + plain + R"("}})",
       {false, plain + " is not one of this app's folders"}},
      {R"({"ok":true,"workspace":{"name":"Rovu","vault":7}})", {true, R"({"name":"Rovu","vault":7})"}},
      {R"({"ok":true,"workspace":"Rovu"})", {true, R"("Rovu")"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    daemon.answer(c.reply);
    EXPECT_EQ(call("areas_new_workspace", R"({"name":"Rovu","ownClaude":false,"project":"/clients/Rovu"})", "Hearthly"),
              c.answer);
  }
}

// A workspace with no folder named: the real window asks for it with the
// system's folder picker, a cancel answering null; a page served to a
// browser, which has no picker, names the folder; a vault window refuses
// in the fixed words whatever it is given. Nothing refused reaches the
// daemon.
TEST_F(FirstScreensCommandsTest, ANewWorkspacesFolderComesFromThePickerInTheWindow) {
  ScreensDaemon daemon;
  daemon.answer(R"({"ok":true,"workspace":{"name":"Rovu"}})");
  const struct {
    bool vault_window;
    bool shows_pickers;
    std::optional<fs::path> picked;
    std::string args;
    std::pair<bool, std::string> answer;
    std::optional<std::string> body;  // what reached the daemon
  } cases[] = {
      {false,
       true,
       fs::path("/clients/Rovu"),
       R"({"name":"","ownClaude":true,"project":null})",
       {true, R"({"name":"Rovu"})"},
       R"({"name":"Rovu","own_claude":true,"project":"/clients/Rovu"})"},
      {false,
       true,
       fs::path("/clients/caf\xE9"),
       R"({"name":"Caf","ownClaude":false,"project":"  "})",
       {true, R"({"name":"Rovu"})"},
       "{\"name\":\"Caf\",\"own_claude\":false,\"project\":\"/clients/caf\uFFFD\"}"},
      {false, true, std::nullopt, R"({"name":"Rovu","ownClaude":false})", {true, "null"}, std::nullopt},
      {false,
       false,
       fs::path("/clients/Rovu"),
       R"({"name":"Rovu","ownClaude":false,"project":" "})",
       {false, "Name the project's own folder."},
       std::nullopt},
      {true,
       true,
       fs::path("/clients/Rovu"),
       R"({"name":"Rovu","ownClaude":false,"project":null})",
       {false, "make a separate workspace from your own window"},
       std::nullopt},
      {true,
       false,
       std::nullopt,
       R"({"name":"Rovu","ownClaude":false,"project":"/clients/Rovu"})",
       {false, "make a separate workspace from your own window"},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::optional<fakes::ChosenVault> window;
    if (c.vault_window) window.emplace();
    shell_.shows = c.shows_pickers;
    shell_.folder = c.picked;
    shell_.titles.clear();
    const std::size_t asked = daemon.bodies().size();
    EXPECT_EQ(call("areas_new_workspace", c.args, "Hearthly"), c.answer);
    const bool picker = c.shows_pickers && !c.vault_window;
    EXPECT_EQ(shell_.titles,
              picker ? std::vector<std::string>{"The project's own folder"} : std::vector<std::string>{});
    ASSERT_EQ(daemon.bodies().size(), asked + (c.body ? 1 : 0));
    if (c.body) {
      EXPECT_EQ(daemon.bodies().back(), *c.body);
    }
  }
}

// The first screens' reply bytes over their branches, against the captured
// corpus: the commands through the dispatcher, and the sheets other screens
// ask for, from their builders.
TEST_F(FirstScreensCommandsTest, RepliesAreTheCapturedBytes) {
  fakes::ReplyCorpus corpus;
  auto command = [&](std::string name, std::string json) { corpus.add_answer(name + " " + json, call(name, json)); };
  auto add = [&](std::string label, const auto& reply) { corpus.add(label, qm::Result<json::Value>(as_json(reply))); };
  const auto en = decisions::locale_chain("en");
  for (const char* args : {R"({"status":"done","elapsedSecs":3,"transcriptPresent":true})",
                           R"({"status":"transcribing","elapsedSecs":5,"transcriptPresent":false})",
                           R"({"status":"transcribing","elapsedSecs":400,"transcriptPresent":false})",
                           R"({"status":"failed","elapsedSecs":10,"transcriptPresent":false})"})
    command("clip_wait_verdict", args);
  for (const char* secs : {"0", "59", "4000", "200000", "-5"})
    command("relative_age", std::string(R"({"secs":)") + secs + "}");
  command("voice_model_stalled", R"({"samples":[]})");
  command(
      "voice_model_stalled",
      R"({"samples":[10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10,10]})");
  command("close_notice", "{}");
  corpus.add_answer("close_notice, Pennyrook", call("close_notice", "{}", "Pennyrook"));
  command("opening_period", R"({"books":"","fallback":"2025-03"})");
  command("opening_period", R"({"books":"acme","chosen":"2024-12","fallback":"2025-03"})");
  command("claude_sign_out", "{}");
  command("first_run_brief", "{}");
  command("first_run_brief", R"({"locale":"de"})");
  command("engine_step", "{}");
  command("verify_check", R"({"kind":"engine"})");
  command("first_run_report_line", R"({"phase":"setup"})");
  for (
      const char* facts :
      {"{}", R"({"answer":{"text":" my deals ","origin":"typed"}})",
       R"({"answer":{"origin":"phone","seconds":12,"has_clip":true},"voice":{"bytes_label":"3 MB","fraction":0.4}})",
       R"({"answer":{"origin":"voice","seconds":4},"clip_read":"failed"})",
       R"({"engine_kind":"ready","engine_check":{"ok":false,"reached_daemon":false}})",
       R"({"mic_granted":true,"engine_chosen":true,"engine_kind":"ready","engine_check":{"ok":true},"browser_check":{"ok":true},"account_email":"a@b.c","answer":{"text":"x","origin":"typed"}})",
       R"({"engine_kind":"install","install_run":"running","install_ago":30,"install_quiet_for":200,"engine_check_running":true})",
       R"({"engine_kind":"signin","signin_run":"running","signin_ago":5,"browser_check":{"skipped":true,"message":"later"},"browser_withheld":true,"opened_by_hand":"checks"})",
       R"({"engine_kind":"ready","engine_check":{"ok":true},"browser_check":{"ok":false,"message":"no browser"},"checks_started_ago":100,"checks_ended_ago":3,"acceptance_owed":true})"}) {
    command("setup_screen", std::string(R"({"facts":)") + facts + "}");
  }
  command("setup_screen", R"({"facts":{"answer":{"origin":7}}})");
  {
    ScreensDaemon daemon;
    daemon.answer(R"({"ok":true,"required":true,"answered":false})");
    command("consent_banner", "{}");
    command("consent_banner", R"({"locale":"de"})");
  }
  // The builders other screens' commands answer through.
  const std::string ready_state = R"({"file_present":false,"onboarding_complete":true,"oauth_present":true})";
  const std::string claude_ok = R"({"tools":[{"id":"claude","label":"Claude Code","status":"installed"}]})";
  const std::pair<std::optional<std::string>, std::optional<std::string>> steps[] = {
      {std::nullopt, std::nullopt},
      {claude_ok, R"({"file_present":true,"onboarding_complete":true,"oauth_present":false})"},
      {claude_ok, ready_state},
      {R"({"tools":[{"id":"git","label":"Git","status":"missing"}]})", ready_state},
      {R"({"tools":[{"id":"git","label":"Git","status":"missing","install_hint":"  apt install git "},{"label":"Node","status":"missing","install_hint":"x"}]})",
       ready_state},
      {R"({"tools":[{"id":"codex","status":"installed"},{"label":"Node","status":"missing","install_hint":"x"}]})",
       ready_state}};
  for (const auto& [tools, state] : steps) {
    for (bool codex : {false, true}) {
      add("engine_step_reply " + tools.value_or("-") + " " + state.value_or("-") + (codex ? " codex" : ""),
          engine_step_reply(tools ? read_tools(*tools) : std::nullopt, state ? read_setup_state(*state) : std::nullopt,
                            codex, en));
    }
  }
  for (const std::optional<std::string>& picked :
       {std::optional<std::string>(), std::optional<std::string>("anthropic"),
        std::optional<std::string>("ollama_local"), std::optional<std::string>("nope")}) {
    add("engine_change_sheet " + picked.value_or("-"), engine_change_sheet_reply(picked, en));
  }
  add("engine_change_sheet, German",
      engine_change_sheet_reply(std::string("anthropic"), decisions::locale_chain("de")));
  for (const char* reply : {"", R"({"signed_in":false,"engine":"claude"})",
                            R"({"signed_in":true,"account_email":" a@b.c ","account_plan":"max","engine":"claude"})",
                            R"({"signed_in":true,"engine":"codex"})"}) {
    std::optional<models::AgentAccountReply> account;
    if (*reply) {
      auto read = codec::read_from_text<models::AgentAccountReply>(reply);
      if (read) account = std::move(*read);
    }
    for (bool codex : {false, true})
      add(std::string("claude_account_view ") + reply + (codex ? " codex" : ""),
          claude_account_view(account, codex, "claude auth login", en));
  }
  for (const char* reply : {R"({"chosen":true})", R"({"chosen":false})", R"({})", "nonsense"}) {
    for (bool codex : {false, true})
      corpus.add(std::string("agent_engine_choice_of ") + reply + (codex ? " codex" : ""),
                 as_json(agent_engine_choice_of(reply, codex)));
  }
  add("locale_step sv FI", locale_step_reply({"sv"}, std::string("FI")));
  add("locale_step en", locale_step_reply({"en"}, std::nullopt));
  add("locale_step none", locale_step_reply({}, std::nullopt));
  add("locale_step unknown", locale_step_reply({"xx"}, std::string("YY")));
  for (const char* state : {static_cast<const char*>(nullptr), R"({"onboarding_complete":true,"oauth_present":true})",
                            R"({"onboarding_complete":true,"oauth_present":false})"}) {
    for (const char* tools : {static_cast<const char*>(nullptr), R"({"tools":[{"id":"claude","status":"installed"}]})",
                              R"({"tools":[{"id":"claude","status":"missing","install_hint":"npm i -g x"}]})"}) {
      std::optional<json::Value> s, t;
      if (state) s = *json::parse(state);
      if (tools) t = *json::parse(tools);
      add(std::string("engine_gate_of ") + (state ? state : "-") + " " + (tools ? tools : "-"), engine_gate_of(s, t));
    }
  }
  for (const char* placement : {"empty_books", "first_run", "nope"})
    corpus.add(std::string("demo_offer ") + placement, as_json(demo_offer(placement)));
  corpus.replace(vault_root_dir().string(), "<vault>");
  corpus.expect_captured("setup");
}

// The setup screen for Codex (its engine words rewritten, the email kept)
// and the page's words, against the captured corpus.
TEST_F(FirstScreensCommandsTest, CodexScreensAndWordsAreTheCapturedBytes) {
  fakes::ReplyCorpus corpus;
  for (
      const char* facts :
      {"{}", R"({"answer":{"text":" Claude my deals ","origin":"typed"}})",
       R"({"engine_kind":"ready","engine_check":{"ok":false,"reached_daemon":false}})",
       R"({"mic_granted":true,"engine_chosen":true,"engine_kind":"ready","engine_check":{"ok":true},"browser_check":{"ok":true},"account_email":"claude@example.com","answer":{"text":"x","origin":"typed"}})",
       R"({"engine_kind":"install","install_run":"running","install_ago":30,"install_quiet_for":200,"engine_check_running":true})",
       R"({"engine_kind":"signin","signin_run":"running","signin_ago":5,"browser_check":{"skipped":true,"message":"Claude later"},"browser_withheld":true,"opened_by_hand":"checks"})"}) {
    auto read = read_setup_facts(*json::parse(facts));
    ASSERT_TRUE(read) << facts;
    for (const char* backend : {"anthropic", "ollama_local"}) {
      corpus.add(std::string("setup_screen codex ") + backend + " " + facts,
                 as_json(setup_screen_model(*read, decisions::locale_chain("en"), backend, true)));
    }
  }
  corpus.add_answer("shell_words {}", call("shell_words", "{}"));
  corpus.add_reply("first_run_view ar", first_run_brief_view("ar"));
  corpus.replace(vault_root_dir().string(), "<vault>");
  corpus.expect_captured("setup_words");
}

TEST(FirstRunScreen, TheEnglishModel) {
  const json::Value view = codec::to_json_value(first_run_brief_view(std::nullopt));
  EXPECT_EQ(view.find("compact")->as_string().view(),
            "Step 1 of 5: Tell me where your deals live · Next: Get me ready");
  const json::Value& words = *view.find("words");
  EXPECT_EQ(words.find("settingUp")->as_string().view(), "Setting up Tallyfern");
  EXPECT_EQ(words.find("submitHint")->as_string().view(), "⟦firstrun.screen_a_submit_hint⟧");
  EXPECT_EQ(words.find("win")->as_object().size(), 29u);
  const json::Value& screen = *view.find("screenA");
  EXPECT_TRUE(screen.find("checklist")->is_null());
  EXPECT_TRUE(screen.find("takes_typed_answer")->as_bool());
  const auto& steps = screen.find("journey")->find("steps")->as_array();
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[1].find("phase")->as_string().view(), "setup");
  EXPECT_TRUE(steps[2].find("time")->is_null());
  EXPECT_TRUE(steps[4].find("phase")->is_null());
  const std::string example(view.find("exampleLine")->as_string().view());
  EXPECT_TRUE(example.starts_with("For example: “") && example.ends_with("”")) << example;
  // Another language: the rail follows it too.
  const json::Value german = codec::to_json_value(first_run_brief_view("de"));
  EXPECT_NE(german.find("screenA")->find("journey")->find("after")->as_string().view(),
            screen.find("journey")->find("after")->as_string().view());
}

}  // namespace
}  // namespace qm::desktop
