#include "base/zip_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/core.h>

#include "platform/lazy_library.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm::base {
namespace fs = std::filesystem;
namespace {

// libarchive, and the compression libraries it brings, are loaded by the
// first archive opened rather than at every start of the program.
// One entry a line, as the list is read.
// clang-format off
#define QM_ARCHIVE_CALLS(X) \
  X(archive_entry_filetype) \
  X(archive_entry_hardlink) \
  X(archive_entry_pathname) \
  X(archive_entry_perm) \
  X(archive_entry_set_hardlink) \
  X(archive_entry_set_pathname) \
  X(archive_entry_set_perm) \
  X(archive_entry_size) \
  X(archive_entry_size_is_set) \
  X(archive_entry_symlink) \
  X(archive_error_string) \
  X(archive_filter_bytes) \
  X(archive_read_close) \
  X(archive_read_data_block) \
  X(archive_read_free) \
  X(archive_read_new) \
  X(archive_read_next_header) \
  X(archive_read_open_fd) \
  X(archive_read_open_filename) \
  X(archive_read_support_filter_xz) \
  X(archive_read_support_format_tar) \
  X(archive_read_support_format_zip) \
  X(archive_write_close) \
  X(archive_write_data_block) \
  X(archive_write_disk_new) \
  X(archive_write_disk_set_options) \
  X(archive_write_finish_entry) \
  X(archive_write_free) \
  X(archive_write_header)
// clang-format on
struct ArchiveCalls {
// NOLINTNEXTLINE(bugprone-macro-parentheses): `name` is a function's name, declared as a member
#define QM_ARCHIVE_FIELD(name) decltype(&::name) name = nullptr;
  QM_ARCHIVE_CALLS(QM_ARCHIVE_FIELD)
#undef QM_ARCHIVE_FIELD
  std::string failure;  // empty when every call was found
};

const ArchiveCalls& libarchive() {
  static const ArchiveCalls calls = [] {
    ArchiveCalls c;
    void* library = platform::open_library("libarchive.so.13", c.failure);
#define QM_ARCHIVE_LOAD(name) \
  c.name = reinterpret_cast<decltype(c.name)>(platform::library_symbol(library, #name, c.failure));
    QM_ARCHIVE_CALLS(QM_ARCHIVE_LOAD)
#undef QM_ARCHIVE_LOAD
    return c;
  }();
  return calls;
}

struct ReaderDeleter {
  void operator()(archive* a) const { libarchive().archive_read_free(a); }
};
struct WriterDeleter {
  void operator()(archive* a) const { libarchive().archive_write_free(a); }
};

std::unexpected<Error> reader_failure(archive* a) {
  const char* text = libarchive().archive_error_string(a);
  return fail(text != nullptr ? text : "archive error");
}

// A name that stays inside the destination: relative, no "..".
bool stays_inside(const fs::path& name) {
  if (name.empty() || name.is_absolute()) return false;
  for (const auto& part : name) {
    if (part == "..") return false;
  }
  return true;
}

// A link target, read from the link's own folder, that stays inside by its
// words alone (the final check below follows the links themselves).
bool link_stays_inside(const fs::path& entry_name, const fs::path& target) {
  if (target.is_absolute()) return false;
  int depth = 0;
  for (const auto& part : entry_name.parent_path() / target) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (part != "." && !part.empty()) {
      ++depth;
    }
  }
  return true;
}

// True when some existing component of `name` below `root` is a symbolic
// link: writing there would follow an earlier entry's link.
bool passes_through_link(const fs::path& root, const fs::path& name) {
  fs::path at = root;
  for (const auto& part : name) {
    at /= part;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(at, ec))) return true;
  }
  return false;
}

// `path` with every link followed lies in `root` (both made canonical).
bool resolves_inside(const fs::path& root, const fs::path& path) {
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(root, ec);
  if (ec) return false;
  const fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return false;
  auto b = base.begin(), r = resolved.begin();
  for (; b != base.end(); ++b, ++r) {
    if (r == resolved.end() || *b != *r) return false;
  }
  return true;
}

std::string size_words(std::uint64_t bytes) {
  if (bytes >= (std::uint64_t{1} << 30) && bytes % (std::uint64_t{1} << 30) == 0)
    return fmt::format("{} GiB", bytes >> 30);
  if (bytes >= (std::uint64_t{1} << 20) && bytes % (std::uint64_t{1} << 20) == 0)
    return fmt::format("{} MiB", bytes >> 20);
  return fmt::format("{} bytes", bytes);
}

