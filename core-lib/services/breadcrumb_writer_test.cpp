#include "core-lib/services/breadcrumb_writer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "codec/codec.h"
#include "core-lib/services/registry_index/time_entries.h"
#include "core-lib/services/testing/identity_vault.h"
#include "base/rfc3339.h"
#include "platform/testing/kill_rounds.h"
#include "platform/testing/stuck_fifo.h"

namespace qm::services {
namespace {
namespace fs = std::filesystem;
using models::BreadcrumbEntry;

constexpr std::int64_t k0800Utc = 1714550400;  // 2024-05-01 08:00:00 UTC

BreadcrumbEntry entry(std::int64_t ts, std::string date, std::string text, double hours = 0, std::string tz = "+0100") {
  return {.ts = ts,
          .source = "Watch",
          .source_detail = "wrist",
          .date = std::move(date),
          .hours = hours,
          .text = std::move(text),
          .tz = std::move(tz)};
}

models::BreadcrumbSource source() {
  models::BreadcrumbSource s;
  s.id = "git-1";
  s.identity_id = "alice";
  s.label = "Code";
  s.enabled = true;
  return s;
}

class BreadcrumbWriter : public testing::IdentityVault {
 protected:
  BreadcrumbFolders folders() const { return {registry(), notes()}; }
  fs::path data_file() const { return notes() / "parsed-time-logs" / "breadcrumb-git-1" / "data.json"; }
  models::DataJson read_data() const {
    auto file = codec::read_from_text<models::DataJson>(qm::testing::TempDir::read(data_file()));
    EXPECT_TRUE(file) << (file ? "" : file.error().display());
    return file ? *file : models::DataJson{};
  }
  static std::vector<std::string> texts(const models::DataJson& file) {
    std::vector<std::string> out;
    for (const auto& e : file.entries) out.push_back(e.text);
    return out;
  }
};

TEST_F(BreadcrumbWriter, NothingToWriteNeedsNoIdentityAndMakesNoFolder) {
  configure(false);
  auto n = write_breadcrumb_entries_scoped({}, source(), folders(), "git");
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
  EXPECT_TRUE(merge_breadcrumb_entries({}, {}, source(), folders(), "git").has_value());
  EXPECT_FALSE(fs::exists(registry()));
  EXPECT_FALSE(fs::exists(notes() / "parsed-time-logs"));

  auto refused = write_breadcrumb_entries_scoped({entry(k0800Utc, "2024-05-01", "a")}, source(), folders(), "git");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "No active identity configured \xe2\x80\x94 run migration first");
  EXPECT_FALSE(fs::exists(registry()));
  EXPECT_FALSE(fs::exists(notes() / "parsed-time-logs"));
}

TEST_F(BreadcrumbWriter, DayNotesShowLocalTimesInOrderAndTheDataFileKeepsInputOrder) {
  configure();
  const std::vector<BreadcrumbEntry> entries = {
      entry(k0800Utc + 4 * 3600, "2024-05-01", "later", 2),
      entry(k0800Utc, "2024-05-01", "earlier", 0.333),
      entry(k0800Utc + 3600, "2024-05-01", "no duration", 0, ""),
      entry(k0800Utc + 86400, "2024-05-02", "next day"),
  };
  BreadcrumbDayExtras extras{{"2024-05-02", "\n## Summary\n"}};
  auto n = write_breadcrumb_entries(entries, extras, source(), folders(), "watch");
  ASSERT_TRUE(n) << n.error().display();
  EXPECT_EQ(*n, 4u);

  const std::string head =
      "---\ntype: breadcrumbs\nsource: watch\nlabel: Code\ndate: 2024-05-01\nidentity: alice\n"
      "source_id: git-1\n---\n\n";
  EXPECT_EQ(qm::testing::TempDir::read(day_notes("watch") / "2024-05-01.md"),
            head + "- 09:00 (+0100) [0.3h] earlier\n- 09:00 () no duration\n- 13:00 (+0100) [2.0h] later\n");
  EXPECT_EQ(qm::testing::TempDir::read(day_notes("watch") / "2024-05-02.md"),
            "---\ntype: breadcrumbs\nsource: watch\nlabel: Code\ndate: 2024-05-02\nidentity: alice\n"
            "source_id: git-1\n---\n\n- 09:00 (+0100) next day\n\n## Summary\n");

  const std::string text = qm::testing::TempDir::read(data_file());
  EXPECT_TRUE(text.starts_with("{\n  \"metadata\": {\n    \"sourceHash\": \"")) << text;
  EXPECT_NE(text.find("\"parseStatus\": \"OK\",\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"sourcePath\": \"breadcrumb-git-1\",\n    \"itemType\": \"breadcrumb\"\n  },\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("{\n      \"ts\": 1714564800,\n      \"source\": \"Watch\",\n      \"source_detail\": "
                      "\"wrist\",\n      \"date\": \"2024-05-01\",\n      \"hours\": 2.0,\n      \"text\": \"later\",\n"
                      "      \"tz\": \"+0100\"\n    }"),
            std::string::npos)
      << text;
  EXPECT_FALSE(text.ends_with("\n"));

  const models::DataJson file = read_data();
  EXPECT_EQ(file.entries, entries);
  EXPECT_EQ(file.metadata.source_hash, models::breadcrumb_digest(entries));
  EXPECT_EQ(file.metadata.source_hash.size(), 32u);
  EXPECT_TRUE(file.metadata.timestamp.ends_with("+00:00")) << file.metadata.timestamp;
  EXPECT_TRUE(base::parse_rfc3339(file.metadata.timestamp, base::Rfc3339::strict)) << file.metadata.timestamp;

  // The index reads the file as breadcrumbs.
  const auto rows = index::read_time_log_data_file(data_file());
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].item_type, "breadcrumb");
  EXPECT_EQ(rows[0].client, "Watch");
  EXPECT_EQ(rows[0].project, "wrist");
  EXPECT_EQ(rows[0].ts, k0800Utc + 4 * 3600);
  EXPECT_EQ(rows[0].time_log_name, "breadcrumb-git-1");
}

