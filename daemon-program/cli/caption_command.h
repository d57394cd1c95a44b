// `caption FILE [-m MODEL] [-p PROMPT]`: describes one image with the local
// model server's vision model (the configured one unless MODEL is given) and
// prints the caption. It neither starts the server nor pulls a missing model;
// its notes go to standard error, so standard output holds only the caption.
#pragma once

#include <string>

#include "daemon-program/cli/cli.h"
#include "platform/error.h"

namespace qm::cli {

// The caption, or the command's error; `notes` receives what the command
// tells on standard error. A caption without a model asks for the
// configuration's `vlm_model`.
Result<std::string> caption_image_file(const Caption& caption, const std::string& base_url, std::string& notes);

Result<void> run_caption_command(const Caption& caption);

}  // namespace qm::cli
