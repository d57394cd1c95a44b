#include "desktop-app/life/life_book.h"

#include "codec/codec.h"

#include <unicode/reldatefmt.h>

#include "codec/json_reader.h"
#include "core-lib/integrations/agents/session_names.h"
#include "decisions/text_tables.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/daemon_link.h"
#include "desktop-app/inbox/question_inbox.h"
#include "desktop-app/screen_kit/screen_operations.h"
#include "desktop-app/screen_kit/time_stamps.h"
#include "desktop-app/screen_kit/tray_texts.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "desktop-app/daemon_link/vault_settings.h"

namespace qm::desktop {

namespace {

struct Book {
  std::string_view key, title_key;
  bool chapters;
  std::optional<models::NarrativeNote> models::HomeNarrative::*note;
};
constexpr Book kBooks[] = {{"eras", "life_book_eras", false, &models::HomeNarrative::eras},
                           {"biography", "life_book_biography", true, &models::HomeNarrative::biography}};

std::vector<std::string> session_names() {
  auto got = daemon_get(models::routes::kDreamerSessionsView);
  if (!got) return {};
  return round_session_names(got->sessions);
}

}  // namespace

std::string book_age_text(std::int64_t age, const decisions::TextLocale& locale) {
  if (age < 0) age = 0;
  struct Step {
    std::int64_t below, divisor;
    std::string_view unit;
    UDateRelativeUnit relative;
  };
  constexpr Step kSteps[] = {
      {60, 1, "sec.", UDAT_RELATIVE_SECONDS},          {3600, 60, "min.", UDAT_RELATIVE_MINUTES},
      {86400, 3600, "hr.", UDAT_RELATIVE_HOURS},       {172800, 86400, "day", UDAT_RELATIVE_DAYS},
      {604800, 86400, "days", UDAT_RELATIVE_DAYS},     {2592000, 604800, "wk.", UDAT_RELATIVE_WEEKS},
      {31536000, 2592000, "mo.", UDAT_RELATIVE_MONTHS}};
  std::int64_t count = age / 31536000;
  std::string_view unit = "yr.";
  UDateRelativeUnit relative = UDAT_RELATIVE_YEARS;
  for (const auto& s : kSteps) {
    if (age < s.below) {
      count = s.unit == "day" ? 1 : age / s.divisor;
      unit = s.unit;
      relative = s.relative;
      break;
    }
  }
  // Another language says it as ICU's short relative form does, with the
  // Latin digits of the rest of the screens.
  if (locale.language != "en") {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where((locale.language + "@numbers=latn").c_str());
    icu::RelativeDateTimeFormatter format(where, nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    if (U_SUCCESS(status)) format.format(static_cast<double>(count), UDAT_DIRECTION_LAST, relative, text, status);
    if (U_SUCCESS(status) && !text.isEmpty()) {
      std::string out;
      text.toUTF8String(out);
      return out;
    }
  }
  return std::to_string(count) + " " + std::string(unit) + " ago";
}

std::optional<BookRound> running_round_reply(const std::vector<std::string>& sessions, std::string_view prefix,
                                             const decisions::TextLocale& locale) {
  const auto name = latest_round_session(sessions, prefix, "biography");
  if (!name) return std::nullopt;
  std::string_view rest = std::string_view(*name).substr(prefix.size() + std::string_view("dreamer-").size());
  const auto first_dash = rest.find('-');
  const std::string_view first = rest.substr(0, first_dash);
  const auto last_dash = rest.rfind('-');
  const std::string_view last = last_dash == std::string_view::npos ? rest : rest.substr(last_dash + 1);
  const std::string_view tail = last.size() > 4 ? last.substr(last.size() - 4) : last;
  const std::string shown = std::string(first) + "-\u2026" + std::string(tail);
  return BookRound{
      .label = decisions::fill_for_display(app_label_of("life_round_running", locale), {{"name", shown}}, locale),
      .name = *name};
}

LifeBookReply life_book_reply(StateTables& tables, std::int64_t now) {
  const auto locale = load_ui_words(std::nullopt);
  auto label = [&](std::string_view key) { return app_label_of(key, locale); };
  const std::optional<BookRound> running = running_round_reply(session_names(), agents::kSessionPrefix, locale);

  LifeBookReply out;
  auto narrative = daemon_get(models::routes::kHomeNarrativeView);
  if (!narrative) out.narrative_error = narrative.error().display();

  for (const Book& book : kBooks) {
    const models::NarrativeNote* note = narrative && ((*narrative).*book.note) ? &*((*narrative).*book.note) : nullptr;
    std::optional<BookFile> file;
    if (note != nullptr) {
      const auto stamp = parse_date_time_secs(note->modified_at);
      const std::string age = stamp ? book_age_text(now - *stamp, locale) : note->modified_at;
      file = BookFile{
          .body = note->body,
          .path = note->path,
          .source_line = decisions::fill_for_display(app_label_of("lifebook_written", locale), {{"when", age}}, locale),
          .stale = stamp.has_value() && now - *stamp > 86400};
    }
    const std::string_view run_label =
        book.chapters ? "lifebook_write_whole" : (file ? "lifebook_write_again" : "lifebook_write");
    out.sections.push_back({.cadence = "biography",
                            .chapters = book.chapters,
                            .file = std::move(file),
                            .key = std::string(book.key),
                            .run_label = label(run_label),
                            .running = running,
                            .title = label(book.title_key)});
  }

  std::size_t open_cards = 0;
  for (const CardFile& card : open_cards_in(tables, identity_questions_dir())) {
    if (card.card.asked_by == "dreamer:biography") ++open_cards;
  }
  const bool drafting = running.has_value();
  std::optional<BookBanner> banner;
  if (drafting && open_cards > 0) {
    banner = BookBanner{.body =
                            "The chapter is drafted from your photos and logs, but some things only you know. "
                            "Answer below \u2014 by voice or text \u2014 and the next pass folds your answers in.",
                        .title = "Your memories needed"};
  } else if (drafting) {
    banner = BookBanner{
        .body =
            "Claude is reading your library and drafting in the background \u2014 this takes a few minutes. You "
            "don't have to watch: a card appears below the moment it has a question only you can answer, and the "
            "chapter updates here when it's done.",
        .title = "Writing your chapter"};
  } else if (open_cards > 0) {
    banner = BookBanner{.body =
                            "Answer what you can \u2014 corrections included \u2014 then re-pick that era under "
                            "\u201cWrite a chapter\u201d and the chapter is rewritten with your answers.",
                        .title = "The last chapter left some questions"};
  }

  auto years_text = [&](std::string_view key) {
    return decisions::fill_placeholders(app_label_of(key, locale),
                                        {{"year", "{year}"}, {"written", "{written}"}, {"total", "{total}"}});
  };
  out.bio_card = {.body = label("life_bio_body"),
                  .hint = "Write your first chapter \u2014 you pick the era",
                  .run = label("lifebook_write_whole"),
                  .title = "Write your first chapter"};
  out.blurb = label("lifebook_intro");
  out.chapter = {.asker = "dreamer:biography",
                 .banner = std::move(banner),
                 .drafting = drafting,
                 .inbox_title = "Only you would know\u2026",
                 .note_placeholder = "Add context or a correction \u2014 anything it didn't ask about\u2026"};
  out.chip = {.attach = "Attach",
              .kill = "Kill",
              .spawning = label("life_round_spawning"),
              .waiting = "Waiting for your answers\u2026"};
  out.eras_card = {.body = label("lifebook_eras_empty"),
                   .hint = "The stretches of your life, written from your whole archive",
                   .run = "Draft this (~5 min)",
                   .title = "Eras of your life"};
  out.stale = "Stale";
  out.title = label("life_book");
  out.write_chapter = label("life_write_chapter");
  out.years = {.chapters_title = label("lifebook_chapters"),
               .needs_months = label("lifebook_year_needs_months"),
               .title = label("lifebook_years"),
               .unwritten = years_text("lifebook_year_unwritten"),
               .write = years_text("lifebook_year_write"),
               .write_again = label("lifebook_write_again"),
               .writing = years_text("lifebook_year_writing")};
  return out;
}

}  // namespace qm::desktop
