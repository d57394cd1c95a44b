// The person's choice, saved beside the configuration, that the daemon's
// background workers stay stopped: POST /process/stop writes it, POST
// /process/start clears it, and a daemon that starts while it is there keeps
// its workers stopped.
#pragma once

#include <filesystem>
#include <optional>

namespace qm::daemon {

// The file whose presence says the workers were stopped: "workers-stopped"
// beside config.json; none when the configuration's place is unknown.
std::optional<std::filesystem::path> workers_stopped_file();

// True when the workers were stopped through the API and not started since.
bool workers_saved_stopped();

}  // namespace qm::daemon
