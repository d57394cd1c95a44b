#include "core-lib/services/maps/wakeup_schedule.h"

#include <charconv>
#include <ctime>

#include <fmt/format.h>

#include "codec/codec.h"
#include "core-lib/services/maps/wakeups.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/civil_days.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "platform/files.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kDay = 86400;
// The text form has four digits of year; a step past it ends the wake-up.
constexpr std::int64_t kLastYear = 9999;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<int> two_digits(std::string_view text) {
  if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') return std::nullopt;
  return (text[0] - '0') * 10 + (text[1] - '0');
}

std::optional<std::int64_t> date_days(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  std::int64_t year = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + 4, year);
  const auto month = two_digits(text.substr(5, 2));
  const auto day = two_digits(text.substr(8, 2));
  if (ec != std::errc() || end != text.data() + 4 || !month || !day || *month < 1 || *month > 12 || *day < 1) {
    return std::nullopt;
  }
  const std::int64_t days = base::days_from_civil(year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
  // A day past its month's length is no date.
  if (base::civil_from_days(days).month != static_cast<unsigned>(*month)) return std::nullopt;
  return days;
}

std::string compact_stamp(const LocalTime& t) {
  return base::civil_time_text(base::civil_time(t.days, t.seconds), base::kCompactLayout);
}

// One step of a repeat; none when it cannot be written.
std::optional<LocalTime> step(const LocalTime& t, models::Repeat repeat) {
  LocalTime next = t;
  switch (repeat) {
    case models::Repeat::once:
      return std::nullopt;
    case models::Repeat::daily:
      next.days += 1;
      break;
    case models::Repeat::weekly:
      next.days += 7;
      break;
    case models::Repeat::monthly: {
      const base::CivilDay d = base::civil_from_days(t.days);
      const std::int64_t year = d.month == 12 ? d.year + 1 : d.year;
      const unsigned month = d.month == 12 ? 1 : d.month + 1;
      // The same day of the next month, or its last day when it is shorter.
      const std::int64_t first_after =
          base::days_from_civil(month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1, 1);
      const std::int64_t last = first_after - 1;
      next.days = std::min(base::days_from_civil(year, month, 1) + d.day - 1, last);
      break;
    }
  }
  if (base::civil_from_days(next.days).year > kLastYear) return std::nullopt;
  return next;
}

std::string_view repeat_word(models::Repeat repeat) {
  switch (repeat) {
    case models::Repeat::once:
      return "once";
    case models::Repeat::daily:
      return "daily";
    case models::Repeat::weekly:
      return "weekly";
    case models::Repeat::monthly:
      return "monthly";
  }
  return "once";
}

