// The guide a coding-agent session reads to drive the desktop application of
// an edition: how to see where the app stands (`app status`), what to do for
// each state of its first run, the consent it waits for, and the rounds. The
// product's skill carries it as references/using-the-app.md. The daemon's
// command is written "{{APP_CLI}}"; the skill installer fills it in.
#pragma once

#include <string>

#include "base/edition.h"

namespace qm::decisions {

// Markdown, titled "# Using <display name> from this session".
std::string using_the_app_text(base::Edition edition);

}  // namespace qm::decisions
