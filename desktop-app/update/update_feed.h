// The work of the update library behind its entry points: read the appcast
// feed, pick the newest build, fetch its file, check the file's Ed25519
// signature against the configured public key, and put it in place of the
// running program (the running file is renamed to "<name>.old-N" first, so
// the next start can remove it).
//
// The feed is an RSS appcast; each item names a build and its file:
//
//   <rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>
//     <item>
//       <title>Tallyfern 0.1.5</title>
//       <sparkle:version>2026.12.01.0900</sparkle:version>
//       <enclosure url="https://updates.example/fennick_windows-2026.12.01.0900"
//                  length="123456" sparkle:edSignature="<Base64 of the 64-byte signature>"/>
//     </item>
//   </channel></rss>
//
// Rules a caller must know:
// - Nothing is installed without a signature that verifies over the whole
//   file under the public key; the key is required.
// - Addresses are https, or http on the loopback address only.
// - Every exchange has a time limit; a feed or a file that stalls fails.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "platform/error.h"

namespace qm::update {

using Key = std::array<unsigned char, 32>;

struct FeedItem {
  std::string build;  // sparkle:version
  std::string title;
  std::string url;  // the enclosure's file
  std::optional<std::uint64_t> length;
  std::string signature;  // Base64, 64 bytes once decoded
};

// The items of an appcast; the reader's error for text that is no appcast.
qm::Result<std::vector<FeedItem>> parse_appcast(std::string_view xml);

// -1, 0 or 1 as build `a` is older than, the same as or newer than `b`:
// runs of digits compared as numbers, part by part, missing parts as 0.
// None when either holds no digits.
std::optional<int> compare_builds(std::string_view a, std::string_view b);

// The newest item newer than `current`, or none.
std::optional<FeedItem> newest_item(const std::vector<FeedItem>& items, std::string_view current);

// The key of a Base64 text of exactly 32 bytes, else none.
std::optional<Key> parse_public_key(std::string_view base64);

// True when `signature_base64` is a valid Ed25519 signature of `bytes`.
bool signature_verifies(std::string_view bytes, std::string_view signature_base64, const Key& key);

// https://..., or plain http to this computer's loopback address (with a
// port), as every outside address of the system is checked.
bool address_allowed(std::string_view url);

// GET of the address: its reply must begin within `limit` and no gap
// between its pieces may last longer; at most `cap` bytes.
qm::Result<std::string> fetch(std::string_view url, std::chrono::milliseconds limit, std::uint64_t cap);

// Puts `bytes` in place of the program at `exe`: writes them beside it,
// renames `exe` to "<exe>.old-N" (N the first free number from `stamp`),
// then the new file to `exe`; the old name comes back when that last step
// fails. The leftover's file name.
qm::Result<std::string> install_over(const std::filesystem::path& exe, std::string_view bytes, std::uint64_t stamp);

// The running program's file (without the " (deleted)" of a replaced one).
std::optional<std::filesystem::path> running_program();

}  // namespace qm::update
