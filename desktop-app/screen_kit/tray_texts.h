// What the tray says about the processing engine (the menu's status line and
// the icon's tooltip), how it names each vault, and the round sessions'
// latest name among the multiplexer's sessions. All pure.
//
//   engine_state_words(EngineState::working, 1);   // "Working through 1 item"
//   tray_tooltip(EngineState::checking, 0);        // "Tallyfern — checking the engine…"
//   latest_round_session(names, "tf-", "nightly"); // the newest "tf-dreamer-nightly-…"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/text_tables.h"

namespace qm::desktop {

// What the tray shows of the daemon.
enum class EngineState : std::uint8_t { working = 0, idle = 1, stalled = 2, stopped = 3, checking = 4 };

// "1 item", else "<n> items".
std::string item_count_words(std::uint64_t items);
// The tray menu's status line; none for idle.
std::optional<std::string> engine_state_words(EngineState state, std::uint64_t items);
// The product name and the state: "Tallyfern — idle".
std::string tray_tooltip(EngineState state, std::uint64_t items);
// A vault's row of the tray menu in the interface language.
std::string tray_vault_entry(std::string_view name, std::uint64_t open_questions, bool running,
                             const decisions::TextLocale& locale);
// The greatest name (byte order) that begins with prefix + "dreamer-" +
// cadence + "-"; the names end in a time stamp, so it is the latest.
std::optional<std::string> latest_round_session(const std::vector<std::string>& names, std::string_view prefix,
                                                std::string_view cadence);

}  // namespace qm::desktop
