// The fast paths of the index (the parallel rebuild, the batched incremental
// update) against the plain way of filling the same schema: one note at a
// time through the single-row writer. Both must give the same rows and the
// same search results on a generated vault.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core-lib/services/registry_index/incremental.h"
#include "core-lib/services/registry_index/rebuild.h"
#include "core-lib/services/registry_index/test_support.h"
#include "core-lib/services/registry_index/writers.h"

namespace qm::index {
namespace {

namespace fs = std::filesystem;
using testing::TempIndex;

constexpr const char* kWords[] = {"beach", "dog", "café", "naïve", "garden", "train", "über", "rain", "bread", "call"};

std::string words(std::mt19937& rng, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " " : "") + std::string(kWords[rng() % std::size(kWords)]);
  return out;
}

// One note of kind `i % 5`: photos with and without captions and places,
// voice memos with the transcript in the body, a video, and every 37th note
// one that does not parse.
std::string note_text(std::mt19937& rng, int i) {
  if (i % 37 == 36) return "---\nstatus: [unclosed\n---\n";
  std::string n = "---\nstatus: done\n";
  switch (i % 5) {
    case 0:
    case 1:
      n += fmt::format("visual_status: done\nphoto_uuid: U{}\ncaptured_at: 2023-0{}-1{}T10:00:00Z\n", i, 1 + i % 9,
                       i % 10);
      if (i % 2) n += fmt::format("caption: {}\n", words(rng, 8));
      if (i % 3) n += "latitude: 52.1\nlongitude: 4.3\nlocality: Ghent\npeople:\n- Ann\n- Bob\n";
      if (i % 4 == 0) n += fmt::format("ocr_text: {}\n", words(rng, 3));
      break;
    case 2:
    case 3:
      n += "audio_status: done\nmedia_type: audio\nvoice_source: app_recorded\nduration_secs: 12.5\n";
      n += fmt::format("title: {}\n---\n\n## Transcription\n\n{}\n", words(rng, 2), words(rng, 30));
      return n;
    default:
      n += fmt::format("media_type: video\ntranscription: {}\nlife_domains:\n- family\n", words(rng, 10));
  }
  return n + "---\n";
}

fs::path note_path(int i) {
  switch (i % 5) {
    case 0:
    case 1:
      return fs::path("Registry/alice/photos") / fmt::format("{}", 2020 + i % 3) / fmt::format("p{:04}.md", i);
    case 2:
    case 3:
      return fs::path("Registry/alice/voice") / fmt::format("v{:04}.md", i);
    default:
      return fs::path("Registry/bob/media") / fmt::format("m{:04}.md", i);
  }
}

// Every row of the item table (all columns but the time it was written) and
// the paths that a few full-text searches find, as text in a fixed order.
std::vector<std::string> contents(TempIndex& t) {
  std::vector<std::string> out;
  const std::string vault = t.dir.path().string();
  auto text = [&](std::string_view raw) {
    std::string s(raw);
    for (std::size_t at = s.find(vault); at != std::string::npos; at = s.find(vault, at))
      s.replace(at, vault.size(), "<vault>");
    return s;
  };
  auto db = t.index->lock();
  auto rows = db->prepare("SELECT * FROM registry_items ORDER BY file_path");
  EXPECT_TRUE(rows);
  while (rows && rows->step().value_or(false)) {
    std::string line;
    for (int c = 0; c < rows->column_count(); ++c) {
      if (rows->column_name(c) == "indexed_at") continue;
      line += rows->column_name(c) + "=";
      line += rows->column_type(c) == ColumnType::null ? "NULL" : text(rows->raw_text(c));
      line += fmt::format("/{}|", static_cast<int>(rows->column_type(c)));
    }
    out.push_back(std::move(line));
  }
  for (const char* query : {"beach", "café", "cafe AND dog", "naive OR uber", "bread NOT rain", "ghent"}) {
    auto found = db->prepare(
        "SELECT file_path, caption, transcription, ocr_text FROM registry_fts WHERE registry_fts MATCH ?1 "
        "ORDER BY file_path");
    EXPECT_TRUE(found && found->bind(1, query));
    std::string line = std::string("search ") + query + ":";
    while (found && found->step().value_or(false))
      for (int c = 0; c < 4; ++c) line += text(found->raw_text(c)) + "|";
    out.push_back(std::move(line));
  }
  out.push_back(fmt::format("fts rows {}", db->query_int("SELECT COUNT(*) FROM registry_fts").value_or(-1)));
  return out;
}

// The plain way: each note parsed and written on its own, in path order.
void fill_one_by_one(TempIndex& t, const std::vector<fs::path>& notes) {
  auto db = t.index->lock();
  ASSERT_TRUE(db->execute("DELETE FROM registry_items; DELETE FROM registry_fts"));
  for (const fs::path& note : notes) {
    if (!fs::exists(note)) continue;
    (void)write_registry_items_row(*db, note);  // a note that does not parse gives no row
  }
}

struct Vault {
  TempIndex fast;
  TempIndex plain;
  std::mt19937 rng{7};
  std::vector<fs::path> notes;

