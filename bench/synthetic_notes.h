// A synthetic vault's asset notes with realistic front matter and
// transcripts, for the benchmarks that index or serve one: 7 photos, 2
// voice memos and 1 video of every 10, captured over 2020-2023, in year
// folders under the identity "alice".
//
//   auto notes = write_synthetic_notes(vault / "Registry", 100'000);
#pragma once

#include <fmt/core.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/rfc3339.h"

namespace qm::bench {

namespace synthetic {

inline constexpr const char* kWords[] = {
    "morning", "walk",    "beach",    "dog",    "coffee",  "meeting", "project",  "garden", "train",
    "station", "market",  "birthday", "dinner", "friends", "sunset",  "mountain", "river",  "bridge",
    "city",    "museum",  "school",   "kids",   "invoice", "receipt", "plan",     "idea",   "call",
    "mother",  "weekend", "holiday",  "rain",   "snow",    "bicycle", "book",     "music",  "concert",
    "kitchen", "recipe",  "bread",    "café",   "naïve",   "garçon",  "über",     "piano",  "office"};
inline constexpr const char* kPeople[] = {"Ann", "Bob", "Chen", "Dana", "Eli", "Fatima", "Gus", "Hana"};
inline constexpr const char* kPlaces[] = {"Amsterdam", "Utrecht", "Lisbon", "Porto", "Berlin", "Ghent"};

inline std::string sentence(std::mt19937& rng, int words) {
  std::string out;
  for (int i = 0; i < words; ++i) {
    if (i > 0) out += ' ';
    out += kWords[rng() % std::size(kWords)];
  }
  return out;
}

inline std::string hex(std::mt19937& rng, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < digits; ++i) out += kHex[rng() % 16];
  return out;
}

inline std::string stamp(std::int64_t secs) { return qm::base::utc_seconds_text(secs); }

inline std::string photo_note(std::mt19937& rng, int i, std::int64_t captured, bool video) {
  std::string uuid = hex(rng, 8) + "-" + hex(rng, 4) + "-" + hex(rng, 4) + "-" + hex(rng, 4) + "-" + hex(rng, 12);
  for (char& c : uuid) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string n = "---\nstatus: done\n";
  n += "visual_status: done\n";
  if (video) n += "audio_status: done\n";
  n += fmt::format("source_file: /Users/alice/Pictures/Photos Library.photoslibrary/originals/{}/IMG_{:05}.{}\n",
                   hex(rng, 1), i, video ? "MOV" : "HEIC");
  n += fmt::format("source_file_xxhash: {}\n", hex(rng, 16));
  n += fmt::format("photo_uuid: {}\n", uuid);
  n += fmt::format("cloud_identifier: {}:001:{}\n", uuid, hex(rng, 20));
  n += fmt::format("media_type: {}\n", video ? "video" : "photo");
  n += fmt::format("captioned_at: {}\n", stamp(captured + 86400));
  n += fmt::format("caption: {}\n", sentence(rng, 25 + static_cast<int>(rng() % 20)));
  n += "caption_model: qwen2.5vl:7b\n";
  if (video) n += fmt::format("transcription: {}\n", sentence(rng, 40));
  n += fmt::format("md_created_at: {}\n", stamp(captured + 3600));
  n += fmt::format("captured_at: {}\n", stamp(captured));
  n += "life_domains:\n- family\n- outdoors\n";
  n += "identity: alice\nregistry_source: cloud\nregistry_provider: icloud\n";
  n += fmt::format("is_favorite: {}\nis_hidden: false\n", rng() % 7 == 0 ? "true" : "false");
  n += fmt::format("people:\n- {}\n- {}\n", kPeople[rng() % 8], kPeople[rng() % 8]);
  n += fmt::format("latitude: {:.5f}\nlongitude: {:.5f}\n", 52.0 + (rng() % 1000) / 1000.0,
                   4.0 + (rng() % 1000) / 1000.0);
  n += fmt::format("locality: {}\ncountry: Netherlands\nlocation_name: Home\nutc_offset: 3600\n", kPlaces[rng() % 6]);
  n += "albums:\n- Holidays\n";
  n += "triage_status: done\ndevice_make: Apple\ndevice_model: iPhone 12 Pro\n";
  if (rng() % 5 == 0) n += fmt::format("ocr_text: {}\n", sentence(rng, 12));
  n += fmt::format("---\n\n# IMG_{:05}\n\n![[IMG_{:05}.HEIC]]\n", i, i);
  return n;
}

inline std::string voice_note(std::mt19937& rng, int i, std::int64_t captured) {
  std::string n = "---\nstatus: done\naudio_status: done\n";
  n += fmt::format("source_file: /Users/alice/Library/Voice Memos/{:05}.m4a\n", i);
  n += fmt::format("source_file_xxhash: {}\n", hex(rng, 16));
  n += "media_type: audio\n";
  n += fmt::format("transcribed_at: {}\n", stamp(captured + 600));
  n += fmt::format("duration_secs: {:.1f}\n", 20.0 + rng() % 600);
  n += "transcription_language: en\n";
  n += fmt::format("md_created_at: {}\ncaptured_at: {}\n", stamp(captured + 60), stamp(captured));
  n += "voice_source: app_recorded\n";
  n += fmt::format("title: {}\n", sentence(rng, 4));
  n += "identity: alice\ntranscription_accepted: true\ntriage_status: done\n";
  n += "---\n\n";
  // The transcript lives in the body, as notes written by the recorder keep it.
  n += fmt::format("# Voice memo {:05}\n\n## Transcription\n\n{}\n", i,
                   sentence(rng, 150 + static_cast<int>(rng() % 200)));
  return n;
}

// A voice memo's note as the recorder writes it, its transcript one short
// sentence: a list of memos is then mostly its entries' keys and paths.
inline std::string memo_note(std::mt19937& rng, int i, std::string_view audio_status) {
  const std::int64_t captured = 1577836800 + std::int64_t{i} * 600;
  return fmt::format(
      "---\nstatus: done\naudio_status: {}\nduration_secs: {}\ncaptured_at: {}\nvoice_source: app_recorded\n"
      "---\n\n# Voice memo {:06}\n\n## Transcription\n\n{}\n",
      audio_status, 20 + i % 600, stamp(captured), i, sentence(rng, 8));
}

// The path of memo `i` below the vault: a thousand to a folder.
inline std::string memo_path(int i) { return fmt::format("Registry/alice/voice/{:03}/{:06}.md", i / 1000, i); }

}  // namespace synthetic

