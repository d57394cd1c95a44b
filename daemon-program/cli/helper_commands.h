// The helper subcommands the daemon runs as child processes of its own
// executable, talking JSON over standard input and output. This platform has
// no photo library: `fetch-cloud-ids` answers an empty map, `photos-probe`
// says the library is unsupported, and `geocode-batch` answers from the
// built-in town table.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::cli {

// Each takes the whole standard input and gives the whole standard output
// (compact JSON and a line end); nothing is printed on a failure.
Result<std::string> fetch_cloud_ids(std::string_view input);
Result<std::string> geocode_batch(std::string_view input);
std::string photos_probe();

// All of standard input as UTF-8 text.
Result<std::string> read_stdin_text();

}  // namespace qm::cli
