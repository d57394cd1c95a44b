#include "desktop-app/core/first_run_view.h"

#include <utility>
#include <vector>

#include "decisions/language.h"
#include "decisions/setup_brief.h"
#include "decisions/text_tables.h"

namespace qm::desktop {

namespace {

using decisions::TextLocale;

// Every "Mac" as a plain substring reads "PC".
std::string pc(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, 3) == "Mac") {
      out += "PC";
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string stored(std::string_view group, std::string_view key, const TextLocale& locale) {
  auto text = decisions::lookup_text(group, key, locale);
  return text ? std::string(*text) : std::string();
}

struct Step {
  std::string_view title, detail;
  std::optional<std::string_view> time, phase;
};

constexpr Step kSteps[] = {
    {"Tell me where your deals live", "One answer, typed or spoken.", "About a minute.", "question"},
    {"Get me ready", "Install the engine, sign in, and a quick check.", "A few minutes.", "setup"},
    {"Connect your CRM or folder", "One at a time; you choose which.", std::nullopt, std::nullopt},
    {"I read what's already there", "Runs on its own; leave the app open.", std::nullopt, std::nullopt},
    {"Your first map",
     "Who is waiting on you, what you promised, what has gone quiet, and the step toward the next meeting with each.",
     std::nullopt, std::nullopt},
};

constexpr std::pair<std::string_view, std::string_view> kChrome[] = {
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
constexpr std::pair<std::string_view, std::string_view> kPhoneChrome[] = {
    {"add_more", "add_more"}, {"record_again", "record_again"}, {"play", "play_it_back"}, {"stop", "stop"}};

struct Word {
  std::string_view reply, key, fallback;
};
constexpr Word kWords[] = {
    {"settingUp", "screen_a_setting_up", "Setting up {app}"},
    {"askLabel", "screen_a_ask_label", "I need"},
    {"placeholder", "screen_a_placeholder", "In your own words\u2026"},
    {"exampleEyebrow", "screen_a_example_eyebrow", "PEOPLE USUALLY SAY SOMETHING LIKE"},
    {"exampleQuoted", "screen_a_example_quoted", "\u201c{hint}\u201d"},
    {"noForm", "screen_a_no_form", "No form, no fields, nothing to look up."},
    {"submit", "screen_a_submit", "That's it \u2014 get started"},
    {"starting", "screen_a_starting", "Getting started\u2026"},
    {"oneMore", "screen_a_one_more", "One more thing\u2026"},
    {"done", "screen_a_done", "Done"},
};

constexpr std::string_view kWin[] = {
    "win_type_something_money", "win_type_something_books", "win_could_not_write_question", "win_vault",
    "win_starting_engine", "win_engine_answering", "win_answer_on_disk", "win_try_again", "win_engine_ready",
    "win_engine_install_one", "win_engine_install_many", "win_engine_damaged", "win_engine_signin",
    "win_install_button", "win_signin_button", "win_skip_button", "win_skipped", "win_panel_no_prompt", "win_running",
    "engine_choice_title", "engine_choice_checking", "signin_pane_note", "win_engine_checking", "win_watching_signin",
    "win_signed_in", "win_panel_not_yet", "win_panel_below", "win_demo_fetching", "win_demo_ready",
};
static_assert(std::size(kWin) == 29);

json::Value opt(std::optional<std::string_view> text) { return text ? json::Value(pc(*text)) : json::Value(); }

}  // namespace

json::Value first_run_view(const std::optional<std::string>& locale_tag) {
  const TextLocale locale = decisions::locale_chain(locale_tag.value_or("en"));
  const auto brief = decisions::setup_brief_texts();

  json::Value steps = json::Value::array();
  for (const Step& s : kSteps) {
    json::Value step = json::Value::object();
    step["title"] = pc(s.title);
    step["detail"] = pc(s.detail);
    step["time"] = opt(s.time);
    step["phase"] = s.phase ? json::Value(*s.phase) : json::Value();
    steps.push_back(std::move(step));
  }
  json::Value journey = json::Value::object();
  journey["after"] = pc("After that, I keep it current and draft the follow-ups that get you the next meeting, for you to send.");
  journey["steps"] = std::move(steps);

  json::Value chrome = json::Value::object();
  for (const auto& [reply, key] : kChrome) chrome[reply] = pc(stored("firstrun", key, locale));
  for (const auto& [reply, key] : kPhoneChrome) chrome[reply] = pc(stored("phone", key, locale));

  json::Value start_from = json::Value::object();
  start_from["title"] = pc("Have a shared folder or a prospect sheet?");
  start_from["detail"] = pc("Tell me where it is and I'll read what's already there.");

  json::Value screen = json::Value::object();
  screen["question_title"] = pc(brief.question);
  screen["question_sub"] = json::Value();
  screen["start_from"] = std::move(start_from);
  screen["demo_link"] = json::Value();
  screen["responsibility"] = pc(stored("firstrun", "screen_a_responsibility", locale));
  screen["takes_typed_answer"] = true;
  screen["skip_link"] = json::Value();
  screen["journey"] = std::move(journey);
  screen["chrome"] = std::move(chrome);
  screen["checklist"] = json::Value();

  json::Value words = json::Value::object();
  for (const Word& w : kWords) {
    auto text = decisions::lookup_text("firstrun", w.key, locale);
    words[w.reply] = decisions::fill_placeholders(text ? *text : w.fallback, {{"app", "Tallyfern"}, {"hint", brief.answer_hint}});
  }
  words["submitHint"] = decisions::ui_word("firstrun", "screen_a_submit_hint", {}, locale);
  words["submitHintDisabled"] = decisions::ui_word("firstrun", "screen_a_submit_hint_disabled", {}, locale);
  words["restingPlaceholder"] = decisions::ui_word("shell", "answer_placeholder_resting", {}, locale);
  json::Value win = json::Value::object();
  for (std::string_view key : kWin) win[key] = stored("firstrun", key, locale);
  words["win"] = std::move(win);

  std::string compact = decisions::fill_placeholders(
      stored("firstrun", "screen_a_step_of", locale),
      {{"n", "1"}, {"total", std::to_string(std::size(kSteps))}, {"title", pc(kSteps[0].title)}});
  compact += " \u00b7 " + decisions::fill_placeholders(stored("firstrun", "screen_a_next", locale), {{"title", pc(kSteps[1].title)}});

  json::Value out = json::Value::object();
  out["screenA"] = std::move(screen);
  out["compact"] = compact;
  out["demoAction"] = json::Value();
  out["headline"] = brief.headline;
  out["explainer"] = brief.explainer;
  out["interruption"] = brief.interruption;
  out["question"] = brief.question;
  out["answerHint"] = brief.answer_hint;
  out["answerPlaceholder"] = brief.answer_placeholder;
  out["exampleLine"] = "For example: \u201c" + brief.answer_hint + "\u201d";
  out["words"] = std::move(words);
  return out;
}

}  // namespace qm::desktop
