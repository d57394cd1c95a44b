#include "platform/secret_box.h"

#include "platform/crypto_calls.h"

#include "platform/base64.h"
#include "platform/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <map>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
// Bound into every seal, so a text sealed for another purpose never opens here.
constexpr std::string_view kAssociatedData = "qm-sealed:v1";

using Key = std::array<unsigned char, kKeyBytes>;

// ---- the key ----

struct KeyFileFd {
  int fd = -1;
  explicit KeyFileFd(int f) : fd(f) {}
  ~KeyFileFd() {
    if (fd >= 0) ::close(fd);
  }
  KeyFileFd(const KeyFileFd&) = delete;
  KeyFileFd& operator=(const KeyFileFd&) = delete;
};

Result<Key> read_key_file(const fs::path& path) {
  KeyFileFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.fd < 0) return fail(Error::from_errno(errno).context("Failed to open secret key " + path.string()));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return fail(Error::from_errno(errno).context("Failed to read secret key"));
  if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(kKeyBytes)) {
    return fail("Secret key " + path.string() + " is damaged");
  }
  // A key readable by others is no secret; keep it to its owner.
  if ((st.st_mode & 077) != 0) ::fchmod(file.fd, 0600);
  Key key{};
  std::size_t got = 0;
  while (got < key.size()) {
    ssize_t n = ::read(file.fd, key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("Secret key " + path.string() + " is damaged");
    got += static_cast<std::size_t>(n);
  }
  return key;
}

Result<void> write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(Error::from_errno(errno));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

bool key_file_empty(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

// Puts `key` at `path` without ever replacing a key there (an empty file is
// no key): the key is
// written to a private file and linked to its name, which fails when another
// process won the race; the loser then reads the winner's key.
Result<Key> install_key_file(const fs::path& path, const Key& key) {
  const fs::path folder = path.parent_path();
  std::error_code ec;
  fs::create_directories(folder.parent_path(), ec);
  if (ec) return fail(Error(ec.message()).context("Failed to create secret key folder"));
  if (auto made = make_private_folder(folder); !made) {
    return fail(made.error().context("Failed to create secret key folder"));
  }
  unsigned char suffix[6];
  if (RAND_bytes(suffix, sizeof suffix) != 1) return fail("Failed to write secret key");
  std::string name = path.filename().string() + ".new-";
  for (unsigned char b : suffix) {
    name += "0123456789abcdef"[b >> 4];
    name += "0123456789abcdef"[b & 15];
  }
  const fs::path temp = folder / name;
  {
    KeyFileFd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.fd < 0) return fail(Error::from_errno(errno).context("Failed to write secret key"));
    auto written = write_all(file.fd, key.data(), key.size());
    if (written && ::fsync(file.fd) != 0) written = fail(Error::from_errno(errno));
    if (!written) {
      ::unlink(temp.c_str());
      return fail(written.error().context("Failed to write secret key"));
    }
  }
  int linked = ::link(temp.c_str(), path.c_str());
  int link_errno = errno;
  if (linked != 0 && link_errno == EEXIST && key_file_empty(path)) {
    // An emptied key file holds nothing to keep: the key takes its place.
    linked = ::rename(temp.c_str(), path.c_str());
    link_errno = errno;
  }
  ::unlink(temp.c_str());
  if (linked != 0) {
    if (link_errno == EEXIST) return read_key_file(path);
    return fail(Error::from_errno(link_errno).context("Failed to write secret key"));
  }
  // Losing the key loses every credential sealed with it: make the name durable.
  if (KeyFileFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.fd >= 0) ::fsync(dir.fd);
  return key;
}

// A key this process read or wrote at one key path.
struct HeldKey {
  // The key last read or written there: when the file goes away while the
  // process runs, this is the key written back.
  std::optional<Key> key;
  // The key the file held before it was replaced under this process: still
  // tried when opening, so that the next save moves what it sealed to the
  // key on disk; never used to seal.
  std::optional<Key> previous;
};

// What this process knows about keys, under one lock.
struct KeyState {
  std::mutex lock;
  std::map<fs::path, HeldKey> held;
  // Sealed texts by the plain text they open to, so that a credential that
  // did not change keeps its stored form through a save.
  std::map<std::string, std::string, std::less<>> sealed_by_plain;
};

KeyState& key_state() {
  static KeyState state;
  return state;
}

constexpr std::size_t kRememberedSeals = 256;

