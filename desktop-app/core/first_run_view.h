// The first-run screen's model: every word of the question screen (the
// setup brief, the step rail, the microphone and clip controls, the button,
// the example, the later status lines), in the person's language where the
// message table has it. Pure.
//
//   json::Value brief = first_run_view("de");   // the reply of first_run_brief
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core-lib/codec/json_value.h"

namespace qm::desktop {

json::Value first_run_view(const std::optional<std::string>& locale);

}  // namespace qm::desktop
