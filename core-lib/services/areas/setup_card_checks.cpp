#include "core-lib/services/areas/setup_card_checks.h"

#include "core-lib/services/areas/areas_file.h"
#include "core-lib/services/areas/note_fields.h"
#include "core-lib/utils/edition_in_force.h"
#include "core-lib/vault/note_rewrites.h"

namespace qm::services {

namespace fs = std::filesystem;

bool setup_card_answered(const fs::path& vault, std::string_view card_slug) {
  std::error_code ec;
  for (fs::directory_iterator it(vault / "Registry", ec), end; !ec && it != end; it.increment(ec)) {
    auto text = qm::vault::read_note_text(it->path() / "questions" / (std::string(card_slug) + ".md"));
    if (text && note_frontmatter_value(*text, "status") == "answered") return true;
  }
  return false;
}

bool setup_picked_not_read(const fs::path& vault, utils::Edition edition) {
  std::error_code ec;
  const fs::path notes = vault / "Notes" / std::string(utils::edition_folder_word(edition));
  if (fs::is_regular_file(notes / "first-answer.md", ec)) return false;
  if (fs::is_regular_file(areas_file_path(vault, edition), ec)) return false;
  return setup_card_answered(vault, "setup-business") || setup_card_answered(vault, "setup-team");
}

}  // namespace qm::services
