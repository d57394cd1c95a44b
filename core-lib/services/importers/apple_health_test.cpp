#include <archive.h>
#include <chrono>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core-lib/services/importers/apple_health.h"
#include "core-lib/services/importers/health_day_lines.h"
#include "core-lib/services/importers/importer_test_support.h"
#include "core-lib/services/importers/xml_events.h"
#include "core-lib/services/testing/identity_vault.h"
#include "base/testing/log_capture.h"

namespace qm::services::importers {
namespace {
namespace fs = std::filesystem;

void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& members) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const auto& [name, data] : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    archive_write_header(a, e);
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

std::string record(std::string_view type, std::string_view start, std::string_view end, std::string_view value,
                   std::string_view unit = "count", std::string_view source = "Watch") {
  return fmt::format(R"(<Record type="{}" sourceName="{}" unit="{}" startDate="{}" endDate="{}" value="{}"/>)", type,
                     source, unit, start, end, value) +
         "\n";
}

// An export as the Health app writes it: a DOCTYPE with its internal subset,
// records, a workout with statistics and a route reference.
std::string export_xml(std::string_view body) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE HealthData [
<!ELEMENT HealthData (ExportDate,Me,(Record|Correlation|Workout|ActivitySummary|ClinicalRecord)*)>
<!ATTLIST HealthData locale CDATA #REQUIRED>
]>
<HealthData locale="en_SE">
 <ExportDate value="2024-03-12 09:00:00 +0100"/>
)") + std::string(body) +
         "</HealthData>\n";
}

const std::string kRoute = R"(<?xml version="1.0"?><gpx><trk><trkseg>
<trkpt lon="18.0600" lat="59.3300"><ele>1</ele></trkpt>
<trkpt lat="59.3400"></trkpt>
<trkpt lat="59.3500" lon="18.0800"/>
</trkseg></trk></gpx>)";

std::string workout(std::string_view route_path) {
  return fmt::format(
      R"( <Workout workoutActivityType="HKWorkoutActivityTypeCycling" duration="40" totalDistance="12.5" totalDistanceUnit="km" totalEnergyBurned="0" startDate="2024-03-10 07:10:00 +0100" endDate="2024-03-10 07:50:00 +0100">
  <WorkoutStatistics type="HKQuantityTypeIdentifierActiveEnergyBurned" sum="310.4" unit="kcal"/>
  <WorkoutStatistics type="HKQuantityTypeIdentifierDistanceCycling" sum="4.2" unit="km"/>
  <WorkoutRoute sourceName="Watch"><FileReference path="{}"/></WorkoutRoute>
 </Workout>
)",
      route_path);
}

const models::Span* span_of(const HealthDay& d, std::string_view kind) {
  for (const auto& s : d.spans)
    if (s.kind == kind) return &s;
  return nullptr;
}

TEST(HealthExportDates, ReadOnlyTheExportsForm) {
  EXPECT_EQ(parse_health_date("2024-03-10 07:15:00 +01:00"),
            (HealthDate{.day = "2024-03-10", .instant = 1710051300, .offset = "+0100"}));
  EXPECT_EQ(parse_health_date("2024-03-10 07:15:00 +0100")->instant, 1710051300);
  for (const char* bad : {"2024-03-10T07:15:00+0100", "2024-03-10 07:15 +0100", "2024-02-30 07:15:00 +0100", ""})
    EXPECT_EQ(parse_health_date(bad), std::nullopt) << bad;
  EXPECT_DOUBLE_EQ(unit_factor("mi"), 1609.344);
  EXPECT_DOUBLE_EQ(unit_factor("KM"), 1);
  EXPECT_EQ(gpx_attribute(R"( lon="18.06" lat="59.33")", "lat"), 59.33);
  EXPECT_EQ(gpx_attribute(R"( lat=59.33)", "lat"), std::nullopt);
}

