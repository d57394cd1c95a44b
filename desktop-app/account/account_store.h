// The account sign-in kept on this computer: the e-mail address and the
// latest refresh token, as the compact JSON object {"email", "refresh_token"}.
// It lives in the session's keyring under the product's name and the account
// "account-refresh-token"; where no keyring answers, it is sealed (the
// platform layer's per-user key) into a private file instead. Never plain.
//
//   if (auto kept = save_stored_sign_in({email, token}); !kept) fail(kept.error());
//   std::optional<StoredSignIn> s = load_stored_sign_in();
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include "platform/error.h"

namespace qm::desktop {

inline constexpr std::string_view kSignInAccount = "account-refresh-token";

struct StoredSignIn {
  std::string email;
  std::string refresh_token;
  friend bool operator==(const StoredSignIn&, const StoredSignIn&) = default;
};

// The stored form, and its reading: none for anything but an object with
// exactly the two texts (a missing or repeated member, or not JSON).
std::string stored_sign_in_blob(const StoredSignIn& stored);
std::optional<StoredSignIn> read_stored_sign_in_blob(std::string_view blob);

// The sealed file used where no keyring answers.
std::filesystem::path sealed_sign_in_path();

std::optional<StoredSignIn> load_stored_sign_in();
// Replaces the kept sign-in; the failure is the store's own text.
qm::Result<void> save_stored_sign_in(const StoredSignIn& stored);
// Forgets it in both stores; failures are ignored.
void delete_stored_sign_in();

}  // namespace qm::desktop
