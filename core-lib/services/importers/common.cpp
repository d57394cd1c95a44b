#include "core-lib/services/importers/common.h"

#include <fmt/core.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

#include "base/atomic_write.h"
#include "base/civil_days.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core/models/breadcrumb_day_note.h"
#include "platform/child_process.h"
#include "platform/child_stream.h"
#include "platform/files.h"

namespace qm::services::importers {
namespace fs = std::filesystem;

namespace {

// Years the calendar texts show: four digits, as "%Y" gives them.
constexpr std::int64_t kFirstDay = -719162;  // 0001-01-01
constexpr std::int64_t kLastDay = 2932896;   // 9999-12-31

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

std::optional<std::string> date_of_days(std::int64_t days) {
  if (days < kFirstDay || days > kLastDay) return std::nullopt;
  return base::civil_day_text_of_days(days);
}

// A `which` that hangs (a broken PATH entry on a network share) must not hold
// the import up for longer than this.
constexpr std::chrono::milliseconds kWhichLimit{10'000};

}  // namespace

std::int64_t parse_utc_offset(std::string_view offset) {
  if (offset.size() < 5) return 0;
  for (char c : offset.substr(0, 5)) {
    if (static_cast<unsigned char>(c) > 0x7f) return 0;
  }
  return models::breadcrumb_offset_seconds(offset);
}

std::string local_date_of_timestamp(std::int64_t unix_seconds) {
  // The zone's offset at that instant, then the calendar day of the local time.
  if (floor_div(unix_seconds, 86400) < kFirstDay || floor_div(unix_seconds, 86400) > kLastDay) return "1970-01-01";
  const std::optional<base::LocalReading> local = base::local_reading(unix_seconds);
  if (!local) return "1970-01-01";
  return date_of_days(floor_div(unix_seconds + local->offset_seconds, 86400)).value_or("1970-01-01");
}

DayAndSlot local_day_and_slot(std::int64_t unix_seconds, std::string_view offset) {
  const std::int64_t local = unix_seconds + parse_utc_offset(offset);
  const std::int64_t day = floor_div(local, 86400);
  const std::int64_t second = local - day * 86400;
  return {.date = date_of_days(day).value_or(""), .slot = static_cast<std::uint32_t>(second / 300 * 5)};
}

std::string rfc3339_in_offset(std::int64_t unix_seconds, std::string_view offset) {
  std::int64_t east = parse_utc_offset(offset);
  if (east >= 86400 || east <= -86400) east = 0;
  const std::int64_t local = unix_seconds + east;
  const std::int64_t day = floor_div(local, 86400);
  const std::optional<std::string> date = date_of_days(day);
  if (!date) return "";
  return base::civil_time_text(base::civil_time(day, local - day * 86400)) + base::rfc3339_offset(east);
}

Result<void> write_replacing_file(const fs::path& path, std::string_view contents) {
  // A new temporary file under a name of its own, created without following
  // a link: nothing planted beside the file can take the write elsewhere.
  const fs::path temp = base::unique_temp_path(path);
  if (auto written = platform::write_new_file_synced(temp, contents); !written) {
    std::error_code ignored;
    if (written.error().os_error() != EEXIST) fs::remove(temp, ignored);
    return fail(fmt::format("Failed to write {}: {}", temp.string(), written.error().display()));
  }
  if (auto renamed = platform::rename_path(temp, path); !renamed) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return fail(fmt::format("Failed to replace {}: {}", path.string(), renamed.error().display()));
  }
  return {};
}

std::optional<std::string> locate_importer_program(std::span<const std::string> candidates,
                                                   std::string_view lookup_name, std::string_view display_name,
                                                   std::string_view log_target) {
  for (const std::string& candidate : candidates) {
    std::error_code ec;
    if (fs::exists(fs::status(candidate, ec))) return candidate;
  }
  platform::SpawnOptions which;
  which.program = "which";
  which.args = {std::string(lookup_name)};
  which.out = platform::Stdio::pipe;
  which.err = platform::Stdio::pipe;
  Result<platform::CapturedRun> run = platform::run_captured(which, kWhichLimit);
  if (run && !run->timed_out && run->status.success()) {
    const std::string text = base::lossy_utf8(run->out);
    const std::string_view path = base::trim(text);
    if (!path.empty()) {
      log::info(log_target, "{} found at: {}", display_name, path);
      return std::string(path);
    }
  }
  log::debug(log_target, "{} not found", display_name);
  return std::nullopt;
}

models::BreadcrumbEntry message_entry(std::string_view source_label, std::string_view chat, std::string_view sender,
                                      std::string_view message, std::int64_t unix_seconds, std::string_view offset) {
  return {.ts = unix_seconds,
          .source = std::string(source_label),
          .source_detail = std::string(chat),
          .date = local_date_of_timestamp(unix_seconds),
          .hours = 0,
          .text = fmt::format("{}: {}", sender, message),
          .tz = std::string(offset)};
}

std::optional<std::int64_t> read_message_time(std::string_view text) {
  Result<base::UtcTime> when = base::parse_rfc3339(text, base::Rfc3339::strict);
  if (!when) return std::nullopt;
  return when->seconds;
}

namespace {
std::chrono::milliseconds importer_time_limit() {
  if (const char* text = std::getenv("QM_IMPORTER_TIME_LIMIT_MS")) {
    char* end = nullptr;
    const long long ms = std::strtoll(text, &end, 10);
    if (end != text && *end == '\0' && ms > 0) return std::chrono::milliseconds(ms);
  }
  return std::chrono::minutes(10);
}

std::string did_not_finish_text(std::string_view display_name, std::chrono::milliseconds limit) {
  return fmt::format("{} did not finish within {} seconds", display_name,
                     std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}
}  // namespace

Result<ProgramOutput> run_importer_program(const std::string& program, std::vector<std::string> args,
                                           std::vector<std::pair<std::string, std::optional<std::string>>> env,
                                           std::string_view display_name) {
  platform::SpawnOptions o;
  o.program = program;
  o.args = std::move(args);
  o.env = std::move(env);
  o.in = platform::Stdio::null;
  o.out = platform::Stdio::pipe;
  o.err = platform::Stdio::pipe;
  const std::chrono::milliseconds limit = importer_time_limit();
  Result<platform::CapturedRun> run = platform::run_captured(o, limit);
  if (!run) return fail(std::move(run.error()));
  if (run->timed_out) return fail(did_not_finish_text(display_name, limit));
  return ProgramOutput{.exit_code = run->status.code, .out = std::move(run->out), .err = std::move(run->err)};
}

Result<StreamedProgramOutput> run_importer_program_streamed(
    const std::string& program, std::vector<std::string> args,
    std::vector<std::pair<std::string, std::optional<std::string>>> env, std::string_view display_name,
    const std::function<bool(std::string_view)>& on_out) {
  platform::SpawnOptions o;
  o.program = program;
  o.args = std::move(args);
  o.env = std::move(env);
  const std::chrono::milliseconds limit = importer_time_limit();
  Result<platform::StreamedRun> run = platform::run_streamed(std::move(o), limit, on_out);
  if (!run) return fail(std::move(run.error()));
  if (run->timed_out) return fail(did_not_finish_text(display_name, limit));
  return StreamedProgramOutput{.exit_code = run->status.code, .err = std::move(run->err), .stopped = run->stopped};
}

std::optional<std::int64_t> date_day_number(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const std::pair<std::size_t, std::size_t> at[3] = {{0, 4}, {5, 2}, {8, 2}};
  for (int i = 0; i < 3; ++i) {
    for (std::size_t k = at[i].first; k < at[i].first + at[i].second; ++k) {
      if (date[k] < '0' || date[k] > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + (date[k] - '0');
    }
  }
  if (parts[1] < 1 || parts[1] > 12 || parts[2] < 1) return std::nullopt;
  const std::int64_t days =
      base::days_from_civil(parts[0], static_cast<unsigned>(parts[1]), static_cast<unsigned>(parts[2]));
  if (base::civil_from_days(days).day != static_cast<unsigned>(parts[2])) return std::nullopt;  // 31 April
  return days;
}

std::int64_t round_saturating(double value) {
  const double r = std::round(value);
  if (std::isnan(r)) return 0;
  if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

std::optional<std::int64_t> import_window_start(const std::optional<std::string>& last_imported_at) {
  if (!last_imported_at) return std::nullopt;
  Result<base::UtcTime> when = base::parse_rfc3339(*last_imported_at);
  if (!when) return std::nullopt;
  const std::optional<base::LocalReading> reading = base::local_reading(when->seconds);
  if (!reading) return std::nullopt;
  std::tm local{};
  local.tm_year = static_cast<int>(reading->year - 1900);
  local.tm_mon = static_cast<int>(reading->month) - 1;
  local.tm_mday = static_cast<int>(reading->day);
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  local.tm_isdst = -1;
  const std::time_t midnight = std::mktime(&local);
  if (midnight == static_cast<std::time_t>(-1)) return when->seconds;
  return std::min<std::int64_t>(midnight, when->seconds);
}

std::string utc_rfc3339(std::int64_t unix_seconds) {
  return base::format_rfc3339(base::UtcTime{.seconds = unix_seconds, .nanos = 0}, "+00:00");
}

}  // namespace qm::services::importers
