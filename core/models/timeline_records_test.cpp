#include "core/models/timeline_records.h"

#include <gtest/gtest.h>

#include <limits>

#include "codec/codec.h"

namespace qm::models {
namespace {

TimelineItem sample_item() {
  TimelineItem item;
  item.id = "voice:a";
  item.type = "voice_memo";
  item.date = "2026-03-01";
  item.timestamp = 1772358000000;
  item.title = "Voice memo";
  item.file_path = "Registry/a.md";
  item.status = "done";
  item.transcription_elapsed_secs = 12.0;
  return item;
}

TEST(TimelineRecords, ItemKeysNullOrLeftOut) {
  TimelineItem item = sample_item();
  EXPECT_EQ(codec::to_json_text(item),
            R"({"id":"voice:a","type":"voice_memo","date":"2026-03-01","timestamp":1772358000000,)"
            R"("title":"Voice memo","description":null,"transcription":null,"file_path":"Registry/a.md",)"
            R"("processed":false,"status":"done","photo_uuid":null,"caption":null,"caption_error":null,)"
            R"("transcription_error":null,"media_type":null,"visual_status":null,"audio_status":null,)"
            R"("is_from_current_identity":true,"is_accessible":true,"transcription_elapsed_secs":12.0})");
  item.people = std::vector<std::string>{"Ana"};
  item.transcription_elapsed_secs = std::numeric_limits<double>::infinity();
  std::string text = codec::to_json_text(item);
  EXPECT_NE(text.find(R"("transcription_elapsed_secs":null,"people":["Ana"]})"), std::string::npos) << text;
}

TEST(TimelineRecords, ExportIndentedInFieldOrder) {
  TimelineData data;
  data.items.push_back(sample_item());
  data.items[0].transcription_elapsed_secs.reset();
  YearBand band;
  band.year = 2026;
  band.total_assets = 1;
  band.earliest_date = "2026-03-01";
  band.latest_date = "2026-03-01";
  band.weeks.assign(kWeekSlots, WeekCounts{});
  band.weeks[8].total = 1;
  data.stats.voice_memos_total = 1;
  data.stats.year_bands.push_back(band);
  data.total_count = 1;
  std::string text = codec::to_json_text(data, json::Layout::pretty);
  EXPECT_TRUE(text.starts_with("{\n  \"items\": [\n    {\n      \"id\": \"voice:a\",\n")) << text;
  EXPECT_NE(text.find("\n  \"stats\": {\n    \"photos_total\": 0,\n"), std::string::npos);
  EXPECT_NE(text.find("\"currently_processing_month\": null\n"), std::string::npos);
  EXPECT_NE(text.find("\n    \"skipped_count\": 0\n  },\n  \"total_count\": 1\n}"), std::string::npos);
  EXPECT_EQ(text.back(), '}');
  auto back = codec::read_from_text<TimelineData>(text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, data);
  EXPECT_EQ(back->stats.year_bands[0].weeks.size(), 52u);

  EXPECT_TRUE(codec::to_json_text(TimelineData{}, json::Layout::pretty).starts_with("{\n  \"items\": [],\n"));
}

}  // namespace
}  // namespace qm::models