TEST_F(BreadcrumbWriter, PlainWriteReplacesTheDataFileButLeavesOtherDaysNotes) {
  configure();
  const std::vector<BreadcrumbEntry> first = {entry(k0800Utc, "2024-05-01", "a"),
                                              entry(k0800Utc + 86400, "2024-05-02", "b")};
  ASSERT_TRUE(write_breadcrumb_entries_scoped(first, source(), folders(), "git"));
  const std::string hash = read_data().metadata.source_hash;
  ASSERT_TRUE(write_breadcrumb_entries_scoped(first, source(), folders(), "git"));
  EXPECT_EQ(read_data().metadata.source_hash, hash);

  ASSERT_TRUE(write_breadcrumb_entries_scoped({entry(k0800Utc + 60, "2024-05-01", "c")}, source(), folders(), "git"));
  EXPECT_EQ(texts(read_data()), std::vector<std::string>{"c"});
  EXPECT_NE(read_data().metadata.source_hash, hash);
  EXPECT_TRUE(fs::exists(day_notes("git") / "2024-05-02.md"));
  EXPECT_NE(qm::testing::TempDir::read(day_notes("git") / "2024-05-01.md").find("- 09:01 (+0100) c\n"),
            std::string::npos);
}

TEST_F(BreadcrumbWriter, MergingWriteReplacesOnlyTheDaysItCovers) {
  configure();
  ASSERT_TRUE(
      merge_breadcrumb_entries({entry(k0800Utc + 86400, "2024-05-02", "old 2"), entry(k0800Utc, "2024-05-01", "old 1")},
                               {}, source(), folders(), "health"));
  EXPECT_EQ(texts(read_data()), (std::vector<std::string>{"old 1", "old 2"}));

  auto n = merge_breadcrumb_entries(
      {entry(k0800Utc + 2 * 86400, "2024-05-03", "new 3"), entry(k0800Utc + 60, "2024-05-01", "new 1")}, {}, source(),
      folders(), "health");
  ASSERT_TRUE(n) << n.error().display();
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(texts(read_data()), (std::vector<std::string>{"new 1", "old 2", "new 3"}));
  EXPECT_EQ(read_data().metadata.source_hash, models::breadcrumb_digest(read_data().entries));
}

TEST_F(BreadcrumbWriter, MergingOverADamagedFileFailsAndKeepsIt) {
  configure();
  const std::string damaged = "{\"entries\": []}";
  fs::create_directories(data_file().parent_path());
  { std::ofstream(data_file()) << damaged; }
  auto merged = merge_breadcrumb_entries({entry(k0800Utc, "2024-05-01", "a")}, {}, source(), folders(), "git");
  ASSERT_FALSE(merged);
  EXPECT_TRUE(
      merged.error().display().starts_with("Failed to read " + data_file().string() + ": missing field `metadata`"))
      << merged.error().display();
  EXPECT_EQ(qm::testing::TempDir::read(data_file()), damaged);
  // The day's note was already rewritten.
  EXPECT_TRUE(fs::exists(day_notes("git") / "2024-05-01.md"));

  // An entry without one of its keys is refused the same way.
  {
    std::ofstream(data_file(), std::ios::trunc) << R"({"metadata":{"sourceHash":"","parseStatus":"OK",
      "timestamp":"","sourcePath":"","itemType":null},"entries":[{"ts":1,"source":"s","source_detail":"d",
      "date":"2024-01-01","hours":0,"text":"t"}]})";
  }
  merged = merge_breadcrumb_entries({entry(k0800Utc, "2024-05-01", "a")}, {}, source(), folders(), "git");
  ASSERT_FALSE(merged);
  EXPECT_NE(merged.error().display().find("missing field `tz`"), std::string::npos) << merged.error().display();

  // A FIFO in the data file's place fails the merge at once, not after a wait.
  fs::remove(data_file());
  {
    qm::testing::StuckFifo fifo(data_file());
    const auto began = std::chrono::steady_clock::now();
    merged = merge_breadcrumb_entries({entry(k0800Utc, "2024-05-01", "a")}, {}, source(), folders(), "git");
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().display(), "Failed to read " + data_file().string() + ": not a regular file");
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  }
}

