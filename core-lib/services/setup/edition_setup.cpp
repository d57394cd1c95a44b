#include "core-lib/services/setup/edition_setup.h"

#include <fmt/core.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <set>

#include "core-lib/services/areas/areas_file.h"
#include "core-lib/services/areas/job_queue.h"
#include "core-lib/services/areas/workstreams.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/consent/consent_gate.h"
#include "core-lib/services/life/film_reviews.h"
#include "core-lib/services/persons_answer.h"
#include "core-lib/services/record_list_steps.h"
#include "core-lib/services/setup/help_list_file.h"
#include "core-lib/services/setup/note_write.h"
#include "core-lib/services/setup/setup_record.h"
#include "core-lib/services/setup/setup_set_cards.h"
#include "core-lib/services/setup/week_setup.h"
#include "core-lib/services/vault_repo/vault_repo.h"
#include "core-lib/services/areas/stream_rounds.h"
#include "core-lib/services/workspace_docs.h"
#include "base/civil_days.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "decisions/areas_edit.h"
#include "decisions/card_fields.h"
#include "decisions/answer_attachment.h"
#include "decisions/workstream_cards.h"
#include "base/unicode.h"
#include "core/models/vault_layout.h"
#include "platform/files.h"

namespace qm::services {
namespace fs = std::filesystem;
using decisions::HelpListKind;

namespace {

constexpr std::string_view kEditionSetupLog = "quillmoor::workers::dreamer_cron";

// The answer on the setup card `slug` when it is the person's: a round can
// write the card, and words it put there are never made into the person's
// list. Each card whose answer is not taken is logged once.
std::optional<std::string> persons_setup_answer(const fs::path& vault, const std::vector<CardText>& cards,
                                                std::string_view slug) {
  static std::mutex logged_lock;
  static std::set<std::string> logged;
  std::vector<CardText> persons;
  for (const CardText& card : cards) {
    if (card.slug != slug) continue;
    if (const auto why = setup_answer_not_the_persons(vault, card.text)) {
      std::lock_guard hold(logged_lock);
      if (logged.insert(card.slug + "\n" + card.text).second)
        log::warn(kEditionSetupLog, "Setting up: the answer on `{}` was not taken as the person's, as {}", card.slug,
                  *why);
      continue;
    }
    persons.push_back(card);
  }
  return life::read_answered_card(persons, slug);
}
constexpr base::Edition kHousehold = base::Edition::Hearthly;
constexpr std::string_view kWorkComputer = "For my work: this computer is for work.";

fs::path hearthly_notes(const fs::path& vault) { return vault / "Notes" / "hearthly"; }

// The configured active identity's questions folder; none without one.
std::optional<fs::path> active_questions_folder() {
  auto config = config::load_config();
  if (!config || !config->active_identity_id || base::trim(*config->active_identity_id).empty()) return std::nullopt;
  return models::registry_dir(*config) / *config->active_identity_id / "questions";
}

std::string day_of(const LocalTime& now) { return write_minute_time(now).substr(0, 10); }

std::size_t md_files_in(const fs::path& folder) {
  std::error_code ec;
  std::size_t n = 0;
  fs::directory_iterator entries(folder, ec);
  if (ec) return 0;
  for (fs::directory_iterator end; entries != end; entries.increment(ec)) {
    if (ec) break;
    n += entries->path().extension() == ".md";
  }
  return n;
}

// A local date-time as the seconds since 1970 of the wall clock (for gaps).
std::int64_t wall_seconds(const LocalTime& t) { return t.days * 86400 + t.seconds; }

void book_wakeup(const fs::path& vault, const SetupPart& part, const LocalTime& now) {
  const std::string& workstream = *part.workstream;
  if (part.regular_time == decisions::HelpCadenceKind::week_ahead && workstream == "week-ahead") {
    if (auto set_up = set_up_week_ahead(vault, kHousehold, now); !set_up)
      log::warn(kEditionSetupLog, "Setting up `{}`: its wake-up: {}", workstream, set_up.error().message());
    return;
  }
  WakeupRequest request{.at = write_minute_time(next_regular_time(part.regular_time, now)),
                        .repeat = std::string(regular_time_repeat(part.regular_time)),
                        .cadence = "workstream",
                        .map = workstream,
                        .instruction = std::string(kRegularTimeInstruction),
                        .created_by = std::string(kSetUpBy)};
  WakeupChecks checks{.cadence = [](std::string_view c) { return c == "workstream"; },
                      .map = [&](std::string_view m) { return workstream_has_charter(vault, kHousehold, m); }};
  if (auto booked = schedule_wakeup(vault, kHousehold, request, now, checks); !booked)
    log::warn(kEditionSetupLog, "Setting up `{}`: its wake-up: {}", workstream, booked.error().display());
}

void set_up_part(const fs::path& vault, SetupPart part, const std::string& today, const LocalTime& now) {
  if (!part.workstream) {
    if (auto failed = ensure_area_runs_here(vault, part.area)) {
      log::warn(kEditionSetupLog, "Setting up `{}`: {}", part.name, *failed);
      return;
    }
    const std::string_view words = regular_time_words(part.regular_time);
    auto made = make_workstream(vault, kHousehold,
                                {.name = part.name,
                                 .title = part.label,
                                 .purpose = part.purpose,
                                 .area = part.area,
                                 .wake = words.empty() ? std::nullopt : std::optional<std::string>(words)},
                                today);
    if (!made) {
      log::warn(kEditionSetupLog, "Setting up `{}`: {}", part.name, made.error().message());
      return;
    }
    part.workstream = part.name;
  }
  if (part.wake != WakeState::not_set || !has_regular_time(part.regular_time)) return;
  book_wakeup(vault, part, now);
}

bool list_has_ticked(const decisions::HelpList& list, std::string_view key) {
  return std::any_of(list.items.begin(), list.items.end(),
                     [&](const decisions::HelpItem& i) { return i.ticked && i.key == key; });
}

void streams_steps(const fs::path& vault, const decisions::HelpList& list, const std::string& today) {
  const auto cards = read_stream_cards(vault);
  // The streams card, asked once.
  const bool asked = std::any_of(cards.begin(), cards.end(), [](const auto& c) { return c.slug == "work-streams"; });
  if (list_has_ticked(list, "biz-streams") && workstream_has_charter(vault, kHousehold, "biz-streams") && !asked &&
      work_streams_section(vault, kHousehold).empty()) {
    if (auto questions = active_questions_folder()) {
      auto failed = write_note_atomically(*questions / "work-streams.md",
                                          decisions::work_streams_card(vault_repo::utc_now_stamp()));
      if (failed)
        log::warn(kEditionSetupLog, "Work streams: could not ask for the streams: {}", *failed);
      else
        log::info(kEditionSetupLog, "Work streams: asked for the streams");
    }
  }
  struct FirstJob {
    std::string_view key, title, job;
  };
  static constexpr FirstJob kJobs[] = {
      {"biz-week-goals", "Each stream's goals, and a line a day",
       "Every morning at your wake-up: keep each work stream's `goals.md` as your context says (the week's goals on "
       "Mondays, a line a day). Regular work: set it `working` while you do it and leave it open for the next "
       "morning."},
      {"biz-month-year", "Each stream's goals for the month and the year",
       "On the 1st of each month: keep each work stream's `goals.md` for the month (and, at the year's turn, the "
       "year) as your context says. Regular work: leave it open for the next month."},
  };
  for (const FirstJob& job : kJobs) {
    if (!list_has_ticked(list, job.key) || !workstream_has_charter(vault, kHousehold, job.key)) continue;
    if (md_files_in(workstream_dir(vault, kHousehold, job.key) / "queue") > 0) continue;
    const bool carded = std::any_of(cards.begin(), cards.end(), [&](const auto& c) {
      return decisions::read_card_fields(c.text).workstream == job.key;
    });
    if (carded) continue;
    auto handed = add_workstream_job(vault, kHousehold, job.key, job.title, job.job, kSetUpBy, today);
    if (!handed) log::warn(kEditionSetupLog, "Work streams: `{}`'s first job: {}", job.key, handed.error().message());
  }
}

}  // namespace

HelpListKind setup_kind(const fs::path& vault) {
  if (read_workspace_note(vault)) return HelpListKind::team;
  const auto cards = read_stream_cards(vault);
  if (auto answer = persons_setup_answer(vault, cards, "setup-business")) {
    std::string_view rest = *answer;
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      const std::string_view line = base::trim(rest.substr(0, end));
      rest = end < rest.size() ? rest.substr(end + 1) : std::string_view();
      if (line.empty()) continue;
      if (line == kWorkComputer) return HelpListKind::business;
      break;
    }
  }
  return HelpListKind::personal;
}

