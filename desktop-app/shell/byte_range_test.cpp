#include "desktop-app/shell/byte_range.h"

#include <gtest/gtest.h>

namespace qm::desktop {
namespace {

TEST(ByteRange, AnswersWholePartOrNothing) {
  struct Case {
    std::optional<std::string_view> header;
    std::uint64_t size;
    int status;
    std::uint64_t first, length;
    std::string content_range;
  };
  const Case cases[] = {
      {std::nullopt, 100, 200, 0, 100, ""},
      {"bytes=0-9", 100, 206, 0, 10, "bytes 0-9/100"},
      {"bytes=90-", 100, 206, 90, 10, "bytes 90-99/100"},
      {"bytes=50-500", 100, 206, 50, 50, "bytes 50-99/100"},
      {"bytes=-10", 100, 206, 90, 10, "bytes 90-99/100"},
      {"bytes=-500", 100, 206, 0, 100, "bytes 0-99/100"},
      {"bytes=100-", 100, 416, 0, 0, "bytes */100"},
      {"bytes=-0", 100, 416, 0, 0, "bytes */100"},
      {"bytes=0-", 0, 416, 0, 0, "bytes */0"},
      // Not read, or several ranges: the whole file.
      {"bytes=9-3", 100, 200, 0, 100, ""},
      {"items=0-9", 100, 200, 0, 100, ""},
      {"bytes=0-1,5-6", 100, 200, 0, 100, ""},
      {"bytes=x-9", 100, 200, 0, 100, ""},
  };
  for (const Case& c : cases) {
    const ByteRange got = byte_range_of(c.header, c.size, 0);
    EXPECT_EQ(got.status, c.status) << c.header.value_or("(none)");
    EXPECT_EQ(got.first, c.first) << c.header.value_or("(none)");
    EXPECT_EQ(got.length, c.length) << c.header.value_or("(none)");
    EXPECT_EQ(got.content_range, c.content_range) << c.header.value_or("(none)");
  }
  // A capped part says what it holds.
  const ByteRange capped = byte_range_of("bytes=10-", 1000, 100);
  EXPECT_EQ(capped.length, 100u);
  EXPECT_EQ(capped.content_range, "bytes 10-109/1000");
}

}  // namespace
}  // namespace qm::desktop
