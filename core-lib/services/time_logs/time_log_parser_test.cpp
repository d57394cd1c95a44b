#include "core-lib/services/time_logs/time_log_parser.h"

#include <gtest/gtest.h>

#include <cmath>

#include "codec/json_reader.h"
#include "core-lib/services/time_logs/time_log_clock.h"
#include "platform/testing/scoped_env.h"

namespace qm::time_logs {
namespace {

struct Want {
  std::string gmt;  // gmtTimestamp
  std::string date;
  double hours;
  std::string text;
  std::string category = "Uncategorized";
  std::optional<std::string> client = std::nullopt;
  std::optional<std::string> project = std::nullopt;
  std::string tz = "UTC";
};

struct Case {
  std::string name;
  std::string note;
  std::string status;
  std::vector<Want> entries;
  std::vector<std::string> error_refs;
};

TimeLogParseResult parse(std::string_view note, std::string_view tz = "UTC") {
  Result<TimeLogParser> parser = TimeLogParser::create();
  EXPECT_TRUE(parser);
  Result<TimeLogParseResult> r = parser->parse_time_log(note, tz);
  EXPECT_TRUE(r);
  return *r;
}

std::vector<std::string> refs(const TimeLogParseResult& r) {
  std::vector<std::string> out;
  for (const ParseError& e : r.errors) out.push_back(e.ref);
  return out;
}

class TimeLogNotes : public ::testing::Test {
 protected:
  // Readings of a time alone fall back to today's date in the zone, not the
  // machine's: pinning TZ shows they do not depend on it.
  void SetUp() override { env_.set("TZ", "America/Denver"); }
  qm::testing::ScopedEnv env_;
};

TEST_F(TimeLogNotes, NotesAsPeopleWriteThemGiveTheirEntries) {
  const std::vector<Case> cases = {
      {"start, two comments, a bare pause",
       "start 2024-01-15 09:00\n09:45, wrote the report\n10:30, call with the bank\npause->\n",
       "OK",
       {{"2024-01-15 09:45", "2024-01-15", 0.75, " wrote the report"},
        {"2024-01-15 10:30", "2024-01-15", 0.75, " call with the bank"}},
       {}},
      {"every timestamp form",
       "start 2024-01-15 08:00\n"
       "2024-01-15 08:30, plain\n"
       "2024-01-15, 08:45, comma between\n"
       "2024-01-15 09.00, period\n"
       "2024-01-15, 09.15, comma and period\n"
       "15-01-2024 09:30, day first\n"
       "09:45 - a dash\n"
       "10.00: a colon\n"
       "2024-01-15T10:30:00Z, iso utc\n"
       "2024-01-15T11:45:00+01:00, iso offset\n"
       "2024-01-15T11:00:00+UTC, iso +UTC\n"
       "2024-01-15 (+0100) 12:30, offset in brackets\n",
       "OK",
       {{"2024-01-15 08:30", "2024-01-15", 0.5, " plain"},
        {"2024-01-15 08:45", "2024-01-15", 0.25, " 08:45, comma between"},
        {"2024-01-15 09:00", "2024-01-15", 0.25, " period"},
        {"2024-01-15 09:15", "2024-01-15", 0.25, " 09.15, comma and period"},
        {"2024-01-15 09:30", "2024-01-15", 0.25, " day first"},
        {"2024-01-15 09:45", "2024-01-15", 0.25, "<empty log item>"},
        {"2024-01-15 10:00", "2024-01-15", 0.25, "<empty log item>"},
        {"2024-01-15 10:30", "2024-01-15", 0.5, " iso utc"},
        {"2024-01-15 10:45", "2024-01-15", 0.25, " iso offset"},
        {"2024-01-15 11:00", "2024-01-15", 0.25, " iso +UTC"},
        {"2024-01-15 11:30", "2024-01-15", 0.5, " offset in brackets"}},
       {}},
      {"a written duration implies the start",
       "2024-01-15 10:30, 45min wrote the draft\n",
       "OK",
       {{"2024-01-15 10:30", "2024-01-15", 0.75, " 45min wrote the draft"}},
       {}},
      {"hours and minutes imply the start",
       "2024-01-15 22:30, 12h30min long day\n",
       "OK",
       {{"2024-01-15 22:30", "2024-01-15", 12.5, " 12h30min long day"}},
       {}},
      {"a session across midnight belongs to the day it began",
       "start 2024-01-15 23:30\n2024-01-16 00:15, late work\n2024-01-16 05:59, later\n2024-01-16 06:00, morning\n",
       "OK",
       {{"2024-01-16 00:15", "2024-01-15", 0.75, " late work"},
        {"2024-01-16 05:59", "2024-01-15", 5.733333333333333, " later"},
        {"2024-01-16 06:00", "2024-01-16", 1.0 / 60, " morning"}},
       {}},
      {"a daylight-saving change is an hour shorter",
       "|tz:Europe/Berlin\nstart 2024-03-31 01:00\n01:30, before\n03:30, across the change\n",
       "OK",
       {{"2024-03-31 00:30", "2024-03-30", 0.5, " before"},
        {"2024-03-31 01:30", "2024-03-30", 1, " across the change"}},
       {}},
      {"zone aliases and offsets",
       "|tz:GMT-6\nstart 2024-01-15 09:00\n10:00, six behind\n|tz:+05:30\n2024-01-15 22:00, ahead\n",
       "OK",
       {{"2024-01-15 16:00", "2024-01-15", 1, " six behind"}, {"2024-01-15 16:30", "2024-01-15", 0.5, " ahead"}},
       {}},
      {"comments in the same minute are one entry",
       "start 2024-01-15 09:00\n09:30, first\n09:30, second\n",
       "OK",
       {{"2024-01-15 09:30", "2024-01-15", 0.5, " first | 09:30, second"}},
       {}},
      {"pauses with a duration shorten the next entry and add up",
       "start 2024-01-15 09:00\n10:00, a\npause 15min->\npause 15min->\n11:00, b\n",
       "OK",
       {{"2024-01-15 10:00", "2024-01-15", 1, " a"}, {"2024-01-15 11:00", "2024-01-15", 0.5, " b"}},
       {}},
      {"a pause with a time ends an entry just before it",
       "start 2024-01-15 09:00\npause 09:40->\n",
       "OK",
       {{"2024-01-15 09:40", "2024-01-15", 2.0 / 3, " <just before pause>"}},
       {}},
      {"categories with client and project, and ignored time",
       "---\nclient: Fallback\ndefault_category: Dev\n---\n.:: Rovu/Website: Design\nstart 2024-01-15 09:00\n"
       "10:00, mockups\n\n.:: Rovu/Shop\n11:00, shop\n\n.:: Ignored\n12:00, lunch\n",
       "OK",
       {{"2024-01-15 10:00", "2024-01-15", 1, " mockups", "Design", "Rovu", "Website"},
        {"2024-01-15 11:00", "2024-01-15", 1, " shop", "Dev", "Rovu", "Shop"}},
       {}},
      {"an entry before its start is clamped",
       "start 2024-01-15 09:00\n08:30, too early\n10:00, fine\n",
       "Warnings",
       {{"2024-01-15 09:00", "2024-01-15", 0, " too early"}, {"2024-01-15 10:00", "2024-01-15", 1, " fine"}},
       {"entry-before-session-start"}},
      {"a gap of more than a day is not counted",
       "start 2024-01-15 09:00\n10:00, a\n2024-01-17 10:00, b\n",
       "Warnings",
       {{"2024-01-15 10:00", "2024-01-15", 1, " a"}},
       {"issues-during-initial-parsing", "timeReportData-notParsedAddTimeMarkers",
        "timeReportData-notParsedTimeReport"}},
      {"a comment after a bare pause is estimated",
       "start 2024-01-15 09:00\n10:00, a\npause->\n11:00, b\n",
       "Warnings",
       {{"2024-01-15 10:00", "2024-01-15", 1, " a"}, {"2024-01-15 11:00", "2024-01-15", 1, " {!}  b"}},
       {"issues-during-initial-parsing", "timeReportData-notParsedAddTimeMarkers",
        "timeReportData-contentsWithTimeMarkers"}},
      {"an unknown zone falls back to UTC",
       "|tz:Mars/Olympus\nstart 2024-01-15 09:00\n10:00, a\n",
       "Warnings",
       {{"2024-01-15 10:00", "2024-01-15", 1, " a"}},
       {"issues-during-initial-parsing", "timeReportData-notParsedAddTimeMarkers"}},
      {"#endts hides the rest",
       "start 2024-01-15 09:00\n10:00, a\n#endts\n11:00, b\n",
       "OK",
       {{"2024-01-15 10:00", "2024-01-15", 1, " a"}},
       {}},
      {"plain text cannot begin a log", "just some words\n", "Failed", {}, {"addTimeMarkers TimeLogParsingException"}},
      {"only front matter, blank lines and headings", "---\nclient: X\n---\n\n# Heading\n\n", "OK", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TimeLogParseResult r = parse(c.note);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.success, c.status != "Failed");
    EXPECT_EQ(refs(r), c.error_refs);
    EXPECT_EQ(r.error_count, c.error_refs.size());
    ASSERT_EQ(r.entries.size(), c.entries.size());
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      SCOPED_TRACE(i);
      const TimeLogEntry& e = r.entries[i];
      const Want& w = c.entries[i];
      EXPECT_EQ(e.gmt_timestamp, w.gmt);
      EXPECT_EQ(e.date, w.date);
      EXPECT_DOUBLE_EQ(e.hours, w.hours);
      EXPECT_EQ(e.hours_rounded, round_hundredths(w.hours));
      EXPECT_EQ(e.text, w.text);
      EXPECT_EQ(e.category, w.category);
      EXPECT_EQ(e.client, w.client);
      EXPECT_EQ(e.project, w.project);
      EXPECT_EQ(e.tz, w.tz);
      EXPECT_EQ(e.date_raw, "\t" + w.gmt);
    }
  }
}

TEST_F(TimeLogNotes, ParseResultCarriesSpanSessionsAndMessages) {
  const TimeLogParseResult r = parse("start 2024-01-15 09:00\n09:45, a\n10:30, b\npause->\n");
  EXPECT_EQ(r.metadata.session_count, 1u);
  EXPECT_EQ(r.metadata.processed_lines, 4u);
  EXPECT_DOUBLE_EQ(r.metadata.total_hours, 1.5);
  EXPECT_EQ(r.metadata.oldest_timestamp, "2024-01-15T09:00:00.000Z");
  EXPECT_EQ(r.metadata.most_recent_timestamp, "2024-01-15T10:30:00.000Z");
  EXPECT_EQ(r.metadata.lead_time_hours, 1.5);
  EXPECT_EQ(r.metadata.name, "start 2024-01-15 09:00");
  EXPECT_EQ(r.entries[0].session_meta, (SessionMeta{"start 2024-01-15 09:00", "UTC"}));
  EXPECT_EQ(r.entries[0].line_without_date, " 45min a");
  EXPECT_EQ(r.entries[0].ts, 1705311900);

  const TimeLogParseResult single = parse("start 2024-01-15 09:00\n");
  EXPECT_FALSE(single.metadata.oldest_timestamp);
  EXPECT_FALSE(single.metadata.lead_time_hours);
  EXPECT_FALSE(single.metadata.name);

  const TimeLogParseResult empty = parse("");
  ASSERT_EQ(empty.errors.size(), 1u);
  EXPECT_EQ(empty.errors[0].ref, "issues-during-initial-parsing");
  EXPECT_EQ(empty.errors[0].message, "Empty raw log contents");
  EXPECT_EQ(empty.status, "Failed");
  EXPECT_EQ(to_json(empty),
            R"({"success":false,"entries":[],"metadata":{"totalHours":0.0,"sessionCount":0,"processedLines":0},)"
            R"("errors":[{"ref":"issues-during-initial-parsing","message":"Empty raw log contents"}],)"
            R"("errorCount":1,"status":"Failed"})");
  EXPECT_EQ(parse("start 2024-01-15 09:00\n", "").errors[0].message, "Empty timezone");

  // An absurd written duration is a warning about that line, not a failed parse.
  const TimeLogParseResult absurd = parse("2024-01-15 10:30, 99999999999999999999999min x\n");
  EXPECT_EQ(absurd.status, "Warnings");
  EXPECT_EQ(refs(absurd),
            (std::vector<std::string>{"issues-during-initial-parsing", "timeReportData-notParsedAddTimeMarkers"}));

  const TimeLogParseResult words = parse("just some words\n");
  ASSERT_EQ(words.errors.size(), 1u);
  EXPECT_NE(words.errors[0].message.find("Problem line: \"start MISSING?\""), std::string::npos);
}

TEST_F(TimeLogNotes, SessionsTakeTheZoneOfTheirStartLine) {
  const std::string one = "start 2024-01-15 (+0200) 09:00\n10:00, a\npause->\n";
  const std::string two = one + "start 2024-01-16 (+0200) 09:00\n09:30, b\n10:00, c\n";
  const TimeLogParseResult single = parse(one);
  ASSERT_EQ(single.entries.size(), 1u);
  EXPECT_EQ(single.entries[0].tz, "UTC");
  EXPECT_EQ(single.entries[0].gmt_timestamp, "2024-01-15 08:00");

  const TimeLogParseResult both = parse(two);
  EXPECT_EQ(both.status, "OK");
  EXPECT_EQ(both.metadata.session_count, 2u);
  ASSERT_EQ(both.entries.size(), 3u);
  for (const TimeLogEntry& e : both.entries) EXPECT_EQ(e.tz, "+02:00");
  EXPECT_EQ(both.entries[1].session_meta.session_ref, "start 2024-01-16 (+0200) 09:00");
  EXPECT_DOUBLE_EQ(both.entries[1].hours, 0.5);

  // The last comment before a second start belongs to the first session.
  const TimeLogParseResult open = parse("start 2024-01-15 09:00\n10:00, a\nstart 2024-01-15 11:00\n12:00, b\n");
  ASSERT_EQ(open.entries.size(), 2u);
  EXPECT_EQ(open.entries[0].session_meta.session_ref, "start 2024-01-15 09:00");
  EXPECT_EQ(open.entries[1].session_meta.session_ref, "start 2024-01-15 11:00");
}

TEST(TimeLogClock, DurationsAndReadings) {
  const std::vector<std::pair<double, std::string>> durations = {
      {5400, "1h30min"}, {600, "10min"}, {90000, "1d1h0min"}, {0, "0min"},
      {-600, "-10min"},  {-90, "-2min"}, {3660, "1h1min"},    {8 * 86400, "1w1d0h0min"}};
  for (const auto& [seconds, text] : durations) {
    EXPECT_EQ(seconds_to_duration(seconds), text);
    if (seconds >= 0) {
      EXPECT_EQ(duration_to_seconds(text), seconds) << text;
    }
  }
  EXPECT_TRUE(std::isnan(duration_to_seconds("xmin")));

  TimeLogReader reader;
  reader.last_known_time_zone = "UTC";
  EXPECT_TRUE(reader.interpret("10:30", "H:i").report_date.empty()) << "no date known yet";
  EXPECT_EQ(reader.interpret("2024-01-15 02:00", "Y-m-d H:i").report_date, "2024-01-14");
  EXPECT_EQ(reader.interpret("2024-01-15 06:00", "Y-m-d H:i").report_date, "2024-01-15");
  EXPECT_EQ(reader.interpret("9:30 ca", "H:i").instant, 1705311000);
  EXPECT_TRUE(reader.interpret("ca 9:30", "H:i").report_date.empty());
  EXPECT_FALSE(reader.parse_log_comment("12.5").is_log_comment);
  const LogComment bare = reader.parse_log_comment("12.5, text");
  EXPECT_TRUE(bare.is_log_comment);
  EXPECT_EQ(utc_text(bare.instant, false), "2024-01-15 12:05");
  EXPECT_TRUE(reader.interpret("2024-02-30 10:00", "Y-m-d H:i").report_date.empty());

  reader.last_known_time_zone = "Nowhere/Land";
  EXPECT_EQ(reader.interpret("2024-01-15 10:00", "Y-m-d H:i").instant, 1705312800);
  EXPECT_EQ(reader.last_error_class, kInvalidZoneClass);
  EXPECT_NE(reader.last_error_message.find("Unknown time zone"), std::string::npos);
  EXPECT_EQ(reader.last_used_time_zone, "UTC");

  EXPECT_EQ(utf16_length("a\xF0\x9F\x92\xA1"
                         "b"),
            4u);
  EXPECT_TRUE(is_probable_start_stop_line("pause->"));
  EXPECT_FALSE(is_probable_start_stop_line("# pause 10:00"));
  EXPECT_FALSE(is_probable_start_stop_line("start_pause 10:00"));
}

}  // namespace
}  // namespace qm::time_logs