decisions::HelpList build_help_list(HelpListKind kind, std::string_view answer) {
  decisions::HelpList list;
  list.list = kind;
  std::vector<std::string> named;  // catalogue keys the answer names
  std::vector<std::string> typed;  // every line of the answer
  std::string_view rest = answer;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = base::trim(rest.substr(0, end));
    rest = end < rest.size() ? rest.substr(end + 1) : std::string_view();
    // A list line of the answer: "- x", "* x", "- [x] x".
    for (std::string_view mark : {"- [x] ", "- [X] ", "- ", "* "})
      if (line.starts_with(mark)) line = base::trim(line.substr(mark.size()));
    if (line.empty() || line == kWorkComputer) continue;
    if (auto key = decisions::catalogue_key_for(line)) named.push_back(*key);
    typed.emplace_back(line);
  }
  const auto& catalogue = decisions::help_catalogue(kind);
  for (const decisions::HelpCatalogueEntry& e : catalogue) {
    const bool ticked = std::find(named.begin(), named.end(), e.key) != named.end();
    list.items.push_back({std::string(e.title), std::string(e.key), ticked, false});
    list.offered.emplace_back(e.key);
  }
  // Lines of another kind's catalogue, and the person's own, follow ticked.
  for (const std::string& line : typed) {
    const auto key = decisions::catalogue_key_for(line);
    const bool listed = key && std::any_of(catalogue.begin(), catalogue.end(),
                                           [&](const decisions::HelpCatalogueEntry& e) { return e.key == *key; });
    if (!listed) list.items.push_back(decisions::new_help_item(line, true, false));
  }
  return list;
}

