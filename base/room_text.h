// A size of disk room as a person reads it, in English: whole bytes below a
// kilobyte, else kB, MB, GB or TB (powers of 1000, as the page and file
// managers write them) with one decimal below ten ("4.1 kB", "17 MB"). The
// room a program needs is rounded up and the room free down, so a sentence
// never reads as if what is free were enough ("needs 17 MB, and 16.7 MB is
// free", never "17 MB is free" for 16.7). The page reads these back to say
// them in the person's language.
#pragma once

#include <cstdint>
#include <string>

namespace qm::base {

enum class RoomRounding { down, up };

std::string room_text(std::uint64_t bytes, RoomRounding rounding);

}  // namespace qm::base
