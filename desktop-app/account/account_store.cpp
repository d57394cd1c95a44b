#include "desktop-app/account/account_store.h"

#include <fcntl.h>
#include <unistd.h>

#include "codec/codec.h"
#include "base/atomic_write.h"
#include "desktop-app/dispatch/edition_gate.h"
#include "desktop-app/account/keyring.h"
#include "platform/secret_box.h"
#include "platform/error.h"

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::StoredSignIn> =
    record<desktop::StoredSignIn>("Stored", field(&desktop::StoredSignIn::email, "email"),
                                  field(&desktop::StoredSignIn::refresh_token, "refresh_token"))
        .refuse_unknown();
}  // namespace qm::codec

namespace fs = std::filesystem;

namespace qm::desktop {

namespace {

std::string product_name() { return std::string(build_product()); }

std::optional<std::string> read_small_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (text.size() < 64 * 1024) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

std::optional<StoredSignIn> load_sealed() {
  auto text = read_small_file(sealed_sign_in_path());
  if (!text || !platform::is_sealed(*text)) return std::nullopt;
  auto blob = platform::try_open_secret(*text);
  if (!blob) return std::nullopt;
  return read_stored_sign_in_blob(*blob);
}

qm::Result<void> save_sealed(const std::string& blob) {
  auto sealed = platform::seal_secret(blob);
  if (!sealed) return qm::fail(sealed.error().display());
  auto written = base::write_file_atomically(sealed_sign_in_path(), *sealed, {.mode = 0600, .before_rename = {}});
  if (!written) return qm::fail(written.error().display());
  return {};
}

}  // namespace

std::string stored_sign_in_blob(const StoredSignIn& stored) { return codec::to_json_text(stored); }

std::optional<StoredSignIn> read_stored_sign_in_blob(std::string_view blob) {
  auto read = codec::read_from_text<StoredSignIn>(blob);
  if (!read) return std::nullopt;
  return std::move(*read);
}

fs::path sealed_sign_in_path() {
  auto key = platform::secret_key_path();
  // Without a key folder there is no sealed file; sealing then fails with
  // the key's own text.
  return key ? key->parent_path() / "account-sign-in.sealed" : fs::path();
}

std::optional<StoredSignIn> load_stored_sign_in() {
  if (auto found = keyring_lookup(product_name(), kSignInAccount); found && *found) {
    return read_stored_sign_in_blob(**found);
  }
  return load_sealed();
}

qm::Result<void> save_stored_sign_in(const StoredSignIn& stored) {
  const std::string blob = stored_sign_in_blob(stored);
  if (keyring_reachable()) {
    const std::string label = product_name() + "/" + std::string(kSignInAccount);
    if (auto kept = keyring_store(product_name(), kSignInAccount, stored.email, label, blob); kept) {
      // The keyring holds it now: no second, older copy stays behind.
      std::error_code ec;
      fs::remove(sealed_sign_in_path(), ec);
      return {};
    }
  }
  return save_sealed(blob);
}

void delete_stored_sign_in() {
  (void)keyring_clear(product_name(), kSignInAccount);
  std::error_code ec;
  fs::remove(sealed_sign_in_path(), ec);
}

}  // namespace qm::desktop