SetupAnswer edition_setup_pass(const fs::path& vault, base::Edition edition, bool round_live, const LocalTime& now) {
  if (edition != kHousehold || !browser_handover_accepted(vault)) return {};
  // The help list, made from the person's first answer when there is none.
  auto list = read_help_list(vault);
  if (!list) {
    const HelpListKind kind = setup_kind(vault);
    const std::string_view card = kind == HelpListKind::team ? "setup-team" : "setup-business";
    auto answer = persons_setup_answer(vault, read_stream_cards(vault), card);
    if (!answer) return {};
    list = build_help_list(kind, *answer);
    if (auto failed = write_help_list(vault, *list)) {
      log::warn(kEditionSetupLog, "Setting up: could not write the list: {}", *failed);
      return {};
    }
    log::info(kEditionSetupLog, "Setting up: the first answer is now the list ({} ticked)",
              decisions::ticked_help_items(*list));
  }
  if (decisions::offer_new_help_items(*list)) {
    if (auto failed = write_help_list(vault, *list))
      log::warn(kEditionSetupLog, "Setting up: could not add the new lines: {}", *failed);
  }
  const std::string today = day_of(now);
  for (const SetupPart& part : collect_work_streams(vault, kHousehold, *list)) set_up_part(vault, part, today, now);
  if (list->list == HelpListKind::business) streams_steps(vault, *list, today);

  // The decision.
  const auto parts = collect_work_streams(vault, kHousehold, *list);
  SetupState state = read_setup_state(vault);
  const SetupState cleared{};
  if (state.gave_up_at && setup_card_answered_since(read_stream_cards(vault), *state.gave_up_at)) state = cleared;
  std::vector<std::string> pending;
  for (const SetupPart& part : parts)
    if (!part_ready(part)) pending.push_back(part.label);
  const std::size_t asks = md_files_in(hearthly_notes(vault) / "asks");
  const bool something_pending = !pending.empty() || asks > 0;
  if (!something_pending) {
    if (!state.finished_at && !parts.empty()) {
      state.finished_at = now;
      state.attempts = 0;
      log::info(kEditionSetupLog, "Setting up: finished, {} part(s) ready", parts.size());
    }
  } else if (state.finished_at) {
    state = cleared;
  }
  SetupAnswer answer;
  if (round_live || !something_pending) {
    answer.kind = something_pending ? SetupStepKind::wait : SetupStepKind::idle;
  } else if (state.last_round_at && wall_seconds(now) - wall_seconds(*state.last_round_at) < kSetupRoundGapSeconds) {
    answer.kind = SetupStepKind::wait;
  } else if (state.attempts < static_cast<std::uint32_t>(kSetupRoundLimit)) {
    answer.kind = SetupStepKind::run_round;
  } else if (state.gave_up_at) {
    answer.kind = SetupStepKind::idle;
  } else {
    answer = {SetupStepKind::gave_up, pending};
    state.gave_up_at = now;
  }
  write_setup_record(vault, state, parts);
  return answer;
}

bool setup_card_answered_since(const std::vector<CardText>& cards, const LocalTime& since) {
  for (const auto& [stem, text] : cards) {
    if (stem != kNotFinishedCard) continue;
    const decisions::CardFields card = decisions::read_card_fields(text);
    if (card.status != "answered") continue;
    const std::optional<std::string>& answered_at = card.answered_at;
    if (!answered_at) continue;
    auto zoned = base::parse_rfc3339_zoned(base::trim(*answered_at));
    if (!zoned) continue;
    // The answer's wall-clock time as the computer's zone gives it.
    const base::LocalReading local = base::local_reading_or_zero(zoned->utc.seconds);
    const LocalTime at{local.days(), local.seconds_of_day()};
    if (at >= since) return true;
  }
  return false;
}

}  // namespace qm::services
