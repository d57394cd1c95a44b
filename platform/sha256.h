// Digests of byte strings: SHA-256 for identifiers derived from stable texts,
// MD5 where a file format fixes it as a content fingerprint.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::platform {

// The SHA-256 digest of `data` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view data);

// The SHA-256 digest of a file's bytes, read in pieces of 64 KiB; the
// operating system's error when it cannot be opened or read.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);

// The MD5 digest of `data` as 32 lower-case hexadecimal digits. Not for
// anything that must resist a forger.
std::string md5_hex(std::string_view data);

// A SHA-1 digest taken piece by piece, for formats that fix it as their
// checksum (git's index file). Not for anything that must resist a forger.
class Sha1Stream {
 public:
  Sha1Stream();
  ~Sha1Stream();
  Sha1Stream(Sha1Stream&&) noexcept;
  Sha1Stream& operator=(Sha1Stream&&) noexcept;
  void update(const void* data, std::size_t size);
  // The digest of everything given so far; the stream then starts afresh.
  std::array<unsigned char, 20> finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace qm::platform
