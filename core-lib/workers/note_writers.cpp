#include "core-lib/workers/note_writers.h"

#include <charconv>
#include <chrono>
#include <mutex>
#include <set>

#include <fmt/core.h>

#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/frontmatter.h"
#include "base/fs_error.h"
#include "base/text.h"
#include "platform/system.h"

namespace qm::workers {

namespace {

// A temporary name of its own beside the note, made from the note's whole
// name: a rewrite never overwrites a sibling such as "note.tmp".
Result<void> replace_note(const std::filesystem::path& note, std::string_view text) {
  return base::write_file_atomically(note, text, base::following_a_link());
}

Result<void> write_whole_note(const std::filesystem::path& note, const models::AssetFrontmatter& frontmatter,
                              std::string_view body) {
  auto yaml = models::asset_frontmatter_to_yaml(frontmatter);
  if (!yaml) return std::unexpected(yaml.error());
  std::string text = "---\n" + *yaml + "---\n";
  text += body;
  return replace_note(note, text);
}

struct RunningNotes {
  std::mutex lock;
  std::multiset<std::string> notes;
};
RunningNotes& running_notes() {
  static RunningNotes running;
  return running;
}

std::string lock_host() {
  auto host = platform::host_name();
  return host && !host->empty() ? base::lossy_utf8(*host) : std::string("unknown");
}

}  // namespace

std::string lock_holder_text() {
  const std::string shown = lock_host();
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return fmt::format("{}:{}:{}", shown, platform::current_process_id(), secs < 0 ? 0 : secs);
}

RunningNoteJob::RunningNoteJob(std::filesystem::path note) : note_(std::move(note)) {
  std::lock_guard guard(running_notes().lock);
  running_notes().notes.insert(note_.native());
}

RunningNoteJob::~RunningNoteJob() {
  std::lock_guard guard(running_notes().lock);
  auto& notes = running_notes().notes;
  if (auto it = notes.find(note_.native()); it != notes.end()) notes.erase(it);
}

bool lock_is_left_by_this_process(std::string_view lock, const std::filesystem::path& note) {
  const std::string own = fmt::format("{}:{}:", lock_host(), platform::current_process_id());
  if (!lock.starts_with(own)) return false;
  const std::string_view secs = lock.substr(own.size());
  if (secs.empty() || secs.find_first_not_of("0123456789") != std::string_view::npos) return false;
  std::lock_guard guard(running_notes().lock);
  return !running_notes().notes.contains(note.native());
}

Result<void> rewrite_asset_frontmatter(const std::filesystem::path& note, const models::AssetFrontmatter& frontmatter) {
  auto text = base::read_bounded(note, base::FileKind::note);
  if (!text) return std::unexpected(text.error());
  auto yaml = models::asset_frontmatter_to_yaml(frontmatter);
  if (!yaml) return std::unexpected(yaml.error());
  auto rewritten = base::rewrite_frontmatter_text(*text, *yaml, base::display_path(note));
  if (!rewritten) return std::unexpected(rewritten.error());
  return replace_note(note, *rewritten);
}

std::size_t remove_stale_note_temps(const std::filesystem::path& note) {
  const std::string prefix = "." + note.filename().string() + ".";
  std::size_t removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(note.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos) continue;
    std::int64_t pid = 0;
    auto [end_ptr, err] = std::from_chars(rest.data(), rest.data() + dot, pid);
    if (err != std::errc() || end_ptr != rest.data() + dot) continue;
    if (pid == platform::current_process_id() || platform::process_is_running(pid)) continue;
    std::error_code gone;
    if (std::filesystem::remove(it->path(), gone)) ++removed;
  }
  return removed;
}

std::string voice_memo_body(std::string_view transcript) {
  return "# Voice Memo\n\n## Transcription\n\n" + std::string(transcript);
}

std::string video_body(const models::AssetFrontmatter& frontmatter, std::string_view transcript,
                       std::optional<std::uint16_t> port) {
  if (!frontmatter.photo_uuid)
    return "# Audio/Video Transcription\n\n## Audio Transcription\n\n" + std::string(transcript);
  const std::string caption = frontmatter.caption ? *frontmatter.caption : std::string("*Pending caption...*");
  return fmt::format(
      "# Video Memory\n\n![Video](http://127.0.0.1:{}/photos/{})\n\n## Visual Description\n\n{}\n\n## Audio "
      "Transcription\n\n{}",
      port.value_or(kDefaultPhotoPort), *frontmatter.photo_uuid, caption, transcript);
}

Result<void> write_voice_memo_transcript_note(const std::filesystem::path& note,
                                              const models::AssetFrontmatter& frontmatter,
                                              std::string_view transcript) {
  return write_whole_note(note, frontmatter, voice_memo_body(transcript));
}

Result<void> write_video_transcript_note(const std::filesystem::path& note, const models::AssetFrontmatter& frontmatter,
                                         std::string_view transcript, std::optional<std::uint16_t> port) {
  return write_whole_note(note, frontmatter, video_body(frontmatter, transcript, port));
}

}  // namespace qm::workers
