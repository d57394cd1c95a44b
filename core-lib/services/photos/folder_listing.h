// The short texts of the folder explore listing: sizes ("1.5MB"), dates
// ("03-07" this year, "2023-03-07" before), days, and the totals of a folder
// tree, walked within a file cap and a deadline. Nothing here fails: what
// cannot be read only lowers the totals.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace qm::photos {

using FileTime = std::chrono::system_clock::time_point;

// Binary units without a space: "1023B", "1KB", "1.5MB", "1.0GB", "2.0TB".
std::string format_size_text(std::uint64_t bytes);
// "?" for no time or one before 1970; "%m-%d" in the current UTC year, else
// "%Y-%m-%d". `now` is the current time.
std::string format_date_text(std::optional<FileTime> time, FileTime now = std::chrono::system_clock::now());
// "%Y-%m-%d" of the UTC day; empty outside the calendar's range.
std::string format_day_text(FileTime time);

struct FolderSummary {
  std::uint64_t total_bytes = 0;
  std::uint64_t file_count = 0;
  // The days of the oldest and newest modification seen, when any.
  std::optional<std::pair<std::string, std::string>> days;
};

// The files below `folder` (links neither followed nor counted), at most
// `file_cap` of them, stopping once `deadline` has passed.
FolderSummary summarize_folder(const std::filesystem::path& folder, std::uint64_t file_cap,
                               std::chrono::steady_clock::time_point deadline);

}  // namespace qm::photos
