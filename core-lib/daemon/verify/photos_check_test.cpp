#include "core-lib/daemon/verify/photos_check.h"

#include <gtest/gtest.h>

#include "codec/codec.h"

namespace qm::daemon {
namespace {

using photos::OcrOutcome;
using photos::PhotoAccessState;
using Read = std::optional<Result<OcrOutcome>>;

PhotosCheckSteps steps_with(PhotoAccessState access, std::vector<Read> reads,
                            std::vector<std::string>* asked = nullptr) {
  PhotosCheckSteps s;
  s.access_state = [access] { return access; };
  auto queue = std::make_shared<std::vector<Read>>(std::move(reads));
  s.read_text = [queue, asked](const std::string& uuid) -> Read {
    if (asked) asked->push_back(uuid);
    Read next = queue->front();
    queue->erase(queue->begin());
    return next;
  };
  return s;
}

PhotoIndexView index_of(std::int64_t count, std::vector<std::string> recent) { return {count, std::move(recent)}; }

TEST(PhotosCheck, OutcomesInTheOrderTheCheckReachesThem) {
  const PhotoAccessState granted{PhotoAccessState::Kind::granted, {}};
  const PhotoAccessState unsupported{PhotoAccessState::Kind::not_authorized, "unsupported_on_linux"};
  const PhotoAccessState not_asked{PhotoAccessState::Kind::not_authorized, "not_determined"};
  const Result<OcrOutcome> refused = fail("no file \u2014 p was NOT read and stays pending");
  struct Case {
    const char* name;
    std::optional<PhotoIndexView> index;
    PhotosCheckSteps steps;
    std::string json;
  };
  PhotoIndexView unreadable;
  unreadable.recent = fail("no such table: registry_items");
  std::vector<Case> cases = {
      {"index not open", std::nullopt, steps_with(granted, {}),
       R"({"ok":false,"skipped":true,"message":"Still opening your library — try again in a moment","latency_ms":0,"key":"verify_photos_opening"})"},
      {"index unreadable", unreadable, steps_with(granted, {}),
       R"({"ok":false,"skipped":false,"message":"Could not read the photo index","latency_ms":0,"error":"no such table: registry_items","key":"verify_photos_index_unreadable"})"},
      {"no photos, granted", index_of(0, {}), steps_with(granted, {}),
       R"({"ok":true,"skipped":false,"message":"nothing there yet","latency_ms":0,"key":"verify_photos_empty"})"},
      {"no photos, not asked", index_of(0, {}), steps_with(not_asked, {}),
       R"({"ok":false,"skipped":false,"message":"I haven't asked for your photos yet — the button above does it.","latency_ms":0,"error":"photos_not_authorized","key":"verify_photos_not_asked"})"},
      {"no photos, no library", index_of(0, {}), steps_with(unsupported, {}),
       R"({"ok":false,"skipped":false,"message":"Photos access hasn't been given — check Privacy & Security → Photos.","latency_ms":0,"error":"photos_not_authorized","key":"verify_photos_denied"})"},
      {"third photo read", index_of(7, {"a", "b", "c"}),
       steps_with(granted, {refused, Read(OcrOutcome{std::nullopt, std::string("not_local: in iCloud")}),
                            Read(OcrOutcome{std::string("  TOTAL\n 42.50 \n"), std::nullopt})}),
       R"({"ok":true,"skipped":false,"text":"TOTAL 42.50","message":"Found 7 photos and read the text off one of them.","latency_ms":0,"key":"verify_photos_read_text","count":"7"})"},
      {"read, no words", index_of(2, {"a"}), steps_with(granted, {Read(OcrOutcome{std::string(" \n"), std::nullopt})}),
       R"({"ok":true,"skipped":false,"message":"Found 2 photos. Read one of the most recent — no text in it, which is fine.","latency_ms":0,"key":"verify_photos_read_no_text","count":"2"})"},
      {"one photo timed out", index_of(1, {"a"}), steps_with(granted, {Read()}),
       R"({"ok":false,"skipped":true,"message":"Found 1 photos, but the one I tried are still in iCloud. I'll read them once they're on this Mac.","latency_ms":0,"error":"not_local: timed out reading it","key":"verify_photos_in_icloud","count":"1","found":"1"})"},
      {"all refused", index_of(9, {"a", "b"}), steps_with(granted, {refused, refused}),
       R"({"ok":false,"skipped":false,"message":"Found 9 photos, but couldn't read any of the 2 most recent.","latency_ms":0,"error":"no file — p was NOT read and stays pending","key":"verify_photos_unreadable","count":"2","found":"9"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codec::to_json_text(photos_check(c.index, c.steps)), c.json) << c.name;
  }
}

TEST(PhotosCheck, ReadingStopsAtTheFirstSuccess) {
  std::vector<std::string> asked;
  auto steps = steps_with({PhotoAccessState::Kind::granted, {}},
                          {Read(fail("x")), Read(OcrOutcome{std::string("hi"), std::nullopt})}, &asked);
  photos_check(index_of(5, {"n1", "n2", "n3"}), steps);
  EXPECT_EQ(asked, (std::vector<std::string>{"n1", "n2"}));
}

TEST(PhotosCheck, PreviewCollapsesWhiteSpaceAndCutsByCharacters) {
  EXPECT_EQ(text_preview("", 120), std::nullopt);
  EXPECT_EQ(text_preview(" \n\t ", 120), std::nullopt);
  EXPECT_EQ(text_preview(" two\n\n words ", 120), "two words");
  EXPECT_EQ(text_preview(std::string(500, 'x'), 120), std::string(120, 'x') + "\u2026");
  std::string accents;
  for (int i = 0; i < 130; ++i) accents += "\u00e9";
  std::string cut;
  for (int i = 0; i < 120; ++i) cut += "\u00e9";
  EXPECT_EQ(text_preview(accents, 120), cut + "\u2026");
}

}  // namespace
}  // namespace qm::daemon
