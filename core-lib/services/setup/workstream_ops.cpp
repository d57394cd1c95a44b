#include "core-lib/services/setup/workstream_ops.h"

#include <fmt/core.h>

#include "core-lib/services/config_service.h"
#include "core-lib/utils/text.h"
#include "core/models/vault_layout.h"
#include "decisions/card_frontmatter.h"

namespace qm::services {
namespace fs = std::filesystem;

std::optional<fs::path> active_questions_folder(const fs::path& vault) {
  (void)vault;
  auto config = config::load_config();
  if (!config || !config->active_identity_id || utils::trim(*config->active_identity_id).empty()) return std::nullopt;
  return models::registry_dir(*config) / *config->active_identity_id / "questions";
}

std::string work_streams_card_text(std::string_view asked_at) {
  constexpr std::string_view kQuestion = "What are you working on?";
  constexpr std::string_view kNote =
      "Name each thing that keeps going (a client, a product, a project), and what's next in it. Talk or type; one "
      "stream at a time is fine.";
  return fmt::format(
      "---\nentity_type: question\nslug: work-streams\nquestion: {}\nstatus: open\nasked_by: dreamer:workstream\n"
      "asked_at: {}\nkind: judgment\nworkstream: biz-streams\nnote: {}\n---\n# Question\n\n{}\n\n{}\n",
      decisions::yaml_quote(kQuestion), asked_at, decisions::yaml_quote(kNote), kQuestion, kNote);
}

}  // namespace qm::services
