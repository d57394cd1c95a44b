#include "core-lib/services/setup/help_list_file.h"

#include <fmt/core.h>

#include <algorithm>

#include "core-lib/services/card_outcomes.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/setup/note_write.h"
#include "core-lib/services/vault_repo/vault_repo.h"
#include "base/log.h"
#include "base/text.h"
#include "core/models/vault_layout.h"
#include "decisions/card_frontmatter.h"
#include "platform/files.h"

namespace qm::services {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kHelpListFileLog = "quillmoor::services::setting_up";

}  // namespace

fs::path help_list_path(const fs::path& vault) { return vault / "Notes" / "hearthly" / "what-i-help-with.md"; }

std::optional<decisions::HelpList> read_help_list(const fs::path& vault) {
  auto text = platform::read_regular_file(help_list_path(vault), 4u << 20);
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  return decisions::parse_help_list(*text);
}

std::optional<std::string> write_help_list(const fs::path& vault, const decisions::HelpList& list) {
  return write_note_atomically(help_list_path(vault), decisions::render_help_list(list));
}

std::string not_finished_card_text(const std::vector<std::string>& labels, std::string_view asked_at) {
  constexpr std::string_view kQuestion = "Some of what you ticked isn't set up yet";
  std::string joined;
  for (const std::string& label : labels) joined += (joined.empty() ? "" : "; ") + label;
  const std::string body = fmt::format(
      "I tried {} times and these still have no first question: {}. Try again, or untick them in What I help with.",
      kSetupRoundLimit, joined);
  return fmt::format(
      "---\nentity_type: question\nslug: {}\nquestion: {}\nstatus: open\nasked_by: app:setting-up\nasked_at: {}\n"
      "kind: judgment\nnote: {}\nsuggested_actions: {}\n---\n# Question\n\n{}\n\n{}\n",
      kNotFinishedCard, decisions::yaml_quote(kQuestion), asked_at, decisions::yaml_quote(body),
      decisions::yaml_quote("Try again"), kQuestion, body);
}

void raise_not_finished_card(const fs::path& vault, const std::vector<std::string>& labels) {
  auto config = config::load_config();
  if (!config) return;
  std::error_code ec1, ec2;
  const fs::path configured = fs::canonical(fs::path(config->quillmoor_path), ec1);
  const fs::path given = fs::canonical(vault, ec2);
  if (ec1 || ec2 || configured != given) return;
  if (!config->active_identity_id || base::trim(*config->active_identity_id).empty()) return;
  const fs::path card = models::registry_dir(*config) / *config->active_identity_id / "questions" /
                        fmt::format("{}.md", kNotFinishedCard);
  // Asked anew, under its one slug: an answer the person gave the last one
  // is not written back into it.
  const std::string asked_at = vault_repo::utc_now_stamp();
  note_card_asked(vault, kNotFinishedCard, asked_at);
  if (auto failed = write_note_atomically(card, not_finished_card_text(labels, asked_at))) {
    log::warn(kHelpListFileLog, "Setting up: could not raise the card: {}", *failed);
    return;
  }
  log::info(kHelpListFileLog, "Setting up: {} part(s) not ready after {} rounds; asked the person", labels.size(),
            kSetupRoundLimit);
}

}  // namespace qm::services
