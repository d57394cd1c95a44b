#include "core-lib/services/merge_driver/frontmatter_merge.h"

#include <gtest/gtest.h>

namespace qm::merge_driver {
namespace {

std::string note(std::string_view yaml, std::string_view body = "Body\n") {
  return "---\n" + std::string(yaml) + "---\n" + std::string(body);
}

std::vector<MergeDecision> D(std::initializer_list<MergeDecision> d) { return d; }

TEST(FrontmatterMerge, KeysChangedOnDifferentSidesMergeKeyByKey) {
  auto out = merge_frontmatter_note("Registry/me/assets/a.md", note("title: A\ntags: x\n"), note("title: B\ntags: x\n"),
                                    note("title: A\ntags: y\nextra: 1\n"));
  ASSERT_TRUE(out.merged) << out.reason;
  EXPECT_EQ(out.text, note("title: B\ntags: y\nextra: 1\n"));
  EXPECT_EQ(out.decisions,
            D({{"title", "only ours changed"}, {"tags", "only theirs changed"}, {"extra", "only theirs changed"}}));
}

TEST(FrontmatterMerge, RulesForKeysBothSidesChanged) {
  struct Case {
    std::string key, base, ours, theirs, expected_line, reason;
  };
  const std::vector<Case> cases = {
      {"status", "pending", "processing", "done", "status: done", "status rank: theirs"},
      {"status", "pending", "failed", "cancelled", "status: cancelled", "status rank: theirs"},
      {"status", "pending", "processing", "queued", "status: processing", "status rank: ours"},
      {"captured_at", "2023-01-03", "2023-01-02", "2023-01-01", "captured_at: 2023-01-01", "earliest wins"},
      {"duration_secs", "1", "12.5", "13", "duration_secs: 13", "larger measurement wins"},
      {"duration_secs", "0", "abc", "1", "duration_secs: 1", "larger measurement wins"},
      {"reviewed_at", "2024-01-01T00:00:00Z", "2024-05-01T10:00:00Z", "2024-05-01T11:00:00+02:00",
       "reviewed_at: 2024-05-01T10:00:00Z", "newest wins"},
      {"error", "a", "b", "c", "error: b", "diagnostic: this Mac's own"},
      {"photo_uuid", "a", "b", "c", "photo_uuid: b", "per-device: this Mac keeps its own"},
      {"ocr_text", "a", "bb", "ccc", "ocr_text: ccc", "longer OCR text wins"},
  };
  for (const auto& c : cases) {
    auto out = merge_frontmatter_note("Registry/me/assets/a.md", note(c.key + ": " + c.base + "\n"),
                                      note(c.key + ": " + c.ours + "\n"), note(c.key + ": " + c.theirs + "\n"));
    ASSERT_TRUE(out.merged) << c.key << " " << out.reason;
    EXPECT_EQ(out.text, note(c.expected_line + "\n")) << c.key << " " << c.ours << "/" << c.theirs;
    EXPECT_EQ(out.decisions, D({{c.key, c.reason}})) << c.key;
  }
}

TEST(FrontmatterMerge, ListsUniteAndLockIsDropped) {
  auto out = merge_frontmatter_note("Registry/me/assets/a.md", note("people:\n- Vov\nlock: a\n"),
                                    note("people:\n- Vov\n- Bo\nlock: b\n"), note("people:\n- Bo\n- Cy\nlock: c\n"));
  ASSERT_TRUE(out.merged);
  EXPECT_EQ(out.text, note("people:\n- Vov\n- Bo\n- Cy\n"));
  EXPECT_EQ(out.decisions, D({{"people", "union of both"}, {"lock", "transient, dropped"}}));
}

TEST(FrontmatterMerge, TranscriptionGroupFollowsTheNewerSideWhole) {
  const std::string base = note("title: t\n", "old\n");
  const std::string ours =
      note("transcription: mine\ntranscribed_at: 2024-05-01T10:00:00Z\ntitle: Mine\nduration_secs: 3\n", "ours body\n");
  const std::string theirs =
      note("transcription: theirs\ntranscribed_at: 2024-05-01T12:00:00+02:00\ntitle: Theirs\n", "their body\n");
  auto out = merge_frontmatter_note("Registry/me/assets/v.md", base, ours, theirs);
  ASSERT_TRUE(out.merged) << out.reason;
  EXPECT_EQ(out.text,
            note("transcription: theirs\ntranscribed_at: 2024-05-01T12:00:00+02:00\ntitle: Theirs\n", "their body\n"));
  EXPECT_EQ(out.decisions, D({{"transcription", "newer transcribed_at: theirs"},
                              {"body", "follows the transcription group: theirs"}}));
}

// A group changed on one side only (the other as the base had it) follows
// the side that changed it, whatever the times and lengths say: a caption
// put right on the other machine, or a transcript and title corrected here
// with its time kept, are not lost to the unchanged side's text.
TEST(FrontmatterMerge, AGroupChangedOnOneSideOnlyFollowsThatSide) {
  struct Case {
    std::string name, base, ours, theirs, expected, reason;
  };
  const std::vector<Case> cases = {
      {"caption put right on their side, as long, no time", "caption: old caption\n",
       "caption: old caption\nrating: 5\n", "caption: new caption\n", "caption: new caption\nrating: 5\n",
       "only theirs changed"},
      {"transcript and title corrected here, its time kept",
       "transcription: helo wrld again\ntranscribed_at: 2024-05-01T10:00:00Z\ntitle: Helo\n",
       "transcription: hello world\ntranscribed_at: 2024-05-01T10:00:00Z\ntitle: Hello\n",
       "transcription: helo wrld again\ntranscribed_at: 2024-05-01T10:00:00Z\ntitle: Helo\nstatus: done\n",
       "transcription: hello world\ntranscribed_at: 2024-05-01T10:00:00Z\ntitle: Hello\nstatus: done\n",
       "only ours changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = merge_frontmatter_note("Registry/me/assets/a.md", note(c.base), note(c.ours), note(c.theirs));
    ASSERT_TRUE(out.merged) << out.reason;
    EXPECT_EQ(out.text, note(c.expected));
    ASSERT_FALSE(out.decisions.empty());
    EXPECT_EQ(out.decisions.front().reason, c.reason);
  }
}

TEST(FrontmatterMerge, ConflictsNameTheKeysAndTheReason) {
  struct Case {
    std::string path;
    std::optional<std::string> base;
    std::string ours, theirs, reason;
  };
  const std::vector<Case> cases = {
      {"Notes/a.md", note("notes: a\nsummary: a\n"), note("notes: b\nsummary: b\n"), note("notes: c\nsummary: c\n"),
       "Notes/a.md: `notes` changed on both Macs: ours=b theirs=c; `summary` changed on both Macs: ours=b theirs=c"},
      {"Notes/a.md", note("k: 1\n", "base\n"), note("k: 1\n", "mine\n"), note("k: 1\n", "yours\n"),
       "Notes/a.md: both Macs changed the text below the frontmatter and no derived fact decides it"},
      {"Notes/a.md", note("k: 1\n"), "no front matter\n", note("k: 2\n"),
       "Notes/a.md: both Macs changed the text and git could not merge the lines"},
      {"Notes/a.md", note("k: 1\n"), "---\r\nk: 3\r\n---\r\n", note("k: 2\n"),
       "Notes/a.md: both Macs changed the text and git could not merge the lines"},
      {"Registry/me/groups/g1.md", note("name: x\n"), note("name: Kim\n"), note("name: family\n"),
       "Registry/me/groups/g1.md: `name` changed on both Macs: ours=Kim theirs=family"},
  };
  for (const auto& c : cases) {
    auto out = merge_frontmatter_note(c.path, c.base, c.ours, c.theirs);
    EXPECT_FALSE(out.merged) << c.reason;
    EXPECT_EQ(out.reason, c.reason);
  }
}

TEST(FrontmatterMerge, EntityNotesKeepThisMachinesComputedFields) {
  auto group = merge_frontmatter_note("Registry/me/groups/g1.md", note("name: x\n"),
                                      note("name: Kim + 2 others (family)\n"), note("name: Kim + 12 others\n"));
  ASSERT_TRUE(group.merged);
  EXPECT_EQ(group.decisions, D({{"name", "both are generated group names: this Mac's own"}}));
  auto event = merge_frontmatter_note("Registry/me/events/e.md", note("summary: a\n"), note("summary: b\n"),
                                      note("summary: c\n"));
  ASSERT_TRUE(event.merged);
  EXPECT_EQ(event.text, note("summary: b\n"));
  EXPECT_EQ(event.decisions, D({{"summary",
                                 "computed for the events entity from this Mac's index: this Mac's own; the next pass "
                                 "writes it again"}}));
}

TEST(FrontmatterMerge, IdenticalSidesAndMirrorFilesKeepOurs) {
  auto same = merge_frontmatter_note("Notes/a.md", note("a: 1\n"), "x: : bad yaml", "x: : bad yaml");
  EXPECT_TRUE(same.merged);
  EXPECT_EQ(same.text, "x: : bad yaml");
  EXPECT_TRUE(same.decisions.empty());
  auto mirror = merge_frontmatter_note("Notes/questions/q.md", std::nullopt, "one", "two");
  EXPECT_TRUE(mirror.merged);
  EXPECT_EQ(mirror.text, "one");
  EXPECT_EQ(mirror.decisions, D({{"file", "mirror-derived: this Mac's copy, regenerated within seconds anyway"}}));
}

TEST(FrontmatterMerge, HelperRules) {
  codec::yaml::Value a = codec::yaml::Value::string("Alex + 3 others (family)");
  codec::yaml::Value b = codec::yaml::Value::string("Alex + x others");
  EXPECT_TRUE(is_generated_group_name(&a));
  EXPECT_FALSE(is_generated_group_name(&b));
  codec::yaml::Value t1 = codec::yaml::Value::string("2024-05-01T10:00:00Z");
  codec::yaml::Value t2 = codec::yaml::Value::string("2024-05-01T12:00:00+02:00");
  EXPECT_EQ(ours_is_later(&t1, &t2), false);
  EXPECT_EQ(ours_is_later(&t1, nullptr), std::nullopt);
  auto split = split_note_for_merge("---\nk: v\n---\n\n## Transcription\nhello\n## Next\n");
  ASSERT_TRUE(split.front_matter);
  EXPECT_EQ(split.body, "\n## Transcription\nhello\n## Next\n");
  EXPECT_TRUE(group_has_content("transcription", &*split.front_matter, split.body));
  EXPECT_FALSE(group_has_content("transcription", &*split.front_matter, "## Transcription\n\n## Other\ntext"));
}

}  // namespace
}  // namespace qm::merge_driver
