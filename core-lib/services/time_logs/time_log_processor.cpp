#include "core-lib/services/time_logs/time_log_processor.h"

#include <fmt/core.h>
#include <re2/re2.h>

#include <cmath>
#include <map>
#include <set>

namespace qm::time_logs {

namespace {

constexpr std::size_t kMaxRows = 100'000;
constexpr std::string_view kIssuesRef = "issues-during-initial-parsing";
constexpr std::string_view kProcessingErrorsMessage =
    "Issues encountered (see e->processedTimeSpendingLog->processingErrors for details)";

struct PreLine {
  std::string text;
  std::size_t source_line = 0;
};

struct NotParsed {
  std::string line;
  std::size_t source_line = 0;
  std::string message;
};

struct ParsingFailure {
  std::string message;
  json::Value data;
};

std::vector<std::string> text_lines(std::string_view text) {
  std::string t = replace_all(text, "\xC2\xA0", " ");
  t = replace_all(t, "\r\n", "\n");
  t = replace_all(t, "\r", "\n");
  return split_all(t, "\n");
}

std::string unquote(std::string v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// The front matter and the lines after it.
std::pair<LogFrontMatter, std::string> split_front_matter(std::string_view raw) {
  const std::vector<std::string> lines = split_all(raw, "\n");
  LogFrontMatter fm;
  if (lines.empty() || trim_text(lines[0]) != "---") return {fm, std::string(raw)};
  std::size_t close = 0;
  for (std::size_t i = 1; i < lines.size() && !close; ++i)
    if (trim_text(lines[i]) == "---") close = i;
  if (!close) return {fm, std::string(raw)};
  for (std::size_t i = 1; i < close; ++i) {
    const std::size_t colon = lines[i].find(':');
    if (colon == std::string::npos) continue;
    const std::string key = trim_text(std::string_view(lines[i]).substr(0, colon));
    std::string value = unquote(trim_text(std::string_view(lines[i]).substr(colon + 1)));
    if (value.empty()) continue;
    if (key == "client") fm.client = value;
    if (key == "project") fm.project = value;
    if (key == "default_category") fm.default_category = value;
  }
  std::vector<std::string> rest(lines.begin() + std::ptrdiff_t(close) + 1, lines.end());
  return {fm, join(rest, 0, "\n")};
}

// A run of digits as a number; a run too long for any real duration stops
// at a billion instead of overflowing.
long long digits_value(const std::string& digits) {
  long long v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v > 1'000'000'000) return 1'000'000'000;
  }
  return v;
}

json::Value not_parsed_value(const NotParsed& n) {
  json::Value v = json::Value::object();
  v["sourceLine"] = json::Value(static_cast<unsigned long long>(n.source_line));
  v["line"] = json::Value(n.line);
  if (!n.message.empty()) v["message"] = json::Value(n.message);
  return v;
}

class Processor {
 public:
  Processor(std::string tz_first, std::optional<LogFrontMatter> inherited)
      : tz_first_(std::move(tz_first)), inherited_(std::move(inherited)) {}

  ProcessOutcome run(std::string_view raw_in) {
    auto log = std::make_unique<ProcessedLog>();
    log_ = log.get();
    if (tz_first_.empty()) {
      error(kIssuesRef, "Empty timezone");
      return {std::move(log), std::nullopt};
    }
    if (raw_in.empty()) {
      error(kIssuesRef, "Empty raw log contents");
      return {std::move(log), std::nullopt};
    }
    const std::string raw = join(text_lines(raw_in), 0, "\n");
    auto [fm, contents] = split_front_matter(raw);
    fm_ = inherited_ ? *inherited_ : fm;

    if (std::optional<ParsingFailure> failed = add_time_markers(contents)) {
      ParseError e{"addTimeMarkers TimeLogParsingException", failed->message, std::move(failed->data)};
      log_->errors.push_back(std::move(e));
    } else {
      after_time_markers();
    }
    if (std::optional<std::string> other = split_sessions(); other) return {nullptr, other};
    log_->span = span();
    for (const TimeLogEntry& e : log_->report) log_->total_hours += e.hours;
    return {std::move(log), std::nullopt};
  }

