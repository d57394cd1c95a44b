#include "core-lib/services/transcription/live_watcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include <fmt/core.h>

#include "base/log.h"
#include "base/text.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/system.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kLiveWatcherLog = "quillmoor::integrations::voice_memos::live_watcher";
constexpr std::string_view kRecordingsSuffix = "Library/Group Containers/group.com.apple.VoiceMemos.shared/Recordings";

std::int64_t now_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A name in the user's private temporary folder: <prefix>_<pid>_<ms><ext>.
Result<fs::path> private_temp_name(std::string_view prefix, std::string_view ext) {
  auto folder = platform::user_temp_folder();
  if (!folder) return std::unexpected(std::move(folder.error()));
  const std::string base = fmt::format("{}_{}_{}", prefix, platform::current_process_id(), now_millis());
  // Two cuts within one millisecond: the later one takes a counter.
  for (int n = 0;; ++n) {
    fs::path name = *folder / (n == 0 ? base + std::string(ext) : fmt::format("{}-{}{}", base, n, ext));
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(name, ec))) return name;
  }
}

std::string lower_ascii(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string first_chars(std::string_view text, std::size_t n) {
  // Characters, not bytes: never cut a UTF-8 sequence.
  std::size_t count = 0, i = 0;
  while (i < text.size() && count < n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++count;
  }
  return std::string(text.substr(0, i));
}

std::optional<double> read_plain_number(std::string_view text) {
  text = base::trim(text);
  if (text.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}
}  // namespace

ConverterRunner default_converter_runner() {
  return [](const fs::path& program, const std::vector<std::string>& args, bool capture_err) -> Result<ConverterRun> {
    platform::SpawnOptions opts;
    opts.program = program;
    opts.args = args;
    opts.out = platform::Stdio::null;
    opts.err = capture_err ? platform::Stdio::pipe : platform::Stdio::null;
    auto run = platform::run_captured(opts);
    if (!run) return std::unexpected(std::move(run.error()));
    return ConverterRun{run->status.code, std::move(run->err)};
  };
}

bool has_mp4_signature(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec)) || fs::file_size(path, ec) == 0 || ec) return false;
  char head[8] = {};
  std::ifstream in(path, std::ios::binary);
  if (in.read(head, 8) && std::string_view(head + 4, 4) == "ftyp") return true;
  auto ext = lower_ascii(path.extension().string());
  return ext == ".m4a" || ext == ".qta" || ext == ".wav" || ext == ".mp3" || ext == ".ogg" || ext == ".webm";
}

