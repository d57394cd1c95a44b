#include "core-lib/services/maps/wakeups.h"

#include <fstream>

#include <gtest/gtest.h>

#include "core-lib/services/maps/map_notes.h"
#include "core-lib/services/maps/wakeup_schedule.h"
#include "base/paths.h"
#include "base/round_places.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;

models::Wakeup wakeup(std::string id, std::string at, std::string cadence, std::optional<std::string> map = {}) {
  models::Wakeup w;
  w.id = std::move(id);
  w.at = std::move(at);
  w.cadence = std::move(cadence);
  w.map = std::move(map);
  w.instruction = "Look again";
  w.created_at = "2026-11-01T08:00";
  return w;
}

void put_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(Wakeups, WrittenOneFileEachAndReadBackSortedSkippingWhatDoesNotRead) {
  qm::testing::TempDir tmp;
  const fs::path vault = tmp.path();
  EXPECT_TRUE(read_wakeups(vault).empty());

  models::Wakeup plain = wakeup("w-20261102-090000-1", "2026-11-02T09:00", "growth-round");
  ASSERT_TRUE(write_wakeup(vault, plain));
  // Absent optional keys stay out of the file, `auto` with them.
  std::ifstream in(wakeup_file_path(vault, plain.id));
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text,
            "{\n  \"id\": \"w-20261102-090000-1\",\n  \"at\": \"2026-11-02T09:00\",\n  \"repeat\": \"once\",\n"
            "  \"cadence\": \"growth-round\",\n  \"instruction\": \"Look again\",\n"
            "  \"created_at\": \"2026-11-01T08:00\"\n}");

  models::Wakeup same_time = wakeup("w-20261101-070000-1", "2026-11-02T09:00", "workstream", "taxes");
  same_time.repeat = models::Repeat::weekly;
  same_time.auto_ = true;
  same_time.reason = "the week ahead";
  ASSERT_TRUE(write_wakeup(vault, same_time));
  ASSERT_TRUE(write_wakeup(vault, wakeup("w-early", "2026-10-30T23:59", "studio", "content")));

  const fs::path folder = wakeups_folder(vault);
  put_file(folder / "promised-steps.json", "{\"steps\": []}");
  put_file(folder / ".w-x.json.tmp", "{}");
  put_file(folder / "notes.txt", "x");
  put_file(folder / "broken.json", "{\"id\": ");
  put_file(folder / "seconds.json",
           R"({"id":"s","at":"2026-11-02T09:00:30","repeat":"once","cadence":"c","instruction":"i","created_at":"x"})");
  put_file(folder / "norepeat.json",
           R"({"id":"r","at":"2026-11-02T09:00","cadence":"c","instruction":"i","created_at":"x"})");

  const auto all = read_wakeups(vault);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].id, "w-early");
  EXPECT_EQ(all[1], same_time);  // same `at`: by id
  EXPECT_EQ(all[2], plain);

  EXPECT_FALSE(write_wakeup(vault, wakeup("../escape", "2026-11-02T09:00", "c")));
  EXPECT_FALSE(fs::exists(base::vault_config_dir(vault) / "escape.json"));
}

TEST(Wakeups, EarliestMatchingTakesTheMapsOwnAndThoseForEveryMap) {
  const std::vector<models::Wakeup> list = {
      wakeup("a", "2026-11-01T07:00", "growth-round", "b"),
      wakeup("b", "2026-11-01T08:00", "studio", "a"),
      wakeup("c", "2026-11-02T09:00", "growth-round"),
      wakeup("d", "2026-11-03T07:00", "growth-round", "a"),
  };
  EXPECT_EQ(earliest_matching_wakeup(list, "growth-round", "a")->id, "c");
  EXPECT_EQ(earliest_matching_wakeup({list[3]}, "growth-round", "a")->id, "d");
  EXPECT_FALSE(earliest_matching_wakeup(list, "money-round", "a"));
  EXPECT_TRUE(is_minute_time("2026-11-02T23:59"));
  for (std::string_view bad : {"2026-11-02T24:00", "2026-11-02T09:60", "2026-11-02 09:00", "2026-13-02T09:00",
                               "2026-11-02T09:00:00", "2026-11-02T9:00"}) {
    EXPECT_FALSE(is_minute_time(bad)) << bad;
  }
}