// Counts what the members of one archive give against the bounds. The
// compressed bytes of a member are those the reader took from the file
// since its header, with one read-ahead block more, so that a member already
// read ahead with its header is not taken for one of no compressed size.
class ExpansionMeter {
 public:
  ExpansionMeter(archive* reader, const ExpansionBounds& bounds) : reader_(reader), bounds_(bounds) {}

  // At a member's header; a declared size past the bounds is refused at once.
  std::optional<std::string> begin(archive_entry* entry, std::string_view name) {
    name_ = std::string(name);
    given_ = 0;
    raw_at_start_ = libarchive().archive_filter_bytes(reader_, -1);
    if (libarchive().archive_entry_size_is_set(entry) != 0 && libarchive().archive_entry_size(entry) > 0 &&
        total_ + static_cast<std::uint64_t>(libarchive().archive_entry_size(entry)) > bounds_.most_bytes)
      return expansion_size_refusal(name_, bounds_.most_bytes);
    return std::nullopt;
  }

  std::optional<std::string> add(std::size_t block) {
    given_ += block;
    total_ += block;
    if (total_ > bounds_.most_bytes) return expansion_size_refusal(name_, bounds_.most_bytes);
    if (given_ >= bounds_.ratio_from) {
      const la_int64_t raw = libarchive().archive_filter_bytes(reader_, -1) - raw_at_start_;
      const std::uint64_t compressed = static_cast<std::uint64_t>(std::max<la_int64_t>(raw, 0)) + kReadAhead;
      if (given_ > compressed * bounds_.most_ratio) return expansion_ratio_refusal(name_, bounds_.most_ratio);
    }
    return std::nullopt;
  }

  static constexpr std::uint64_t kReadAhead = 1 << 16;

 private:
  archive* reader_;
  const ExpansionBounds& bounds_;
  std::string name_;
  std::uint64_t given_ = 0;
  std::uint64_t total_ = 0;
  la_int64_t raw_at_start_ = 0;
};

}  // namespace

std::string expansion_ratio_refusal(std::string_view name, std::uint64_t most_ratio) {
  return fmt::format("{} expands to more than {} times its compressed size", name, most_ratio);
}

std::string expansion_size_refusal(std::string_view name, std::uint64_t most_bytes) {
  return fmt::format("{} expands past {}, the most an archive may give", name, size_words(most_bytes));
}

Result<void> extract_zip_archive(const fs::path& archive_path, const fs::path& destination,
                                 const ExpansionBounds& bounds) {
  return extract_archive(archive_path, destination, ArchiveFormat::zip, bounds);
}