TEST(HealthExport, SlotsSourcesLevelsRestingAndSleep) {
  qm::testing::TempDir dir;
  const std::string body =
      // 600 steps over 10:02:30-10:12:30: 150, 300, 150.
      record("HKQuantityTypeIdentifierStepCount", "2024-03-10 10:02:30 +0100", "2024-03-10 10:12:30 +0100", "600") +
      // Two sources in one slot: the larger counts; one source's pieces add up.
      record("HKQuantityTypeIdentifierStepCount", "2024-03-10 11:00:00 +0100", "2024-03-10 11:00:00 +0100", "500",
             "count", "Phone") +
      record("HKQuantityTypeIdentifierStepCount", "2024-03-10 11:01:00 +0100", "2024-03-10 11:01:00 +0100", "200") +
      record("HKQuantityTypeIdentifierStepCount", "2024-03-10 11:02:00 +0100", "2024-03-10 11:02:00 +0100", "200") +
      record("HKQuantityTypeIdentifierStepCount", "2024-03-10 11:03:00 +0100", "2024-03-10 11:03:00 +0100", "0") +
      record("HKQuantityTypeIdentifierDistanceWalkingRunning", "2024-03-10 11:00:00 +0100", "2024-03-10 11:00:00 +0100",
             "0.5", "km") +
      // A 12-minute sound exposure lands in three slots whole.
      record("HKQuantityTypeIdentifierEnvironmentalAudioExposure", "2024-03-10 10:03:00 +0100",
             "2024-03-10 10:15:00 +0100", "85", "dBASPL") +
      record("HKQuantityTypeIdentifierHeartRate", "2024-03-10 10:00:00 +0100", "2024-03-10 10:00:00 +0100", "70",
             "count/min") +
      record("HKQuantityTypeIdentifierHeartRate", "2024-03-10 10:01:00 +0100", "2024-03-10 10:01:00 +0100", "90",
             "count/min") +
      record("HKQuantityTypeIdentifierRestingHeartRate", "2024-03-10 08:00:00 +0100", "2024-03-10 08:00:00 +0100", "61",
             "count/min") +
      record("HKQuantityTypeIdentifierRestingHeartRate", "2024-03-10 09:00:00 +0100", "2024-03-10 09:00:00 +0100", "62",
             "count/min") +
      record("HKQuantityTypeIdentifierRestingHeartRate", "2024-03-11 09:00:00 +0100", "2024-03-11 09:00:00 +0100", "58",
             "count/min") +
      record("HKQuantityTypeIdentifierDietaryCaffeine", "2024-03-10 09:30:00 +0100", "2024-03-10 09:30:00 +0100",
             "0.095", "g", "Caf&amp;e") +
      // Watch and phone sleep overlap: one span, under the day it began.
      record("HKCategoryTypeIdentifierSleepAnalysis", "2024-03-09 23:00:00 +0100", "2024-03-10 01:00:00 +0100",
             "HKCategoryValueSleepAnalysisAsleepCore") +
      record("HKCategoryTypeIdentifierSleepAnalysis", "2024-03-10 00:30:00 +0100", "2024-03-10 06:00:00 +0100",
             "HKCategoryValueSleepAnalysisAsleepUnspecified", "", "Phone") +
      record("HKCategoryTypeIdentifierSleepAnalysis", "2024-03-10 22:00:00 +0100", "2024-03-10 23:00:00 +0100",
             "HKCategoryValueSleepAnalysisInBed") +
      record("HKQuantityTypeIdentifierActiveEnergyBurned", "2024-03-10 10:00:00 +0100", "2024-03-10 10:05:00 +0100",
             "50", "kcal");
  const fs::path xml = dir.write("export.xml", export_xml(body));
  auto days = read_apple_health_export(xml.string());
  ASSERT_TRUE(days) << days.error().display();
  ASSERT_EQ(days->size(), 3u);
  const HealthDay& sat = (*days)[0];
  EXPECT_EQ(sat.date, "2024-03-09");
  ASSERT_EQ(sat.spans.size(), 1u);
  EXPECT_EQ(sat.spans[0].start, "2024-03-09T23:00:00+01:00");
  EXPECT_EQ(sat.spans[0].end, "2024-03-10T06:00:00+01:00");

  const HealthDay& sun = (*days)[1];
  EXPECT_EQ(sun.tz, "+0100");
  EXPECT_EQ(sun.resting_hr, 62);  // 61.5 rounds away from zero
  const auto& steps = sun.sums.at("steps");
  EXPECT_DOUBLE_EQ(steps.at(600), 150);
  EXPECT_DOUBLE_EQ(steps.at(605), 300);
  EXPECT_DOUBLE_EQ(steps.at(610), 150);
  EXPECT_DOUBLE_EQ(steps.at(660), 500);  // Phone's 500 against the watch's 200 + 200
  EXPECT_DOUBLE_EQ(sun.sums.at("walk_m").at(660), 500);
  EXPECT_EQ(sun.levels.at("noise_db").size(), 3u);
  EXPECT_EQ(sun.levels.at("noise_db").at(610), (std::pair<double, double>{85, 85}));
  EXPECT_EQ(sun.levels.at("hr").at(600), (std::pair<double, double>{80, 90}));
  const models::Span* caffeine = span_of(sun, "caffeine");
  ASSERT_TRUE(caffeine);
  EXPECT_DOUBLE_EQ(*caffeine->value, 95);

  const HealthDay& mon = (*days)[2];
  EXPECT_EQ(mon.tz, "+0000");  // only a resting heart rate
  EXPECT_EQ(mon.resting_hr, 58);
}