TEST(MapNotes, ReadsNotesUnderLurewellAndListsMapsWithTheirNextRound) {
  qm::testing::TempDir tmp;
  qm::testing::ScopedEnv env;
  env.set("TZ", "UTC");
  const fs::path vault = tmp.path();
  EXPECT_TRUE(list_map_notes(vault).files.empty());
  const fs::path maps = vault / "Notes/lurewell/maps";
  put_file(maps / "shop/map.md",
           "---\nrecord: map\nname: The Shop\npaused: true\npaused_at: 2026-11-01T10:00:00Z\n---\n");
  put_file(maps / "cafe/map.md", "---\nrecord: map\n---\n");
  put_file(maps / "cafe/notes.MD", "upper-case extension");
  put_file(maps / "cafe/bad.md", "\xff\xfe");
  put_file(vault / "Notes/other/x.md", "outside");
  put_file(vault / "elsewhere/secret.md", "not through a link");
  fs::create_directory_symlink(vault / "elsewhere", maps / "cafe/linked");

  const MapNotes notes = list_map_notes(vault);
  EXPECT_FALSE(notes.truncated);
  std::vector<std::string> keys;
  for (const auto& [key, text] : notes.files) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Notes/lurewell/maps/cafe/map.md", "Notes/lurewell/maps/shop/map.md"}));

  models::Wakeup booked = wakeup("w1", "2026-11-05T07:00", "growth-round", "shop");
  booked.auto_ = true;
  ASSERT_TRUE(write_wakeup(vault, booked));
  const auto states = list_map_states(vault, std::chrono::system_clock::now());
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].slug, "cafe");
  EXPECT_EQ(states[0].name, "cafe");
  EXPECT_FALSE(states[0].paused);
  EXPECT_FALSE(states[0].next_round);
  EXPECT_EQ(states[1].name, "The Shop");
  EXPECT_TRUE(states[1].paused);
  EXPECT_EQ(states[1].paused_at, "2026-11-01T10:00:00Z");
  ASSERT_TRUE(states[1].next_round);
  EXPECT_EQ(states[1].next_round->at_unix, 1793862000);  // 2026-11-05 07:00 UTC
  EXPECT_TRUE(states[1].next_round->auto_);
}

TEST(MapNotes, NextRoundIsTheEarlierOfWakeupAndPromisedStep) {
  qm::testing::ScopedEnv env;
  env.set("TZ", "Europe/Berlin");
  decisions::maps::VaultFileSet notes{
      {"Notes/lurewell/maps/shop/map.md", "---\nrecord: map\nname: Shop\npaused: maybe\n---\n"},
      {"Notes/lurewell/maps/shop/parties/ann.md",
       "---\nrecord: party\nwho: ann\nkind: customer\nsector: organic\nidentity: ours\nnext_step: send the offer\n"
       "next_step_by: agent\ndue: 2026-11-03\n---\n## Log\n"}};
  auto with_wakeup = [&](std::string at_text) {
    models::Wakeup w = wakeup("w", std::move(at_text), "growth-round");
    w.reason = "booked";
    return map_state_entry(notes, "2026-11-02", {w}, "shop");
  };
  const MapStateEntry early = with_wakeup("2026-11-03T06:30");
  EXPECT_FALSE(early.paused);
  EXPECT_FALSE(early.paused_at);
  ASSERT_TRUE(early.next_round);
  EXPECT_EQ(early.next_round->at, "2026-11-03T06:30");
  EXPECT_EQ(early.next_round->reason, "booked");
  const MapStateEntry late = with_wakeup("2026-11-03T07:30");
  EXPECT_EQ(late.next_round->at, "2026-11-03T07:00");
  EXPECT_EQ(late.next_round->reason, "send the offer");
  EXPECT_FALSE(late.next_round->auto_);
  EXPECT_EQ(with_wakeup("2026-11-03T07:00").next_round->reason, "booked");
  EXPECT_FALSE(map_state_entry({}, "2026-11-02", {}, "shop").next_round);
  // The hour the clock skips has no instant; the hour it repeats, the earlier one.
  EXPECT_FALSE(with_wakeup("2026-03-29T02:30").next_round->at_unix);
  EXPECT_EQ(with_wakeup("2026-10-25T02:30").next_round->at_unix, 1792888200);  // 00:30 UTC
}

