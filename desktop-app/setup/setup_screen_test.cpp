#include "desktop-app/setup/setup_screen.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"

namespace qm::desktop {
namespace {

json::Value setup_model_of(std::string_view facts_json, std::string backend = "anthropic", bool codex = false) {
  auto value = json::parse(facts_json);
  EXPECT_TRUE(value) << facts_json;
  auto facts = read_setup_facts(*value);
  EXPECT_TRUE(facts) << (facts ? "" : facts.error().display());
  return codec::to_json_value(setup_screen_model(*facts, decisions::locale_chain("en"), backend, codex));
}

std::string text_at(const json::Value& v, std::initializer_list<std::string_view> path) {
  const json::Value* at = &v;
  for (std::string_view key : path) {
    if (!key.empty() && key[0] >= '0' && key[0] <= '9') {
      const auto i = static_cast<std::size_t>(key[0] - '0');
      if (!at->is_array() || i >= at->as_array().size()) return "<absent>";
      at = &at->as_array()[i];
    } else {
      at = at->is_object() ? at->find(key) : nullptr;
    }
    if (!at) return "<absent>";
  }
  return at->is_string() ? std::string(at->as_string().view()) : json::to_text(*at);
}

TEST(SetupScreen, FactsAreReadStrictlyAndUnknownKeysIgnored) {
  struct Case {
    std::string_view facts;
    bool reads;
  };
  const Case cases[] = {
      {"{}", true},
      {R"({"newer_page_member":[1,2]})", true},
      {R"({"answer":{"text":"hi"}})", false},
      {R"({"answer":{"origin":"typed"}})", true},
      {R"({"mic_granted":"yes"})", false},
      {R"({"voice":{"bytes_label":"1 GB"}})", false},
      {R"({"install_ago":null,"engine_check":null})", true},
      {"[]", false},
  };
  for (const Case& c : cases) {
    auto value = json::parse(c.facts);
    ASSERT_TRUE(value);
    EXPECT_EQ(read_setup_facts(*value).has_value(), c.reads) << c.facts;
  }
}

TEST(SetupScreen, VerdictsAndPhrasesOfTheGates) {
  struct Case {
    std::string_view facts;
    std::initializer_list<std::string_view> path;
    std::string expected;
    std::string backend = "anthropic";
  };
  const Case cases[] = {
      {"{}", {"remedy"}, "waiting_on_engine"},
      {"{}", {"browser"}, "unknown"},
      {"{}", {"checks", "0", "phrase"}, "waiting on the engine"},
      {"{}", {"checks", "1", "phrase"}, "waiting on the engine"},
      {"{}", {"answer"}, "null"},
      {"{}", {"next_phase"}, "question"},
      {R"({"engine_kind":"signin"})", {"remedy"}, "checking"},
      {R"({"engine_kind":"signin"})", {"checks", "0", "phrase"}, "null"},
      {R"({"engine_kind":"signin"})", {"rows", "0", "text"}, "The engine — installed"},
      {"{}", {"remedy"}, "local_model", "ollama_local"},
      {R"({"engine_check":{"ok":false,"reached_daemon":false}})", {"remedy"}, "unanswered"},
      {R"({"engine_kind":"ready","engine_check":{"ok":false}})", {"remedy"}, "sign_in"},
      {R"({"install_run":"running","engine_kind":"install","install_quiet_for":179.9})", {"engine_stalled"}, "false"},
      {R"({"install_run":"running","engine_kind":"install","install_quiet_for":180})", {"engine_stalled"}, "true"},
      {R"({"install_run":"running","engine_kind":"install","install_ago":200})", {"engine_stalled"}, "true"},
      {R"({"install_run":"running","engine_kind":"install","install_ago":5})",
       {"rows", "0", "phrase"},
       "installing · 0:05"},
      {R"({"install_run":"running","engine_kind":"install","install_ago":95,"install_quiet_for":40})",
       {"rows", "0", "phrase"},
       "installing · 1:35 · quiet for 0:40"},
      {R"({"install_run":"running","engine_kind":"install","install_ago":95,"install_quiet_for":19.9})",
       {"rows", "0", "phrase"},
       "installing · 1:35"},
      {R"({"install_run":"finished","engine_kind":"install","install_ago":125})",
       {"rows", "0", "phrase"},
       "stopped · 2 min ago"},
      {R"({"install_run":"finished","engine_kind":"install"})", {"rows", "0", "phrase"}, "stopped · just now"},
      // Only the engine's own row while it is missing: the sign-in waits on it.
      {R"({"engine_kind":"install","signin_run":"running"})", {"rows", "1"}, "<absent>"},
      {R"({"engine_kind":"ready","engine_check":{"ok":false},"signin_run":"open","signin_ago":61})",
       {"rows", "1", "phrase"},
       "waiting for you · 1:01"},
      // A browser check skipped before the engine came.
      {R"({"engine_kind":"ready","browser_check":{"ok":false,"skipped":true}})",
       {"checks", "1", "note"},
       "The engine is here now — run this again."},
      {R"({"engine_kind":"ready","browser_check":{"ok":false,"skipped":true}})", {"browser"}, "not_tried"},
      {R"({"engine_kind":"ready","browser_check":{"ok":false,"message":"no browser"}})",
       {"checks", "1", "note"},
       "null"},
      {R"({"browser_withheld":true})", {"browser"}, "withheld"},
      // The gate opened and closed by hand is not expanded.
      {R"({"opened_by_hand":"engine","collapsed_by_hand":"engine","engine_kind":"install"})",
       {"rows", "0", "open"},
       "false"},
      {R"({"engine_kind":"install"})", {"rows", "0", "open"}, "true"},
      // Who pays waits on the engine while the engine is missing, in words.
      {R"({"engine_kind":"install","engine_chosen":false})", {"rows", "1", "phrase"}, "waiting on the engine"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_at(setup_model_of(c.facts, c.backend), c.path), c.expected) << c.facts;
  }
}

TEST(SetupScreen, TheAnswerPanelAndTheHandOver) {
  const json::Value typed = setup_model_of(R"({"answer":{"text":" my deals ","origin":"typed"}})");
  EXPECT_EQ(text_at(typed, {"answer", "heading"}), "GOT IT");
  EXPECT_EQ(text_at(typed, {"answer", "quoted"}), "my deals");
  EXPECT_EQ(text_at(typed, {"answer", "re_ask"}), "false");
  EXPECT_EQ(text_at(typed, {"next_phase"}), "working");

  const std::string spoken = R"({"answer":{"origin":"spoken","seconds":12.2,"has_clip":true},)"
                             R"("voice":{"bytes_label":"1.2 GB","fraction":0.5})";
  const json::Value waiting = setup_model_of(spoken + "}");
  EXPECT_EQ(text_at(waiting, {"answer", "heading"}), "GOT IT — 12 SECONDS");
  EXPECT_EQ(text_at(waiting, {"answer", "length"}), "0:12");
  EXPECT_EQ(text_at(waiting, {"answer", "fraction"}), "0.5");
  EXPECT_EQ(text_at(waiting, {"answer", "playback"}), "true");
  EXPECT_EQ(text_at(waiting, {"next_phase"}), "setup");
  const json::Value failed = setup_model_of(spoken + R"(,"clip_read":"failed"})");
  EXPECT_EQ(text_at(failed, {"answer", "note"}), "I couldn't turn that recording into words.");
  EXPECT_EQ(text_at(failed, {"answer", "fraction"}), "null");
  EXPECT_EQ(text_at(failed, {"next_phase"}), "question");
  EXPECT_EQ(text_at(setup_model_of(R"({"answer":{"origin":"phone"}})"), {"answer", "heading"}), "GOT IT");

  const std::string ready = R"("mic_granted":true,"engine_kind":"ready","engine_check":{"ok":true})";
  const json::Value all_set = setup_model_of("{" + ready + R"(,"browser_check":{"ok":true}})");
  EXPECT_EQ(text_at(all_set, {"handover", "enabled"}), "true");
  EXPECT_EQ(text_at(all_set, {"handover", "note"}), "I'll get started on what you told me.");
  EXPECT_EQ(text_at(setup_model_of("{" + ready + R"(,"browser_withheld":true})"), {"handover", "enabled"}), "true");
  const json::Value unanswered =
      setup_model_of(R"({"engine_kind":"ready","engine_check":{"ok":false,"reached_daemon":false}})");
  EXPECT_EQ(text_at(unanswered, {"handover", "label"}), "Waiting for the background service…");
  EXPECT_EQ(text_at(setup_model_of(R"({"mic_granted":true,"engine_kind":"install"})"), {"handover", "label"}),
            "Waiting on the engine…");

  // A browser check that did not pass, with the engine in and signed in:
  // while the checks run the hand-over says so; once they have ended it
  // says what has to pass, and the checks gate stays the one in view.
  struct Case {
    std::string facts;
    std::string label, caveat;
  };
  const std::string failed_browser = R"(,"browser_check":{"ok":false,"message":"no browser"})";
  const std::string skipped_browser = R"(,"browser_check":{"ok":false,"skipped":true})";
  const Case cases[] = {
      {failed_browser + R"(,"browser_check_running":true)", "Checking it all works…", "null"},
      {failed_browser + R"(,"engine_check_running":true)", "Checking it all works…", "null"},
      {failed_browser, "The browser check has to pass first",
       "I couldn't drive a browser on this PC, and that is how I fetch anything. Try it again above \u2014 or tell me "
       "you'll fetch the files yourself, and I'll work that way instead."},
      {skipped_browser, "The browser check has to pass first",
       "I skipped the browser check because the engine wasn't installed yet. It is now \u2014 run it above and I'll "
       "know."},
  };
  for (const Case& c : cases) {
    const json::Value screen = setup_model_of("{" + ready + c.facts + "}");
    EXPECT_EQ(text_at(screen, {"handover", "label"}), c.label) << c.facts;
    EXPECT_EQ(text_at(screen, {"handover", "caveat"}), c.caveat) << c.facts;
    EXPECT_EQ(text_at(screen, {"handover", "enabled"}), "false") << c.facts;
    EXPECT_EQ(text_at(screen, {"report", "context"}),
              "Reported from first run, screen B.\nThe screen was waiting on: Then I check it all actually works.")
        << c.facts;
  }
}

TEST(SetupScreen, CodexWordsLeaveTheAnswerAndTheAddressAlone) {
  json::Value screen =
      setup_model_of(R"({"answer":{"text":"Claude knows","origin":"typed"},"account_email":"claude@example.com",)"
                     R"("mic_granted":true,"engine_kind":"ready","engine_check":{"ok":true}})",
                     "anthropic", true);
  EXPECT_EQ(text_at(screen, {"answer", "quoted"}), "Claude knows");
  const std::string text = json::to_text(*screen.find("rows"));
  EXPECT_EQ(text.find("Claude "), std::string::npos) << text;
  json::Value words = json::parse(R"({"a":"Sign in to Claude as claude@example.com, Pro or Max"})").value();
  adapt_engine_words(words, std::string("claude@example.com"), true);
  EXPECT_EQ(text_at(words, {"a"}), "Sign in to ChatGPT as claude@example.com, a paid ChatGPT plan");
}

}  // namespace
}  // namespace qm::desktop
