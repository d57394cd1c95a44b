// The routes of file transcription: POST /transcribe-file, POST
// /transcribe-file/stream and POST /transcriptions/record (a recording sent
// as the body, up to 512 MiB).
#pragma once

#include <span>

#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

// The rows of this family of routes.
std::span<const RouteRow> file_transcription_routes();

}  // namespace qm::daemon
