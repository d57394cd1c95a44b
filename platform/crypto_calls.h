// The C crypto library (OpenSSL's libcrypto) is loaded by its first call
// rather than at every start of the program: the daemon answers its first
// request without it. Included in place of the library's headers: each call
// below goes through a table filled when the library is first needed.
//
// The library is a dependency of the installed program as before: where it
// cannot be loaded, the program stops with the loader's words at that first
// call, since a digest or a seal cannot be given without it.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

// Every libcrypto function this program calls; a call missing here fails to
// link, since the library is not linked.
// One entry a line, as the list is read.
// clang-format off
#define QM_CRYPTO_CALLS(X) \
  X(EVP_CIPHER_CTX_ctrl) \
  X(EVP_CIPHER_CTX_free) \
  X(EVP_CIPHER_CTX_new) \
  X(EVP_DecryptFinal_ex) \
  X(EVP_DecryptInit_ex) \
  X(EVP_DecryptUpdate) \
  X(EVP_Digest) \
  X(EVP_DigestFinal_ex) \
  X(EVP_DigestInit_ex) \
  X(EVP_DigestUpdate) \
  X(EVP_EncryptFinal_ex) \
  X(EVP_EncryptInit_ex) \
  X(EVP_EncryptUpdate) \
  X(EVP_MD_CTX_free) \
  X(EVP_MD_CTX_new) \
  X(EVP_MD_fetch) \
  X(EVP_aes_256_gcm) \
  X(EVP_md5) \
  X(EVP_sha1) \
  X(EVP_sha256) \
  X(HMAC) \
  X(RAND_bytes) \
  X(SHA256_Final) \
  X(SHA256_Init) \
  X(SHA256_Update)
// clang-format on

namespace qm::platform {

// The library marks its SHA-256 calls of one digest deprecated in favour of
// its general digest interface, which in this version makes and frees a
// context of its own at every digest: for the short texts hashed by the
// thousand that cost as much as the hash. The calls stay in every version
// of the library's major number this program is built for.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
struct CryptoCalls {
// NOLINTNEXTLINE(bugprone-macro-parentheses): `name` is a function's name, declared as a member
#define QM_CRYPTO_FIELD(name) decltype(&::name) name = nullptr;
  QM_CRYPTO_CALLS(QM_CRYPTO_FIELD)
#undef QM_CRYPTO_FIELD
};
#pragma GCC diagnostic pop

// The table, loaded on the first call.
const CryptoCalls& libcrypto();

}  // namespace qm::platform

// crypto_calls.cpp fills the table and needs the names themselves.
#ifndef QM_CRYPTO_CALLS_TABLE_ONLY
#define EVP_CIPHER_CTX_ctrl (::qm::platform::libcrypto().EVP_CIPHER_CTX_ctrl)
#define EVP_CIPHER_CTX_free (::qm::platform::libcrypto().EVP_CIPHER_CTX_free)
#define EVP_CIPHER_CTX_new (::qm::platform::libcrypto().EVP_CIPHER_CTX_new)
#define EVP_DecryptFinal_ex (::qm::platform::libcrypto().EVP_DecryptFinal_ex)
#define EVP_DecryptInit_ex (::qm::platform::libcrypto().EVP_DecryptInit_ex)
#define EVP_DecryptUpdate (::qm::platform::libcrypto().EVP_DecryptUpdate)
#define EVP_Digest (::qm::platform::libcrypto().EVP_Digest)
#define EVP_DigestFinal_ex (::qm::platform::libcrypto().EVP_DigestFinal_ex)
#define EVP_DigestInit_ex (::qm::platform::libcrypto().EVP_DigestInit_ex)
#define EVP_DigestUpdate (::qm::platform::libcrypto().EVP_DigestUpdate)
#define EVP_EncryptFinal_ex (::qm::platform::libcrypto().EVP_EncryptFinal_ex)
#define EVP_EncryptInit_ex (::qm::platform::libcrypto().EVP_EncryptInit_ex)
#define EVP_EncryptUpdate (::qm::platform::libcrypto().EVP_EncryptUpdate)
#define EVP_MD_CTX_free (::qm::platform::libcrypto().EVP_MD_CTX_free)
#define EVP_MD_CTX_new (::qm::platform::libcrypto().EVP_MD_CTX_new)
#define EVP_MD_fetch (::qm::platform::libcrypto().EVP_MD_fetch)
#define EVP_aes_256_gcm (::qm::platform::libcrypto().EVP_aes_256_gcm)
#define EVP_md5 (::qm::platform::libcrypto().EVP_md5)
#define EVP_sha1 (::qm::platform::libcrypto().EVP_sha1)
#define EVP_sha256 (::qm::platform::libcrypto().EVP_sha256)
#define HMAC (::qm::platform::libcrypto().HMAC)
#define RAND_bytes (::qm::platform::libcrypto().RAND_bytes)
#define SHA256_Final (::qm::platform::libcrypto().SHA256_Final)
#define SHA256_Init (::qm::platform::libcrypto().SHA256_Init)
#define SHA256_Update (::qm::platform::libcrypto().SHA256_Update)
#endif
