#include "core-lib/services/setup/setup_parts.h"

#include <algorithm>

#include "core-lib/services/maps/wakeups.h"
#include "core-lib/services/areas/workstreams.h"
#include "base/civil_days.h"
#include "base/edition_in_force.h"
#include "base/text.h"
#include "core-lib/services/areas/stream_rounds.h"
#include "decisions/card_fields.h"

namespace qm::services {
namespace fs = std::filesystem;
using decisions::HelpCadenceKind;

std::string_view regular_time_words(HelpCadenceKind time) {
  switch (time) {
    case HelpCadenceKind::week_ahead:
      return "weekly, Saturdays at 09:00";
    case HelpCadenceKind::weekly:
      return "weekly, Mondays at 08:00";
    case HelpCadenceKind::monthly:
      return "monthly, the 1st at 08:00";
    case HelpCadenceKind::week_goals:
      return "daily at 08:00";
    case HelpCadenceKind::other:
      break;
  }
  return "";
}

std::string_view regular_time_repeat(HelpCadenceKind time) {
  switch (time) {
    case HelpCadenceKind::week_ahead:
    case HelpCadenceKind::weekly:
      return "weekly";
    case HelpCadenceKind::monthly:
      return "monthly";
    case HelpCadenceKind::week_goals:
      return "daily";
    case HelpCadenceKind::other:
      break;
  }
  return "";
}

bool has_regular_time(HelpCadenceKind time) { return time != HelpCadenceKind::other; }

namespace {

// 1970-01-01 was a Thursday: Monday is 0.
std::int64_t weekday_of(std::int64_t days) { return ((days + 3) % 7 + 7) % 7; }

// That weekday's `hour` this week or later, strictly after `now`.
LocalTime next_weekday_at(const LocalTime& now, std::int64_t weekday, std::int64_t hour) {
  std::int64_t days = now.days + (weekday - weekday_of(now.days) + 7) % 7;
  if (days == now.days && now.seconds >= hour) days += 7;
  return LocalTime{days, hour};
}

}  // namespace

LocalTime next_saturday_nine(const LocalTime& now) { return next_weekday_at(now, 5, 9 * 3600); }

LocalTime next_regular_time(HelpCadenceKind time, const LocalTime& now) {
  constexpr std::int64_t kEight = 8 * 3600;
  switch (time) {
    case HelpCadenceKind::week_ahead:
      return next_saturday_nine(now);
    case HelpCadenceKind::weekly:
      return next_weekday_at(now, 0, kEight);
    case HelpCadenceKind::week_goals:
      return LocalTime{now.seconds < kEight ? now.days : now.days + 1, kEight};
    case HelpCadenceKind::monthly:
    case HelpCadenceKind::other:
      break;
  }
  const base::CivilDay today = base::civil_from_days(now.days);
  if (today.day == 1 && now.seconds < kEight) return LocalTime{now.days, kEight};
  const bool december = today.month == 12;
  return LocalTime{base::days_from_civil(december ? today.year + 1 : today.year, december ? 1 : today.month + 1, 1),
                   kEight};
}

namespace {

bool queue_holds_a_job(const fs::path& workstream) {
  std::error_code ec;
  fs::directory_iterator entries(workstream / "queue", ec);
  if (ec) return false;
  for (fs::directory_iterator end; entries != end; entries.increment(ec)) {
    if (ec) return false;
    if (entries->path().extension() == ".md") return true;
  }
  return false;
}

}  // namespace

std::vector<SetupPart> collect_work_streams(const fs::path& vault, base::Edition edition,
                                            const decisions::HelpList& list) {
  const auto workstreams = list_workstreams(vault, edition);
  const auto cards = read_stream_cards(vault);
  std::vector<SetupPart> parts;
  for (const decisions::HelpItem& item : list.items) {
    if (!item.ticked) continue;
    auto stream = decisions::help_stream_of(item);
    if (!stream) continue;
    SetupPart part{.label = stream->name,
                   .name = stream->id,
                   .area = stream->group,
                   .purpose = stream->summary,
                   .from_catalogue = stream->from_catalogue,
                   .regular_time = stream->cadence_kind};
    auto found = std::find_if(workstreams.begin(), workstreams.end(),
                              [&](const models::WorkstreamSummary& w) { return w.name == part.name; });
    if (found == workstreams.end())
      found = std::find_if(workstreams.begin(), workstreams.end(), [&](const models::WorkstreamSummary& w) {
        return decisions::help_stream_matches(*stream, w.name, w.title);
      });
    if (found != workstreams.end()) part.workstream = found->name;
    if (!has_regular_time(part.regular_time))
      part.wake = WakeState::not_needed;
    else
      part.wake =
          part.workstream && has_workstream_wakeup(vault, *part.workstream) ? WakeState::set : WakeState::not_set;
    if (part.workstream) {
      const bool carded = std::any_of(cards.begin(), cards.end(), [&](const auto& card) {
        return decisions::read_card_fields(card.text).workstream == *part.workstream;
      });
      part.first_question_asked = carded || queue_holds_a_job(workstream_dir(vault, edition, *part.workstream));
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

bool part_ready(const SetupPart& part) {
  return part.workstream && part.wake != WakeState::not_set && part.first_question_asked;
}

std::size_t count_ready_parts(const std::vector<SetupPart>& parts) {
  return static_cast<std::size_t>(std::count_if(parts.begin(), parts.end(), part_ready));
}

}  // namespace qm::services