  // Only the pre-processing, for the looping check.
  std::string pre_process_only(std::string_view contents) {
    auto log = std::make_unique<ProcessedLog>();
    log_ = log.get();
    pre_process(contents);
    return log_->pre_processed;
  }

 private:
  void error(std::string_view ref, std::string message, std::optional<json::Value> data = std::nullopt) {
    log_->errors.push_back(ParseError{std::string(ref), std::move(message), std::move(data)});
  }

  // -------------------------------------------------------------------------
  // Pre-processing.

  void pre_process(std::string_view contents) {
    reader_.last_known_time_zone = tz_first_;
    std::vector<PreLine> phase1;
    const std::vector<std::string> all = split_all(contents, "\n");
    for (std::size_t i = 0; i < all.size(); ++i) {
      std::string t = trim_text(all[i]);
      if (t == "#endts") break;
      const std::size_t source = i + 1;
      if (t.empty()) {
        phase1.push_back({"", source});
        continue;
      }
      if (auto w = starts_with_token(t, TokenKind::pause, " ->")) t = replace_all(t, *w + " ->", *w + "->");
      if (auto w = starts_with_token(t, TokenKind::pause); w && t.find("->") != std::string::npos) {
        std::string rest = trim_text(std::string_view(t).substr(0, t.find("->")));
        for (std::string_view word : {"pause", "paus", "ca", "appr"}) rest = replace_all(rest, word, "");
        if (utf16_length(rest) > 1 && rest.find("min") == std::string::npos && detect_timestamp(rest)) {
          const std::vector<std::string> arrows = split_all(t, "->");
          phase1.push_back({rest + ", <just before " + *w + ">", source});
          phase1.push_back({*w + "->" + arrows[1], source});
          continue;
        }
      }
      phase1.push_back({t, source});
    }

    static const RE2 implied(R"(^ ?(ca|appr)? ?(?:(\d+)h(\d+)min|(\d+)min|(\d+)h))");
    bool need_start = true;
    for (const PreLine& p : phase1) {
      std::string t = trim_text(p.text);
      if (t.empty()) {
        pre_.push_back({"", p.source_line});
        continue;
      }
      if (t.starts_with("start")) {
        need_start = false;
      } else if (need_start) {
        const LogComment lc = reader_.parse_log_comment(t);
        std::string approx, hm_h, hm_m, m_only, h_only;
        if (lc.is_log_comment && lc.zoned &&
            RE2::PartialMatch(lc.line_without_date, implied, &approx, &hm_h, &hm_m, &m_only, &h_only)) {
          auto num = digits_value;
          const long long minutes = num(hm_h) * 60 + num(hm_m) + num(m_only) + num(h_only) * 60;
          const std::string start = local_text_in_zone(lc.zoned->instant - minutes * 60, lc.zoned->zone);
          pre_.push_back({"start " + start + approx, p.source_line});
          pre_.push_back({"", p.source_line});
          pre_.push_back({t, p.source_line});
          need_start = false;
          continue;
        }
        if (t.starts_with("#")) continue;
        if (t.starts_with("|tz:") || t.starts_with(".::")) {
          pre_.push_back({t, p.source_line});
          continue;
        }
        pre_.push_back({"start MISSING?", p.source_line});
        need_start = false;
      }
      if (t == "pause->" || t == "paus->") need_start = true;
      pre_.push_back({t, p.source_line});
    }
    std::vector<std::string> texts;
    for (const PreLine& p : pre_) texts.push_back(p.text);
    log_->pre_processed = join(texts, 0, "\n");
  }

  // -------------------------------------------------------------------------
  // Rows.

  ParsingFailure first_line_failure(const std::string& line, std::size_t source) const {
    static constexpr std::string_view kText =
        "This line cannot be parsed as a time log entry.\n\nThe parser expected either:\n"
        "  \xE2\x80\xA2 A line starting with a valid timestamp (e.g., '10:30' or '2024-01-15 10:30')\n"
        "  \xE2\x80\xA2 OR a continuation of a previous log entry\n\n"
        "However, this appears to be the first line in your log, so it must start with a timestamp.\n\n"
        "Problem line: \"{}\"\n\n\xF0\x9F\x92\xA1 Tip: Time log entries should start with a time or date-time stamp.";
    json::Value data = json::Value::object();
    data["sourceLine"] = json::Value(static_cast<unsigned long long>(source));
    data["line"] = json::Value(line);
    return ParsingFailure{fmt::format(kText, line), std::move(data)};
  }