// No key file, or one that was emptied (truncated by an editor, a full
// disk, a sync tool): either holds no key.
bool key_missing(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode) && st.st_size == 0;
}

// The key was first kept in <config>/Tallyfern/keys/: when the private
// folder holds none yet, the old file moves there (linked first, so a key
// already at the new name is never replaced), keeping its owner-only mode.
void adopt_legacy_key(const fs::path& path) {
  if (!key_missing(path)) return;
  auto home = config_folder();
  if (!home) return;
  const fs::path legacy = *home / "Tallyfern" / "keys" / "secrets.key";
  struct stat st {};
  if (::lstat(legacy.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(kKeyBytes)) return;
  if (st.st_uid != ::geteuid()) return;
  if (!make_private_folders(path.parent_path())) return;
  if (key_file_empty(path)) ::unlink(path.c_str());
  if (::link(legacy.c_str(), path.c_str()) != 0) return;
  ::chmod(path.c_str(), 0600);
  ::unlink(legacy.c_str());
  ::rmdir(legacy.parent_path().c_str());  // only when nothing else was kept there
}

// The key on disk, after writing the held one back when the file has gone
// away or was emptied; none (not a failure) when there is no key file and none is held.
// The keys folder is narrowed to its owner every time, an existing one too.
// The caller holds the key state's lock.
Result<std::optional<Key>> key_on_disk(HeldKey& held, const fs::path& path) {
  if (key_missing(path)) {
    if (!held.key) return std::optional<Key>();
    auto restored = install_key_file(path, *held.key);
    if (!restored) return fail(restored.error().context("Secret key " + path.string() + " is gone"));
    if (*restored != *held.key) held.previous = held.key;
    held.key = *restored;
    return std::optional<Key>(*restored);
  }
  if (auto made = make_private_folder(path.parent_path()); !made) return fail(made.error());
  auto key = read_key_file(path);
  if (!key) return fail(key.error());
  if (held.key && *held.key != *key) held.previous = held.key;
  held.key = *key;
  return std::optional<Key>(*key);
}

// The key to use at `path`: the one on disk (or written back), else a first
// key made now unless `new_key` refuses it; none when refused.
// The caller holds the key state's lock.
Result<std::optional<Key>> key_to_use(HeldKey& held, const fs::path& path, NewKey new_key) {
  auto on_disk = key_on_disk(held, path);
  if (!on_disk || *on_disk || new_key == NewKey::refused) return on_disk;
  Key fresh{};
  if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) return fail("Failed to make a secret key");
  auto made = install_key_file(path, fresh);
  if (!made) return fail(made.error());
  held.key = *made;
  return std::optional<Key>(*made);
}

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

Result<std::string> seal_with(const Key& key, std::string_view plain) {
  std::vector<unsigned char> blob(kNonceBytes + plain.size() + kTagBytes);
  unsigned char* nonce = blob.data();
  unsigned char* cipher = nonce + kNonceBytes;
  unsigned char* tag = cipher + plain.size();
  if (RAND_bytes(nonce, kNonceBytes) != 1) return fail("Failed to seal a secret");

  CipherCtx c;
  int len = 0;
  bool ok = c.ctx != nullptr && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
            EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce) == 1 &&
            EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kAssociatedData.data()),
                              static_cast<int>(kAssociatedData.size())) == 1 &&
            EVP_EncryptUpdate(c.ctx, cipher, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(c.ctx, cipher + len, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, tag) == 1;
  if (!ok) return fail("Failed to seal a secret");
  return std::string(kSealedPrefix) +
         base64_encode(std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
}

// The nonce, cipher text and tag of a sealed text; none when damaged.
std::optional<std::vector<unsigned char>> sealed_blob(std::string_view stored) {
  auto bytes = base64_decode(stored.substr(kSealedPrefix.size()));
  if (!bytes || bytes->size() < kNonceBytes + kTagBytes) return std::nullopt;
  return std::vector<unsigned char>(bytes->begin(), bytes->end());
}

std::optional<std::string> open_with(const Key& key, std::vector<unsigned char> blob) {
  const std::size_t cipher_size = blob.size() - kNonceBytes - kTagBytes;
  unsigned char* nonce = blob.data();
  unsigned char* cipher = nonce + kNonceBytes;
  unsigned char* tag = cipher + cipher_size;
  std::string plain(cipher_size, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());

  CipherCtx c;
  int len = 0;
  bool ok = c.ctx != nullptr && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
            EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce) == 1 &&
            EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kAssociatedData.data()),
                              static_cast<int>(kAssociatedData.size())) == 1 &&
            EVP_DecryptUpdate(c.ctx, out, &len, cipher, static_cast<int>(cipher_size)) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) == 1 &&
            EVP_DecryptFinal_ex(c.ctx, out + len, &len) == 1;
  if (!ok) return std::nullopt;
  return plain;
}

