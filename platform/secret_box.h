// Credentials at rest: texts sealed with AES-256-GCM under a random key that
// belongs to the current user and lives outside every vault.
//
// The sealed form is a plain string, "qm-sealed:v1:" followed by base64 of
// nonce, cipher text and tag, so a file that holds it stays valid JSON and a
// reader can tell a sealed value from a plain one written before sealing
// existed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::platform {

inline constexpr std::string_view kSealedPrefix = "qm-sealed:v1:";

// True when `stored` has the sealed form's prefix.
bool is_sealed(std::string_view stored);

// The key file: secrets.key in the daemon's private folder
// ($XDG_CONFIG_HOME, default ~/.config, then Tallyfern/private), a folder of
// mode 0700, the file of mode 0600. A key kept at the earlier place,
// Tallyfern/keys/secrets.key, is moved there on first use when the private
// folder holds none.
Result<std::filesystem::path> secret_key_path();

// The earlier place of the key file; none without a configuration folder.
std::optional<std::filesystem::path> legacy_secret_key_path();

// Whether the caller may make the first key when there is none.
enum class NewKey { allowed, refused };

// The 32 bytes of another private key file of this user (mode 0600 in a
// folder of mode 0700 whose parent is made when missing), made with fresh
// random bytes on first use unless `new_key` refuses it (then it fails with
// `refused_text`, or words of its own when that is empty); two processes
// making it at once end with one key. As with the secret key, a key file
// that went away or was emptied while the process runs gets the key this
// process last read or made there written back. Fails when the file exists
// but is not a key of 32 bytes.
Result<std::string> private_key_file(const std::filesystem::path& path, NewKey new_key = NewKey::allowed,
                                     std::string_view refused_text = {});

// Seals `plain` for the current user, creating the key on first use unless
// `new_key` refuses it (then it fails with no_new_key_text). A text that is
// already sealed is returned unchanged. A plain text this process already
// read or wrote sealed under the key on disk gets that same sealed text back,
// so an unchanged credential does not change its stored form.
//
// The key is always the one on disk: when the key file went away or was
// emptied while the process runs, the key it holds is written back (0600)
// before anything is sealed; when the file was replaced, the new key is used.
// An empty key file holds no key: a first key made then takes its place.
Result<std::string> seal_secret(std::string_view plain, NewKey new_key = NewKey::allowed);

// Whether sealing now would use a key that exists: a key file holding one,
// or the key this process holds and would write back. False after a key loss.
bool have_secret_key();

// The failure text of a refused first key.
std::string no_new_key_text(const std::filesystem::path& key_path);

// Opens a stored value: a sealed one is decrypted; any other text is a plain
// value and comes back as it is. Fails when a sealed value cannot be opened
// (no key, another user's key, damaged text).
Result<std::string> try_open_secret(std::string_view stored);

// As try_open_secret, but a value that cannot be opened stays as its stored
// text.
std::string open_secret(std::string_view stored);

}  // namespace qm::platform