TEST(RegularTimes, WorkstreamWakeupIsOfItsCadenceAndExactName) {
  qm::testing::TempDir dir;
  EXPECT_FALSE(has_workstream_wakeup(dir.path(), "books"));
  auto book = [&](std::string id, std::string cadence, std::string map) {
    models::Wakeup w;
    w.id = std::move(id);
    w.at = "2026-11-09T08:00";
    w.cadence = std::move(cadence);
    w.map = std::move(map);
    w.instruction = "x";
    w.created_at = "2026-11-01T08:00";
    ASSERT_TRUE(write_wakeup(dir.path(), w));
  };
  book("a", "workstream", "Books");
  book("b", "growth-round", "books");
  EXPECT_FALSE(has_workstream_wakeup(dir.path(), "books"));
  book("c", "workstream", "books");
  EXPECT_TRUE(has_workstream_wakeup(dir.path(), "books"));
}

// A round books in its own folder and asks there to cancel what it cannot
// remove; the daemon takes both in as it reads, under a free id when the
// round's is taken, and refuses what is no plain wake-up file.
TEST(Wakeups, ARoundBooksAndCancelsInItsOwnFolderAndTheDaemonTakesThemIn) {
  qm::testing::TempDir tmp;
  qm::testing::ScopedEnv env;
  const fs::path vault = tmp.path();
  const fs::path own = round_wakeups_folder(vault) / "tf-round-1";
  fs::create_directories(own);
  env.unset("QM_SANDBOXED");
  ASSERT_TRUE(write_wakeup(vault, wakeup("w-kept", "2030-01-01T09:00", "weekly")));
  ASSERT_TRUE(write_wakeup(vault, wakeup("w-same", "2030-01-02T09:00", "weekly")));

  // Inside the round: what it books lands in its own folder; the daemon's
  // are listed with it, and a cancel of one of those is asked for.
  env.set("QM_SANDBOXED", "1");
  env.set(std::string(base::kRoundWakeupsVariable), own.string());
  ASSERT_TRUE(write_wakeup(vault, wakeup("w-same", "2030-01-03T09:00", "daily")));
  ASSERT_TRUE(write_wakeup(vault, wakeup("w-mine", "2030-01-04T09:00", "daily")));
  EXPECT_TRUE(fs::exists(own / "w-mine.json"));
  EXPECT_FALSE(fs::exists(wakeup_file_path(vault, "w-mine")));
  ASSERT_TRUE(cancel_wakeup(vault, "w-kept"));
  EXPECT_TRUE(fs::exists(own / "w-kept.cancel"));
  EXPECT_TRUE(fs::exists(wakeup_file_path(vault, "w-kept")));
  std::vector<std::string> seen;
  for (const auto& w : read_wakeups(vault)) seen.push_back(w.id);
  EXPECT_EQ(seen, (std::vector<std::string>{"w-same", "w-same", "w-mine"}));

  // The daemon: the round's bookings are its own now, the cancel done.
  put_file(own / "w-forged.json", R"({"id":"../w-kept","at":"2030-01-01T09:00","repeat":"once","cadence":"weekly",)"
                                  R"("instruction":"i","created_at":"2026-01-01T00:00"})");
  env.unset("QM_SANDBOXED");
  seen.clear();
  for (const auto& w : read_wakeups(vault)) seen.push_back(w.id);
  EXPECT_EQ(seen, (std::vector<std::string>{"w-same", "w-same-2", "w-mine"}));
  EXPECT_FALSE(fs::exists(wakeup_file_path(vault, "w-kept")));
  EXPECT_TRUE(fs::is_empty(own));
}

}  // namespace
}  // namespace qm::services