TEST_F(BreadcrumbWriter, AKilledImportLeavesEachNoteAndTheDataFileOldOrNewNeverEmpty) {
  configure();
  // Two imports of one day, each large enough that a write takes a while.
  auto import_of = [](char mark) {
    std::vector<BreadcrumbEntry> entries;
    for (int i = 0; i < 400; ++i)
      entries.push_back(entry(k0800Utc + i * 60, "2024-05-01", std::string(100, mark) + std::to_string(i)));
    return entries;
  };
  const std::vector<BreadcrumbEntry> a = import_of('a'), b = import_of('b');
  ASSERT_TRUE(write_breadcrumb_entries_scoped(a, source(), folders(), "git"));
  const fs::path note = day_notes("git") / "2024-05-01.md";
  const std::string note_a = qm::testing::TempDir::read(note);
  ASSERT_TRUE(write_breadcrumb_entries_scoped(b, source(), folders(), "git"));
  const std::string note_b = qm::testing::TempDir::read(note);
  qm::testing::kill_rounds(
      30, std::chrono::milliseconds(30),
      [&](int i) { (void)write_breadcrumb_entries_scoped(i % 2 ? a : b, source(), folders(), "git"); },
      [&](int round) {
        const std::string left = qm::testing::TempDir::read(note);
        ASSERT_TRUE(left == note_a || left == note_b) << "round " << round << ": " << left.size() << " bytes";
        const models::DataJson data = read_data();
        ASSERT_EQ(data.entries.size(), 400u) << "round " << round;
        std::vector<std::string> leftovers;
        for (const auto& e : fs::directory_iterator(note.parent_path()))
          if (e.path().filename() != "2024-05-01.md") leftovers.push_back(e.path().filename().string());
        // A killed writer may leave its own temporary file; never a second note.
        for (const std::string& name : leftovers) EXPECT_TRUE(name.ends_with(".tmp")) << name;
      });
}

TEST_F(BreadcrumbWriter, DatesAndSourceIdsThatAreNotPlainNamesAreRefused) {
  configure();
  models::BreadcrumbSource escaping = source();
  escaping.id = "x/../../../outside";
  auto refused = write_breadcrumb_entries_scoped({entry(k0800Utc, "2024-05-01", "a")}, escaping, folders(), "git");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Invalid breadcrumb source id: x/../../../outside");
  for (std::string date : {"../../CLAUDE", "..", "", "a\\b"}) {
    refused = merge_breadcrumb_entries({entry(k0800Utc, date, "a")}, {}, source(), folders(), "git");
    ASSERT_FALSE(refused) << date;
    EXPECT_EQ(refused.error().display(), "Invalid breadcrumb date: " + date);
  }
  EXPECT_FALSE(fs::exists(registry()));
}

TEST_F(BreadcrumbWriter, UnwritableFoldersFailWithTheirStep) {
  configure();
  dir_.write("vault/Registry", "a file");
  auto failed = write_breadcrumb_entries_scoped({entry(k0800Utc, "2024-05-01", "a")}, source(), folders(), "git");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Failed to create breadcrumbs dir");
  fs::remove(registry());

  dir_.write("vault/Notes/parsed-time-logs", "a file");
  failed = write_breadcrumb_entries_scoped({entry(k0800Utc, "2024-05-01", "a")}, source(), folders(), "git");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Failed to create data.json dir");
}

TEST(UtcOffsetText, SignHoursAndMinutes) {
  const std::pair<std::int64_t, std::string_view> cases[] = {
      {0, "+0000"}, {7200, "+0200"}, {-19800, "-0530"}, {20700, "+0545"}, {-60, "-0001"}};
  for (auto [seconds, text] : cases) EXPECT_EQ(utc_offset_text(seconds), text) << seconds;
  EXPECT_EQ(local_utc_offset_text().size(), 5u);
}

}  // namespace
}  // namespace qm::services