Result<void> extract_archive(const fs::path& archive_path, const fs::path& destination, ArchiveFormat format,
                             const ExpansionBounds& bounds) {
  if (const std::string& failure = libarchive().failure; !failure.empty()) return fail(failure);
  const int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno).display());
  std::unique_ptr<archive, ReaderDeleter> reader(libarchive().archive_read_new());
  if (format == ArchiveFormat::zip) {
    libarchive().archive_read_support_format_zip(reader.get());
  } else {
    libarchive().archive_read_support_format_tar(reader.get());
    libarchive().archive_read_support_filter_xz(reader.get());
  }
  if (libarchive().archive_read_open_fd(reader.get(), fd, ExpansionMeter::kReadAhead) != ARCHIVE_OK) {
    auto failure = reader_failure(reader.get());
    ::close(fd);
    return failure;
  }
  std::unique_ptr<archive, WriterDeleter> writer(libarchive().archive_write_disk_new());
  // Names are checked here (the writer gets absolute paths under the
  // destination), so of libarchive's own guards only ".." applies.
  libarchive().archive_write_disk_set_options(
      writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

  Result<void> result;
  std::vector<fs::path> links;
  ExpansionMeter meter(reader.get(), bounds);
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = libarchive().archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) {
      result = reader_failure(reader.get());
      break;
    }
    const char* raw_name = libarchive().archive_entry_pathname(entry);
    const fs::path name = raw_name != nullptr ? raw_name : "";
    if (!stays_inside(name)) {
      result = fail("entry would land outside the destination: " + name.string());
      break;
    }
    if (passes_through_link(destination, name)) {
      result = fail("Cannot extract through symlink " + name.string());
      break;
    }
    if (const char* target = libarchive().archive_entry_symlink(entry); target != nullptr) {
      if (!link_stays_inside(name, target)) {
        result = fail("link points outside the destination: " + name.string());
        break;
      }
      links.push_back(name);
    }
    if (const char* target = libarchive().archive_entry_hardlink(entry); target != nullptr) {
      // A hard link made through a symbolic link could share a file outside
      // the destination (and its data would overwrite that file); one made
      // to a symbolic link is that link, read from another folder.
      if (!stays_inside(target) || passes_through_link(destination, target)) {
        result = fail("link points outside the destination: " + name.string());
        break;
      }
      libarchive().archive_entry_set_hardlink(entry, (destination / target).c_str());
    } else if (const mode_t type = libarchive().archive_entry_filetype(entry);
               type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
      // Devices, pipes and sockets have no place in a download.
      result = fail("entry is not a file, folder or link: " + name.string());
      break;
    }
    // Set-user and set-group bits would let others run the program as us.
    libarchive().archive_entry_set_perm(entry, libarchive().archive_entry_perm(entry) & 0777);
    if (auto refusal = meter.begin(entry, name.string())) {
      result = fail(std::move(*refusal));
      break;
    }
    libarchive().archive_entry_set_pathname(entry, (destination / name).c_str());
    if (libarchive().archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
      result = reader_failure(writer.get());
      break;
    }
    if (libarchive().archive_entry_size(entry) > 0) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int r;
      while ((r = libarchive().archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        if (auto refusal = meter.add(size)) {
          result = fail(std::move(*refusal));
          break;
        }
        if (libarchive().archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
          r = ARCHIVE_FATAL;
          result = reader_failure(writer.get());
          break;
        }
      }
      if (!result) break;
      if (r != ARCHIVE_EOF) {
        result = reader_failure(reader.get());
        break;
      }
    }
    if (libarchive().archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
      result = reader_failure(writer.get());
      break;
    }
  }
  libarchive().archive_write_close(writer.get());
  libarchive().archive_read_close(reader.get());
  ::close(fd);
  // Links that only leave the destination through one another (a link to
  // "." and another to "that/..") are found once all are in place.
  for (const fs::path& link : links) {
    if (!resolves_inside(destination, destination / link)) {
      std::error_code ignored;
      fs::remove(destination / link, ignored);
      if (result) result = fail("link points outside the destination: " + link.string());
    }
  }
  return result;
}

std::expected<void, ZipFailure> read_zip_member(const fs::path& archive_path,
                                                const std::function<bool(std::string_view name)>& wanted,
                                                const std::function<bool(std::string_view block)>& sink,
                                                const std::function<std::string()>& sink_failure,
                                                const ExpansionBounds& bounds) {
  if (const std::string& failure = libarchive().failure; !failure.empty()) {
    return std::unexpected(ZipFailure{ZipStage::open, failure});
  }
  std::unique_ptr<archive, ReaderDeleter> in(libarchive().archive_read_new());
  auto text = [&] {
    const char* t = libarchive().archive_error_string(in.get());
    return std::string(t != nullptr ? t : "archive error");
  };
  libarchive().archive_read_support_format_zip(in.get());
  if (libarchive().archive_read_open_filename(in.get(), archive_path.c_str(), ExpansionMeter::kReadAhead) !=
      ARCHIVE_OK) {
    return std::unexpected(ZipFailure{ZipStage::open, text()});
  }
  ExpansionMeter meter(in.get(), bounds);
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = libarchive().archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) return std::unexpected(ZipFailure{ZipStage::not_found, {}});
    if (r == ARCHIVE_FATAL) return std::unexpected(ZipFailure{ZipStage::read, text()});
    if (r < ARCHIVE_WARN) continue;  // this entry cannot be opened: the next one may
    const char* name = libarchive().archive_entry_pathname(entry);
    if (name == nullptr || !wanted(name)) continue;
    if (auto refusal = meter.begin(entry, name)) return std::unexpected(ZipFailure{ZipStage::too_large, *refusal});
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      const int d = libarchive().archive_read_data_block(in.get(), &block, &size, &offset);
      if (d == ARCHIVE_EOF) return {};
      if (d < ARCHIVE_WARN) return std::unexpected(ZipFailure{ZipStage::open_entry, text()});
      if (auto refusal = meter.add(size)) return std::unexpected(ZipFailure{ZipStage::too_large, *refusal});
      if (!sink(std::string_view(static_cast<const char*>(block), size))) {
        return std::unexpected(ZipFailure{ZipStage::write, sink_failure ? sink_failure() : std::string()});
      }
    }
  }
}

}  // namespace qm::base