TEST(HealthExport, ASampleCoveringMoreThanADayIsRefusedAndCounted) {
  qm::testing::TempDir dir;
  qm::testing::LogCapture logs;
  const std::string body =
      // Damaged end years: spread over five-minute slots these would be
      // millions of slots and a day note for every day up to that year.
      record("HKQuantityTypeIdentifierStepCount", "2024-03-10 10:00:00 +0100", "9999-12-31 23:59:59 +0100", "600") +
      record("HKQuantityTypeIdentifierHeartRate", "2024-03-10 10:00:00 +0100", "2124-03-10 10:00:00 +0100", "70") +
      record("HKQuantityTypeIdentifierDistanceWalkingRunning", "2024-03-10 10:00:00 +0100", "2024-03-11 10:00:01 +0100",
             "5", "km") +
      // A day exactly is still spread, and the rest of the export is read.
      record("HKQuantityTypeIdentifierStepCount", "2024-03-10 12:00:00 +0100", "2024-03-11 12:00:00 +0100", "288") +
      record("HKQuantityTypeIdentifierHeartRate", "2024-03-10 10:00:00 +0100", "2024-03-10 10:00:00 +0100", "80") +
      // A span reaching far ahead is one span, not a spread: it stays.
      record("HKCategoryTypeIdentifierMindfulSession", "2024-03-10 09:00:00 +0100", "9999-12-31 23:59:59 +0100", "");
  const fs::path xml = dir.write("export.xml", export_xml(body));
  const auto began = std::chrono::steady_clock::now();
  std::vector<HealthDay> days;
  auto read = read_apple_health_export(xml.string(), [&](HealthDay&& d) { days.push_back(std::move(d)); });
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(read->refused_samples, 3u);
  EXPECT_EQ(logs.count("Apple Health export: 3 sample(s) covering more than a day were left out: " + xml.string()), 1);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].date, "2024-03-10");
  EXPECT_EQ(days[0].levels.at("hr").size(), 1u);
  EXPECT_EQ(days[0].sums.count("walk_m"), 0u);
  EXPECT_DOUBLE_EQ(days[0].sums.at("steps").at(720), 1);
  EXPECT_EQ(days[0].sums.at("steps").size(), 144u);
  EXPECT_EQ(days[1].sums.at("steps").size(), 144u);
  const models::Span* mindful = span_of(days[0], "mindful");
  ASSERT_TRUE(mindful);
  EXPECT_EQ(mindful->end, "9999-12-31T23:59:59+01:00");
}

TEST(HealthExport, ZippedExportWithWorkoutRoutesAndAnErrorHalfWay) {
  qm::testing::TempDir dir;
  qm::testing::LogCapture logs;
  const std::string body =
      workout("/workout-routes/route_1.gpx") +
      record("HKQuantityTypeIdentifierStepCount", "2024-03-10 12:00:00 +0100", "2024-03-10 12:00:00 +0100", "42") +
      "<Record type=\"broken\" <<<\n" +
      record("HKQuantityTypeIdentifierStepCount", "2024-03-10 13:00:00 +0100", "2024-03-10 13:00:00 +0100", "99");
  const fs::path zip = dir / "Export.ZIP";
  write_zip(zip, {{"apple_health_export/export_cda.xml", "<x/>"},
                  {"apple_health_export/export.xml", export_xml(body)},
                  {"apple_health_export/workout-routes/route_1.gpx", kRoute}});
  auto days = read_apple_health_export(zip.string());
  ASSERT_TRUE(days) << days.error().display();
  ASSERT_EQ(days->size(), 1u);
  const HealthDay& d = days->front();
  EXPECT_EQ(d.sums.at("steps").size(), 1u);  // the record after the error is not read
  const models::Span* w = span_of(d, "workout");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->type, "Cycling");
  EXPECT_EQ(w->distance_m, 12500);
  EXPECT_EQ(w->kcal, 310);
  EXPECT_EQ(w->route_start, (std::array<double, 2>{59.33, 18.06}));
  EXPECT_EQ(w->route_end, (std::array<double, 2>{59.35, 18.08}));
  EXPECT_EQ(logs.count("Apple Health XML parse error: "), 1);

  const fs::path plain_zip = dir / "other.zip";
  write_zip(plain_zip, {{"apple_health_export/export_cda.xml", "<x/>"}});
  auto missing = read_apple_health_export(plain_zip.string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "export.xml not found in zip archive");
  auto not_zip = read_apple_health_export(dir.write("bad.zip", "not a zip").string());
  ASSERT_FALSE(not_zip);
  EXPECT_TRUE(not_zip.error().display().starts_with("Failed to"));

  // Beside a plain export.xml the route is read from its folder; a path out of it is not followed.
  dir.write("plain/workout-routes/route_1.gpx", kRoute);
  dir.write("secret.gpx", kRoute);
  const fs::path xml =
      dir.write("plain/export.xml", export_xml(workout("/workout-routes/route_1.gpx") + workout("../secret.gpx")));
  days = read_apple_health_export(xml.string());
  ASSERT_TRUE(days);
  ASSERT_EQ(days->front().spans.size(), 2u);
  EXPECT_TRUE(days->front().spans[0].route_start);
  EXPECT_FALSE(days->front().spans[1].route_start);
}

