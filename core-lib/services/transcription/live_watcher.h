// Follows a recording while it is being made: finds the file in the Capture
// folder of the recordings folder, copies it to a snapshot, measures the
// snapshot with the media converter, and cuts the newest seconds out as
// 16 kHz mono WAV chunks for live transcription. Keeps the transcript so far.
//
//   LiveWatcher w(LiveWatcher::default_capture_dir());
//   if (auto rec = w.find_active_recording()) {
//     auto snap = w.snapshot_active_file(*rec);
//     auto secs = w.snapshot_duration(*snap);
//     if (secs && w.has_new_chunk_available(*secs)) auto chunk = w.extract_next_chunk(*snap, *secs);
//   }
//
// Rules: one caller at a time (the daemon keeps it behind a mutex); the
// caller deletes snapshot and chunk files. Temporary files go to the user's
// private temporary folder, created exclusively and never through a link.
// Blocking: copies and converter runs happen on the calling thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace qm::services {

struct LiveChunk {
  std::filesystem::path path;
  double start_offset = 0;  // the previous end, not the window start
  double end_offset = 0;
};

struct RecentRecording {
  std::string file_name;
  std::filesystem::path path;
};

// A converter run: its exit code (-1 for a signal) and standard error when
// asked for.
struct ConverterRun {
  int exit_code = 0;
  std::string err;
};
// Runs `program` with `args`, standard output discarded, standard error
// captured when `capture_err`, and waits. Fails when it cannot start.
using ConverterRunner = std::function<Result<ConverterRun>(const std::filesystem::path& program,
                                                           const std::vector<std::string>& args, bool capture_err)>;
ConverterRunner default_converter_runner();

// A non-empty regular file whose bytes 4..7 are "ftyp", or with one of the
// extensions m4a qta wav mp3 ogg webm (any case).
bool has_mp4_signature(const std::filesystem::path& path);

// The duration in a converter's "-i" report: the first line starting with
// "Duration:", as h:m:s; none when absent or unreadable.
std::optional<double> parse_converter_duration(std::string_view err);

// Seconds written as the converter reads them: plain decimal, shortest.
std::string plain_seconds(double secs);

// The copy of the latest snapshot kept for inspection while the daemon runs
// (vm_debug_latest.m4a in `folder`, the private temporary folder).
std::filesystem::path debug_copy_path(const std::filesystem::path& folder);

// What a killed daemon's live watch left in `folder`: the debug copy when it
// was written before `written_before` (one this run wrote stays), and the
// snapshots and chunks (vm_snapshot_<pid>_…, vm_chunk_<pid>_…) of a process
// that no longer runs. The number of files removed; never fails.
std::size_t remove_live_watch_leftovers(const std::filesystem::path& folder,
                                        std::filesystem::file_time_type written_before);

// QM_VOICE_MEMOS_DIR when set and not empty: the folder that receives
// finished recordings (a phone-sync folder, say).
std::optional<std::string> configured_recordings_dir();

class LiveWatcher {
 public:
  // <HOME>/Library/Group Containers/group.com.apple.VoiceMemos.shared/Recordings/Capture
  // (HOME empty when unset).
  static std::filesystem::path default_capture_dir();
  // The capture folder of a configured recordings folder, or the default.
  // The setting is the environment variable QM_VOICE_MEMOS_DIR.
  static std::filesystem::path capture_dir_for(const std::optional<std::string>& recordings_dir);

  explicit LiveWatcher(std::filesystem::path capture_dir = default_capture_dir(),
                       ConverterRunner runner = default_converter_runner());

  void set_ffmpeg_path(std::optional<std::filesystem::path> path) { ffmpeg_path_ = std::move(path); }
  void set_capture_dir(std::filesystem::path dir) { capture_dir_ = std::move(dir); }
  void reset();
  void stop() { stop_flag_->store(true); }
  bool is_stopped() const { return stop_flag_->load(); }
  std::shared_ptr<std::atomic<bool>> stop_flag() const { return stop_flag_; }
  bool is_available() const;

  std::optional<std::filesystem::path> find_active_recording();
  Result<std::filesystem::path> snapshot_active_file(const std::filesystem::path& active);
  Result<double> snapshot_duration(const std::filesystem::path& snapshot);
  std::optional<double> estimate_duration_from_size(const std::filesystem::path& path) const;
  bool has_new_chunk_available(double duration) const;
  Result<LiveChunk> extract_next_chunk(const std::filesystem::path& snapshot, double duration);
  void append_text(std::string_view text);
  std::optional<RecentRecording> find_recent_recording(std::uint64_t max_age_secs) const;

  const std::string& accumulated_text() const { return accumulated_text_; }
  double last_offset() const { return last_offset_; }
  const std::optional<std::filesystem::path>& active_recording() const { return active_recording_; }
  const std::filesystem::path& capture_dir() const { return capture_dir_; }
  std::filesystem::path recordings_dir() const;

  static constexpr double kChunkSeconds = 5.0;
  static constexpr double kOverlapSeconds = 1.0;

 private:
  std::filesystem::path ffmpeg_command() const;
  Result<std::filesystem::path> extract_chunk(const std::filesystem::path& snapshot, double start, double length);

  std::filesystem::path capture_dir_;
  ConverterRunner runner_;
  std::string accumulated_text_;
  std::optional<std::filesystem::path> ffmpeg_path_;
  std::optional<std::filesystem::path> active_recording_;
  std::shared_ptr<std::atomic<bool>> stop_flag_ = std::make_shared<std::atomic<bool>>(false);
  double last_offset_ = 0.0;
};

}  // namespace qm::services
