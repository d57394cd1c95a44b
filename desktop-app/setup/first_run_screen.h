// The model of the first run's question screen: the step rail, the
// question, the microphone and clip controls, and every word the page draws
// there and in the first run's later status lines. Pure: reads no file.
#pragma once

#include <optional>
#include <string>

#include "codec/json_value.h"
#include "desktop-app/setup/setup_replies.h"

namespace qm::desktop {

// `locale`: the page's language tag; none reads as English.
FirstRunBrief first_run_brief_view(const std::optional<std::string>& locale);

}  // namespace qm::desktop
