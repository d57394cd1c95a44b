// Small functions several commands share (opening a link or a file with the
// desktop's handler, percent-encoding a text for a link, the vault's
// settings file and its locale, the edition a slug names) and the help-list
// commands of the areas screens.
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

#include "core-lib/codec/json_value.h"
#include "core-lib/utils/edition.h"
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

// ---- Help lists (areas) ----

// GET /hy/help-list of the vault's daemon, checked strictly.
qm::Result<json::Value> fetch_help_list();
// Opens the file the daemon names as the list's `path`.
qm::Result<void> help_list_open_file();

}  // namespace qm::desktop
