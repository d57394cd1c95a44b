#include "desktop-app/app/acceptance.h"

#include <algorithm>

#include "core-lib/services/consent/acceptance_record.h"
#include "core-lib/services/consent/consent_gate.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "platform/error.h"

namespace qm::desktop {

namespace fs = std::filesystem;

std::optional<decisions::AcceptanceRecord> read_acceptance_record() {
  return services::read_persons_acceptance_record(vault_root_dir());
}

json::Value acceptance_copy_for(int mode, const std::optional<std::string>& locale) {
  return decisions::acceptance_copy(mode, read_agent_harness_setting() == AgentHarness::codex,
                                    services::kConsentProduct, services::kProductTermsUrl, load_ui_words(locale));
}

AcceptanceReply acceptance_reply(std::optional<std::string_view> slug, int mode,
                                 const std::optional<std::string>& locale) {
  const decisions::AcceptanceDecision decision = decisions::acceptance_decision(slug, read_acceptance_record());
  return {
      .copy = decision == decisions::AcceptanceDecision::present ? acceptance_copy_for(mode, locale) : json::Value(),
      .decision = std::string(decisions::acceptance_decision_name(decision))};
}

qm::Result<bool> answer_acceptance(std::string_view slug, const std::optional<std::string>& question_text,
                                   bool accept) {
  const std::string stamp = now_local_stamp();
  auto after = services::change_acceptance_record(vault_root_dir(), [&](const auto& now) {
    if (!accept) return decisions::decline_acceptance(now, slug);
    return decisions::accept_acceptance(now, stamp, slug,
                                        question_text ? std::optional<std::string_view>(*question_text) : std::nullopt);
  });
  if (!after) return qm::fail(after.error().text);
  if (!*after) return qm::fail(std::string("it did not read back"));
  const decisions::AcceptanceRecord& record = **after;
  if (accept) return record.accepted_at.has_value();
  return std::ranges::find(record.declined, slug) != record.declined.end();
}

qm::Result<bool> accept_for_close() {
  const std::string stamp = now_local_stamp();
  auto after = services::change_acceptance_record(vault_root_dir(), [&](const auto& now) {
    return decisions::accept_acceptance(now, stamp, std::nullopt, std::nullopt);
  });
  if (!after) return qm::fail(after.error().text);
  return *after && (*after)->accepted_at.has_value();
}

bool acceptance_to_confirm() {
  const fs::path vault = vault_root_dir();
  const auto file = services::read_acceptance_record_file(vault);
  return file && file->accepted_at && !services::acceptance_is_sealed(vault, *file);
}

qm::Result<bool> confirm_standing_acceptance() {
  const fs::path vault = vault_root_dir();
  bool standing = false;
  auto after = services::change_acceptance_record(vault, [&](const auto& now) {
    // Read again in the settings folder's turn: the acceptance that stands
    // now, not one read before.
    auto file = services::read_acceptance_record_file(vault);
    standing = file && file->accepted_at && !services::acceptance_is_sealed(vault, *file);
    return standing ? std::move(*file) : now.value_or(decisions::AcceptanceRecord{});
  });
  if (!after) return qm::fail(after.error().text);
  return standing && *after && (*after)->accepted_at.has_value();
}

void decline_for_close() {
  (void)services::change_acceptance_record(
      vault_root_dir(), [](const auto& now) { return decisions::decline_acceptance(now, std::nullopt); });
}

}  // namespace qm::desktop