Result<void> remove_file(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace

LocalTime local_now() {
  const base::LocalReading local = base::local_reading_or_zero(base::unix_now());
  return LocalTime{local.days(), local.seconds_of_day()};
}

std::optional<LocalTime> parse_minute_time(std::string_view text) {
  if (text.size() != 16 || text[10] != 'T' || text[13] != ':') return std::nullopt;
  const auto days = date_days(text.substr(0, 10));
  const auto hour = two_digits(text.substr(11, 2));
  const auto minute = two_digits(text.substr(14, 2));
  if (!days || !hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
  return LocalTime{*days, *hour * 3600 + *minute * 60};
}

std::string write_minute_time(const LocalTime& time) {
  return base::civil_time_text(base::civil_time(time.days, time.seconds), base::kIsoMinuteLayout);
}

std::optional<models::Repeat> parse_repeat(std::string_view text) {
  const std::string word = ascii_lower(base::trim(text));
  if (word.empty() || word == "no" || word == "none" || word == "once") return models::Repeat::once;
  if (word == "day" || word == "daily" || word == "every day") return models::Repeat::daily;
  if (word == "week" || word == "weekly" || word == "every week") return models::Repeat::weekly;
  if (word == "month" || word == "monthly" || word == "every month") return models::Repeat::monthly;
  return std::nullopt;
}

std::optional<std::string_view> edition_round(base::Edition edition) {
  switch (edition) {
    case base::Edition::Quillmoor:
      return "narrative";
    case base::Edition::FennickAi:
      return "nightly-check";
    case base::Edition::Pennyrook:
      return "money-round";
    case base::Edition::Lurewell:
    case base::Edition::Tallyfern:
      return "growth-round";
    case base::Edition::Tonewell:
    case base::Edition::Hearthly:
      return std::nullopt;
  }
  return std::nullopt;
}

Result<models::Wakeup> schedule_wakeup(const fs::path& vault, base::Edition edition, const WakeupRequest& request,
                                       const LocalTime& now, const WakeupChecks& checks) {
  models::Wakeup w;
  const std::string_view at = base::trim(request.at);
  if (auto time = parse_minute_time(at)) {
    w.at = write_minute_time(*time);
  } else if (auto day = date_days(at)) {
    w.at = write_minute_time(LocalTime{*day, 9 * 3600});
  } else {
    return fail(fmt::format("`at: {}` is not a local time like 2026-11-02T09:00 (or a date, which wakes at 09:00)",
                            request.at));
  }
  const auto repeat = parse_repeat(request.repeat);
  if (!repeat) return fail(fmt::format("`repeat: {}` is once, daily, weekly or monthly", request.repeat));
  w.repeat = *repeat;

  const std::string_view cadence = base::trim(request.cadence);
  if (!cadence.empty()) {
    if (!checks.cadence || !checks.cadence(cadence)) {
      return fail(fmt::format("`cadence: {}` is not a round this app runs", cadence));
    }
    w.cadence = ascii_lower(cadence);
  } else if (const auto own = edition_round(edition)) {
    w.cadence = std::string(*own);
  } else {
    return fail("this app has no round of its own: name the cadence");
  }

  const std::string_view map = request.map ? base::trim(*request.map) : std::string_view();
  if (!map.empty()) {
    if (map.find_first_of("/\\") != std::string_view::npos || map.starts_with('.') || !checks.map || !checks.map(map)) {
      return fail(fmt::format("no map `{}` in this vault", map));
    }
    w.map = std::string(map);
  }

  const std::string_view instruction = base::trim(request.instruction);
  if (instruction.empty()) return fail("a wake-up needs the words the round wakes up to: what to do, and why");
  if (base::utf8_length(instruction) > 2000) {
    return fail("the instruction is over 2000 characters: write the detail into the vault and say where");
  }
  w.instruction = std::string(instruction);

  const std::string stamp = compact_stamp(now);
  for (std::uint64_t n = 1;; ++n) {
    w.id = fmt::format("w-{}-{}", stamp, n);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(wakeup_file_path(vault, w.id), ec)) &&
        !fs::exists(fs::symlink_status(wakeup_booking_folder(vault) / (w.id + ".json"), ec)))
      break;
  }
  w.created_at = write_minute_time(now);
  if (request.created_by) {
    const std::string_view by = base::trim(*request.created_by);
    if (!by.empty()) w.created_by = std::string(by);
  }
  if (auto written = write_wakeup(vault, w); !written) return std::unexpected(written.error());
  return w;
}

Result<models::Wakeup> book_keepalive_wakeup(const fs::path& vault, std::string_view map, const LocalTime& now) {
  constexpr std::int64_t kSeven = 7 * 3600;
  const LocalTime at{now.seconds < kSeven ? now.days : now.days + 1, kSeven};
  WakeupRequest request;
  request.at = write_minute_time(at);
  request.map = std::string(map);
  request.instruction = std::string(kKeepaliveInstruction);
  request.created_by = "the app";
  const WakeupChecks any_map{nullptr, [](std::string_view) { return true; }};
  auto booked = schedule_wakeup(vault, base::Edition::Tallyfern, request, now, any_map);
  if (!booked) return booked;
  booked->reason = std::string(kKeepaliveReason);
  booked->auto_ = true;
  if (auto written = write_wakeup(vault, *booked); !written) return std::unexpected(written.error());
  return booked;
}

