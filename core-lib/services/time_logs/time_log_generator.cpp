#include "core-lib/services/time_logs/time_log_generator.h"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/services/time_logs/time_log_clock.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "platform/files.h"

namespace qm::time_logs {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTimeLogGeneratorLog = "quillmoor::base::time_log_generator";

struct TimeTrackingSettings {
  std::string logs_folder{kDefaultLogsFolder};
  double reporting_factor = 1.0;
};
struct PluginSettings {
  TimeTrackingSettings time_tracking;
};

}  // namespace
}  // namespace qm::time_logs

namespace qm::codec {
template <>
inline constexpr auto describe<time_logs::TimeTrackingSettings> = record<time_logs::TimeTrackingSettings>(
    "ObsidianTimeTrackingSettings", field(&time_logs::TimeTrackingSettings::logs_folder, "logsFolder").defaulted([] {
      return std::string(time_logs::kDefaultLogsFolder);
    }),
    field(&time_logs::TimeTrackingSettings::reporting_factor, "reportingFactor").defaulted([] { return 1.0; }));
template <>
inline constexpr auto describe<time_logs::PluginSettings> = record<time_logs::PluginSettings>(
    "ObsidianPluginSettings", field(&time_logs::PluginSettings::time_tracking, "timeTracking").defaulted());
}  // namespace qm::codec

namespace qm::time_logs {

namespace {

fs::path settings_path(const fs::path& notes_dir) {
  return notes_dir / ".obsidian" / "plugins" / "quillmoor-ai" / "data.json";
}

// The settings, or none (already logged) when the defaults apply.
std::optional<PluginSettings> read_settings(const fs::path& notes_dir, std::string_view missing_default) {
  const fs::path path = settings_path(notes_dir);
  Result<std::string> text = base::read_bounded(path, base::FileKind::data);
  if (!text || !base::is_valid_utf8(*text)) {
    log::debug(kTimeLogGeneratorLog, "Obsidian plugin settings not found at {}, using default {}", path.string(),
               missing_default);
    return std::nullopt;
  }
  Result<PluginSettings> settings = codec::read_from_text<PluginSettings>(*text);
  if (!settings) {
    log::warn(kTimeLogGeneratorLog, "Failed to parse Obsidian plugin settings at {}: {}", path.string(),
              settings.error().display());
    return std::nullopt;
  }
  return *settings;
}

// The `reporting_factor:` line of the note's front matter, when it reads.
std::optional<double> front_matter_factor(std::string_view text) {
  std::vector<std::string> lines = split_all(text, "\n");
  for (std::string& l : lines)
    if (l.ends_with('\r')) l.pop_back();
  if (lines.empty() || trim_text(lines[0]) != "---") return std::nullopt;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string t = trim_text(lines[i]);
    if (t == "---") break;
    if (t.size() > 16 && t.starts_with("reporting_factor") && t[16] == ':') {
      const std::string value = trim_text(std::string_view(t).substr(17));
      double factor = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), factor);
      if (ec == std::errc() && end == value.data() + value.size() && !value.empty()) return factor;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string render_data_file(std::string_view hash, std::string_view status, std::string_view source_path,
                             double factor, const json::Array& entries) {
  std::string out;
  json::Writer w(out, json::Layout::pretty);
  w.begin_object();
  w.key("metadata");
  w.begin_object();
  w.key("sourceHash"), w.string(hash);
  w.key("parseStatus"), w.string(status);
  w.key("timestamp"), w.string(base::now_utc_text());
  w.key("sourcePath"), w.string(source_path);
  w.key("reportingFactor"), w.f64(factor);
  w.end_object();
  w.key("entries");
  w.begin_array();
  for (const json::Value& e : entries) w.value(e);
  w.end_array();
  w.end_object();
  return out;
}

}  // namespace

std::string time_log_source_hash(std::string_view text) {
  std::uint32_t h = 5381;
  auto add = [&h](std::uint32_t unit) { h = (h << 5) + h + unit; };
  for (std::size_t i = 0; i < text.size();) {
    const base::Utf8Char c = base::decode_utf8_at(text, i);
    i += c.len;
    const char32_t cp = c.bad ? 0xFFFD : c.cp;
    if (cp >= 0x10000) {
      add(0xD800 + ((cp - 0x10000) >> 10));
      add(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      add(cp);
    }
  }
  const std::int32_t s = static_cast<std::int32_t>(h);
  if (s == 0) return "0";
  std::uint32_t magnitude = s < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(s)) : std::uint32_t(s);
  std::string digits;
  while (magnitude) {
    digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % 36]);
    magnitude /= 36;
  }
  return digits;
}

