// Files the person adds to an answer of a question card: checked, and stored
// beside the card under a unique, cleaned, time-stamped name.
//
//   auto saved = save_card_attachment(vault, questions, "pick-a-bank", "Scan 1.PDF", bytes,
//                                     "20250503-101500", locale);
//   if (saved) reply(saved->relative_path); else reply_error(saved.error());
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "decisions/text_tables.h"
#include "platform/error.h"

namespace qm::services {

struct CardAttachment {
  std::string relative_path;  // to the vault root, "/" separators
  std::filesystem::path absolute_path;
};

// The error is a message for the person.
Result<CardAttachment> save_card_attachment(const std::filesystem::path& vault_root,
                                            const std::filesystem::path& questions_dir, std::string_view card_slug,
                                            std::string_view file_name, std::string_view bytes, std::string_view prefix,
                                            const decisions::TextLocale& locale);

}  // namespace qm::services
