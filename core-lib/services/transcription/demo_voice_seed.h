// The demo voice seed: turns the sample recordings of an identity's demo
// dataset into voice-memo notes waiting for transcription, and removes the
// notes whose sample recording has been retired from the dataset.
//
//   if (auto r = seed_demo_voice_memos(identity.demo_dataset_root, identity.id, index.get()); !r)
//     log::warn(..., "{}", r.error().display());  // the daemon's start goes on
//
// With the index open a second run changes nothing: a recording that already
// has a note is found through the note's `source_file`. Blocking: the daemon
// runs it on its pool for blocking work.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "codec/describe.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "platform/error.h"

namespace qm::services {

// <root>/generate/audio/manifests/<name>.yaml
std::filesystem::path fixture_manifest_path(const std::filesystem::path& root, std::string_view name);
// <root>/fixtures/dezozodirud/audio/<name>.m4a
std::filesystem::path fixture_audio_path(const std::filesystem::path& root, std::string_view name);

// One recording of a demo voice manifest (a YAML list of these).
struct DemoVoiceEntry {
  std::string file;      // the recording's name without extension: a plain file name
  std::string datetime;  // RFC 3339
  std::string title;
  std::string language;  // empty or "auto": not set
};

// Seeds the identity's demo voice memos. `index` may be null (not open):
// then every recording is written again and nothing is pruned. Failures:
// "read audio manifest {path}", "parse audio manifest {path}", "load config
// for voice seed", "create voice-memo markdown", a note write's failure, or
// the prune query's database failure.
Result<void> seed_demo_voice_memos(const std::filesystem::path& demo_root, std::string_view identity_id,
                                   index::RegistryIndex* index);

}  // namespace qm::services

namespace qm::codec {
template <>
inline constexpr auto describe<services::DemoVoiceEntry> =
    record<services::DemoVoiceEntry>("DemoVoiceEntry", field(&services::DemoVoiceEntry::file, "file"),
                                     field(&services::DemoVoiceEntry::datetime, "datetime"),
                                     field(&services::DemoVoiceEntry::title, "title").defaulted(),
                                     field(&services::DemoVoiceEntry::language, "language").defaulted());
}  // namespace qm::codec
