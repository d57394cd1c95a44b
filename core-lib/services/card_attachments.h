// Files the person adds to an answer of a question card: checked, and stored
// beside the card under a unique, cleaned, time-stamped name.
//
//   auto saved = save_card_attachment(vault, questions, VaultFence::from_config(config), "pick-a-bank", "Scan 1.PDF", bytes,
//                                     "20250503-101500", locale);
//   if (saved) reply(saved->relative_path); else reply_error(saved.error());
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core-lib/services/vault/vault_fence.h"
#include "decisions/text_tables.h"
#include "platform/error.h"

namespace qm::services {

struct CardAttachment {
  std::string relative_path;  // to the vault root, "/" separators
  std::filesystem::path absolute_path;
};

// The file lands where `fence` admits the attachments folder, links
// resolved; a folder on the way that leads outside is refused ("Refusing to
// change …: it lies outside the vault"). The error is a message for the
// person.
Result<CardAttachment> save_card_attachment(const std::filesystem::path& vault_root,
                                            const std::filesystem::path& questions_dir, const VaultFence& fence,
                                            std::string_view card_slug, std::string_view file_name,
                                            std::string_view bytes, std::string_view prefix,
                                            const decisions::TextLocale& locale);

}  // namespace qm::services
