#include "core-lib/services/registry_index/transcription_entries.h"

#include <type_traits>

#include "codec/json_writer.h"

namespace qm::index {
namespace {

template <class T>
void optional_member(json::Writer& w, std::string_view key, const std::optional<T>& value) {
  w.key(key);
  if (!value) {
    w.null();
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.string(*value);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(*value);
  } else {
    w.f64(*value);
  }
}

}  // namespace

void append_entry_json(std::string& out, const TranscriptionEntry& entry) {
  json::Writer w(out);
  w.begin_object();
  optional_member(w, "audio_status", entry.audio_status);
  optional_member(w, "captured_at", entry.captured_at);
  optional_member(w, "duration_secs", entry.duration_secs);
  w.key("file_path");
  w.string(entry.file_path);
  optional_member(w, "source_file", entry.source_file);
  w.key("status");
  w.string(entry.status);
  if (entry.title) optional_member(w, "title", entry.title);
  optional_member(w, "transcript_only", entry.transcript_only);
  optional_member(w, "transcription", entry.transcription);
  optional_member(w, "transcription_accepted", entry.transcription_accepted);
  optional_member(w, "transcription_error", entry.transcription_error);
  optional_member(w, "voice_source", entry.voice_source);
  w.end_object();
}

}  // namespace qm::index