double tracked_minutes(const json::Array& entries) {
  double hours = 0;
  for (const json::Value& e : entries) {
    const json::Value* h = e.find("hours");
    if (h && h->is_number()) hours += h->to_f64();
  }
  return std::round(hours * 60 * 100) / 100;
}

std::string time_logs_folder_setting(const fs::path& notes_dir) {
  std::optional<PluginSettings> s = read_settings(notes_dir, "logs folder 'time-logs'");
  if (!s) return std::string(kDefaultLogsFolder);
  log::debug(kTimeLogGeneratorLog, "Read logs folder '{}' from Obsidian plugin settings", s->time_tracking.logs_folder);
  return s->time_tracking.logs_folder;
}

double reporting_factor_setting(const fs::path& notes_dir) {
  std::optional<PluginSettings> s = read_settings(notes_dir, "reporting factor 1.0");
  if (!s) return 1.0;
  log::debug(kTimeLogGeneratorLog, "Read reporting factor {} from Obsidian plugin settings",
             s->time_tracking.reporting_factor);
  return s->time_tracking.reporting_factor;
}

std::string minutes_text(double minutes) {
  if (minutes == std::floor(minutes) && std::abs(minutes) < 1e15) return fmt::format("{}", std::int64_t(minutes));
  std::string s = fmt::format("{}", minutes);
  if (s.find('e') == std::string::npos) return s;
  return fmt::format("{:f}", minutes);
}

fs::path data_folder_of(const fs::path& output_root, const fs::path& relative) {
  fs::path rel = relative;
  rel.replace_extension();
  return output_root / rel;
}

std::string source_path_text(const fs::path& relative) { return "time-logs/" + relative.string(); }

GenerateOutcome generate_time_log_data(const fs::path& note, const fs::path& output_dir, std::string_view source_path,
                                       double reporting_factor, TimeLogParser& parser, bool force) {
  Result<std::string> text = base::read_bounded(note, base::FileKind::note);
  if (text && !base::is_valid_utf8(*text)) text = fail("stream did not contain valid UTF-8");
  if (!text) return std::move(text.error()).context(fmt::format("Failed to read source file: {}", note.string()));
  const std::string hash = time_log_source_hash(*text);

  bool had_previous = false;
  double previous_minutes = 0;
  const fs::path data_file = output_dir / "data.json";
  if (Result<std::string> old = base::read_bounded(data_file, base::FileKind::data)) {
    if (Result<json::Value> v = json::parse(*old)) {
      const json::Value* meta = v->find("metadata");
      const json::Value* old_hash = meta ? meta->find("sourceHash") : nullptr;
      if (!force && old_hash && old_hash->is_string() && old_hash->as_string() == hash) return Unchanged{};
      if (const json::Value* entries = v->find("entries"); entries && entries->is_array()) {
        had_previous = true;
        previous_minutes = tracked_minutes(entries->as_array());
      }
    }
  }

  const double factor = front_matter_factor(*text).value_or(reporting_factor);
  Result<TimeLogParseResult> result = parser.parse_time_log(*text, "UTC");
  if (!result) return std::move(result.error()).context(fmt::format("Failed to parse: {}", note.string()));

  json::Array entries;
  for (const TimeLogEntry& e : result->entries) entries.push_back(entry_value(e));
  const double new_minutes = tracked_minutes(entries);

  if (auto made = base::create_folders(output_dir); !made)
    return std::move(made.error()).context(fmt::format("Failed to create output dir: {}", output_dir.string()));
  const std::string file = render_data_file(hash, result->status, source_path, factor, entries);
  if (auto put = base::write_file_atomically(data_file, file); !put)
    return std::move(put.error()).context(fmt::format("Failed to write: {}", data_file.string()));
  return Parsed{had_previous, previous_minutes, std::string(source_path), result->status, new_minutes};
}

