#include "desktop-app/setup/first_run_screen.h"

#include <string_view>
#include <vector>

#include "base/paths.h"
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

// The rail's steps, as keys of the group `firstrun` (with the English
// table: "Tell me where your deals live", ...); the detail and time keys
// follow the title's ("journey_deals_1_detail").
struct Step {
  const char* key;
  bool timed;
  const char* phase;
};

constexpr Step kJourney[] = {
    {"journey_deals_1", true, "question"}, {"journey_deals_2", true, "setup"},  {"journey_deals_3", false, nullptr},
    {"journey_deals_4", false, nullptr},   {"journey_deals_5", false, nullptr},
};

struct ChromeWord {
  std::string FirstRunChrome::*field;
  const char* group;
  const char* key;
};
constexpr ChromeWord kChrome[] = {
    {&FirstRunChrome::talk, "firstrun", "screen_a_talk"},
    {&FirstRunChrome::talk_hint, "firstrun", "screen_a_talk_hint"},
    {&FirstRunChrome::listening, "firstrun", "screen_a_listening"},
    {&FirstRunChrome::listening_hint, "firstrun", "screen_a_listening_hint"},
    {&FirstRunChrome::type_placeholder, "firstrun", "screen_a_type_placeholder"},
    {&FirstRunChrome::type_more, "firstrun", "screen_a_type_more"},
    {&FirstRunChrome::clip_note, "firstrun", "screen_a_clip_note"},
    {&FirstRunChrome::example_lead, "firstrun", "screen_a_example_lead"},
    {&FirstRunChrome::say_something_first, "firstrun", "screen_a_say_something_first"},
    {&FirstRunChrome::phone_link, "firstrun", "screen_a_phone_link"},
    {&FirstRunChrome::add_more, "phone", "add_more"},
    {&FirstRunChrome::record_again, "phone", "record_again"},
    {&FirstRunChrome::play, "phone", "play_it_back"},
    {&FirstRunChrome::stop, "phone", "stop"},
};

struct Word {
  std::string FirstRunWords::*field;
  const char* message_key;
  const char* fallback;
};
constexpr Word kWords[] = {
    {&FirstRunWords::setting_up, "screen_a_setting_up", "Setting up {app}"},
    {&FirstRunWords::ask_label, "screen_a_ask_label", "I need"},
    {&FirstRunWords::placeholder, "screen_a_placeholder", "In your own words…"},
    {&FirstRunWords::example_eyebrow, "screen_a_example_eyebrow", "PEOPLE USUALLY SAY SOMETHING LIKE"},
    {&FirstRunWords::example_quoted, "screen_a_example_quoted", "“{hint}”"},
    {&FirstRunWords::no_form, "screen_a_no_form", "No form, no fields, nothing to look up."},
    {&FirstRunWords::submit, "screen_a_submit", "That's it — get started"},
    {&FirstRunWords::starting, "screen_a_starting", "Getting started…"},
    {&FirstRunWords::one_more, "screen_a_one_more", "One more thing…"},
    {&FirstRunWords::done, "screen_a_done", "Done"},
};

constexpr const char* kWinKeys[] = {
    "win_type_something_money",
    "win_type_something_books",
    "win_could_not_write_question",
    "win_vault",
    "win_starting_engine",
    "win_engine_answering",
    "win_answer_on_disk",
    "win_try_again",
    "win_engine_ready",
    "win_engine_install_one",
    "win_engine_install_many",
    "win_engine_damaged",
    "win_engine_signin",
    "win_install_button",
    "win_signin_button",
    "win_skip_button",
    "win_skipped",
    "win_panel_no_prompt",
    "win_running",
    "engine_choice_title",
    "engine_choice_checking",
    "signin_pane_note",
    "win_engine_checking",
    "win_watching_signin",
    "win_signed_in",
    "win_panel_not_yet",
    "win_panel_below",
    "win_demo_fetching",
    "win_demo_ready",
};

}  // namespace

FirstRunBrief first_run_brief_view(const std::optional<std::string>& locale_tag) {
  const TextLocale locale = load_ui_words(locale_tag);
  // The brief in the person's language: the table holds it in every one.
  auto text = [&](std::string_view key) { return stored("firstrun", key, locale); };
  decisions::SetupBrief brief = decisions::setup_brief_texts();
  brief.headline = text("brief_headline");
  brief.explainer = text("brief_explainer");
  brief.question = text("brief_question");
  brief.answer_hint = text("brief_answer_hint");
  brief.answer_placeholder = text("screen_a_placeholder");

  FirstRunScreenA screen{
      .journey = {.after = on_pc(text("brief_after"))},
      .question_title = on_pc(brief.question),
      .responsibility = on_pc(stored("firstrun", "screen_a_responsibility", locale)),
      .start_from = {.detail = on_pc(text("brief_start_from_detail")), .title = on_pc(text("brief_start_from_title"))},
      .takes_typed_answer = true};
  std::vector<std::string> titles;
  for (const Step& s : kJourney) {
    const std::string key = s.key;
    titles.push_back(on_pc(text(key + "_title")));
    screen.journey.steps.push_back(
        {.detail = on_pc(text(key + "_detail")),
         .phase = s.phase ? std::optional<std::string>(s.phase) : std::nullopt,
         .time = s.timed ? std::optional<std::string>(on_pc(text(key + "_time"))) : std::nullopt,
         .title = titles.back()});
  }
  for (const ChromeWord& w : kChrome) screen.chrome.*w.field = on_pc(stored(w.group, w.key, locale));

  FirstRunWords words;
  for (const Word& w : kWords) {
    auto found = decisions::lookup_text("firstrun", w.message_key, locale);
    const std::string text = found ? std::string(*found) : std::string(w.fallback);
    std::vector<decisions::Placeholder> fill;
    if (w.field == &FirstRunWords::setting_up) fill = {{"app", std::string(base::kDefaultAppDisplayName)}};
    if (w.field == &FirstRunWords::example_quoted) fill = {{"hint", brief.answer_hint}};
    words.*w.field = decisions::fill_for_display(text, fill, locale);
  }
  words.submit_hint = decisions::ui_word("firstrun", "screen_a_submit_hint", {}, locale);
  words.submit_hint_disabled = decisions::ui_word("firstrun", "screen_a_submit_hint_disabled", {}, locale);
  words.resting_placeholder = decisions::ui_word("shell", "answer_placeholder_resting", {}, locale);
  for (const char* key : kWinKeys) words.win[key] = stored("firstrun", key, locale);

  std::optional<std::string> compact;
  if (!titles.empty()) {
    compact = decisions::fill_for_display(stored("firstrun", "screen_a_step_of", locale),
                                          {{"n", "1"}, {"total", std::to_string(titles.size())}, {"title", titles[0]}},
                                          locale);
    if (titles.size() >= 2) {
      *compact += " · " + decisions::fill_for_display(stored("firstrun", "screen_a_next", locale),
                                                      {{"title", titles[1]}}, locale);
    }
  }

  return FirstRunBrief{
      .answer_hint = brief.answer_hint,
      .answer_placeholder = brief.answer_placeholder,
      .compact = std::move(compact),
      .example_line = decisions::fill_for_display(text("brief_example_line"), {{"hint", brief.answer_hint}}, locale),
      .explainer = brief.explainer,
      .headline = brief.headline,
      .interruption = brief.interruption,
      .question = brief.question,
      .screen_a = std::move(screen),
      .words = std::move(words),
  };
}

}  // namespace qm::desktop