  void not_parsed(const std::string& line, std::size_t source) {
    not_parsed_.push_back(
        {line, source, reader_.last_error_message.empty() ? reader_.last_comment_error : reader_.last_error_message});
  }

  // Appends a continuation line to the previous row.
  std::optional<ParsingFailure> continue_row(const std::string& line, const std::string& with_comment,
                                             std::size_t source) {
    if (log_->rows.empty()) return first_line_failure(with_comment, source);
    log_->rows.back().line += " | " + line;
    log_->rows.back().line_with_comment += " | " + with_comment;
    return std::nullopt;
  }

  std::optional<ParsingFailure> read_rows() {
    for (std::size_t idx = 0; idx < pre_.size(); ++idx) {
      const std::string& text = pre_[idx].text;
      const std::size_t source = pre_[idx].source_line;
      if (text.empty()) continue;
      if (text.starts_with("|tz:")) {
        reader_.last_known_time_zone = replace_all(text, "|tz:", "");
        continue;
      }
      if (text.starts_with(".::")) continue;
      const std::string line = trim_text(std::string_view(text).substr(0, text.find('#')));
      const LogComment lc = reader_.parse_log_comment(line);
      Row* prev = log_->rows.empty() ? nullptr : &log_->rows.back();
      Row row;
      row.source_line = source;
      row.line_index = idx;
      row.line = line;
      row.line_with_comment = text;
      row.date_raw = lc.date_raw;
      row.instant = lc.instant;
      row.report_date = lc.report_date;
      row.utc = utc_text(lc.instant, false);

      if (!lc.is_log_comment && is_probable_start_stop_line(line)) {
        std::optional<ParsingFailure> failed;
        if (!start_stop_row(row, prev, failed)) {
          if (failed) return failed;
          continue;
        }
      } else if (!lc.is_log_comment || (prev && lc.report_date.size() && row.utc == prev->utc)) {
        if (auto failed = continue_row(line, text, source)) return failed;
        continue;
      } else {
        const std::int64_t duration = prev && prev->instant != 0 ? row.instant - prev->instant : 0;
        if (duration < 0 && prev->line.starts_with("start ")) {
          row.clamped = true;
          row.instant_before_clamp = row.instant;
          row.clamped_to = prev->line;
          row.instant = prev->instant;
          row.report_date = prev->report_date;
          row.utc = utc_text(row.instant, false);
          row.duration = 0;
          clamped_.push_back(row);
        } else if (duration < 0) {
          not_parsed(line, source);
          continue;
        } else if (duration > 86400) {
          not_parsed(line, source);
        } else {
          row.duration = duration;
        }
      }
      if (reader_.last_error_class == kInvalidZoneClass) not_parsed(line, source);
      row.last_known_time_zone = reader_.last_known_time_zone;
      log_->rows.push_back(std::move(row));
      if (log_->rows.back().highlighted && log_->rows.back().line.starts_with("start ") && !log_->rows.back().faked)
        session_starts_.push_back(log_->rows.size() - 1);
      if (log_->rows.size() >= kMaxRows) return ParsingFailure{"Time log exceeds maximum allowed size", {}};
    }
    std::erase_if(not_parsed_, [](const NotParsed& n) { return n.line == "pause->" || n.line == "paus->"; });
    return std::nullopt;
  }

