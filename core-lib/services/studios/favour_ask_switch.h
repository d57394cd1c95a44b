// The person's switch for favour asks: off for good, or back on. Kept in the
// configuration (which every edition reads before asking) and in the asks
// ledger, whose note tells the person it is off.
//
//   silence_favour_asks(vault, true, "user");   // no favour ask is made again
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/error.h"

namespace qm::services {

Result<void> silence_favour_asks(const std::filesystem::path& vault, bool silenced, std::string_view reason);

}  // namespace qm::services