void remember_seal(KeyState& state, std::string_view plain, std::string_view sealed) {
  if (state.sealed_by_plain.size() >= kRememberedSeals) state.sealed_by_plain.clear();
  state.sealed_by_plain.insert_or_assign(std::string(plain), std::string(sealed));
}

}  // namespace

bool is_sealed(std::string_view stored) { return stored.starts_with(kSealedPrefix); }

Result<fs::path> secret_key_path() {
  auto folder = daemon_private_folder();
  if (!folder) return fail("Could not determine the configuration folder for the secret key");
  return *folder / "secrets.key";
}

std::optional<fs::path> legacy_secret_key_path() {
  auto home = config_folder();
  if (!home) return std::nullopt;
  return *home / "Tallyfern" / "keys" / "secrets.key";
}

Result<std::string> private_key_file(const fs::path& path, NewKey new_key, std::string_view refused_text) {
  KeyState& state = key_state();
  std::lock_guard lock(state.lock);
  auto key = key_to_use(state.held[path], path, new_key);
  if (!key) return fail(key.error());
  if (!*key) {
    if (!refused_text.empty()) return fail(std::string(refused_text));
    return fail("Not making a new key " + path.string() + ": what its missing key made would no longer hold");
  }
  return std::string(reinterpret_cast<const char*>((*key)->data()), (*key)->size());
}

bool have_secret_key() {
  auto path = secret_key_path();
  if (!path) return false;
  KeyState& state = key_state();
  std::lock_guard lock(state.lock);
  adopt_legacy_key(*path);
  if (auto held = state.held.find(*path); held != state.held.end() && held->second.key) return true;
  return !key_missing(*path);
}

std::string no_new_key_text(const fs::path& path) {
  return "Not making a new secret key: stored credentials were sealed with the key " + path.string() +
         ", which is missing; restore that file (or remove those credentials) before saving a new one";
}

Result<std::string> seal_secret(std::string_view plain, NewKey new_key) {
  if (is_sealed(plain)) return std::string(plain);
  auto path = secret_key_path();
  if (!path) return fail(path.error().context("Failed to seal a secret"));
  KeyState& state = key_state();
  std::lock_guard lock(state.lock);
  adopt_legacy_key(*path);
  auto to_use = key_to_use(state.held[*path], *path, new_key);
  if (!to_use) return fail(to_use.error().context("Failed to seal a secret"));
  if (!*to_use) return fail(no_new_key_text(*path));
  const Key key = **to_use;
  // The same plain text keeps the sealed form it already has under this key.
  if (auto known = state.sealed_by_plain.find(plain); known != state.sealed_by_plain.end()) {
    if (auto blob = sealed_blob(known->second); blob && open_with(key, std::move(*blob)) == plain) {
      return known->second;
    }
  }
  auto sealed = seal_with(key, plain);
  if (sealed) remember_seal(state, plain, *sealed);
  return sealed;
}

Result<std::string> try_open_secret(std::string_view stored) {
  if (!is_sealed(stored)) return std::string(stored);
  auto blob = sealed_blob(stored);
  if (!blob) return fail("Sealed secret is damaged");
  auto path = secret_key_path();
  if (!path) return fail(path.error().context("Failed to open a sealed secret"));
  KeyState& state = key_state();
  std::lock_guard lock(state.lock);
  adopt_legacy_key(*path);
  HeldKey& held = state.held[*path];
  auto on_disk = key_on_disk(held, *path);
  if (!on_disk) return fail(on_disk.error().context("Failed to open a sealed secret"));
  if (!*on_disk) return fail(Error("No secret key " + path->string()).context("Failed to open a sealed secret"));
  auto plain = open_with(**on_disk, *blob);
  if (!plain && held.previous) plain = open_with(*held.previous, *blob);
  if (!plain) return fail("Sealed secret does not open with this user's key");
  remember_seal(state, *plain, stored);
  return std::move(*plain);
}

std::string open_secret(std::string_view stored) {
  auto plain = try_open_secret(stored);
  return plain ? std::move(*plain) : std::string(stored);
}

}  // namespace qm::platform