  // A start, stop or pause row; false when the line makes no new row (then
  // `failed` may say why the log cannot be read).
  bool start_stop_row(Row& row, Row* prev, std::optional<ParsingFailure>& failed) {
    const std::string& line = row.line;
    const std::optional<std::string> pause = starts_with_token(line, TokenKind::pause);
    auto insane = [&]() {
      if (!prev) {
        failed = ParsingFailure{"No valid start of log file", {}};
        return false;
      }
      row.instant = prev->instant;
      row.report_date = prev->report_date;
      row.faked = true;
      row.utc = utc_text(row.instant, true);
      row.highlighted = true;
      return true;
    };
    if (pause && line.find("min") != std::string::npos) {
      const std::string before = line.substr(0, line.find("->"));
      if (before.find("min") == std::string::npos || !prev) {
        not_parsed(line, row.source_line);
        return insane();
      }
      static const RE2 hours(R"((\d*)h)"), minutes(R"((\d*)min)");
      std::string h, m;
      RE2::PartialMatch(before, hours, &h);
      RE2::PartialMatch(before, minutes, &m);
      const std::int64_t seconds = digits_value(h) * 3600 + digits_value(m) * 60;
      row.instant = prev->instant;
      row.report_date = prev->report_date;
      row.utc = utc_text(row.instant, true);
      row.highlighted = true;
      row.accumulated_pause = prev->accumulated_pause.value_or(0) + seconds;
      return true;
    }
    std::string rest = line;
    if (pause) {
      for (std::string_view word : {"pause", "paus"}) rest = replace_all(rest, std::string(word) + "->", "");
      for (std::string_view word : {"pause", "paus"}) rest = replace_all(rest, std::string(word) + " ", "");
      for (std::string_view word : {"pause", "paus"}) rest = replace_all(rest, word, "");
    }
    const std::optional<DetectedStamp> stamp = detect_timestamp(rest);
    const Reading r = stamp ? reader_.interpret(stamp->date_text, stamp->format) : Reading{};
    if (r.report_date.empty()) {
      if (pause) {
        not_parsed(line, row.source_line);
        return insane();
      }
      if (auto f = continue_row(line, row.line_with_comment, row.source_line)) failed = std::move(f);
      return false;
    }
    if (prev && r.instant < prev->instant) {
      not_parsed(line, row.source_line);
      return insane();
    }
    row.instant = r.instant;
    row.report_date = r.report_date;
    row.utc = utc_text(r.instant, true);
    row.highlighted = true;
    reader_.last_error_message.clear();
    reader_.last_error_class.clear();
    return true;
  }

  // -------------------------------------------------------------------------
  // Time-marked contents.

  void write_time_marked() {
    std::map<std::size_t, std::string> categories;  // 1-based line number
    for (std::size_t i = 0; i < pre_.size(); ++i)
      if (pre_[i].text.starts_with(".::")) categories[i + 1] = pre_[i].text;
    std::set<std::size_t> used;
    auto nearest = [&](std::size_t line_no, std::size_t reach) -> std::optional<std::string> {
      for (std::size_t n = line_no; n-- > (line_no > reach ? line_no - reach : 0);) {
        if (n == 0) break;
        if (auto it = categories.find(n); it != categories.end() && !used.contains(n)) {
          used.insert(n);
          return it->second;
        }
      }
      return std::nullopt;
    };
    std::string out;
    auto& rows = log_->rows;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      Row& row = rows[r];
      const std::size_t line_no = row.line_index + 1;
      if (r == 0) {
        const std::optional<std::string> first = nearest(line_no, 10);
        out += (first ? *first : ".:: Uncategorized") + "\n";
      }
      if (std::optional<std::string> cat = nearest(line_no, 3)) out += "\n" + *cat + "\n\n";
      if (row.highlighted) out += "\n";
      out += "\t";
      const Row* prev = r ? &rows[r - 1] : nullptr;
      if (row.duration) {
        const std::int64_t final_duration =
            *row.duration - (prev && prev->accumulated_pause ? *prev->accumulated_pause : 0);
        bool row_not_parsed = false;
        if (final_duration < 0) row_not_parsed = true;
        out += row.utc + ", " + seconds_to_duration(double(final_duration));
        if (prev && prev->faked) {
          out += " {!} ";
          row_not_parsed = true;
        }
        if (row_not_parsed) not_parsed_.push_back({row.line, row.source_line, "Negative or estimated duration"});
        const std::vector<std::string> pieces = split_all(row.line, ",");
        out += join(pieces, 1, ",");
      } else {
        out += row.line + " {" + row.utc + "}";
      }
      out += "\n";
      if (row.highlighted) out += "\n";
    }
    log_->time_marked = out;
  }

  std::optional<ParsingFailure> add_time_markers(std::string_view contents) {
    pre_process(contents);
    if (auto failed = read_rows()) return failed;
    write_time_marked();
    return std::nullopt;
  }