// Writes `memos` voice memos under the identity's voice folder of `vault`,
// their audio in state `audio_status`; `each` (when given) is handed every
// memo's path below the vault and text as it is written.
template <class Each>
void write_voice_memos(const std::filesystem::path& vault, int memos, std::string_view audio_status, Each&& each,
                       int from = 0) {
  std::mt19937 rng(7);
  for (int i = 0; i < memos; ++i) {
    const std::string path = synthetic::memo_path(i);
    const std::string text = synthetic::memo_note(rng, i, audio_status);
    if (i < from) continue;  // written before: the same text, so the rest are too
    if (i % 1000 == 0 || i == from) std::filesystem::create_directories((vault / path).parent_path());
    std::ofstream(vault / path, std::ios::binary) << text;
    each(path, text);
  }
}
inline void write_voice_memos(const std::filesystem::path& vault, int memos, std::string_view audio_status) {
  write_voice_memos(vault, memos, audio_status, [](const std::string&, const std::string&) {});
}
// The memos `from` to `memos` of the vault write_voice_memos(vault, from, ...)
// wrote: the vault as if it had held `memos` from the start.
inline void grow_voice_memos(const std::filesystem::path& vault, int from, int memos, std::string_view audio_status) {
  write_voice_memos(
      vault, memos, audio_status, [](const std::string&, const std::string&) {}, from);
}

// Writes `count` notes under `registry`; their paths, in the order written.
inline std::vector<std::filesystem::path> write_synthetic_notes(const std::filesystem::path& registry, int count) {
  using namespace synthetic;
  namespace fs = std::filesystem;
  std::vector<fs::path> notes;
  std::mt19937 rng(20240301);
  const std::int64_t start = 1577836800;  // 2020-01-01
  for (int i = 0; i < count; ++i) {
    const std::int64_t captured = start + static_cast<std::int64_t>(rng() % (4 * 365 * 86400));
    const int kind = i % 10;  // 7 photos, 2 voice memos, 1 video
    fs::path folder;
    std::string text;
    if (kind < 7) {
      folder = registry / "alice" / "photos" / fmt::format("{}", 2020 + i % 4);
      text = photo_note(rng, i, captured, false);
    } else if (kind < 9) {
      folder = registry / "alice" / "voice" / fmt::format("{}", 2020 + i % 4);
      text = voice_note(rng, i, captured);
    } else {
      folder = registry / "alice" / "media";
      text = photo_note(rng, i, captured, true);
    }
    fs::create_directories(folder);
    const fs::path note = folder / fmt::format("{:06}.md", i);
    std::ofstream(note, std::ios::binary) << text;
    notes.push_back(note);
  }
  return notes;
}

}  // namespace qm::bench
