// The studios of a vault and the briefs in their queues: where the studios
// folder of the vault's edition lies, and a message the person writes to a
// studio saved as a new brief in its queue, so that it is never lost.
//
//   auto saved = write_studio_message_brief(vault, "growth", text, std::nullopt, "home", "2025-03-14");
//   // "Notes/lurewell/studios/growth/queue/2025-03-14-can-we-try-the-spring-offer-on-the.md"
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core-lib/services/studios/studio_home.h"
#include "platform/error.h"

namespace qm::services {

// The first eight words of the message's first non-empty line, its trailing
// punctuation removed, "…" when the line goes on.
std::string studio_brief_title(std::string_view message);

// Saves the message; the vault-relative path of the brief ("/" between
// parts), or a sentence for the person saying why it was not saved.
Result<std::string> write_studio_message_brief(const std::filesystem::path& vault, std::string_view studio,
                                               std::string_view message, const std::optional<std::string>& map,
                                               std::string_view from, std::string_view date);

}  // namespace qm::services