TEST(AppleHealthExport, AZipBombIsRefusedQuicklyAndAFileIsReadOnceAtATime) {
  qm::testing::TempDir dir;
  // 32 MiB of blanks in the element: a zip of some tens of kilobytes.
  const fs::path zip = dir / "export.zip";
  {
    std::string body =
        record("HKQuantityTypeIdentifierStepCount", "2024-03-10 12:00:00 +0100", "2024-03-10 12:00:00 +0100", "42");
    body.append(std::size_t{32} << 20, ' ');
    write_zip(zip, {{"apple_health_export/export.xml", export_xml(body)}});
  }
  ASSERT_LT(fs::file_size(zip), std::uintmax_t{1} << 20);
  const auto began = std::chrono::steady_clock::now();
  auto refused = read_apple_health_export(zip.string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "Refused to extract: apple_health_export/export.xml expands to more than 100 times its compressed size");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  // Under bounds that allow it the same export reads as ever.
  auto allowed = read_apple_health_export(zip.string(), {.most_ratio = 1u << 20});
  ASSERT_TRUE(allowed) << allowed.error().display();
  ASSERT_EQ(allowed->size(), 1u);
  EXPECT_EQ(allowed->front().sums.at("steps").begin()->second, 42);

  // A second reading of the same file while the first runs is refused;
  // the file is free again once the first has ended.
  std::optional<Result<std::vector<HealthDay>>> second;
  auto first = read_apple_health_export(
      zip.string(), [&](HealthDay&&) { second = read_apple_health_export((dir / "." / "export.zip").string()); },
      {.most_ratio = 1u << 20});
  ASSERT_TRUE(first);
  ASSERT_TRUE(second.has_value());
  ASSERT_FALSE(*second);
  EXPECT_EQ(second->error().display(),
            "Apple Health export is already being imported: " + (dir / "." / "export.zip").string());
  EXPECT_TRUE(read_apple_health_export(zip.string(), {.most_ratio = 1u << 20}));
}

TEST(XmlEvents, InputWithoutAnElementEventPastTheBoundEndsTheReading) {
  int starts = 0;
  XmlStart on_start = [&](std::string_view, std::span<const XmlAttribute>) { ++starts; };
  XmlEnd on_end = [](std::string_view) {};
  XmlEventFeed feed(on_start, on_end, 1000);
  EXPECT_TRUE(feed.feed("<a><b x=\"1\"/>"));
  EXPECT_TRUE(feed.feed("<c y=\"" + std::string(600, 'v')));
  EXPECT_FALSE(feed.feed(std::string(600, 'v')));
  EXPECT_EQ(feed.finish().syntax_error, "more than 1000 bytes without an element's start or end at line 1");
  EXPECT_EQ(starts, 2);

  XmlEventFeed whole(on_start, on_end, 1000);
  EXPECT_TRUE(whole.feed("<a><b x=\"1\"/>"));
  EXPECT_TRUE(whole.feed("</a>"));
  EXPECT_EQ(whole.finish().syntax_error, std::nullopt);
  EXPECT_EQ(starts, 4);
}

