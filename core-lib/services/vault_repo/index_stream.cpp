#include "core-lib/services/vault_repo/index_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qm::vault_repo {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
// Longer paths than any file system takes; a longer one is no index we know.
constexpr std::size_t kLongestPath = 16 * 1024;
constexpr std::size_t kHeader = 12;
constexpr std::size_t kTrailer = 20;
constexpr std::size_t kEntryFixed = 62;  // the stat data, the id and the flags
constexpr std::uint16_t kNameMask = 0x0fff;
constexpr std::uint16_t kKnownExtended = IndexEntry::kSkipWorktree | IndexEntry::kIntentToAdd;

}  // namespace

IndexStream::IndexStream(const std::filesystem::path& file) {
  fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    if (errno == ENOENT) {
      done_ = true;
      return;
    }
    decline(fmt::format("cannot open the index: {}", std::strerror(errno)));
    return;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    decline(fmt::format("cannot look at the index: {}", std::strerror(errno)));
    return;
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  mtime_s_ = st.st_mtim.tv_sec;
  mtime_ns_ = st.st_mtim.tv_nsec;
  buffer_.resize(kChunk);
  start();
}

void IndexStream::start() {
  if (size_ < kHeader + kTrailer || !want(kHeader)) {
    decline("the index is too short");
    return;
  }
  if (std::memcmp(buffer_.data() + at_, "DIRC", 4) != 0) {
    decline("the index does not begin as one");
    return;
  }
  version_ = be32(at_ + 4);
  count_ = be32(at_ + 8);
  if (version_ < 2 || version_ > 4) {
    decline(fmt::format("index version {}", version_));
    return;
  }
  consume(kHeader);
}

void IndexStream::rewind() {
  if (fd_ < 0 || (declined_ && read_ == 0 && consumed_ == 0)) return;
  declined_.reset();
  done_ = false;
  read_ = 0;
  consumed_ = 0;
  at_ = end_ = 0;
  file_at_ = 0;
  previous_.clear();
  previous_stage_ = -1;
  cached_root_.reset();
  sha_ = platform::Sha1Stream();
  start();
}

IndexStream::~IndexStream() {
  if (fd_ >= 0) ::close(fd_);
}

bool IndexStream::decline(std::string why) {
  if (!declined_) declined_ = std::move(why);
  done_ = true;
  return false;
}

bool IndexStream::want(std::size_t n) {
  if (end_ - at_ >= n) return true;
  if (n > buffer_.size()) return decline("an index entry longer than any path");
  std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
  end_ -= at_;
  at_ = 0;
  while (end_ < n) {
    const ssize_t got = ::pread(fd_, buffer_.data() + end_, buffer_.size() - end_, static_cast<off_t>(file_at_));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return decline(fmt::format("cannot read the index: {}", std::strerror(errno)));
    if (got == 0) return false;
    end_ += static_cast<std::size_t>(got);
    file_at_ += static_cast<std::uint64_t>(got);
  }
  return true;
}

void IndexStream::consume(std::size_t n) {
  sha_.update(buffer_.data() + at_, n);
  at_ += n;
  consumed_ += n;
}

