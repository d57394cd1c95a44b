#include "desktop-app/setup/first_run_screen.h"

#include <string_view>
#include <vector>

#include "core-lib/utils/paths.h"
#include "decisions/language.h"
#include "decisions/setup_brief.h"
#include "decisions/text_rules.h"
#include "decisions/text_tables.h"
#include "desktop-app/daemon_link/vault_settings.h"

namespace qm::desktop {

namespace {

using decisions::TextLocale;

std::string stored(std::string_view group, std::string_view key, const TextLocale& locale) {
  auto text = decisions::lookup_text(group, key, locale);
  return text ? std::string(*text) : std::string();
}

// This system runs on a PC: the word "Mac" of the rail and the controls
// becomes "PC", where it stands as a word of its own (the German "Mach mich
// startklar" keeps its verb).
std::string on_pc(const std::string& text) { return decisions::replace_word(text, "Mac", "PC"); }

json::Value opt_text(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); }

// The rail's steps, as keys of the group `firstrun` (with the English
// table: "Tell me where your deals live", ...); the detail and time keys
// follow the title's ("journey_deals_1_detail").
struct Step {
  const char* key;
  bool timed;
  const char* phase;
};

constexpr Step kJourney[] = {
    {"journey_deals_1", true, "question"},
    {"journey_deals_2", true, "setup"},
    {"journey_deals_3", false, nullptr},
    {"journey_deals_4", false, nullptr},
    {"journey_deals_5", false, nullptr},
};

constexpr std::pair<const char*, const char*> kChrome[] = {
    {"talk", "screen_a_talk"},
    {"talk_hint", "screen_a_talk_hint"},
    {"listening", "screen_a_listening"},
    {"listening_hint", "screen_a_listening_hint"},
    {"type_placeholder", "screen_a_type_placeholder"},
    {"type_more", "screen_a_type_more"},
    {"clip_note", "screen_a_clip_note"},
    {"example_lead", "screen_a_example_lead"},
    {"say_something_first", "screen_a_say_something_first"},
    {"phone_link", "screen_a_phone_link"},
};
constexpr std::pair<const char*, const char*> kPhoneChrome[] = {
    {"add_more", "add_more"}, {"record_again", "record_again"}, {"play", "play_it_back"}, {"stop", "stop"}};

struct Word {
  const char* reply_key;
  const char* message_key;
  const char* fallback;
};
constexpr Word kWords[] = {
    {"settingUp", "screen_a_setting_up", "Setting up {app}"},
    {"askLabel", "screen_a_ask_label", "I need"},
    {"placeholder", "screen_a_placeholder", "In your own words…"},
    {"exampleEyebrow", "screen_a_example_eyebrow", "PEOPLE USUALLY SAY SOMETHING LIKE"},
    {"exampleQuoted", "screen_a_example_quoted", "“{hint}”"},
    {"noForm", "screen_a_no_form", "No form, no fields, nothing to look up."},
    {"submit", "screen_a_submit", "That's it — get started"},
    {"starting", "screen_a_starting", "Getting started…"},
    {"oneMore", "screen_a_one_more", "One more thing…"},
    {"done", "screen_a_done", "Done"},
};

constexpr const char* kWinKeys[] = {
    "win_type_something_money", "win_type_something_books", "win_could_not_write_question", "win_vault",
    "win_starting_engine",      "win_engine_answering",     "win_answer_on_disk",           "win_try_again",
    "win_engine_ready",         "win_engine_install_one",   "win_engine_install_many",      "win_engine_damaged",
    "win_engine_signin",        "win_install_button",       "win_signin_button",            "win_skip_button",
    "win_skipped",              "win_panel_no_prompt",      "win_running",                  "engine_choice_title",
    "engine_choice_checking",   "signin_pane_note",         "win_engine_checking",          "win_watching_signin",
    "win_signed_in",            "win_panel_not_yet",        "win_panel_below",              "win_demo_fetching",
    "win_demo_ready",
};

}  // namespace

