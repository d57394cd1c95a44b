#include "base/room_text.h"

#include <gtest/gtest.h>

namespace qm::base {
namespace {

TEST(RoomText, SaysTheRoomInUnitsRoundedTheWayThatNeverContradicts) {
  struct Case {
    std::uint64_t bytes;
    RoomRounding rounding;
    const char* want;
  };
  const Case cases[] = {
      {0, RoomRounding::down, "0 bytes"},
      {1, RoomRounding::up, "1 byte"},
      {999, RoomRounding::up, "999 bytes"},
      {1000, RoomRounding::down, "1 kB"},
      {4096, RoomRounding::down, "4 kB"},
      {4096, RoomRounding::up, "4.1 kB"},
      {9999, RoomRounding::up, "10 kB"},
      {16777216, RoomRounding::up, "17 MB"},
      {16777216, RoomRounding::down, "16 MB"},
      {9'950'000, RoomRounding::down, "9.9 MB"},
      {67'500'000, RoomRounding::up, "68 MB"},
      {999'999, RoomRounding::up, "1 MB"},
      {999'999, RoomRounding::down, "999 kB"},
      {5'300'000'000, RoomRounding::down, "5.3 GB"},
      {2'000'000'000'000'000, RoomRounding::down, "2000 TB"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(room_text(c.bytes, c.rounding), c.want) << c.bytes << (c.rounding == RoomRounding::up ? " up" : " down");
}

}  // namespace
}  // namespace qm::base
