#include "core-lib/utils/zip_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace qm::utils {
namespace fs = std::filesystem;
namespace {

struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

std::unexpected<Error> reader_failure(archive* a) {
  const char* text = archive_error_string(a);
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

}  // namespace

Result<void> extract_zip_archive(const fs::path& archive_path, const fs::path& destination) {
  return extract_archive(archive_path, destination, ArchiveFormat::zip);
}

Result<void> extract_archive(const fs::path& archive_path, const fs::path& destination, ArchiveFormat format) {
  const int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno).display());
  std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
  if (format == ArchiveFormat::zip) {
    archive_read_support_format_zip(reader.get());
  } else {
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_xz(reader.get());
  }
  if (archive_read_open_fd(reader.get(), fd, 1 << 16) != ARCHIVE_OK) {
    auto failure = reader_failure(reader.get());
    ::close(fd);
    return failure;
  }
  std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
  // Names are checked here (the writer gets absolute paths under the
  // destination), so of libarchive's own guards only ".." applies.
  archive_write_disk_set_options(writer.get(),
                                 ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

  Result<void> result;
  std::vector<fs::path> links;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) {
      result = reader_failure(reader.get());
      break;
    }
    const char* raw_name = archive_entry_pathname(entry);
    const fs::path name = raw_name != nullptr ? raw_name : "";
    if (!stays_inside(name)) {
      result = fail("entry would land outside the destination: " + name.string());
      break;
    }
    if (passes_through_link(destination, name)) {
      result = fail("Cannot extract through symlink " + name.string());
      break;
    }
    if (const char* target = archive_entry_symlink(entry); target != nullptr) {
      if (!link_stays_inside(name, target)) {
        result = fail("link points outside the destination: " + name.string());
        break;
      }
      links.push_back(name);
    }
    if (const char* target = archive_entry_hardlink(entry); target != nullptr) {
      if (!stays_inside(target)) {
        result = fail("link points outside the destination: " + name.string());
        break;
      }
      archive_entry_set_hardlink(entry, (destination / target).c_str());
    }
    archive_entry_set_pathname(entry, (destination / name).c_str());
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
      result = reader_failure(writer.get());
      break;
    }
    if (archive_entry_size(entry) > 0) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int r;
      while ((r = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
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
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
      result = reader_failure(writer.get());
      break;
    }
  }
  archive_write_close(writer.get());
  archive_read_close(reader.get());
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
                                                const std::function<std::string()>& sink_failure) {
  std::unique_ptr<archive, ReaderDeleter> in(archive_read_new());
  auto text = [&] {
    const char* t = archive_error_string(in.get());
    return std::string(t != nullptr ? t : "archive error");
  };
  archive_read_support_format_zip(in.get());
  if (archive_read_open_filename(in.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
    return std::unexpected(ZipFailure{ZipStage::open, text()});
  }
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) return std::unexpected(ZipFailure{ZipStage::not_found, {}});
    if (r == ARCHIVE_FATAL) return std::unexpected(ZipFailure{ZipStage::read, text()});
    if (r < ARCHIVE_WARN) continue;  // this entry cannot be opened: the next one may
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr || !wanted(name)) continue;
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      const int d = archive_read_data_block(in.get(), &block, &size, &offset);
      if (d == ARCHIVE_EOF) return {};
      if (d < ARCHIVE_WARN) return std::unexpected(ZipFailure{ZipStage::open_entry, text()});
      if (!sink(std::string_view(static_cast<const char*>(block), size))) {
        return std::unexpected(ZipFailure{ZipStage::write, sink_failure ? sink_failure() : std::string()});
      }
    }
  }
}

}  // namespace qm::utils