Result<GenerationSummary> generate_all_time_log_data(const fs::path& source_dir, const fs::path& output_root,
                                                     double reporting_factor, bool force) {
  Result<TimeLogParser> parser = TimeLogParser::create();
  if (!parser) return fail(std::move(parser.error()).context("Failed to create JsTimeParser"));

  std::vector<fs::path> notes;
  std::error_code ec;
  if (fs::exists(source_dir, ec)) {
    fs::recursive_directory_iterator it(source_dir, ec), end;
    if (ec) return fail(Error(ec.message()).context(fmt::format("Failed to read directory: {}", source_dir.string())));
    for (; it != end; it.increment(ec)) {
      if (ec) return fail(Error(ec.message()).context("Failed to read directory entry"));
      std::error_code type_ec;
      if (it->is_regular_file(type_ec) && it->path().extension() == ".md") notes.push_back(it->path());
    }
    if (ec) return fail(Error(ec.message()).context(fmt::format("Failed to read directory: {}", source_dir.string())));
  }
  std::ranges::sort(notes);

  GenerationSummary summary;
  summary.total = notes.size();
  for (const fs::path& note : notes) {
    const fs::path rel = note.lexically_relative(source_dir);
    if (rel.empty()) return fail("Failed to compute relative path");
    const std::string source_path = source_path_text(rel);
    GenerateOutcome outcome =
        generate_time_log_data(note, data_folder_of(output_root, rel), source_path, reporting_factor, *parser, force);
    if (std::holds_alternative<Unchanged>(outcome)) {
      log::debug(kTimeLogGeneratorLog, "Skipped (unchanged): {}", note.string());
      ++summary.skipped_count;
    } else if (const Error* e = std::get_if<Error>(&outcome)) {
      std::string text = fmt::format("{}: {}", note.string(), e->message());
      log::warn(kTimeLogGeneratorLog, "Error parsing time log: {}", text);
      summary.errors.push_back(std::move(text));
    } else {
      Parsed& p = std::get<Parsed>(outcome);
      log::info(kTimeLogGeneratorLog, "Parsed: {}", note.string());
      if (!p.had_previous || std::abs(p.previous_minutes - p.new_minutes) >= 0.01)
        log::info(kTimeLogGeneratorLog, "Tracked minutes changed for {}: {} -> {}", p.source_path,
                  p.had_previous ? minutes_text(p.previous_minutes) : "(none)", minutes_text(p.new_minutes));
      summary.parsed.push_back(std::move(p));
      ++summary.parsed_count;
    }
  }
  return summary;
}

void process_changed_time_logs(const std::vector<fs::path>& paths, const fs::path& source_dir,
                               const fs::path& output_root, double reporting_factor) {
  constexpr std::string_view kWatcherTarget = "quillmoor::workers::time_logs_source_watcher";
  Result<TimeLogParser> parser = TimeLogParser::create();
  if (!parser) {
    log::error(kWatcherTarget, "Failed to create JsTimeParser: {}", parser.error().display());
    return;
  }
  for (const fs::path& path : paths) {
    const fs::path rel = path.lexically_relative(source_dir);
    if (rel.empty() || rel.native().starts_with("..")) continue;
    const std::string source_path = source_path_text(rel);
    GenerateOutcome outcome =
        generate_time_log_data(path, data_folder_of(output_root, rel), source_path, reporting_factor, *parser, false);
    if (std::holds_alternative<Unchanged>(outcome)) {
      log::debug(kWatcherTarget, "Source watcher: skipped (unchanged) {}", source_path);
    } else if (const Error* e = std::get_if<Error>(&outcome)) {
      log::warn(kWatcherTarget, "Source watcher: error parsing {}: {}", source_path, e->display());
    } else {
      const Parsed& p = std::get<Parsed>(outcome);
      log::info(kWatcherTarget, "Source watcher: parsed {} ({} -> {} tracked min, {})", source_path,
                p.had_previous ? minutes_text(p.previous_minutes) : "(none)", minutes_text(p.new_minutes), p.status);
    }
  }
}

}  // namespace qm::time_logs