Result<models::Wakeup> cancel_wakeup(const fs::path& vault, std::string_view id) {
  const fs::path booking = wakeup_booking_folder(vault);
  for (const models::Wakeup& w : read_wakeups(vault)) {
    if (w.id != id) continue;
    std::error_code ec;
    const fs::path own = booking / (w.id + ".json");
    if (booking == wakeups_folder(vault) || fs::exists(fs::symlink_status(own, ec))) {
      fs::remove(own, ec);
      if (ec) return fail(fmt::format("could not remove `{}`: {}", id, ec.message()));
      return w;
    }
    // A round cannot remove what the daemon keeps: it asks, and the daemon
    // cancels it as it next reads the wake-ups.
    if (auto asked = platform::write_new_private_file(booking / (w.id + std::string(kWakeupCancelEnding)), "");
        !asked && asked.error().os_error() != EEXIST)
      return fail(fmt::format("could not cancel `{}`: {}", id, asked.error().display()));
    return w;
  }
  return fail(fmt::format("no wake-up `{}` on this Mac", id));
}

Result<void> advance_wakeup(const fs::path& vault, const models::Wakeup& wakeup, const LocalTime& now) {
  const auto at = parse_minute_time(wakeup.at);
  if (wakeup.repeat == models::Repeat::once || !at) return remove_file(wakeup_file_path(vault, wakeup.id));
  // Missed times are skipped, not made up: the first step after now. Whole
  // days at a time when the wake-up is far behind, so a long sleep costs
  // nothing.
  std::optional<LocalTime> next = step(*at, wakeup.repeat);
  if (next && next <= now && wakeup.repeat != models::Repeat::monthly) {
    const std::int64_t span = wakeup.repeat == models::Repeat::daily ? 1 : 7;
    const std::int64_t behind = (now.days - next->days) / span;
    if (behind > 0) next->days += behind * span;
  }
  while (next && *next <= now) next = step(*next, wakeup.repeat);
  if (!next) return remove_file(wakeup_file_path(vault, wakeup.id));
  models::Wakeup moved = wakeup;
  moved.at = write_minute_time(*next);
  moved.last_fired = write_minute_time(now);
  return write_wakeup(vault, moved);
}

std::string wakeup_prompt(const models::Wakeup& w) {
  const std::string by = w.created_by ? " by " + *w.created_by : std::string();
  const std::string repeats = w.repeat == models::Repeat::once
                                  ? std::string()
                                  : fmt::format(" It repeats {}; `tool schedule_round action=cancel id={}` stops it.",
                                                repeat_word(w.repeat), w.id);
  return fmt::format("**You were woken by a scheduled wake-up** (`{}`, set {}{}, for {}).{} Do this first:\n\n{}", w.id,
                     w.created_at, by, w.at, repeats, w.instruction);
}

std::string promised_steps_prompt(const std::vector<decisions::maps::AgentStepDue>& steps) {
  std::string out =
      "**You were woken because steps this map's rounds promised to do themselves have come due** (`next_step_by: "
      "agent` with a `due` date). Do each now, update its file's `next_step` and log, and tell the person what came "
      "of it on a card if you told them it would happen:\n";
  for (const auto& s : steps) out += fmt::format("\n- {} (due {}): {} — `{}`", s.title, s.due, s.next_step, s.file);
  return out;
}

fs::path promised_steps_path(const fs::path& vault) { return wakeups_folder(vault) / kPromisedStepsFile; }

std::set<std::string> read_promised_steps(const fs::path& vault) {
  auto text = base::read_bounded(promised_steps_path(vault), base::FileKind::data);
  if (!text) return {};
  auto keys = codec::read_from_text<std::vector<std::string>>(*text);
  if (!keys) return {};
  return {keys->begin(), keys->end()};
}

Result<void> write_promised_steps(const fs::path& vault, const std::set<std::string>& keys) {
  const std::vector<std::string> sorted(keys.begin(), keys.end());
  return base::write_file_atomically(promised_steps_path(vault), codec::to_json_text(sorted));
}

}  // namespace qm::services