std::uint32_t IndexStream::be32(std::size_t at) const {
  const unsigned char* p = buffer_.data() + at;
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint16_t IndexStream::be16(std::size_t at) const {
  const unsigned char* p = buffer_.data() + at;
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

bool IndexStream::next(IndexEntry& entry) {
  if (done_) return false;
  if (read_ == count_) {
    finish();
    return false;
  }
  if (!read_entry(entry)) return decline(declined_.value_or("the index ends inside its entries"));
  ++read_;
  return true;
}

bool IndexStream::read_entry(IndexEntry& e) {
  if (!want(kEntryFixed)) return false;
  const std::size_t b = at_;
  e.ctime_s = be32(b);
  e.ctime_ns = be32(b + 4);
  e.mtime_s = be32(b + 8);
  e.mtime_ns = be32(b + 12);
  e.dev = be32(b + 16);
  e.ino = be32(b + 20);
  e.mode = be32(b + 24);
  e.uid = be32(b + 28);
  e.gid = be32(b + 32);
  e.size = be32(b + 36);
  std::memcpy(e.id.data(), buffer_.data() + b + 40, e.id.size());
  e.flags = be16(b + 60);
  e.extended = 0;
  std::size_t fixed = kEntryFixed;
  if (e.flags & IndexEntry::kExtended) {
    if (version_ < 3) return decline("extended flags in a version 2 index");
    if (!want(fixed + 2)) return false;
    e.extended = be16(at_ + fixed);
    if (e.extended & ~kKnownExtended) return decline(fmt::format("unknown extended flags {:#06x}", e.extended));
    fixed += 2;
  }
  const std::size_t name_length = e.flags & kNameMask;
  if (version_ < 4) {
    // The path, a NUL, and NULs up to the next multiple of eight bytes.
    std::size_t length = name_length;
    if (name_length == kNameMask) {
      length = kNameMask;
      for (;;) {
        if (!want(fixed + length + 1)) return false;
        if (buffer_[at_ + fixed + length] == 0) break;
        if (++length > kLongestPath) return decline("an index path longer than any");
      }
    }
    const std::size_t whole = (fixed + length + 8) & ~std::size_t{7};
    if (!want(whole)) return false;
    const unsigned char* path = buffer_.data() + at_ + fixed;
    if (std::memchr(path, 0, length) != nullptr) return decline("an index path shorter than its length");
    const unsigned char* padding_end = buffer_.data() + at_ + whole;
    if (std::any_of(path + length, padding_end, [](unsigned char c) { return c != 0; }))
      return decline("an index entry without its padding");
    e.path.assign(reinterpret_cast<const char*>(path), length);
    if (consumed_ + whole > size_ - kTrailer) return false;
    consume(whole);
  } else {
    // How much of the last path to drop (git's offset number), then the
    // rest of this one up to a NUL; no padding.
    std::size_t used = fixed;
    std::uint64_t strip = 0;
    for (int digits = 0;; ++digits) {
      if (digits > 9 || !want(used + 1)) return declined_ ? false : decline("a bad prefix in a version 4 index");
      const unsigned char c = buffer_[at_ + used++];
      strip = digits == 0 ? (c & 0x7f) : (((strip + 1) << 7) | (c & 0x7f));
      if ((c & 0x80) == 0) break;
    }
    if (strip > previous_.size()) return decline("a prefix longer than the path before");
    std::size_t length = 0;
    for (;;) {
      if (!want(used + length + 1)) return false;
      if (buffer_[at_ + used + length] == 0) break;
      if (++length > kLongestPath) return decline("an index path longer than any");
    }
    e.path.assign(previous_, 0, previous_.size() - strip);
    e.path.append(reinterpret_cast<const char*>(buffer_.data() + at_ + used), length);
    if (name_length != kNameMask && name_length != e.path.size())
      return decline("an index path of another length than its entry says");
    const std::size_t whole = used + length + 1;
    if (consumed_ + whole > size_ - kTrailer) return false;
    consume(whole);
  }
  if (e.path.empty()) return decline("an index entry without a path");
  // git's order: by path as bytes, then by stage; the merges downstream
  // rely on it.
  const int order =
      previous_stage_ < 0 ? 1 : std::memcmp(e.path.data(), previous_.data(), std::min(e.path.size(), previous_.size()));
  const bool after = order > 0 || (order == 0 && (e.path.size() > previous_.size() ||
                                                  (e.path.size() == previous_.size() && e.stage() > previous_stage_)));
  if (!after) return decline("index entries out of order");
  previous_ = e.path;
  previous_stage_ = e.stage();
  return true;
}

// The root of the cached trees, the extension's first node: an empty
// path, its count of entries (-1: not valid), its count of subtrees, and
// its id when valid. Read in place; the caller passes the data over.
void IndexStream::read_cached_root(std::uint64_t length) {
  constexpr std::size_t kRootAtMost = 1 + 24 + kTrailer;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, kRootAtMost));
  if (!want(n)) return;
  const std::string_view data(reinterpret_cast<const char*>(buffer_.data() + at_), n);
  if (data.empty() || data[0] != '\0') return;
  const std::size_t space = data.find(' '), end = data.find('\n');
  if (space == std::string_view::npos || end == std::string_view::npos || space > end) return;
  const std::string_view count = data.substr(1, space - 1);
  if (count.empty() || count.front() == '-' || count.find_first_not_of("0123456789") != std::string_view::npos ||
      end + 1 + kTrailer > n)
    return;
  std::array<unsigned char, 20> id{};
  std::memcpy(id.data(), data.data() + end + 1, id.size());
  cached_root_ = id;
}

