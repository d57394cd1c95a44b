#include "core-lib/workers/held_transcripts.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdint>

#include "codec/codec.h"
#include "base/atomic_write.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "platform/files.h"

namespace qm::workers {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeldTranscriptsLog = "quillmoor::workers::whisper_processor";
// A held transcript is the size of a long recording's words, never more.
constexpr std::uint64_t kMaxHeldFileBytes = 64ull * 1024 * 1024;

// The cache file's form: the front matter as the note's own text.
struct HeldFile {
  std::string note;
  bool is_video = false;
  std::string frontmatter;
  std::string transcript;
  bool answered = false;
};

std::string key_of(const fs::path& note) { return note.native(); }

}  // namespace
}  // namespace qm::workers

namespace qm::codec {
template <>
inline constexpr auto describe<workers::HeldFile> = record<workers::HeldFile>(
    "HeldFile", field(&workers::HeldFile::note, "note"), field(&workers::HeldFile::is_video, "is_video"),
    field(&workers::HeldFile::frontmatter, "frontmatter"), field(&workers::HeldFile::transcript, "transcript"),
    field(&workers::HeldFile::answered, "answered"));
}  // namespace qm::codec

namespace qm::workers {

fs::path HeldTranscripts::file_for(const fs::path& folder, const fs::path& note) {
  // FNV-1a of the path: a stable name of fixed length for any note.
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : note.native()) hash = (hash ^ c) * 1099511628211ull;
  return folder / fmt::format("{:016x}.json", hash);
}

void HeldTranscripts::hold(HeldTranscript held) {
  const fs::path file = file_for(folder(), held.note);
  Result<void> saved = fail(Error("the note's path is not text"));
  if (auto yaml = models::asset_frontmatter_to_yaml(held.frontmatter); !yaml) {
    saved = fail(yaml.error());
  } else {
    HeldFile record{base::lossy_utf8(held.note.native()), held.is_video, "---\n" + *yaml + "---\n", held.transcript,
                    held.answered};
    if (record.note == held.note.native()) {
      base::AtomicWriteOptions private_file;
      private_file.mode = 0600;
      saved = base::write_file_atomically(file, codec::to_json_text(record), private_file);
    }
  }
  if (saved) {
    log::info(kHeldTranscriptsLog, "Holding the transcript of {} in {} until the note can be written",
              base::display_path(held.note), base::display_path(file));
  } else {
    log::warn(kHeldTranscriptsLog,
              "Holding the transcript of {} in memory only (the cache file {} could not be written: {})",
              base::display_path(held.note), base::display_path(file), saved.error().display());
  }
  std::lock_guard guard(lock_);
  held_.insert_or_assign(key_of(held.note), std::move(held));
}

std::optional<HeldTranscript> HeldTranscripts::read_file(const fs::path& file) const {
  auto text = platform::read_regular_file(file, kMaxHeldFileBytes);
  if (!text) return std::nullopt;
  auto record = codec::read_from_text<HeldFile>(*text);
  if (!record) {
    log::warn(kHeldTranscriptsLog, "Passing over the unreadable held transcript {}: {}", base::display_path(file),
              record.error().display());
    return std::nullopt;
  }
  auto fm = models::parse_asset_frontmatter(record->frontmatter);
  if (!fm) return std::nullopt;
  return HeldTranscript{fs::path(record->note), record->is_video, std::move(*fm), std::move(record->transcript),
                        record->answered};
}

std::optional<HeldTranscript> HeldTranscripts::find(const fs::path& note) {
  {
    std::lock_guard guard(lock_);
    if (auto it = held_.find(key_of(note)); it != held_.end()) return it->second;
  }
  auto held = read_file(file_for(folder(), note));
  if (!held || held->note != note) return std::nullopt;
  std::lock_guard guard(lock_);
  return held_.try_emplace(key_of(note), std::move(*held)).first->second;
}

bool HeldTranscripts::release(const fs::path& note) {
  bool held = false;
  {
    std::lock_guard guard(lock_);
    held = held_.erase(key_of(note)) > 0;
  }
  std::error_code ec;
  return fs::remove(file_for(folder(), note), ec) || held;
}

std::vector<fs::path> HeldTranscripts::notes() {
  const fs::path where = folder();
  std::vector<fs::path> out;
  std::vector<fs::path> known_files;
  {
    std::lock_guard guard(lock_);
    for (const auto& [key, held] : held_) {
      out.push_back(held.note);
      known_files.push_back(file_for(where, held.note));
    }
  }
  // Files left by an earlier run of the program.
  std::error_code ec;
  for (fs::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".json") continue;
    if (std::find(known_files.begin(), known_files.end(), it->path()) != known_files.end()) continue;
    auto held = read_file(it->path());
    if (held && file_for(where, held->note) == it->path()) out.push_back(held->note);
  }
  return out;
}

fs::path HeldTranscripts::folder() const {
  return folder_.empty() ? base::app_cache_dir() / "held-transcripts" : folder_;
}

HeldTranscripts& held_transcripts() {
  static HeldTranscripts store({});
  return store;
}

}  // namespace qm::workers
