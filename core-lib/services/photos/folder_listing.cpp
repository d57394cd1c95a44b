#include "core-lib/services/photos/folder_listing.h"
#include "base/civil_days.h"

#include <fmt/core.h>
#include <sys/stat.h>

#include <system_error>

namespace qm::photos {
namespace fs = std::filesystem;

std::string format_size_text(std::uint64_t n) {
  constexpr std::uint64_t kKb = 1024, kMb = kKb * 1024, kGb = kMb * 1024, kTb = kGb * 1024;
  if (n < kKb) return fmt::format("{}B", n);
  if (n < kMb) return fmt::format("{}KB", n / kKb);
  if (n < kGb) return fmt::format("{:.1f}MB", static_cast<double>(n) / static_cast<double>(kMb));
  if (n < kTb) return fmt::format("{:.1f}GB", static_cast<double>(n) / static_cast<double>(kGb));
  return fmt::format("{:.1f}TB", static_cast<double>(n) / static_cast<double>(kTb));
}

namespace {

struct Ymd {
  std::int64_t year;
  unsigned month, day;
};

std::optional<Ymd> utc_day(FileTime time) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  std::int64_t days = secs / 86400;
  if (secs % 86400 < 0) --days;
  const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
  if (!ymd.ok() || int(ymd.year()) < 0 || int(ymd.year()) > 9999) return std::nullopt;
  return Ymd{int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day())};
}

}  // namespace

std::string format_day_text(FileTime time) {
  auto d = utc_day(time);
  if (!d) return {};
  return base::civil_day_text(d->year, d->month, d->day);
}

std::string format_date_text(std::optional<FileTime> time, FileTime now) {
  if (!time || *time < FileTime{}) return "?";
  auto d = utc_day(*time);
  auto today = utc_day(now);
  if (!d) return "?";
  if (today && today->year == d->year) return fmt::format("{:02}-{:02}", d->month, d->day);
  return base::civil_day_text(d->year, d->month, d->day);
}

namespace {

struct Walk {
  std::uint64_t cap;
  std::chrono::steady_clock::time_point deadline;
  FolderSummary summary;
  std::optional<FileTime> oldest, newest;
  bool stopped = false;
};

void add_folder_totals(const fs::path& folder, Walk& walk) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    if (walk.stopped || walk.summary.file_count >= walk.cap || std::chrono::steady_clock::now() > walk.deadline) {
      walk.stopped = true;
      return;
    }
    std::error_code type_ec;
    const fs::file_status status = it->symlink_status(type_ec);
    if (type_ec || fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      add_folder_totals(it->path(), walk);
      continue;
    }
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    ++walk.summary.file_count;
    walk.summary.total_bytes += static_cast<std::uint64_t>(st.st_size);
    if (st.st_mtim.tv_sec > 0 || (st.st_mtim.tv_sec == 0 && st.st_mtim.tv_nsec > 0)) {
      const FileTime t = FileTime{} + std::chrono::seconds(st.st_mtim.tv_sec) +
                         std::chrono::duration_cast<FileTime::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec));
      if (!walk.oldest || t < *walk.oldest) walk.oldest = t;
      if (!walk.newest || t > *walk.newest) walk.newest = t;
    }
  }
}

}  // namespace

FolderSummary summarize_folder(const fs::path& folder, std::uint64_t file_cap,
                               std::chrono::steady_clock::time_point deadline) {
  Walk walk{file_cap, deadline, {}, {}, {}};
  add_folder_totals(folder, walk);
  if (walk.oldest && walk.newest)
    walk.summary.days = std::pair{format_day_text(*walk.oldest), format_day_text(*walk.newest)};
  return walk.summary;
}

}  // namespace qm::photos
