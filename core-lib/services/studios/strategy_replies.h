// The Strategy studio's replies: every talk with Strategy ends with one reply
// card, and Home shows the last one on Strategy's row from the studio's
// `last-reply.md`. This keeps that note, and works out the reply the app
// sends itself when a talk ended without a card.
//
//   write_studio_last_reply(vault, "strategy", "2026-03-04T10:20:30+00:00", "q-20260304-go", "Go with the spring offer");
//   if (auto text = missing_reply(vault, round_start)) ...   // file the app's own reply card
//
// Only the Strategy studio, and only once it has its charter, has a last
// reply; every other studio is left alone.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::services {

// The folder of a studio of the vault's edition; none for an edition
// without studios or a name that is no studio name.
std::optional<std::filesystem::path> studio_dir(const std::filesystem::path& vault, std::string_view studio);
bool studio_has_charter(const std::filesystem::path& vault, std::string_view studio);

// Rewrites Strategy's `last-reply.md` (through a temporary file and a
// rename) with the time, the card and the reply's words. Does nothing, and
// succeeds, for any other studio or a Strategy studio without its charter.
Result<void> write_studio_last_reply(const std::filesystem::path& vault, std::string_view studio, std::string_view at,
                                     const std::optional<std::string>& card, std::string_view text);

// True when the path's modification time can be read and is at or after
// `since`.
bool modified_since(const std::filesystem::path& path, std::chrono::system_clock::time_point since);

// The reply the app sends for Strategy when its talk since `since` ended
// without a reply card: the last "- " line of its log when the log changed,
// else a line naming the newest brief worked on; none when a reply card was
// written, nothing changed, or the vault has no Strategy studio. Never fails.
std::optional<std::string> missing_reply(const std::filesystem::path& vault,
                                         std::chrono::system_clock::time_point since);

}  // namespace qm::services
