// Test support: the person's acceptance that agents may work as them, recorded
// the way the person's own programs record it (the desktop's answer or the
// consent card): through the one change of the record, which seals it with
// the receipts key of the daemon's private folder. A record a test writes into
// the file by hand carries no seal and lets no agent start.
//
//   qm::testing::accept_as_the_person(vault_);                        // this process's daemon honours it
//   qm::testing::accept_as_the_person(vault_, tmp_.path() / "config");  // so does a daemon child whose
//                                                                      // XDG_CONFIG_HOME is that folder
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core-lib/services/consent/acceptance_record.h"
#include "core-lib/services/consent/consent_gate.h"
#include "decisions/agent_acceptance.h"
#include "platform/testing/scoped_env.h"

namespace qm::testing {

inline constexpr std::string_view kPersonsAcceptanceStamp = "2026-01-01T00:00:00Z";

// `config_folder` is the configuration folder ($XDG_CONFIG_HOME, else
// ~/.config) of the daemon that is to honour the acceptance: the seal is made
// with the receipts key under its Tallyfern/private folder (made when there
// is none yet). By default, this process's own.
inline void accept_as_the_person(const std::filesystem::path& vault,
                                 const std::optional<std::filesystem::path>& config_folder = std::nullopt,
                                 std::string_view stamp = kPersonsAcceptanceStamp) {
  ScopedEnv env;
  if (config_folder) env.set("XDG_CONFIG_HOME", std::filesystem::absolute(*config_folder).string());
  auto recorded = services::change_acceptance_record(vault, [&](const std::optional<decisions::AcceptanceRecord>& now) {
    return decisions::record_acceptance(now, stamp, services::kConsentCardSlug, std::nullopt,
                                        services::kConsentProduct);
  });
  ASSERT_TRUE(recorded) << recorded.error().text;
  ASSERT_TRUE(*recorded && (*recorded)->accepted_at) << "the sealed acceptance does not read back in " << vault;
}

}  // namespace qm::testing