std::optional<double> parse_converter_duration(std::string_view err) {
  std::size_t pos = 0;
  while (pos <= err.size()) {
    auto end = err.find('\n', pos);
    std::string_view line = err.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = base::trim(line);
    if (line.starts_with("Duration:")) {
      auto rest = base::trim(line.substr(9));
      rest = base::trim(rest.substr(0, rest.find(',')));
      double parts[3];
      std::size_t count = 0;
      std::size_t from = 0;
      for (;;) {
        auto colon = rest.find(':', from);
        auto piece = rest.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from);
        if (count == 3) return std::nullopt;
        auto n = read_plain_number(piece);
        if (!n) return std::nullopt;
        parts[count++] = *n;
        if (colon == std::string_view::npos) break;
        from = colon + 1;
      }
      if (count != 3) return std::nullopt;
      return parts[0] * 3600 + parts[1] * 60 + parts[2];
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return std::nullopt;
}

std::string plain_seconds(double secs) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, secs, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

std::optional<std::string> configured_recordings_dir() {
  const char* v = std::getenv("QM_VOICE_MEMOS_DIR");
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

fs::path LiveWatcher::default_capture_dir() {
  const char* home = std::getenv("HOME");
  std::string h = home && base::is_valid_utf8(home) ? home : "";
  return fs::path(h + "/" + std::string(kRecordingsSuffix)) / "Capture";
}

fs::path LiveWatcher::capture_dir_for(const std::optional<std::string>& recordings_dir) {
  if (recordings_dir && !recordings_dir->empty()) return fs::path(*recordings_dir) / "Capture";
  return default_capture_dir();
}

LiveWatcher::LiveWatcher(fs::path capture_dir, ConverterRunner runner)
    : capture_dir_(std::move(capture_dir)), runner_(std::move(runner)) {}

void LiveWatcher::reset() {
  last_offset_ = 0.0;
  accumulated_text_.clear();
  active_recording_.reset();
  // A fresh cell: a watch task that took the old one still sees its stop.
  stop_flag_ = std::make_shared<std::atomic<bool>>(false);
}

fs::path LiveWatcher::recordings_dir() const {
  if (capture_dir_.has_parent_path()) return capture_dir_.parent_path();
  const char* home = std::getenv("HOME");
  return fs::path(std::string(home ? home : "") + "/" + std::string(kRecordingsSuffix));
}

bool LiveWatcher::is_available() const {
  std::error_code ec;
  if (!fs::is_directory(capture_dir_, ec)) return false;
  fs::directory_iterator it(capture_dir_, ec);
  return !ec;
}

std::optional<fs::path> LiveWatcher::find_active_recording() {
  log::debug(kLiveWatcherLog, "Looking for active recording in: {}", capture_dir_.string());
  std::error_code ec;
  (void)fs::status(capture_dir_, ec);
  if (ec) {
    log::debug(kLiveWatcherLog, "Voice Memos Capture directory does not exist: {}", capture_dir_.string());
    return std::nullopt;
  }
  fs::directory_iterator it(capture_dir_, ec);
  if (ec) {
    log::error(kLiveWatcherLog, "Failed to read Capture directory: {}", ec.message());
  } else {
    std::vector<fs::directory_entry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      entries.push_back(*it);
    }
    log::debug(kLiveWatcherLog, "Capture directory has {} entries", entries.size());
    for (const auto& entry : entries) {
      std::error_code dir_ec;
      bool is_dir = entry.is_directory(dir_ec);
      log::debug(kLiveWatcherLog, "Capture entry: {} (is_dir={})", base::lossy_utf8(entry.path().filename().native()),
                 is_dir);
      if (!is_dir) continue;
      std::error_code sub_ec;
      fs::directory_iterator sub(entry.path(), sub_ec);
      if (sub_ec) {
        log::warn(kLiveWatcherLog, "Failed to read UUID folder {}: {}", entry.path().string(), sub_ec.message());
        continue;
      }
      std::vector<fs::path> files;
      for (; sub != fs::directory_iterator(); sub.increment(sub_ec)) {
        if (sub_ec) break;
        files.push_back(sub->path());
      }
      log::debug(kLiveWatcherLog, "  UUID folder has {} files", files.size());
      for (const auto& file : files) {
        log::debug(kLiveWatcherLog, "    File: {} (ext={})", base::lossy_utf8(file.filename().native()),
                   base::lossy_utf8(file.extension().native()));
        if (has_mp4_signature(file)) {
          log::info(kLiveWatcherLog, "Found active recording: {}", file.string());
          active_recording_ = file;
          return file;
        }
      }
    }
  }
  log::debug(kLiveWatcherLog, "No active recording found in Capture directory");
  active_recording_.reset();
  return std::nullopt;
}

fs::path debug_copy_path(const fs::path& folder) { return folder / "vm_debug_latest.m4a"; }

std::size_t remove_live_watch_leftovers(const fs::path& folder, fs::file_time_type written_before) {
  std::size_t removed = 0;
  std::error_code ec;
  const fs::path debug_copy = debug_copy_path(folder);
  const fs::file_time_type written = fs::last_write_time(debug_copy, ec);
  if (!ec && written < written_before && fs::remove(debug_copy, ec)) ++removed;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::string_view rest = name;
    if (rest.starts_with("vm_snapshot_"))
      rest.remove_prefix(12);
    else if (rest.starts_with("vm_chunk_"))
      rest.remove_prefix(9);
    else
      continue;
    std::int64_t pid = 0;
    const auto [end_of_pid, parsed] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (parsed != std::errc() || end_of_pid == rest.data() || *end_of_pid != '_' || platform::process_is_running(pid))
      continue;
    std::error_code remove_ec;
    if (fs::symlink_status(it->path(), remove_ec).type() == fs::file_type::regular && fs::remove(it->path(), remove_ec))
      ++removed;
  }
  return removed;
}

Result<fs::path> LiveWatcher::snapshot_active_file(const fs::path& active) {
  auto snapshot = private_temp_name("vm_snapshot", ".m4a");
  if (!snapshot) return fail(fmt::format("Failed to copy recording: {}", snapshot.error().display()));
  std::error_code ec;
  auto size = fs::file_size(active, ec);
  log::info(kLiveWatcherLog, "Copying active recording to snapshot: {} -> {} ({} bytes)", active.string(),
            snapshot->string(), ec ? 0 : size);
  if (auto copied = platform::copy_to_new_private_file(active, *snapshot); !copied) {
    log::error(kLiveWatcherLog, "Failed to copy recording to snapshot: {}", copied.error().display());
    return fail(fmt::format("Failed to copy recording: {}", copied.error().display()));
  }
  // The latest snapshot stays for inspection; a stale one is replaced, never
  // written through.
  auto debug_copy = debug_copy_path(snapshot->parent_path());
  fs::remove(debug_copy, ec);
  (void)platform::copy_to_new_private_file(active, debug_copy);
  return *snapshot;
}

