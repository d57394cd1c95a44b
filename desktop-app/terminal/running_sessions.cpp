#include "desktop-app/terminal/running_sessions.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include <fmt/format.h>

#include "codec/json_reader.h"
#include "core/models/session_replies.h"
#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/session_names.h"
#include "base/log_rate.h"
#include "decisions/screen_records.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/daemon_link.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/screen_kit/ui_words.h"
#include "desktop-app/screen_kit/time_stamps.h"

namespace qm::desktop {

namespace {

constexpr std::string_view kNothingRuns = "Nothing is running right now.";
constexpr std::string_view kCouldNotAsk = "Couldn't ask the daemon what's running, so this list is not an answer.";

RunningSessions could_not_ask() { return {.empty = std::string(kCouldNotAsk), .ok = false}; }

const std::string* message_for(const std::vector<decisions::TextPair>& list, const std::string& session) {
  for (const auto& [name, message] : list) {
    if (name == session) return &message;
  }
  return nullptr;
}

// The (session, message) of each entry that names its session; a message
// that is no text is empty.
std::vector<decisions::TextPair> session_messages(models::LooseList& list) {
  std::vector<decisions::TextPair> out;
  for (auto& item : list.items) {
    auto one = models::object_as<models::SessionEntryGlance>(std::move(item));
    if (one && one->session.text) out.emplace_back(std::move(*one->session.text), one->message.text.value_or(""));
  }
  return out;
}

// The line is logged unless the very same line was, within 600 seconds.
void log_counts_once(const std::string& line) {
  if (base::should_log_again("sessions-counts", line)) append_app_log("sessions", line);
}

// This system's session names are "tf-<kind>-<vault tag>-<seconds>"; every
// one but the person's own ("tf-yours-…") is a round the daemon started.
// The first run's install and sign-in steps are the person's, run from the
// setup screen in a terminal of their own.
bool daemon_own_round(std::string_view name) {
  return (name.starts_with("tf-") || name.starts_with("qm-")) && !agents::is_interactive_session_name(name) &&
         !name.starts_with(kFirstRunStepPrefix);
}

std::optional<std::int64_t> stamp_of(std::string_view name) {
  const std::size_t dash = name.rfind('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto stamp = agents::parse_session_integer(name.substr(dash + 1));
  if (!stamp || *stamp <= 0) return std::nullopt;
  return stamp;
}

// A row's title, and its detail with the age `age`.
std::pair<std::string, std::string> title_and_detail(const decisions::SessionRow& entry, std::string age,
                                                     std::int64_t now, const decisions::TextLocale& words) {
  if (!entry.cadence && daemon_own_round(entry.session)) {
    // A round the daemon started for its own work (a check, a repair):
    // its name carries the second it started at.
    if (!entry.spawned_at && !age.empty()) age = started_ago_text(stamp_of(entry.session), now);
    return {entry.period.value_or(ui_text("sessions", "row_title_daemon_round", words)), age};
  }
  if (!entry.cadence) return {entry.period.value_or("A session you started"), age};
  std::string title = *entry.cadence == "studio" && entry.map
                          ? fmt::format("The {} studio is working.", *entry.map)
                          : entry.period.value_or("It hasn't said which period yet");
  return {std::move(title), *entry.cadence + " · " + age};
}

}  // namespace

std::string started_ago_text(std::optional<std::int64_t> spawned_at, std::int64_t now) {
  if (!spawned_at) return "started at an unknown time";
  const std::int64_t age = now - *spawned_at;
  if (age < 90) return "just started";
  if (age < 3600) return fmt::format("{} min ago", age / 60);
  if (age < 7200) return "about an hour ago";
  if (age <= 172799) return fmt::format("{} hours ago", age / 3600);
  return fmt::format("{} days ago", age / 86400);
}

RunningSessions sessions_list_of(const std::optional<json::Value>& reply, std::int64_t now,
                                 const decisions::TextLocale& words) {
  if (!reply) return could_not_ask();
  auto glance = models::object_as<models::SessionsGlance>(*reply);
  if (!glance || !glance->ok) return could_not_ask();
  std::vector<decisions::SessionRow> entries;
  for (auto& item : glance->parsed.items) {
    auto one = models::object_as<models::ParsedSessionGlance>(std::move(item));
    if (!one || !one->session.text) continue;
    entries.push_back({std::move(*one->session.text), std::move(one->cadence.text), std::move(one->period.text),
                       one->spawned_at.number, std::move(one->map.text)});
  }
  const auto parked = session_messages(glance->limits);
  const auto signed_out = session_messages(glance->signed_out);
  const auto keeper_stopped = session_messages(glance->keeper_stopped);
  std::vector<RunningRow> rows;
  std::size_t parked_count = 0, signed_out_count = 0;
  for (const decisions::SessionRow& entry : entries) {
    // The start time of the last entry of this name that has one.
    std::optional<std::int64_t> spawned;
    for (const decisions::SessionRow& other : entries) {
      if (other.session == entry.session && other.spawned_at) spawned = other.spawned_at;
    }
    RunningRow row{.name = entry.session, .spawned_at = spawned, .state = "working"};
    if (message_for(keeper_stopped, entry.session) != nullptr) {
      // Paused while its keeper is stopped, as its status line says.
      row.state = "keeper_stopped";
      row.badge_key = "badge_keeper_stopped";
      row.why = ui_text("sessions", "keeper_stopped_status", words);
    } else if (const std::string* m = message_for(signed_out, entry.session)) {
      row.state = "signed_out";
      row.badge_key = "badge_needs_sign_in";
      row.why = *m;
      ++signed_out_count;
    } else if (const std::string* p = message_for(parked, entry.session)) {
      row.state = "parked";
      row.badge_key = "badge_waiting_capacity";
      row.why = *p;
      ++parked_count;
    }
    auto [title, detail] = title_and_detail(entry, started_ago_text(entry.spawned_at, now), now, words);
    row.title = std::move(title);
    row.detail = std::move(detail);
    rows.push_back(std::move(row));
  }
  // A session that ended where no one saw it end (with the computer's
  // restart, or while no daemon followed it), or that was ended because its
  // keeper ended, is listed as ended, by when.
  for (auto& item : glance->completed.items) {
    auto one = models::object_as<models::CompletedSessionGlance>(std::move(item));
    if (!one || !one->session.text || !one->reason.text) continue;
    const std::string& reason = *one->reason.text;
    const char* said = reason == agents::kEndedWithRestart  ? "row_ended_restart"
                       : reason == agents::kEndedUnwatched  ? "row_ended_unwatched"
                       : reason == agents::kEndedKeeperGone ? "row_ended_keeper_gone"
                                                            : nullptr;
    if (said == nullptr) continue;
    const std::string& name = *one->session.text;
    if (std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.session == name; })) continue;
    decisions::SessionRow entry{name, std::nullopt, std::nullopt, stamp_of(name), std::nullopt};
    if (auto round = agents::parse_round_session(name)) {
      entry.cadence = round->cadence;
      entry.period = round->period;
      entry.map = round->slug;
    } else if (daemon_own_round(name)) {
      // A check or repair the daemon ran for itself is started again as
      // needed: its end is nothing the person has to know.
      continue;
    }
    RunningRow row{.badge_key = "badge_ended",
                   .ended_at = one->at.text,
                   .name = name,
                   .spawned_at = entry.spawned_at,
                   .state = "ended"};
    row.title = title_and_detail(entry, "", now, words).first;
    row.detail = ui_text("sessions", said, words);
    rows.push_back(std::move(row));
  }
  log_counts_once(fmt::format("running={} parked={} signed_out={}", entries.size(), parked_count, signed_out_count));
  return {.empty = std::string(kNothingRuns), .now = now, .ok = true, .rows = std::move(rows)};
}

RunningSessions running_sessions_list() {
  auto text = get_from_daemon(models::routes::kDreamerSessionsView.path);
  if (!text) {
    append_app_log("sessions", "could not ask the daemon: " + text.error().display());
    return could_not_ask();
  }
  auto value = json::parse(*text);
  if (!value) {
    append_app_log("sessions", "could not ask the daemon: " + value.error().display());
    return could_not_ask();
  }
  const std::int64_t now = static_cast<std::int64_t>(unix_now_secs());
  return sessions_list_of(std::optional<json::Value>(std::move(*value)), now, load_ui_words(std::nullopt));
}

}  // namespace qm::desktop