  // The note in both copies, with one file time (whole seconds) for both.
  void write(int i, int second, std::string text = {}) {
    if (text.empty()) text = note_text(rng, i);
    const auto time =
        std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1700000000 + second)));
    for (TempIndex* t : {&fast, &plain}) {
      t->dir.write(note_path(i).string(), text);
      fs::last_write_time(t->dir.path() / note_path(i), time);
    }
  }
  // The notes' paths in the copy of `t`.
  std::vector<fs::path> paths(TempIndex& t) const {
    std::vector<fs::path> out;
    for (const fs::path& note : notes) out.push_back(t.dir.path() / note);
    return out;
  }
};

TEST(IndexEquivalence, RebuildAndUpdateGiveTheRowsOfNoteByNoteWriting) {
  Vault v;
  for (TempIndex* t : {&v.fast, &v.plain})
    t->exec("INSERT INTO photo_facts (photo_uuid, time_zone, no_location) VALUES ('U5', 'Europe/Brussels', 1)");
  // Enough notes that the listing and the stat of every note are spread
  // over threads, as they are in a real vault.
  constexpr int kNotes = 1200;
  for (int i = 0; i < kNotes; ++i) {
    v.write(i, 0);
    v.notes.push_back(note_path(i));
  }

  // Some notes are deleted once every note is parsed, before the rows go in:
  // the rebuild leaves them out as the note-by-note writing never sees them.
  auto delete_some = [&](std::uint32_t percent, std::string_view) {
    if (percent != 40) return;
    for (int i = 5; i < kNotes; i += 97)
      for (TempIndex* t : {&v.fast, &v.plain}) fs::remove(t->dir.path() / note_path(i));
  };
  ASSERT_TRUE(rebuild_registry_index(*v.fast.index, delete_some));
  fill_one_by_one(v.plain, v.paths(v.plain));
  const auto built = contents(v.fast);
  EXPECT_GT(built.size(), 1000u);
  EXPECT_EQ(built, contents(v.plain));

  // Change a tenth of the notes, mend one that did not parse, delete some,
  // add some (one of them broken).
  for (int i = 0; i < kNotes; i += 10) v.write(i + 1, 10);
  v.write(36, 10, "---\nstatus: done\ncaption: mended beach\n---\n");
  for (int i = 3; i < kNotes; i += 50) {
    fs::remove(v.fast.dir.path() / note_path(i));
    fs::remove(v.plain.dir.path() / note_path(i));
  }
  for (int i = kNotes; i < kNotes + 25; ++i) {
    v.write(i, 20);
    v.notes.push_back(note_path(i));
  }

  auto updated = update_registry_index(*v.fast.index, no_progress());
  ASSERT_TRUE(updated) << updated.error().display();
  EXPECT_GT(*updated, 100u);
  fill_one_by_one(v.plain, v.paths(v.plain));
  const auto after = contents(v.fast);
  EXPECT_NE(after, built);
  EXPECT_EQ(after, contents(v.plain));
}

}  // namespace
}  // namespace qm::index