TEST(HealthDayLines, TheDayInWords) {
  HealthDay d;
  d.date = "2024-03-10";
  d.tz = "+0100";
  d.resting_hr = 55;
  // 07:00 and 07:10 walking bridged under G = 5: one walk 07:00-07:15.
  d.sums["steps"] = {{420, 700}, {430, 800}, {1200, 19}};
  d.sums["walk_m"] = {{420, 500}, {430, 600}};
  d.sums["floors"] = {{430, 3}};
  d.levels["hr"] = {{600, {120, 130}}, {1435, {60, 61}}};
  auto span = [](std::string kind, std::string start, std::string end = "") {
    models::Span x;
    x.kind = std::move(kind);
    x.start = std::move(start);
    x.end = std::move(end);
    return x;
  };
  models::Span run = span("workout", "2024-03-10T06:30:00+01:00", "2024-03-10T07:15:00+01:00");
  run.type = "  ";
  run.distance_m = 8200;
  run.kcal = 520;
  run.route_start = std::array<double, 2>{52.52, 13.405};
  run.route_end = std::array<double, 2>{52.5163, 13.3777};
  models::Span mood = span("mood", "2024-03-10 12:00:00+01:00");
  mood.valence = -0.2;
  mood.labels = {"Tired"};
  mood.about = {"Work", "Family"};
  const models::Span nap = span("asleep", "2024-03-10T13:00:00+01:00", "2024-03-10T14:00:00+01:00");
  const models::Span wash1 = span("handwashing", "2024-03-10T12:30:00+01:00");
  const models::Span wash2 = span("handwashing", "2024-03-10T08:01:00+01:00");
  const models::Span teeth = span("toothbrushing", "2024-03-10T22:00:00+01:00", "2024-03-10T22:00:20+01:00");
  d.spans = {run, mood, nap, wash1, wash2, teeth};
  std::vector<std::string> lines;
  for (const auto& e : health_day_entries(d)) lines.push_back(e.source_detail + " | " + e.text);
  // NOLINTBEGIN(bugprone-suspicious-missing-comma): each long entry line is one text in two pieces
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "Day | Day: 1,519 steps, 1.10 km on foot, 3 floors climbed, resting heart rate 55 bpm; first steps "
                "around 07:00, last around 07:15; heart readings 10:00-00:00",
                "Workout | Workout: 06:30-07:15 (45min, 8.20 km, 520kcal), route from 52.5200,13.4050 to "
                "52.5163,13.3777",
                "On foot | On foot: 07:00-07:15 (1,500 steps, 1.10 km, 3 floors)",
                "Handwashing | Washed hands at 08:01, 12:30",
                "Heart rate up | Heart rate up while not moving: 10:00-10:05 (up to 130 bpm)",
                "State of Mind | Feeling: unpleasant (Tired), about Work, Family", "Nap | Nap: 13:00-14:00 (1.0h)",
                "Toothbrushing | Brushed teeth (1 min)"}));
  // NOLINTEND(bugprone-suspicious-missing-comma)
  EXPECT_EQ(group_thousands(1000), "1,000");
  EXPECT_EQ(group_thousands(-1234), "-1,234");
  EXPECT_EQ(group_thousands(100), "100");

  HealthDay table;
  table.date = "2024-03-10";
  table.sums["steps"] = {{420, 123.4}, {1435, 2.5}};
  table.sums["swim_m"] = {};
  table.levels["hr"] = {{420, {71.6, 95}}, {425, {70, 80}}};
  EXPECT_EQ(five_minute_table(table),
            "\n## Every 5 minutes\n\n_Heart, surroundings and headphones are average/highest in the slot._\n\n"
            "| time | steps | heart bpm |\n|---|---|---|\n| 07:00 | 123 | 72/95 |\n| 07:05 |  | 70/80 |\n"
            "| 23:55 | 3 |  |\n");
  table.date = "2024-13-01";
  EXPECT_EQ(five_minute_table(table), "");
}

class PhoneHealth : public qm::testing::IdentityVault {
 protected:
  void SetUp() override {
    IdentityVault::SetUp();
    configure();
  }
};

