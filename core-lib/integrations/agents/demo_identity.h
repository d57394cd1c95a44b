// Whether the active identity is a demo identity, whose photos and media come
// from a demo dataset folder; and the reminders request of the triage
// processor, which this platform cannot serve.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "codec/json_value.h"
#include "platform/error.h"

namespace qm::agents {

// (demo dataset root, identity id) of the active identity when it has a demo
// dataset root (an empty root counts); none otherwise or without a readable
// configuration.
std::optional<std::pair<std::string, std::string>> load_active_identity();

inline constexpr std::string_view kRemindersUnsupported = "Reminders only supported on macOS";
// Always fails with kRemindersUnsupported; the reminder is dropped.
Result<void> create_reminder(const json::Value& reminder);

}  // namespace qm::agents