bool IndexStream::finish() {
  done_ = true;
  // The extensions: an optional one (its name begins with a capital) is
  // passed over by its size; a required one changes what the entries mean.
  while (consumed_ + kTrailer < size_) {
    if (!want(8)) return decline("the index ends inside an extension");
    const unsigned char* name = buffer_.data() + at_;
    const std::string signature(reinterpret_cast<const char*>(name), 4);
    const std::uint64_t length = be32(at_ + 4);
    if (name[0] < 'A' || name[0] > 'Z') return decline(fmt::format("the index extension '{}'", signature));
    if (consumed_ + 8 + length > size_ - kTrailer) return decline("an index extension longer than the index");
    consume(8);
    if (signature == "TREE") read_cached_root(length);
    for (std::uint64_t left = length; left > 0;) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer_.size()));
      if (!want(piece)) return decline("the index ends inside an extension");
      consume(piece);
      left -= piece;
    }
  }
  if (consumed_ + kTrailer != size_ || !want(kTrailer)) return decline("the index ends before its checksum");
  const auto digest = sha_.finish();
  if (std::memcmp(digest.data(), buffer_.data() + at_, kTrailer) != 0)
    return decline("the index's checksum does not match");
  return true;
}

namespace {

void put_be32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<unsigned char>(v >> shift));
}

}  // namespace

IndexWriter::IndexWriter(int fd, std::uint32_t version, std::uint32_t count)
    : fd_(fd), version_(version), count_(count) {
  buffer_.reserve(kChunk + 2 * kLongestPath);
  failed_ = version < 2 || version > 4;
  std::vector<unsigned char> header{'D', 'I', 'R', 'C'};
  put_be32(header, version);
  put_be32(header, count);
  out(header.data(), header.size());
}

bool IndexWriter::out(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  sha_.update(p, size);
  buffer_.insert(buffer_.end(), p, p + size);
  return buffer_.size() < kChunk || flush();
}

bool IndexWriter::flush() {
  std::size_t done = 0;
  while (!failed_ && done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failed_ = true;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return !failed_;
}

bool IndexWriter::put(const IndexEntry& e) {
  if (failed_ || written_ == count_ || e.path.empty() || e.path.size() > kLongestPath || e.extended != 0 ||
      (e.flags & IndexEntry::kExtended) || e.path.find('\0') != std::string::npos ||
      (written_ > 0 && e.path <= previous_)) {
    failed_ = true;
    return false;
  }
  std::vector<unsigned char> fixed;
  fixed.reserve(kEntryFixed);
  for (std::uint32_t v : {e.ctime_s, e.ctime_ns, e.mtime_s, e.mtime_ns, e.dev, e.ino, e.mode, e.uid, e.gid, e.size})
    put_be32(fixed, v);
  fixed.insert(fixed.end(), e.id.begin(), e.id.end());
  const auto flags =
      static_cast<std::uint16_t>((e.flags & ~kNameMask) | std::min<std::size_t>(e.path.size(), kNameMask));
  fixed.push_back(static_cast<unsigned char>(flags >> 8));
  fixed.push_back(static_cast<unsigned char>(flags & 0xff));
  out(fixed.data(), fixed.size());
  if (version_ < 4) {
    const std::size_t whole = (kEntryFixed + e.path.size() + 8) & ~std::size_t{7};
    const std::string padding(whole - kEntryFixed - e.path.size(), '\0');
    out(e.path.data(), e.path.size());
    out(padding.data(), padding.size());
  } else {
    // The part of the last path this one keeps, as git's offset number of
    // bytes to drop, then the rest and a NUL.
    std::size_t common = 0;
    while (common < previous_.size() && common < e.path.size() && previous_[common] == e.path[common]) ++common;
    std::uint64_t strip = previous_.size() - common;
    unsigned char digits[16];
    std::size_t at = sizeof digits - 1;
    digits[at] = static_cast<unsigned char>(strip & 0x7f);
    while (strip >>= 7) digits[--at] = static_cast<unsigned char>(0x80 | (--strip & 0x7f));
    out(digits + at, sizeof digits - at);
    out(e.path.data() + common, e.path.size() - common);
    out("", 1);
  }
  previous_ = e.path;
  ++written_;
  return !failed_;
}

bool IndexWriter::finish(const std::optional<std::array<unsigned char, 20>>& root_tree) {
  if (failed_ || written_ != count_) return false;
  if (root_tree) {
    // The root alone, valid, over every entry, with no subtrees recorded:
    // git finds the folders' trees again when it next needs them.
    std::vector<unsigned char> tree{'T', 'R', 'E', 'E'};
    const std::string node = fmt::format("{}{} 0\n", '\0', count_);
    put_be32(tree, static_cast<std::uint32_t>(node.size() + root_tree->size()));
    tree.insert(tree.end(), node.begin(), node.end());
    tree.insert(tree.end(), root_tree->begin(), root_tree->end());
    out(tree.data(), tree.size());
  }
  const auto digest = sha_.finish();
  buffer_.insert(buffer_.end(), digest.begin(), digest.end());
  return flush();
}

}  // namespace qm::vault_repo