TEST_F(PhoneHealth, DaysOfBothFormsAndRefusals) {
  auto day = [](std::uint32_t v, std::string date, std::string tz) {
    models::PhoneHealthDay d;
    d.v = v;
    d.date = std::move(date);
    d.tz = std::move(tz);
    return d;
  };
  models::PhoneHealthDay totals = day(1, "2024-03-10", "+0100");
  totals.steps = 8000;
  totals.distance_m = 5234;
  totals.sleep_minutes = 455;
  totals.sleep_start = "2024-03-09T23:10:00+01:00";
  totals.sleep_end = "2024-03-10T06:45:00+01:00";
  totals.workouts = {{.type = "Running",
                      .start = "2024-03-10T07:10:00+01:00",
                      .end = "2024-03-10T07:55:00+01:00",
                      .distance_m = 5200,
                      .kcal = 320},
                     {.type = "", .start = "not a time", .end = "", .distance_m = {}, .kcal = {}}};
  models::PhoneHealthDay signals = day(2, "2024-03-11", "+0100");
  signals.resting_hr = 58;
  signals.sums["steps"] = {{420.0, 123.0}};
  const models::PhoneHealthDay wrong_version = day(3, "2024-03-12", "+0100");
  const models::PhoneHealthDay short_tz = day(1, "2024-03-12", "+100");
  const models::PhoneHealthDay bad_month = day(2, "2024-13-01", "+0100");

  PhoneDayEntries lines = iphone_day_entries({totals, signals, wrong_version, short_tz, bad_month});
  EXPECT_EQ(lines.refused, 3u);
  std::vector<std::string> texts;
  for (const auto& e : lines.entries) texts.push_back(fmt::format("{} {}", e.ts, e.text));
  EXPECT_EQ(texts,
            (std::vector<std::string>{
                "1710022200 Sleep: 23:10-06:45 (7.6h asleep)", "1710025200 Steps: 8000 (day total)",
                "1710025200 Distance: 5.23km walking and running (day total)",
                "1710051000 Running: 07:10-07:55 (45min, 5.20km, 320kcal)",
                "1710111600 Day: 123 steps, resting heart rate 58 bpm; first steps around 07:00, last around 07:05"}));
  EXPECT_EQ(lines.tables.count("2024-03-11"), 1u);

  auto written = write_iphone_health_days({totals, signals, wrong_version}, "alice", {registry(), notes()});
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_EQ(written->entries, 5u);
  EXPECT_EQ(written->refused, 1u);
  const std::string note = testing::read_text(day_notes("health") / "2024-03-11.md");
  EXPECT_NE(note.find("source_id: apple-health-iphone"), std::string::npos) << note;
  EXPECT_NE(note.find("## Every 5 minutes"), std::string::npos) << note;
  // Sending a day again replaces that day only.
  totals.steps = 9000;
  ASSERT_TRUE(write_iphone_health_days({totals}, "alice", {registry(), notes()}));
  const std::string again = testing::read_text(day_notes("health") / "2024-03-10.md");
  EXPECT_NE(again.find("Steps: 9000"), std::string::npos);
  EXPECT_EQ(again.find("Steps: 8000"), std::string::npos);
  EXPECT_TRUE(fs::exists(day_notes("health") / "2024-03-11.md"));
}

TEST_F(PhoneHealth, AConfiguredExportIsImportedWhole) {
  testing::ScopedTimeZone tz("UTC");
  const fs::path xml = dir_.write("export/export.xml",
                                  export_xml(record("HKQuantityTypeIdentifierStepCount", "2024-03-10 07:00:00 +0100",
                                                    "2024-03-10 07:05:00 +0100", "700")));
  models::BreadcrumbSource source{.id = "ah",
                                  .identity_id = "alice",
                                  .account_id = {},
                                  .enabled = true,
                                  .source_type = {},
                                  .label = "Health",
                                  .last_imported_at = {}};
  auto n = import_apple_health_export(source, {.path = xml.string()}, {registry(), notes()});
  ASSERT_TRUE(n) << n.error().display();
  EXPECT_EQ(*n, 2u);  // the day line and the walk
  EXPECT_EQ(testing::read_text(day_notes("health") / "2024-03-10.md"),
            "---\ntype: breadcrumbs\nsource: health\nlabel: Health\ndate: 2024-03-10\nidentity: alice\nsource_id: ah\n"
            "---\n\n- 00:00 (+0100) Day: 700 steps; first steps around 07:00, last around 07:05\n"
            "- 07:00 (+0100) [0.1h] On foot: 07:00-07:05 (700 steps)\n"
            "\n## Every 5 minutes\n\n_Heart, surroundings and headphones are average/highest in the slot._\n\n"
            "| time | steps |\n|---|---|\n| 07:00 | 700 |\n");
  auto missing = import_apple_health_export(source, {.path = (dir_ / "none.zip").string()}, {registry(), notes()});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Apple Health export not found: " + (dir_ / "none.zip").string());
}

}  // namespace
}  // namespace qm::services::importers