json::Value first_run_view(const std::optional<std::string>& locale_tag) {
  const TextLocale locale = load_ui_words(locale_tag);
  // The brief in the person's language: the table holds it in every one.
  auto text = [&](std::string_view key) { return stored("firstrun", key, locale); };
  decisions::SetupBrief brief = decisions::setup_brief_texts();
  brief.headline = text("brief_headline");
  brief.explainer = text("brief_explainer");
  brief.question = text("brief_question");
  brief.answer_hint = text("brief_answer_hint");
  brief.answer_placeholder = text("screen_a_placeholder");

  json::Value steps = json::Value::array();
  std::vector<std::string> titles;
  for (const Step& s : kJourney) {
    const std::string key = s.key;
    json::Value step = json::Value::object();
    titles.push_back(on_pc(text(key + "_title")));
    step["title"] = json::Value(titles.back());
    step["detail"] = json::Value(on_pc(text(key + "_detail")));
    step["time"] = s.timed ? json::Value(on_pc(text(key + "_time"))) : json::Value();
    step["phase"] = s.phase ? json::Value(s.phase) : json::Value();
    steps.push_back(std::move(step));
  }
  json::Value journey = json::Value::object();
  journey["steps"] = std::move(steps);
  journey["after"] = json::Value(on_pc(text("brief_after")));

  json::Value chrome = json::Value::object();
  for (const auto& [reply, key] : kChrome) chrome[reply] = json::Value(on_pc(stored("firstrun", key, locale)));
  for (const auto& [reply, key] : kPhoneChrome) chrome[reply] = json::Value(on_pc(stored("phone", key, locale)));

  json::Value start_from = json::Value::object();
  start_from["title"] = json::Value(on_pc(text("brief_start_from_title")));
  start_from["detail"] = json::Value(on_pc(text("brief_start_from_detail")));

  json::Value screen = json::Value::object();
  screen["question_title"] = json::Value(on_pc(brief.question));
  screen["question_sub"] = json::Value();
  screen["start_from"] = std::move(start_from);
  screen["demo_link"] = json::Value();
  screen["responsibility"] = json::Value(on_pc(stored("firstrun", "screen_a_responsibility", locale)));
  screen["takes_typed_answer"] = json::Value(true);
  screen["skip_link"] = json::Value();
  screen["journey"] = std::move(journey);
  screen["chrome"] = std::move(chrome);
  screen["checklist"] = json::Value();

  json::Value words = json::Value::object();
  for (const Word& w : kWords) {
    auto found = decisions::lookup_text("firstrun", w.message_key, locale);
    const std::string text = found ? std::string(*found) : std::string(w.fallback);
    const std::string_view reply = w.reply_key;
    std::vector<decisions::Placeholder> fill;
    if (reply == "settingUp") fill = {{"app", std::string(utils::kDefaultAppDisplayName)}};
    if (reply == "exampleQuoted") fill = {{"hint", brief.answer_hint}};
    words[w.reply_key] = json::Value(decisions::fill_for_display(text, fill, locale));
  }
  words["submitHint"] = json::Value(decisions::ui_word("firstrun", "screen_a_submit_hint", {}, locale));
  words["submitHintDisabled"] = json::Value(decisions::ui_word("firstrun", "screen_a_submit_hint_disabled", {}, locale));
  words["restingPlaceholder"] = json::Value(decisions::ui_word("shell", "answer_placeholder_resting", {}, locale));
  json::Value win = json::Value::object();
  for (const char* key : kWinKeys) win[key] = json::Value(stored("firstrun", key, locale));
  words["win"] = std::move(win);

  std::optional<std::string> compact;
  if (!titles.empty()) {
    compact = decisions::fill_for_display(stored("firstrun", "screen_a_step_of", locale),
                                          {{"n", "1"}, {"total", std::to_string(titles.size())}, {"title", titles[0]}},
                                          locale);
    if (titles.size() >= 2) {
      *compact += " · " + decisions::fill_for_display(stored("firstrun", "screen_a_next", locale), {{"title", titles[1]}},
                                                     locale);
    }
  }

  json::Value out = json::Value::object();
  out["screenA"] = std::move(screen);
  out["compact"] = opt_text(compact);
  out["demoAction"] = json::Value();
  out["headline"] = json::Value(brief.headline);
  out["explainer"] = json::Value(brief.explainer);
  out["interruption"] = json::Value(brief.interruption);
  out["question"] = json::Value(brief.question);
  out["answerHint"] = json::Value(brief.answer_hint);
  out["answerPlaceholder"] = json::Value(brief.answer_placeholder);
  out["exampleLine"] =
      json::Value(decisions::fill_for_display(text("brief_example_line"), {{"hint", brief.answer_hint}}, locale));
  out["words"] = std::move(words);
  return out;
}

}  // namespace qm::desktop
