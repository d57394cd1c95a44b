// The desktop's keyring: one secret per (service, account) in the session's
// secret service (libsecret over D-Bus; GNOME Keyring, KeePassXC, KWallet),
// the only module that sees libsecret. Every call is bounded in time, so a
// keyring that waits on an unlock prompt nobody answers does not hold the
// caller. Without a session bus nothing is asked and every call says so.
//
//   auto found = keyring_lookup("Tallyfern", "account-refresh-token");
//   if (!found) ...;              // no keyring: fall back to another store
//   else if (*found) use(**found);
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include "platform/error.h"

namespace qm::desktop {

inline constexpr std::chrono::seconds kKeyringTimeLimit{10};

// Whether the session has a bus a secret service could answer on.
bool keyring_reachable();

// The secret, none when the keyring holds none; the error text when the
// keyring could not be asked.
qm::Result<std::optional<std::string>> keyring_lookup(std::string_view service, std::string_view account);
// Replaces the secret of (service, account); `user` is kept beside it as the
// item's user name and `label` is what the keyring's own screens show.
qm::Result<void> keyring_store(std::string_view service, std::string_view account, std::string_view user,
                               std::string_view label, std::string_view secret);
// Removes the secret; removing none is no failure.
qm::Result<void> keyring_clear(std::string_view service, std::string_view account);

}  // namespace qm::desktop
