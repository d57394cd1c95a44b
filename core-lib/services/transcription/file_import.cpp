#include "core-lib/services/transcription/file_import.h"

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <set>

#include <fmt/core.h>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/photos/pending_media_asset.h"
#include "core-lib/services/transcription/pending_voice_asset.h"
#include "core-lib/services/registry_index/lookups.h"
#include "core-lib/services/transcription/transcription_workflow.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/atomic_write.h"
#include "base/content_hash.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core/models/timeline_records.h"
#include "platform/files.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFileImportLog = "quillmoor::services::transcription_workflow";

std::string text_of(const fs::path& p) { return base::lossy_utf8(p.native()); }

// The copy runs through a new file of its own beside the destination and is
// renamed over it once whole, so a failed copy leaves nothing half-written in
// the library and nothing planted beside it can redirect the copy. The copy
// gets the source's permission bits.
Result<void> copy_into(const fs::path& source, const fs::path& destination) {
  const fs::path partial = base::unique_temp_path(destination);
  Result<void> done;
  if (auto copied = platform::copy_to_new_file(source, partial); !copied)
    done = fail(std::move(copied).error());
  else
    done = platform::rename_path(partial, destination);
  if (done) return {};
  std::error_code ignored;
  fs::remove(partial, ignored);
  return done;
}

// One import at a time per content hash, from the look-up of what the
// library holds to the note's index row. Several requests share the index's
// read lock, so two terminals importing the same recording would both find
// nothing and each file a note of one copy. Different content is not held up.
class ContentTurn {
 public:
  explicit ContentTurn(std::string hash) : hash_(std::move(hash)) {
    std::unique_lock lock(turns().mutex);
    turns().freed.wait(lock, [&] { return !turns().busy.contains(hash_); });
    turns().busy.insert(hash_);
  }
  ~ContentTurn() {
    {
      std::lock_guard lock(turns().mutex);
      turns().busy.erase(hash_);
    }
    turns().freed.notify_all();
  }
  ContentTurn(const ContentTurn&) = delete;
  ContentTurn& operator=(const ContentTurn&) = delete;

 private:
  struct Turns {
    std::mutex mutex;
    std::condition_variable freed;
    std::set<std::string> busy;
  };
  static Turns& turns() {
    static Turns t;
    return t;
  }
  std::string hash_;
};

}  // namespace

std::string import_extension(const fs::path& source) {
  const std::string ext = source.extension().native();
  if (ext.size() <= 1 || !base::is_valid_utf8(ext)) return "m4a";
  std::string out = ext.substr(1);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string import_stamp(std::chrono::system_clock::time_point when) {
  const std::int64_t seconds = base::unix_seconds(when);
  std::string stamp = base::local_file_stamp(seconds);
  return stamp.empty() ? base::utc_file_stamp(seconds) : stamp;
}

std::string import_asset_name(std::string_view stamp, std::string_view hash) {
  return fmt::format("import-{}-{}", stamp, hash.substr(0, 8));
}

std::optional<std::string> find_existing_import(const fs::path& canonical_source, std::string_view hash,
                                                const fs::path& media_dir, index::RegistryIndex* index) {
  LibraryMatch match = match_library_file(canonical_source, hash, media_dir, index);
  if (match.kind == LibraryMatch::Kind::not_in_library) return std::nullopt;
  return std::move(match.path);
}

Result<ImportedAudio> import_audio_file(std::string_view path, const std::optional<std::string>& language,
                                        index::RegistryIndex* index, std::chrono::system_clock::time_point now) {
  std::error_code ec;
  const fs::path source = fs::canonical(fs::path(path), ec);
  if (ec) return fail(Error(fmt::format("Audio file not found: {}", path), Error(ec.message())));
  const std::string source_text = text_of(source);
  if (!fs::is_regular_file(source, ec)) return fail(fmt::format("Not a regular file: {}", source_text));

  auto config = config::load_config();
  if (!config) return fail(Error(std::string(kFailedToLoadConfig), std::move(config.error())));
  // Without a vault folder the copy would land in whatever folder the daemon
  // runs in.
  if (config->quillmoor_path.empty())
    return fail(Error(std::string(kFailedToLoadConfig), Error("no vault folder is configured")));
  const fs::path media = fs::path(config->quillmoor_path) / "Media";

  auto hash = base::file_xxhash(source);
  if (!hash) return fail(Error(fmt::format("Failed to hash source file {}", source_text), std::move(hash.error())));

  const ContentTurn turn(*hash);
  if (auto existing = find_existing_import(source, *hash, media, index))
    return ImportedAudio{std::move(*existing), true};

  const std::string name = import_asset_name(import_stamp(now), *hash);
  fs::create_directories(media, ec);
  if (ec) return fail(Error(fmt::format("Failed to create Media folder {}", text_of(media)), Error(ec.message())));
  const fs::path destination = media / (name + "." + import_extension(source));
  const MediaFileClaim claim(destination);
  if (auto copied = copy_into(source, destination); !copied)
    return fail(
        Error(fmt::format("Failed to copy {} into {}", source_text, text_of(destination)), std::move(copied.error())));
  log::info(kFileImportLog, "Imported external audio: {} -> {}", source_text, text_of(destination));

  PendingVoiceInputs in;
  in.content_hash = *hash;
  in.source_audio = destination;
  in.note_stem = name;
  in.language = language;
  const std::string own_name = source.filename().native();
  if (base::is_valid_utf8(own_name)) in.imported_file_name = own_name;
  // Whole seconds: the moment the name's stamp shows.
  in.captured_at = base::UtcTime{base::UtcTime::from(now).seconds, 0};
  in.note_time = in.captured_at;
  in.voice_source = models::VoiceSource::cli_imported;
  auto note = create_pending_voice_asset(in, index);
  if (!note) return std::unexpected(std::move(note.error()));
  return ImportedAudio{text_of(*note), false};
}

}  // namespace qm::services
