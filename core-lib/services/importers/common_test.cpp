#include "core-lib/services/importers/common.h"

#include <gtest/gtest.h>

#include <string>

#include "core-lib/services/importers/importer_test_support.h"
#include "base/testing/log_capture.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::services::importers {
namespace {

TEST(ImporterOffsets, ReadsSignAndFourDigits) {
  struct Case {
    std::string_view text;
    std::int64_t seconds;
  };
  const Case cases[] = {{"+0200", 7200},
                        {"-0530", -19800},
                        {"+02:00", 7200},
                        {"Z", 0},
                        {"", 0},
                        {"+9999", 99 * 3600 + 99 * 60},
                        {"\xe2\x88\x92"
                         "0500",
                         0}};
  for (const Case& c : cases) EXPECT_EQ(parse_utc_offset(c.text), c.seconds) << c.text;
}

TEST(ImporterDates, LocalDayAndSlotRoundsDownToFiveMinutes) {
  // 2024-03-05 06:07:30 UTC is 08:07:30 at +0200.
  EXPECT_EQ(local_day_and_slot(1709618850, "+0200"), (DayAndSlot{"2024-03-05", 485}));
  EXPECT_EQ(local_day_and_slot(-1, "+0000"), (DayAndSlot{"1969-12-31", 1435}));
  EXPECT_EQ(local_day_and_slot(INT64_C(1) << 60, "+0000").date, "");
}

TEST(ImporterDates, Rfc3339InOffsetNeverWritesZ) {
  const std::int64_t t = 1709641800;  // 2024-03-05T12:30:00Z
  EXPECT_EQ(rfc3339_in_offset(t, "+0200"), "2024-03-05T14:30:00+02:00");
  EXPECT_EQ(rfc3339_in_offset(t, "+0000"), "2024-03-05T12:30:00+00:00");
  EXPECT_EQ(rfc3339_in_offset(t, "-0530"), "2024-03-05T07:00:00-05:30");
  EXPECT_EQ(rfc3339_in_offset(t, "+9999"), "2024-03-05T12:30:00+00:00");
  EXPECT_EQ(rfc3339_in_offset(INT64_C(1) << 60, "+0000"), "");
}

TEST(ImporterDates, LocalDateFollowsTheSystemZone) {
  {
    testing::ScopedTimeZone zone("America/New_York");
    EXPECT_EQ(local_date_of_timestamp(0), "1969-12-31");
  }
  {
    testing::ScopedTimeZone zone("UTC");
    EXPECT_EQ(local_date_of_timestamp(0), "1970-01-01");
    EXPECT_EQ(local_date_of_timestamp(INT64_C(1) << 60), "1970-01-01");
  }
  // 23:30 UTC on 1 March, in a zone at +01:00 that day, is 2 March.
  testing::ScopedTimeZone zone("Europe/Paris");
  const models::BreadcrumbEntry e = message_entry("WhatsApp", "Ann", "", "hi", 1709335800, "+0100");
  EXPECT_EQ(e.date, "2024-03-02");
  EXPECT_EQ(e.ts, 1709335800);
  EXPECT_EQ(e.text, ": hi");
  EXPECT_EQ(e.tz, "+0100");
}

TEST(ImporterFiles, ReplacesThroughATemporarySibling) {
  qm::testing::TempDir dir;
  const auto target = dir.path() / "data.json";
  // A link planted at a temporary name beside the file is not written through.
  const auto secret = dir.write("secret", "keep");
  std::filesystem::create_symlink(secret, dir.path() / "data.tmp-write");
  ASSERT_TRUE(write_replacing_file(target, "one"));
  ASSERT_TRUE(write_replacing_file(target, "two"));
  EXPECT_EQ(testing::read_text(target), "two");
  EXPECT_EQ(testing::read_text(secret), "keep");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);  // data.json, secret, the link

  const auto missing = dir.path() / "gone" / "data.json";
  auto failed = write_replacing_file(missing, "x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message().rfind("Failed to write " + (dir.path() / "gone" / ".data.json.").string(), 0), 0u)
      << failed.error().message();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "gone"));
}

TEST(ImporterMessageTimes, ReadOnlyFullRfc3339) {
  EXPECT_EQ(read_message_time("2024-05-01 12:00:00Z"), 1714564800);
  EXPECT_EQ(read_message_time("2024-05-01t12:00:00.75z"), 1714564800);
  EXPECT_EQ(read_message_time("2024-05-01T14:00:00+02:00"), 1714564800);
  EXPECT_EQ(read_message_time("2024-05-01 12:00:00"), std::nullopt);
  EXPECT_EQ(read_message_time("2024-05-01T12:00:00Z "), std::nullopt);
  EXPECT_EQ(read_message_time("2024-05-01"), std::nullopt);
}

TEST(ImporterPrograms, CandidateThenWhichThenNothing) {
  qm::testing::TempDir dir;
  qm::testing::ScopedEnv env;
  qm::testing::LogCapture logs;
  // A folder at a candidate path counts: running it fails later.
  const std::string folder = dir.path().string();
  EXPECT_EQ(locate_importer_program(std::vector<std::string>{"/no/such/tool", folder}, "tool", "tool", "t"), folder);

  const auto bin = dir.path() / "bin";
  testing::write_stand_in(bin, "which", "printf '/opt/found/tool\\n'");
  env.set("PATH", bin.string());
  EXPECT_EQ(locate_importer_program(std::vector<std::string>{"/no/such/tool"}, "tool", "tool", "t"), "/opt/found/tool");
  EXPECT_EQ(1, logs.count("tool found at: /opt/found/tool"));

  env.set("PATH", (dir.path() / "empty").string());
  EXPECT_EQ(locate_importer_program(std::vector<std::string>{}, "tool", "tool", "t"), std::nullopt);
  EXPECT_EQ(1, logs.count("tool not found"));
}

}  // namespace
}  // namespace qm::services::importers
