#include "core/models/round_records.h"

#include <gtest/gtest.h>

#include "codec/codec.h"

namespace qm::models {
namespace {

TEST(RoundRecords, Destinations) {
  using List = std::vector<RoundDestination>;
  auto list = codec::read_from_text<List>(
      R"([{"books":"household","period":"2025-03","status":"done"},{"period":"2025-04","status":null},["household","2025-05"]])");
  ASSERT_TRUE(list) << list.error().display();
  EXPECT_EQ(*list, (List{{"household", "2025-03", "done"},
                         {std::nullopt, "2025-04", std::nullopt},
                         {"household", "2025-05", std::nullopt}}));
  EXPECT_EQ(codec::to_json_text(List{{std::nullopt, "2025-04", std::nullopt}}), R"([{"period":"2025-04"}])");
  for (std::string_view bad : {R"({"books":"h","status":"done"})", R"({"period":null})", "[]", R"(["h","p","s","x"])"})
    EXPECT_FALSE(codec::read_from_text<RoundDestination>(bad)) << bad;
  auto missing = codec::read_from_text<RoundDestination>(R"({"books":"h"})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().display().find("period"), std::string::npos) << missing.error().display();
}

TEST(RoundRecords, BasedOn) {
  auto read = codec::read_from_text<BasedOn>(
      R"({"written_at":"2026-03-01T10:00:00Z","available":{"photo":3,"photo":40,"voice_memo":2},)"
      R"("used":{"photo":["a","b"],"answers":null,"n":1.5},"parts":[{"part":"We","used":["a"]}]})");
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(read->written_at, "2026-03-01T10:00:00Z");
  EXPECT_EQ(read->available, (std::map<std::string, std::uint64_t>{{"photo", 40}, {"voice_memo", 2}}));
  EXPECT_EQ(read->used.size(), 3u);
  EXPECT_TRUE(read->used.at("answers").is_null());
  EXPECT_EQ(codec::read_from_text<BasedOn>("{}").value(), BasedOn{});
  EXPECT_EQ(codec::read_from_text<BasedOn>("[]").value(), BasedOn{});
  for (std::string_view bad : {R"({"available":{"photo":-1}})", R"({"available":{"photo":1.5}})",
                               R"({"available":{"photo":null}})", R"({"available":null})", R"({} x)"})
    EXPECT_FALSE(codec::read_from_text<BasedOn>(bad)) << bad;
}

}  // namespace
}  // namespace qm::models