  // -------------------------------------------------------------------------
  // Report.

  struct Tag {
    std::string category;
    std::optional<std::string> client, project;
  };

  Tag read_tag(const std::string& tag) const {
    Tag t;
    const std::size_t slash = tag.find('/'), colon = tag.find(':');
    auto set_pair = [&](std::string_view pair) {
      const std::size_t s = pair.find('/');
      const std::string client = trim_text(pair.substr(0, s));
      const std::string project = trim_text(pair.substr(s + 1));
      if (!client.empty()) t.client = client;
      if (!project.empty()) t.project = project;
    };
    if (slash != std::string::npos && colon != std::string::npos && slash < colon) {
      set_pair(std::string_view(tag).substr(0, colon));
      t.category = trim_text(std::string_view(tag).substr(colon + 1));
      if (t.category.empty()) t.category = fm_.default_category.value_or("");
    } else if (slash != std::string::npos) {
      set_pair(tag);
      t.category = fm_.default_category.value_or("");
    } else {
      t.category = tag;
      t.client = fm_.client;
      t.project = fm_.project;
    }
    return t;
  }

  void report() {
    reader_.last_known_time_zone = tz_first_;
    std::string category = "Unspecified";
    std::optional<std::string> client = fm_.client, project = fm_.project;
    for (const std::string& line : split_all(log_->time_marked, "\n")) {
      if (trim_text(line).empty()) continue;
      if (line.starts_with(".::")) {
        const Tag t = read_tag(trim_text(std::string_view(line).substr(3)));
        if (!t.category.empty()) category = t.category;
        if (t.client) client = t.client;
        if (t.project) project = t.project;
        continue;
      }
      if (category == "Ignored") continue;
      const std::size_t comma = line.find(',');
      const std::string date_text = line.substr(0, comma);
      const std::string rest = comma == std::string::npos ? "" : line.substr(comma + 1);
      const std::string saved = reader_.last_known_time_zone;
      reader_.last_known_time_zone = "UTC";
      const std::optional<DetectedStamp> stamp = detect_timestamp(date_text);
      const Reading r = reader_.interpret(date_text, stamp ? std::string_view(stamp->format) : "");
      reader_.last_known_time_zone = saved;
      if (is_probable_start_stop_line(line.substr(0, line.find(" | ")))) continue;
      const std::size_t min = rest.find("min");
      if (r.report_date.empty() || min == std::string::npos) {
        report_not_parsed_.push_back(line);
        continue;
      }
      const double minutes =
          duration_to_minutes(trim_text(replace_all(replace_all(rest.substr(0, min), "ca", ""), "appr", "")) + "min");
      if (std::isnan(minutes)) {
        report_not_parsed_.push_back(line);
        continue;
      }
      TimeLogEntry e;
      e.category = category;
      e.client = client;
      e.project = project;
      e.date = r.report_date;
      e.date_raw = date_text;
      e.hours = minutes / 60;
      e.hours_rounded = round_hundredths(e.hours);
      e.line_without_date = rest;
      e.text = join(split_all(rest, "min"), 1, "min");
      if (e.text.empty()) e.text = "<empty log item>";
      e.ts = r.instant;
      e.tz = reader_.last_known_time_zone;
      log_->report.push_back(std::move(e));
    }
  }

