#include "platform/sha256.h"

#include "platform/crypto_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <memory>
#include <vector>

namespace qm::platform {
namespace {

// Written in place into a text made at its length: appending digit by digit
// cost as much as a third of the digest of a short text.
std::string hex(const unsigned char* digest, unsigned int size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(2 * static_cast<std::size_t>(size), '\0');
  char* at = out.data();
  for (unsigned int i = 0; i < size; ++i) {
    *at++ = kHex[digest[i] >> 4];
    *at++ = kHex[digest[i] & 0x0f];
  }
  return out;
}

// One context a thread, made once and set up again for each digest: making
// and freeing one cost more than hashing a short text.
std::string digest_hex(const EVP_MD* kind, std::string_view data) {
  const auto free_context = [](EVP_MD_CTX* c) { EVP_MD_CTX_free(c); };
  thread_local const std::unique_ptr<EVP_MD_CTX, decltype(free_context)> context(EVP_MD_CTX_new(), free_context);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!context || EVP_DigestInit_ex(context.get(), kind, nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest, &size) != 1)
    EVP_Digest(data.data(), data.size(), digest, &size, kind, nullptr);
  return hex(digest, size);
}

// The library's digest found once: one named by its constant is looked up
// again on each digest made with it, which costs as much as hashing a short
// text.
const EVP_MD* fetched(const char* name, const EVP_MD* (*named)()) {
  const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  return md != nullptr ? md : named();
}

const EVP_MD* sha256_kind() {
  static const EVP_MD* const kind = fetched("SHA256", EVP_sha256);
  return kind;
}

}  // namespace

Result<std::string> sha256_file_hex(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno));
  const auto free_context = [](EVP_MD_CTX* c) { EVP_MD_CTX_free(c); };
  std::unique_ptr<EVP_MD_CTX, decltype(free_context)> context(EVP_MD_CTX_new(), free_context);
  EVP_DigestInit_ex(context.get(), sha256_kind(), nullptr);
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return fail(Error::from_errno(error));
    }
    if (got == 0) break;
    EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(context.get(), digest, &size);
  return hex(digest, size);
}

std::string sha256_hex(std::string_view data) {
  // On the stack, with no context made or freed by the library (see
  // crypto_calls.h): the digest of a short text, hashed for each of
  // thousands of cards, costs a sixth less.
  SHA256_CTX context;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  if (SHA256_Init(&context) != 1 || SHA256_Update(&context, data.data(), data.size()) != 1 ||
      SHA256_Final(digest, &context) != 1)
    return digest_hex(sha256_kind(), data);
  return hex(digest, SHA256_DIGEST_LENGTH);
}

std::string md5_hex(std::string_view data) {
  static const EVP_MD* const kind = fetched("MD5", EVP_md5);
  return digest_hex(kind, data);
}

namespace {

const EVP_MD* sha1_kind() {
  static const EVP_MD* const kind = fetched("SHA1", EVP_sha1);
  return kind;
}

}  // namespace

struct Sha1Stream::Context {
  EVP_MD_CTX* md = nullptr;
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha1Stream::Sha1Stream() : context_(std::make_unique<Context>()) {
  context_->md = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context_->md, sha1_kind(), nullptr);
}
Sha1Stream::~Sha1Stream() = default;
Sha1Stream::Sha1Stream(Sha1Stream&&) noexcept = default;
Sha1Stream& Sha1Stream::operator=(Sha1Stream&&) noexcept = default;

void Sha1Stream::update(const void* data, std::size_t size) { EVP_DigestUpdate(context_->md, data, size); }

std::array<unsigned char, 20> Sha1Stream::finish() {
  std::array<unsigned char, 20> out{};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context_->md, digest, &size) == 1 && size == out.size())
    std::copy(digest, digest + size, out.begin());
  EVP_DigestInit_ex(context_->md, sha1_kind(), nullptr);
  return out;
}

}  // namespace qm::platform
