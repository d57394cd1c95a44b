// What keeps a favour ask honest, and the ask the app makes itself when no
// round can write one: the guard refuses an ask whose text carries a money
// amount or a figure the close did not record; the fallback card is written
// from fixed texts and the recorded figures only.
//
//   if (auto refusal = check_favour_ask_text(question + "\n" + prose, facts, "2026-01")) refuse(*refusal);
//   auto card = write_fallback_favour_card(vault, "2026-01", facts, /*paying=*/false);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/bookkeeping_bodies.h"
#include "platform/error.h"

namespace qm::services {

// The runs of ASCII digits of the text, read as decimal numbers in order; a
// run too long for 64 bits is left out.
std::vector<std::int64_t> integers_in_text(std::string_view text);

// Why the text may not be sent as a favour ask, or nothing when it may.
std::optional<std::string> check_favour_ask_text(std::string_view text, const models::Facts& facts,
                                                 std::string_view period);

// The body of the fallback ask card: what the close did and did not do,
// then the ask itself, shaped by whether the person pays.
std::string fallback_favour_card_body(std::string_view period, const models::Facts& facts, bool paying);

// Writes the fallback ask card into the active identity's questions folder
// and records the ask in the ledger; the card's path.
Result<std::filesystem::path> write_fallback_favour_card(const std::filesystem::path& vault, std::string_view period,
                                                         const models::Facts& facts, bool paying);

}  // namespace qm::services
