#include "core-lib/services/registry_index/transcription_entries.h"

#include <type_traits>

#include "codec/float_format.h"
#include "codec/json_writer.h"

namespace qm::index {
namespace {

// `key` (the member's leading comma and quoted name with its colon) and the
// value, or null.
template <class T>
void optional_member(std::string& out, std::string_view key, const std::optional<T>& value) {
  out += key;
  if (!value) {
    out += "null";
  } else if constexpr (std::is_same_v<T, std::string>) {
    json::append_string(out, *value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += *value ? "true" : "false";
  } else {
    codec::append_float(out, *value);
  }
}

}  // namespace

// The keys' texts are written as they stand: an entry's members are always
// these, in this order, so only the values need writing.
void append_entry_json(std::string& out, const TranscriptionEntry& entry) {
  optional_member(out, R"({"audio_status":)", entry.audio_status);
  optional_member(out, R"(,"captured_at":)", entry.captured_at);
  optional_member(out, R"(,"duration_secs":)", entry.duration_secs);
  out += R"(,"file_path":)";
  json::append_string(out, entry.file_path);
  optional_member(out, R"(,"source_file":)", entry.source_file);
  out += R"(,"status":)";
  json::append_string(out, entry.status);
  if (entry.title) optional_member(out, R"(,"title":)", entry.title);
  optional_member(out, R"(,"transcript_only":)", entry.transcript_only);
  optional_member(out, R"(,"transcription":)", entry.transcription);
  optional_member(out, R"(,"transcription_accepted":)", entry.transcription_accepted);
  optional_member(out, R"(,"transcription_error":)", entry.transcription_error);
  optional_member(out, R"(,"voice_source":)", entry.voice_source);
  out += '}';
}

}  // namespace qm::index
