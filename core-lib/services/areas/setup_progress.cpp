#include "core-lib/services/areas/setup_progress.h"

#include <fmt/format.h>

#include "core-lib/services/work_streams.h"
#include "core-lib/vault/note_rewrites.h"

namespace qm::services {

namespace fs = std::filesystem;

fs::path help_list_path(const fs::path& vault) { return vault / "Notes" / "hearthly" / "what-i-help-with.md"; }

std::optional<decisions::HelpList> read_help_list(const fs::path& vault) {
  auto text = qm::vault::read_note_text(help_list_path(vault));
  if (!text) return std::nullopt;
  return decisions::parse_help_list(*text);
}

std::optional<std::string> setup_progress_line(const fs::path& vault, utils::Edition edition) {
  const auto list = read_help_list(vault);
  if (!list) return std::nullopt;
  std::size_t total = 0;
  std::size_t ready = 0;
  for (const HelpItemView& view : collect_work_streams(vault, edition, *list)) {
    if (!view.item.ticked) continue;
    ++total;
    if (view.workstream && view.wake != StreamWake::none && view.has_pending_work) ++ready;
  }
  if (total == 0 || ready == total) return std::nullopt;
  return fmt::format("Setting up what you ticked: {} of {} ready. The rest follow by themselves.", ready, total);
}

}  // namespace qm::services
