// The passes that ask the person a favour after work is done (on the growth
// maps, in the money books) and that start a money round for an ask left
// open in a money set's asks/ folder with no round running.
//
//   map_favour_ask_pass(context);
//   money_asks_pass(context);
#pragma once

#include <chrono>
#include <string_view>

#include "core-lib/workers/rounds/round_passes.h"

namespace qm::workers::rounds {

// True when the front matter's status is "open" and its `asked_at` lies more
// than 60 seconds before `now`.
bool ask_is_open_and_stale(std::string_view text, std::chrono::system_clock::time_point now);

void map_favour_ask_pass(const PassContext& context);
void money_asks_pass(const PassContext& context);

}  // namespace qm::workers::rounds