  void after_time_markers() {
    if (!not_parsed_.empty()) {
      json::Value list = json::Value::array();
      for (const NotParsed& n : not_parsed_) list.push_back(not_parsed_value(n));
      error(kIssuesRef, "The following content was not understood by the parser", std::move(list));
    }
    if (!clamped_.empty()) {
      std::string message =
          "Entries timestamped before the `start` line of their own session.\n"
          "They were clamped to that start so that no time is lost, but the log should be corrected:";
      for (const Row& c : clamped_)
        message += fmt::format("\nline {}: entry timestamped \"{}\" precedes \"{}\" - clamped to the latter",
                               c.source_line, trim_text(c.date_raw), trim_text(c.clamped_to));
      error("entry-before-session-start", std::move(message));
    }
    report();
    if (!not_parsed_.empty())
      error("timeReportData-notParsedAddTimeMarkers",
            "Time Report was generated upon log contents which had non-understood parts");
    if (!report_not_parsed_.empty()) {
      json::Value list = json::Value::array();
      for (const std::string& l : report_not_parsed_) list.push_back(json::Value(l));
      error("timeReportData-notParsedTimeReport",
            "The following content was not understood by the parser and was thus not regarded while generating the "
            "report above",
            std::move(list));
    }
    if (log_->time_marked.find("{!}") != std::string::npos)
      error("timeReportData-contentsWithTimeMarkers",
            "{!} was found somewhere in the log file. Note: Estimated (marked with {!}) and needs to be manually "
            "adjusted before time report gives an accurate summary. If you already adjusted the durations, don't "
            "forget to also remove the \"{!}\"");
    Processor again(tz_first_, inherited_);
    if (again.pre_process_only(log_->pre_processed) != log_->pre_processed)
      error("preProcessedContents", "Pre-processing is looping");
  }

  // -------------------------------------------------------------------------
  // Sessions and span.

  std::optional<std::string> split_sessions() {
    if (session_starts_.empty()) return std::nullopt;
    if (session_starts_.size() == 1) {
      log_->sessions.push_back(Session{0, log_->rows[session_starts_[0]], tz_first_, log_->report, span()});
      return std::nullopt;
    }
    const bool had_errors = !log_->errors.empty();
    for (std::size_t k = 0; k < session_starts_.size(); ++k) {
      const Row& start = log_->rows[session_starts_[k]];
      const std::size_t end =
          k + 1 < session_starts_.size() ? log_->rows[session_starts_[k + 1]].line_index : pre_.size();
      std::vector<std::string> lines;
      for (std::size_t i = start.line_index; i-- > 0;) {
        if (trim_text(pre_[i].text).starts_with(".::")) {
          lines.push_back(pre_[i].text);
          break;
        }
      }
      for (std::size_t i = start.line_index; i < end; ++i) lines.push_back(pre_[i].text);
      Processor session(start.last_known_time_zone, fm_);
      ProcessOutcome out = session.run(join(lines, 0, "\n"));
      if (out.failure) return out.failure;
      if (!out.log->errors.empty()) {
        json::Value data = json::Value::object();
        json::Value errors = json::Value::array();
        for (const ParseError& e : out.log->errors) {
          json::Value item = json::Value::object();
          item["ref"] = json::Value(e.ref);
          item["message"] = json::Value(e.message);
          errors.push_back(std::move(item));
        }
        data["errors"] = std::move(errors);
        data["startLine"] = json::Value(start.line);
        data["sourceLine"] = json::Value(static_cast<unsigned long long>(start.source_line));
        error("session-parsing",
              std::string(had_errors ? "Encountered a processing error when detecting/parsing sessions individually: "
                                     : "Encountered a processing error which was only evident when detecting/parsing "
                                       "sessions individually: ") +
                  std::string(kProcessingErrorsMessage),
              std::move(data));
      }
      log_->sessions.push_back(Session{k, start, start.last_known_time_zone, out.log->report, out.log->span});
    }
    return std::nullopt;
  }

  LogSpan span() const {
    LogSpan s;
    const auto& rows = log_->rows;
    if (log_->time_marked.empty() || rows.size() < 2) return s;
    s.start = rows.front().instant;
    s.last = rows.back().instant;
    s.name = rows.front().date_raw;
    s.lead_seconds = *s.last - *s.start;
    return s;
  }

  std::string tz_first_;
  std::optional<LogFrontMatter> inherited_;
  LogFrontMatter fm_;
  TimeLogReader reader_;
  ProcessedLog* log_ = nullptr;
  std::vector<PreLine> pre_;
  std::vector<NotParsed> not_parsed_;
  std::vector<Row> clamped_;
  std::vector<std::string> report_not_parsed_;
  std::vector<std::size_t> session_starts_;
};

}  // namespace

ProcessOutcome process_time_log(std::string_view raw, std::string_view tz_first,
                                const std::optional<LogFrontMatter>& inherited) {
  Processor p{std::string(tz_first), inherited};
  return p.run(raw);
}

}  // namespace qm::time_logs
