// Opening a link or a file with the desktop's handler, and percent-encoding
// a text for a link.
//
//   if (auto opened = open_url("https://example.com/"); !opened) ...;  // "could not open your mail app: ..."
//   percent_encode_for_link("a b~");                                   // "a%20b~"
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "base/edition.h"
#include "platform/error.h"

namespace qm::desktop {

// Starts `program` (a name found on PATH) with `args` as its argument list,
// never through a shell, and does not wait for it (a thread of its own
// reaps it). The operating system's error when it cannot be started.
qm::Result<void> start_detached(std::string_view program, std::vector<std::string> args);

// The URL with the desktop's handler (xdg-open); "could not open your mail
// app: {error}" when that cannot be started.
qm::Result<void> open_url(std::string_view url);

// Every byte outside A-Z, a-z, 0-9, "-", ".", "_" and "~" as "%XX".
std::string percent_encode_for_link(std::string_view text);

}  // namespace qm::desktop
