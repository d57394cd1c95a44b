#include "core-lib/services/time_logs/time_log_note.h"

#include <vector>

#include "codec/yaml_codec.h"
#include "base/bounded_read.h"
#include "base/text.h"
#include "platform/files.h"

namespace qm::time_logs {
namespace {

struct TimeDataFrontmatter {
  std::optional<std::string> type, date;
  std::optional<std::uint32_t> hour;
  std::optional<std::string> client, project, category;
  std::optional<double> tracked_mins, reported_mins, reporting_factor;
  std::optional<std::string> timezone;
};

struct TimeLogSummaryFrontmatter {
  std::optional<std::string> type;
  std::optional<double> tracked_hours, reported_hours;
  std::optional<std::string> date_range;
  std::optional<std::int32_t> data_files;
  std::optional<std::vector<std::string>> clients, projects, categories;
};

}  // namespace
}  // namespace qm::time_logs

namespace qm::codec {
using time_logs::TimeDataFrontmatter;
using time_logs::TimeLogSummaryFrontmatter;
template <>
inline constexpr auto describe<TimeDataFrontmatter> = record<TimeDataFrontmatter>(
    "TimeDataFrontmatter", field(&TimeDataFrontmatter::type, "type"), field(&TimeDataFrontmatter::date, "date"),
    field(&TimeDataFrontmatter::hour, "hour"), field(&TimeDataFrontmatter::client, "client"),
    field(&TimeDataFrontmatter::project, "project"), field(&TimeDataFrontmatter::category, "category"),
    field(&TimeDataFrontmatter::tracked_mins, "tracked_mins"),
    field(&TimeDataFrontmatter::reported_mins, "reported_mins"),
    field(&TimeDataFrontmatter::reporting_factor, "reporting_factor"),
    field(&TimeDataFrontmatter::timezone, "timezone"));
template <>
inline constexpr auto describe<TimeLogSummaryFrontmatter> = record<TimeLogSummaryFrontmatter>(
    "TimeLogSummaryFrontmatter", field(&TimeLogSummaryFrontmatter::type, "type"),
    field(&TimeLogSummaryFrontmatter::tracked_hours, "tracked_hours"),
    field(&TimeLogSummaryFrontmatter::reported_hours, "reported_hours"),
    field(&TimeLogSummaryFrontmatter::date_range, "date_range"),
    field(&TimeLogSummaryFrontmatter::data_files, "data_files"), field(&TimeLogSummaryFrontmatter::clients, "clients"),
    field(&TimeLogSummaryFrontmatter::projects, "projects"),
    field(&TimeLogSummaryFrontmatter::categories, "categories"));
}  // namespace qm::codec

namespace qm::time_logs {

namespace {

std::optional<std::string> joined(const std::optional<std::vector<std::string>>& items) {
  if (!items) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < items->size(); ++i) out += (i ? ", " : "") + (*items)[i];
  return out;
}

json::Value optional_text(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(); }
json::Value optional_number(const std::optional<double>& v) { return v ? json::Value(*v) : json::Value(); }

}  // namespace

std::optional<std::string> extract_time_log_frontmatter(std::string_view text) {
  const std::string_view t = base::trim(text);
  if (!t.starts_with("---")) return std::nullopt;
  const std::string_view rest = t.substr(3);
  const std::size_t close = rest.find("---");
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(base::trim(rest.substr(0, close)));
}

TimeLogNoteFields time_log_note_fields(std::string_view block) {
  TimeLogNoteFields f;
  const std::string yaml = block.empty() ? std::string("{}") : std::string(block);
  if (auto data = codec::read_from_yaml<TimeDataFrontmatter>(yaml); data && data->type == "time-data") {
    return {data->type,    data->date,     data->hour,         data->client,
            data->project, data->category, data->tracked_mins, data->reported_mins};
  }
  if (auto sum = codec::read_from_yaml<TimeLogSummaryFrontmatter>(yaml); sum && sum->type == "time-log-summary") {
    f.file_type = sum->type;
    f.date = sum->date_range;
    f.client = joined(sum->clients);
    f.project = joined(sum->projects);
    f.category = joined(sum->categories);
    if (sum->tracked_hours) f.tracked_mins = *sum->tracked_hours * 60.0;
    if (sum->reported_hours) f.reported_mins = *sum->reported_hours * 60.0;
  }
  return f;
}

Result<TimeLogNoteFields> read_time_log_note(const std::filesystem::path& note) {
  Result<std::string> text = base::read_bounded(note, base::FileKind::note);
  if (!text) return fail(std::move(text.error()));
  if (!base::is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
  std::optional<std::string> block = extract_time_log_frontmatter(*text);
  if (!block) return fail("No frontmatter found");
  return time_log_note_fields(*block);
}

json::Value time_logs_updated_payload(std::string_view path, const TimeLogNoteFields& f) {
  json::Value v = json::Value::object();
  v["path"] = json::Value(path);
  v["file_type"] = optional_text(f.file_type);
  v["date"] = optional_text(f.date);
  v["hour"] = f.hour ? json::Value(static_cast<unsigned long long>(*f.hour)) : json::Value();
  v["client"] = optional_text(f.client);
  v["project"] = optional_text(f.project);
  v["category"] = optional_text(f.category);
  v["tracked_mins"] = optional_number(f.tracked_mins);
  v["reported_mins"] = optional_number(f.reported_mins);
  return v;
}

}  // namespace qm::time_logs
