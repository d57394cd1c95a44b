#include "core-lib/services/time_logs/time_log_parser.h"

#include "codec/json_writer.h"
#include "core-lib/services/time_logs/time_log_clock.h"
#include "core-lib/services/time_logs/time_log_processor.h"

namespace qm::time_logs {

namespace {

// The whole parse failed: no entries, one "unexpected-error" naming why.
TimeLogParseResult failed_parse(TimeLogParseResult result, std::string message) {
  result.entries.clear();
  result.errors = {ParseError{"unexpected-error", std::move(message), std::nullopt}};
  result.error_count = 1;
  result.success = false;
  result.status = "Failed";
  return result;
}

TimeLogParseResult assemble(std::string_view content, std::string_view time_zone) {
  TimeLogParseResult result;
  ProcessOutcome out = process_time_log(content, time_zone, std::nullopt);
  if (out.failure) return failed_parse(std::move(result), *out.failure);
  ProcessedLog& log = *out.log;
  for (ParseError& e : log.errors) {
    if (e.ref.empty()) e.ref = "unknown";
    if (e.message.empty()) e.message = "Unknown error";
    result.errors.push_back(std::move(e));
  }
  result.error_count = static_cast<std::uint32_t>(result.errors.size());
  for (const Session& s : log.sessions) {
    for (TimeLogEntry e : s.entries) {
      e.gmt_timestamp = trim_text(e.date_raw);
      e.session_meta = SessionMeta{s.start.date_raw, s.tz_first};
      result.entries.push_back(std::move(e));
    }
  }
  ParseMetadata& m = result.metadata;
  m.total_hours = log.total_hours;
  m.session_count = static_cast<std::uint32_t>(log.sessions.size());
  m.processed_lines = static_cast<std::uint32_t>(log.rows.size());
  if (log.span.start && *log.span.start != 0) m.oldest_timestamp = iso_utc(*log.span.start);
  if (log.span.last && *log.span.last != 0) m.most_recent_timestamp = iso_utc(*log.span.last);
  if (log.span.lead_seconds) m.lead_time_hours = round_hundredths(double(*log.span.lead_seconds) / 3600);
  m.name = log.span.name;
  if (result.error_count == 0) {
    result.status = "OK";
    result.success = true;
  } else if (!result.entries.empty()) {
    result.status = "Warnings";
    result.success = true;
  }
  return result;
}

void write_entry(json::Writer& w, const TimeLogEntry& e) {
  w.begin_object();
  w.key("gmtTimestamp"), w.string(e.gmt_timestamp);
  w.key("sessionMeta"), w.begin_object();
  w.key("session_ref"), w.string(e.session_meta.session_ref);
  w.key("tzFirst"), w.string(e.session_meta.tz_first);
  w.end_object();
  w.key("category"), w.string(e.category);
  w.key("client"), e.client ? w.string(*e.client) : w.null();
  w.key("project"), e.project ? w.string(*e.project) : w.null();
  w.key("date"), w.string(e.date);
  w.key("dateRaw"), w.string(e.date_raw);
  w.key("hours"), w.f64(e.hours);
  w.key("hoursRounded"), w.f64(e.hours_rounded);
  w.key("lineWithoutDate"), w.string(e.line_without_date);
  w.key("text"), w.string(e.text);
  w.key("ts"), w.i64(e.ts);
  w.key("tz"), w.string(e.tz);
  w.end_object();
}

}  // namespace

Result<TimeLogParser> TimeLogParser::create() { return TimeLogParser{}; }

Result<TimeLogParseResult> TimeLogParser::parse_time_log(std::string_view content, std::string_view time_zone) {
  try {
    return assemble(content, time_zone);
  } catch (const std::exception& e) {
    // A fault in reading one note must not end the caller's pass.
    return failed_parse(TimeLogParseResult{}, e.what());
  }
}

std::string to_json(const TimeLogParseResult& r) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("success"), w.boolean(r.success);
  w.key("entries"), w.begin_array();
  for (const TimeLogEntry& e : r.entries) write_entry(w, e);
  w.end_array();
  w.key("metadata"), w.begin_object();
  w.key("totalHours"), w.f64(r.metadata.total_hours);
  w.key("sessionCount"), w.u64(r.metadata.session_count);
  w.key("processedLines"), w.u64(r.metadata.processed_lines);
  if (r.metadata.oldest_timestamp) w.key("oldestTimestamp"), w.string(*r.metadata.oldest_timestamp);
  if (r.metadata.most_recent_timestamp) w.key("mostRecentTimestamp"), w.string(*r.metadata.most_recent_timestamp);
  if (r.metadata.lead_time_hours) w.key("leadTimeHours"), w.f64(*r.metadata.lead_time_hours);
  if (r.metadata.name) w.key("name"), w.string(*r.metadata.name);
  w.end_object();
  w.key("errors"), w.begin_array();
  for (const ParseError& e : r.errors) {
    w.begin_object();
    w.key("ref"), w.string(e.ref);
    w.key("message"), w.string(e.message);
    if (e.data) w.key("data"), w.value(*e.data);
    w.end_object();
  }
  w.end_array();
  w.key("errorCount"), w.u64(r.error_count);
  w.key("status"), w.string(r.status);
  w.end_object();
  return out;
}

json::Value entry_value(const TimeLogEntry& e) {
  json::Value v = json::Value::object();
  json::Value meta = json::Value::object();
  meta["session_ref"] = json::Value(e.session_meta.session_ref);
  meta["tzFirst"] = json::Value(e.session_meta.tz_first);
  v["category"] = json::Value(e.category);
  v["client"] = e.client ? json::Value(*e.client) : json::Value();
  v["date"] = json::Value(e.date);
  v["dateRaw"] = json::Value(e.date_raw);
  v["gmtTimestamp"] = json::Value(e.gmt_timestamp);
  v["hours"] = json::Value(e.hours);
  v["hoursRounded"] = json::Value(e.hours_rounded);
  v["lineWithoutDate"] = json::Value(e.line_without_date);
  v["project"] = e.project ? json::Value(*e.project) : json::Value();
  v["sessionMeta"] = std::move(meta);
  v["text"] = json::Value(e.text);
  v["ts"] = json::Value(static_cast<long long>(e.ts));
  v["tz"] = json::Value(e.tz);
  return v;
}

}  // namespace qm::time_logs