fs::path LiveWatcher::ffmpeg_command() const {
  std::error_code ec;
  if (ffmpeg_path_ && fs::exists(*ffmpeg_path_, ec)) return *ffmpeg_path_;
  return "ffmpeg";
}

Result<double> LiveWatcher::snapshot_duration(const fs::path& snapshot) {
  log::debug(kLiveWatcherLog, "Getting duration from snapshot: {}", snapshot.string());
  auto run = runner_(ffmpeg_command(), {"-i", snapshot.string()}, true);
  if (!run) {
    log::error(kLiveWatcherLog, "Failed to run ffmpeg for duration: {}", run.error().display());
    return fail(fmt::format("Failed to run ffmpeg: {}", run.error().display()));
  }
  std::string err = base::lossy_utf8(run->err);
  log::debug(kLiveWatcherLog, "ffmpeg stderr (first 500 chars): {}", first_chars(err, 500));
  if (auto secs = parse_converter_duration(err)) {
    log::info(kLiveWatcherLog, "Snapshot duration: {:.2f}s", *secs);
    return *secs;
  }
  log::warn(kLiveWatcherLog, "Could not parse duration from ffmpeg output. Full stderr: {}", first_chars(err, 1000));
  return fail("Could not parse duration from ffmpeg output");
}

std::optional<double> LiveWatcher::estimate_duration_from_size(const fs::path& path) const {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec || size < 1000) return std::nullopt;
  double estimate = static_cast<double>(size) / 10000.0;
  log::debug(kLiveWatcherLog, "Size-based duration estimate: {} bytes -> {:.1f}s", size, estimate);
  return estimate;
}

bool LiveWatcher::has_new_chunk_available(double duration) const {
  double available = duration - last_offset_;
  log::debug(kLiveWatcherLog,
             "has_new_chunk_available: duration={:.1f}s, last_offset={:.1f}s, available={:.1f}s, needed={:.1f}s",
             duration, last_offset_, available, kChunkSeconds);
  return available >= kChunkSeconds;
}

Result<LiveChunk> LiveWatcher::extract_next_chunk(const fs::path& snapshot, double duration) {
  double available = duration - last_offset_;
  if (available < kChunkSeconds)
    return fail(fmt::format("Not enough audio: {:.1f}s available, need {:.1f}s", available, kChunkSeconds));
  double start = std::max(last_offset_ - kOverlapSeconds, 0.0);
  auto path = extract_chunk(snapshot, start, kChunkSeconds + kOverlapSeconds);
  if (!path) return std::unexpected(std::move(path.error()));
  LiveChunk chunk{*path, last_offset_, duration};
  last_offset_ = duration;
  return chunk;
}

Result<fs::path> LiveWatcher::extract_chunk(const fs::path& snapshot, double start, double length) {
  auto chunk = private_temp_name("vm_chunk", ".wav");
  if (!chunk) return std::unexpected(std::move(chunk.error()));
  // Claim the name first, so the converter only ever overwrites our own file.
  if (auto claimed = platform::write_new_private_file(*chunk, ""); !claimed)
    return std::unexpected(std::move(claimed.error()));
  auto run = runner_(ffmpeg_command(),
                     {"-y", "-ss", plain_seconds(start), "-t", plain_seconds(length), "-i", snapshot.string(), "-ar",
                      "16000", "-ac", "1", "-f", "wav", chunk->string()},
                     false);
  std::error_code ec;
  if (!run) {
    fs::remove(*chunk, ec);
    return fail(fmt::format("Failed to run ffmpeg: {}", run.error().display()));
  }
  if (run->exit_code != 0) {
    fs::remove(*chunk, ec);
    return fail("ffmpeg extraction failed");
  }
  return *chunk;
}

void LiveWatcher::append_text(std::string_view text) {
  // A chunk that heard nothing adds nothing, not even the space between.
  const std::string_view words = base::trim(text);
  if (words.empty()) return;
  if (!accumulated_text_.empty()) accumulated_text_.push_back(' ');
  accumulated_text_ += words;
}

std::optional<RecentRecording> LiveWatcher::find_recent_recording(std::uint64_t max_age_secs) const {
  const fs::path dir = recordings_dir();
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  const auto now = fs::file_time_type::clock::now();
  std::optional<RecentRecording> best;
  fs::file_time_type best_time;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path p = it->path();
    if (p.filename().empty() || !has_mp4_signature(p)) continue;
    std::error_code t_ec;
    auto mtime = fs::last_write_time(p, t_ec);
    if (t_ec || mtime > now) continue;
    auto age = std::chrono::duration_cast<std::chrono::seconds>(now - mtime).count();
    if (static_cast<std::uint64_t>(age) > max_age_secs) continue;
    if (!best || mtime > best_time) {
      best = RecentRecording{base::lossy_utf8(p.filename().native()), p};
      best_time = mtime;
    }
  }
  return best;
}

}  // namespace qm::services
