// `install-engine codex`: makes Node.js 22 or newer ready (the machine's own
// when usable, else the app's managed runtime), then installs Codex with that
// runtime's npm. Progress on standard output, problems on standard error.
#pragma once

#include <chrono>
#include <string_view>

namespace qm::cli {

// The process's exit status: 0 installed and found, 2 another engine, npm's
// own code when npm fails, 1 for every other failure. `download_retry`: the
// first pause before a failed download of Node.js is tried again.
int run_install_engine(std::string_view engine, std::chrono::milliseconds download_retry);

}  // namespace qm::cli
