#include "desktop-app/update/update_feed.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <pugixml.hpp>

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/digit_runs.h"
#include "base/http_client.h"
#include "base/secure_url.h"
#include "platform/base64.h"
#include "platform/error.h"

namespace fs = std::filesystem;

namespace qm::update {

namespace {

std::string_view attribute(const pugi::xml_node& node, const char* name) { return node.attribute(name).as_string(); }

// A run too large for 64 bits compares as the largest.
std::vector<std::uint64_t> digit_runs(std::string_view text) {
  std::vector<std::uint64_t> runs;
  for (const auto& run : base::digit_runs(text)) runs.push_back(run.value_or(UINT64_MAX));
  return runs;
}

std::string os_text(int error) { return std::strerror(error); }

}  // namespace

qm::Result<std::vector<FeedItem>> parse_appcast(std::string_view xml) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) return qm::fail(fmt::format("the feed is not XML: {} at byte {}", parsed.description(), parsed.offset));
  const pugi::xml_node channel = doc.child("rss").child("channel");
  if (!channel) return qm::fail(std::string("the feed is not an appcast: no rss channel"));
  std::vector<FeedItem> items;
  for (const pugi::xml_node& node : channel.children("item")) {
    const pugi::xml_node enclosure = node.child("enclosure");
    FeedItem item;
    item.build = node.child("sparkle:version").text().as_string();
    if (item.build.empty()) item.build = attribute(enclosure, "sparkle:version");
    item.title = node.child("title").text().as_string();
    item.url = attribute(enclosure, "url");
    item.signature = attribute(enclosure, "sparkle:edSignature");
    const std::string_view length = attribute(enclosure, "length");
    std::uint64_t n = 0;
    if (!length.empty() &&
        std::from_chars(length.data(), length.data() + length.size(), n).ptr == length.data() + length.size()) {
      item.length = n;
    }
    if (!item.build.empty() && !item.url.empty()) items.push_back(std::move(item));
  }
  return items;
}

std::optional<int> compare_builds(std::string_view a, std::string_view b) {
  const auto x = digit_runs(a), y = digit_runs(b);
  if (x.empty() || y.empty()) return std::nullopt;
  for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    const std::uint64_t p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

std::optional<FeedItem> newest_item(const std::vector<FeedItem>& items, std::string_view current) {
  const FeedItem* best = nullptr;
  for (const FeedItem& item : items) {
    if (compare_builds(item.build, current) != 1) continue;
    if (best == nullptr || compare_builds(item.build, best->build) == 1) best = &item;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::optional<Key> parse_public_key(std::string_view base64) {
  auto bytes = platform::base64_decode(base64);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  Key key{};
  std::memcpy(key.data(), bytes->data(), key.size());
  return key;
}

bool signature_verifies(std::string_view bytes, std::string_view signature_base64, const Key& key) {
  auto signature = platform::base64_decode(signature_base64);
  if (!signature || signature->size() != 64) return false;
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
  if (pkey == nullptr) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                             reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return ok;
}

bool address_allowed(std::string_view url) { return base::is_https_or_loopback_http(url); }

qm::Result<std::string> fetch(std::string_view url, std::chrono::milliseconds limit, std::uint64_t cap) {
  if (!address_allowed(url)) return qm::fail(fmt::format("{} is neither https nor this computer", url));
  // No limit on the whole exchange (a large file on a slow line takes its
  // time): the reply must begin, and then keep coming, within the limit.
  base::HttpClient client({.connect_timeout = limit, .timeout = std::nullopt, .user_agent = "fennick-update"});
  base::HttpRequest request = base::HttpRequest::get(std::string(url));
  request.head_timeout = limit;
  auto reply = client.send(request);
  if (!reply) return qm::fail(reply.error().display());
  if (auto bad = reply->error_for_status(); !bad) return qm::fail(bad.error().display());
  std::string body;
  while (true) {
    auto piece = reply->next_piece(limit);
    if (!piece) return qm::fail(piece.error().display());
    if (piece->kind == base::BodyPiece::Kind::waited) {
      return qm::fail(fmt::format("{}: nothing arrived for {} s (operation timed out)", url,
                                  std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    }
    if (piece->kind != base::BodyPiece::Kind::data) break;
    if (body.size() + piece->data.size() > cap) return qm::fail(fmt::format("{} is larger than {} bytes", url, cap));
    body.append(piece->data);
  }
  return body;
}

qm::Result<std::string> install_over(const fs::path& exe, std::string_view bytes, std::uint64_t stamp) {
  const fs::path folder = exe.parent_path();
  std::string temp = (folder / ("." + exe.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return qm::fail(fmt::format("could not write beside {}: {}", exe.string(), os_text(errno)));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool written = done == bytes.size() && ::fchmod(fd, 0755) == 0 && ::fsync(fd) == 0;
  const int write_error = errno;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    return qm::fail(fmt::format("could not write the update: {}", os_text(write_error)));
  }
  // The running file keeps running under its new name; RENAME_NOREPLACE
  // never overwrites an older leftover.
  std::string old_name;
  for (std::uint64_t n = stamp;; ++n) {
    const fs::path old = exe.string() + ".old-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, exe.c_str(), AT_FDCWD, old.c_str(), RENAME_NOREPLACE) == 0) {
      old_name = old.filename().string();
      break;
    }
    if (errno != EEXIST || n > stamp + 1000) {
      const int e = errno;
      ::unlink(temp.c_str());
      return qm::fail(fmt::format("could not move {} aside: {}", exe.string(), os_text(e)));
    }
  }
  if (::rename(temp.c_str(), exe.c_str()) != 0) {
    const int e = errno;
    ::rename((folder / old_name).c_str(), exe.c_str());
    ::unlink(temp.c_str());
    return qm::fail(fmt::format("could not put the update in place: {}", os_text(e)));
  }
  return old_name;
}

std::optional<fs::path> running_program() {
  std::error_code ec;
  std::string exe = fs::read_symlink("/proc/self/exe", ec).string();
  if (ec || exe.empty()) return std::nullopt;
  constexpr std::string_view deleted = " (deleted)";
  if (exe.ends_with(deleted)) exe.resize(exe.size() - deleted.size());
  return fs::path(exe);
}

}  // namespace qm::update
