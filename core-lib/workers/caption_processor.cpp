#include "core-lib/workers/caption_processor.h"

#include <atomic>
#include <cctype>

#include <fmt/core.h>

#include "codec/codec.h"
#include "core-lib/services/photos/photo_facts.h"
#include "core-lib/services/vault/vault_fence.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/content_hash.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "base/media_converter.h"
#include "base/optional_words.h"
#include "base/text.h"
#include "core-lib/workers/note_writers.h"
#include "core-lib/workers/status_words.h"
#include "core/models/asset_lock.h"
#include "platform/base64.h"
#include "platform/folders.h"
#include "platform/system.h"

namespace qm::workers {

namespace fs = std::filesystem;
using models::AssetFrontmatter;
using models::AssetStatus;
using models::VisualStatus;

namespace {

constexpr std::string_view kCaptionProcessorLog = "quillmoor::workers::vlm_processor";
constexpr std::int64_t kRetryDelays[] = {1800, 7200, 28800, 86400, 86400};
constexpr std::uint32_t kFetchTries = 6;

base::UtcTime now_utc() { return base::UtcTime::from(std::chrono::system_clock::now()); }

std::string media_type_of(const AssetFrontmatter& fm) { return fm.media_type.value_or("photo"); }

// A lock nobody holds any more: its holder is gone, or it is this process's
// own and no job of it works on the note.
bool lock_may_be_ignored(const AssetFrontmatter& fm, const fs::path& note) {
  if (!fm.lock) return true;
  return !models::asset_lock_is_active(fm.lock) || lock_is_left_by_this_process(*fm.lock, note);
}

CaptionStatus status_of(const fs::path& note, const AssetFrontmatter& fm) {
  return CaptionStatus{base::display_path(note), asset_status_word(fm.status), audio_status_word(fm.audio_status),
                       visual_status_word(fm.visual_status), media_type_of(fm)};
}

void publish(const CaptionJob& job, const CaptionStatus& s) {
  if (job.emitter) job.emitter->emit("asset-status-updated", caption_status_payload(s));
}

bool model_listed(const std::vector<std::string>& names, const std::string& model) {
  auto bare = [](std::string text) {
    for (std::size_t at; (at = text.find(":latest")) != std::string::npos;) text.erase(at, 7);
    return text;
  };
  const std::string want = bare(model);
  for (const std::string& n : names)
    if (bare(n) == want || n == model) return true;
  return false;
}

// The note's front matter rewritten with the caption failed and unlocked.
Error written_failure(const fs::path& note, AssetFrontmatter fm, const std::string& text,
                      std::optional<std::string> answered = std::nullopt) {
  fm.visual_status = VisualStatus::failed;
  fm.caption_error = text;
  fm.lock.reset();
  if (auto done = rewrite_asset_frontmatter(note, fm); !done) return done.error();
  return Error(answered.value_or(text));
}

// The note put back to wait as it did, for a failure that passes by itself
// (the backend away, a full disk): nothing of it is recorded in the note.
Error waits_again(const fs::path& note, AssetFrontmatter fm, Error why) {
  fm.visual_status = VisualStatus::pending;
  fm.status = AssetStatus::pending;
  fm.lock.reset();
  if (auto done = rewrite_asset_frontmatter(note, fm); !done) return done.error();
  return why;
}

// ["a", "b"], as the list shows in the log.
std::string list_text(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + log::quoted(names[i]);
  return out + "]";
}

struct Picture {
  std::string bytes;
  fs::path hashed;  // the file the picture stands for: its hash is the note's
};

std::string temp_stem(const fs::path& source, std::string_view fallback) {
  const std::string stem = source.stem().string();
  return base::is_valid_utf8(stem) && !stem.empty() ? stem : std::string(fallback);
}

// Where a conversion of `source` goes: the user's private temporary folder,
// under a name no other conversion of this process shares (a fixed name in
// the shared temporary folder could be a link another user laid there, and
// two videos of one name would overwrite each other's frame).
fs::path converted_picture_path(const fs::path& source, std::string_view prefix, std::string_view fallback) {
  static std::atomic<std::uint64_t> counter{0};
  auto folder = platform::user_temp_folder();
  const fs::path base = folder ? *folder : platform::user_temp_folder_path();
  return base /
         fmt::format("{}{}_{}_{}.jpg", prefix, temp_stem(source, fallback), platform::current_process_id(), ++counter);
}

// Converts `source` to a JPEG with the converter and reads it. The picture
// stands for `source`, whose content hash is the note's (the reconciler
// compares it with the source file's).
Result<Picture> converted(const fs::path& source, std::string_view prefix, std::string_view fallback,
                          const fs::path& note, const AssetFrontmatter& fm, std::string_view failed_text,
                          std::string_view read_text, bool& written) {
  const fs::path out = converted_picture_path(source, prefix, fallback);
  if (auto made = base::extract_video_frame(source, out); !made) {
    written = true;
    const std::string why = fmt::format("{}{}", failed_text, made.error().display());
    std::error_code ec;
    fs::remove(out, ec);  // what the converter wrote before the disk filled
    if (base::names_full_disk(why)) {
      log::warn(kCaptionProcessorLog, "VLM: the disk is full while preparing {}; it waits for space: {}",
                base::display_path(note), why);
      return fail(waits_again(note, fm, Error(why)));
    }
    return fail(written_failure(note, fm, why));
  }
  auto bytes = base::read_bounded(out, base::FileKind::data);
  if (!bytes) {
    std::error_code ec;
    fs::remove(out, ec);
    return fail(fmt::format("{}{}", read_text, bytes.error().display()));
  }
  std::error_code ec;
  fs::remove(out, ec);
  Picture p{std::move(*bytes), source};
  return p;
}

}  // namespace

json::Value caption_status_payload(const CaptionStatus& s) {
  json::Object o;
  o["file_path"] = json::Value(s.file_path);
  o["status"] = json::Value(s.status);
  o["audio_status"] = s.audio_status ? json::Value(*s.audio_status) : json::Value();
  o["visual_status"] = s.visual_status ? json::Value(*s.visual_status) : json::Value();
  o["media_type"] = json::Value(s.media_type);
  return json::Value(std::move(o));
}

std::string file_url(const fs::path& path) {
  std::string out = "file://";
  for (unsigned char c : path.string()) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~' || c == '/')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

Result<void> record_image_fetch_failure(const fs::path& note, AssetFrontmatter fm, const std::string& error) {
  const std::uint32_t attempts = fm.caption_fetch_attempts.value_or(0) + 1;
  fm.caption_fetch_attempts = attempts;
  fm.caption_error = "Failed to fetch image: " + error;
  fm.lock.reset();
  std::int64_t delay = 86400;
  if (attempts < kFetchTries) {
    delay = kRetryDelays[attempts - 1];
    fm.visual_status = VisualStatus::pending;
  } else {
    fm.visual_status = VisualStatus::failed;
  }
  base::UtcTime next = now_utc();
  next.seconds += delay;
  next.nanos = 0;
  fm.caption_retry_after = next;
  log::warn(kCaptionProcessorLog, "VLM: fetch failed for {} (attempt {}): {}", base::display_path(note), attempts,
            error);
  if (auto done = rewrite_asset_frontmatter(note, fm); !done) return fail(done.error());
  return fail("Failed to fetch image: " + error);
}

namespace {

// Whether the vision model is there: cached for SwiftLM, else listed by the
// backend (a pull asked for when the person consented).
Result<void> ensure_vision_model(const CaptionJob& job, const std::string& shown) {
  const std::string backend(job.client.backend_name());
  if (job.client.swiftlm) {
    if (!integrations::ollama::mlx_model_is_cached(job.model)) {
      log::warn(kCaptionProcessorLog, "VLM (swiftlm): model '{}' not cached locally (consent={}). Skipping asset {}.",
                job.model, job.pull_consent, shown);
      return fail(fmt::format("Vision model '{}' still downloading \u2014 will retry automatically", job.model));
    }
    log::debug(kCaptionProcessorLog, "VLM ({}): model cached, relying on lazy pull for future updates", backend);
  } else {
    auto listed = job.client.available_models();
    if (!listed) {
      log::warn(kCaptionProcessorLog, "VLM ({}): Cannot reach backend to check model availability: {}. Skipping.",
                backend, listed.error().display());
      return fail(fmt::format("{} not available \u2014 will retry automatically", backend));
    }
    if (*listed && !model_listed(**listed, job.model)) {
      log::warn(kCaptionProcessorLog,
                "VLM: Vision model '{}' not yet downloaded. Skipping asset {}. Available models: {}", job.model, shown,
                list_text(**listed));
      if (job.pull_consent) job.client.spawn_auto_pull(job.model);
      return fail(fmt::format("Vision model '{}' still downloading \u2014 will retry automatically", job.model));
    }
  }
  return {};
}

// The picture to describe and the file to hash: the source image (a HEIC
// converted to JPEG) or a video's frame.
Result<Picture> fetch_picture(const CaptionJob& job, const fs::path& note, AssetFrontmatter& fm, bool video) {
  if (!fm.photo_uuid && !fm.cloud_identifier) {
    if (!fm.source_file) return fail(written_failure(note, fm, "Asset missing both photo_uuid and source_file"));
    // A note names its picture in plain text: one outside the vault and the
    // person's media folders is never read, its facts never taken, before
    // even its presence is looked at.
    auto admitted = job.sources.admit(*fm.source_file, services::FenceAct::read);
    if (!admitted) {
      log::warn(kCaptionProcessorLog, "VLM: not describing {}: {}", base::display_path(note),
                admitted.error().message());
      return fail(written_failure(note, fm, admitted.error().message()));
    }
    const fs::path source = *admitted;
    std::error_code ec;
    if (!fs::is_regular_file(source, ec))
      return fail(
          record_image_fetch_failure(note, fm, fmt::format("Source file not found: {}", *fm.source_file)).error());
    bool written = false;
    if (video) {
      auto frame = converted(source, "qm_frame_", "video", note, fm,
                             "Failed to extract video frame: ", "Failed to read extracted frame: ", written);
      if (!frame) return fail(frame.error());
      return std::move(*frame);
    } else {
      auto bytes = base::read_bounded(source, base::FileKind::data);
      if (!bytes) return fail(fmt::format("Failed to read source image: {}", bytes.error().display()));
      if (!fm.origin) photos::apply_photo_facts(fm, photos::collect_photo_facts(source, *bytes));
      std::string ext = source.extension().string();
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (ext == ".heic" || ext == ".heif") {
        auto jpeg = converted(source, "qm_heic_", "photo", note, fm,
                              "Failed to convert HEIC: ", "Failed to read converted HEIC: ", written);
        if (!jpeg) return fail(jpeg.error());
        return std::move(*jpeg);
      } else {
        return Picture{std::move(*bytes), source};
      }
    }
  } else {
    // The photo library is a desktop facility this build does not have.
    return fail(record_image_fetch_failure(note, fm, "the photo library is not available on this platform").error());
  }
}

// The note written with its caption under a link to the picture.
Result<CaptionStatus> write_captioned_note(const CaptionJob& job, const fs::path& note, const AssetFrontmatter& fm,
                                           bool video, const std::string& caption) {
  std::string link;
  if (fm.photo_uuid)
    link = fmt::format("http://127.0.0.1:{}/photos/{}", job.photo_port.value_or(kDefaultPhotoPort), *fm.photo_uuid);
  else if (fm.source_file)
    link = file_url(*fm.source_file);
  else
    return fail("Asset has neither photo_uuid nor source_file");
  const std::string body = video ? fmt::format(
                                       "# Video Memory\n\n![Video]({})\n\n## Visual Description\n\n{}\n\n## Audio "
                                       "Transcription\n\n*Pending transcription...*",
                                       link, caption)
                                 : fmt::format("# Photo Memory\n\n![Photo]({})\n\n{}", link, caption);
  auto yaml = models::asset_frontmatter_to_yaml(fm);
  if (!yaml) return fail(yaml.error());
  if (auto written =
          base::write_file_atomically(note, fmt::format("---\n{}---\n{}", *yaml, body), base::following_a_link());
      !written)
    return fail(written.error());
  return status_of(note, fm);
}

}  // namespace

Result<CaptionStatus> process_visual_asset(const CaptionJob& job) {
  const fs::path& note = job.note;
  const std::string shown = base::display_path(note);
  auto text = base::read_bounded(note, base::FileKind::note);
  if (!text) return fail(text.error());
  auto parsed = models::read_asset_note(*text);
  if (!parsed) return fail(parsed.error());
  AssetFrontmatter fm = std::move(*parsed);

  // 1. Still waiting for a caption?
  if (fm.visual_status == VisualStatus::processing && lock_may_be_ignored(fm, note)) {
    log::info(kCaptionProcessorLog, "VLM: {} was left processing by a process that is gone; describing it now", shown);
    fm.lock.reset();
    fm.visual_status = VisualStatus::pending;
  }
  if (fm.visual_status != VisualStatus::pending) {
    const auto word = visual_status_word(fm.visual_status);
    log::debug(kCaptionProcessorLog, "VLM: Skipping {} \u2014 no longer pending on disk (status: {})", shown,
               word ? std::string(*word) : std::string(base::kNoValue));
    return fail("Asset no longer pending");
  }

  // 2. Is the model there?
  if (auto ready = ensure_vision_model(job, shown); !ready) return fail(ready.error());

  // 3. Take the note.
  if (!lock_may_be_ignored(fm, note)) {
    log::debug(kCaptionProcessorLog, "VLM: Skipping {} \u2014 locked by another process", shown);
    return fail("Asset is locked");
  }
  RunningNoteJob running(note);
  fm.lock = lock_holder_text();
  fm.visual_status = VisualStatus::processing;
  fm.status = AssetStatus::processing;
  if (auto done = rewrite_asset_frontmatter(note, fm); !done) return fail(done.error());
  publish(job, status_of(note, fm));
  const bool video = fm.media_type == std::optional<std::string>("video");
  log::info(kCaptionProcessorLog, "Acquired lock and starting VLM processing for {}: {}", shown, media_type_of(fm));

  // 4. The picture.
  auto fetched = fetch_picture(job, note, fm, video);
  if (!fetched) return fail(fetched.error());
  Picture picture = std::move(*fetched);
  auto hash = base::file_xxhash(picture.hashed);
  if (picture.bytes.empty())
    return fail(written_failure(note, fm, "No high-res image available for captioning", "No high-res image available"));

  // 5. The caption.
  const std::string prompt(video ? kVideoCaptionPrompt : kPhotoCaptionPrompt);
  auto caption = job.client.caption_image(job.model, platform::base64_encode(picture.bytes), prompt);
  if (!caption) {
    const std::string why = caption.error().display();
    const std::string message = caption.error().message();
    if (message.find("Failed to send request to Ollama") != std::string::npos ||
        message.find("Failed to POST to SwiftLM") != std::string::npos) {
      // The server is not there: the note waits for the next round as it was.
      log::warn(kCaptionProcessorLog, "VLM: backend unreachable while describing {}: {}", shown, why);
      return fail(waits_again(note, fm, caption.error()));
    }
    log::error(kCaptionProcessorLog, "Failed to generate caption for {}: {}", shown, why);
    return fail(written_failure(note, fm, "Failed to generate caption: " + why, message));
  }

  // 6. Success.
  log::info(kCaptionProcessorLog, "Generated caption for {}: {}", shown, *caption);
  fm.caption = *caption;
  fm.captioned_at = now_utc();
  fm.visual_status = VisualStatus::done;
  fm.caption_model = job.model;
  fm.caption_error.reset();
  fm.caption_retry_after.reset();
  fm.caption_fetch_attempts.reset();
  fm.caption_source.reset();
  if (hash) fm.source_file_xxhash = *hash;
  const bool audio_finished = fm.audio_status == models::AudioStatus::done ||
                              fm.audio_status == models::AudioStatus::not_applicable ||
                              fm.audio_status == models::AudioStatus::cancelled;
  if (audio_finished) fm.status = AssetStatus::done;
  fm.lock.reset();

  auto written = write_captioned_note(job, note, fm, video, *caption);
  if (!written) return written;
  log::info(kCaptionProcessorLog, "Successfully processed visual asset: {}", shown);
  return written;
}

}  // namespace qm::workers

namespace qm::workers {

std::vector<fs::path> find_vlm_candidates(const fs::path& registry) {
  std::vector<fs::path> folders = base::photo_dirs_for_processing(registry);
  for (fs::path& m : base::current_identity_media_dirs(registry)) folders.push_back(std::move(m));
  if (folders.empty()) {
    log::warn(kCaptionProcessorLog, "No photo/media directories found for current account in registry: {}",
              base::display_path(registry));
    return {};
  }
  log::debug(kCaptionProcessorLog, "VLM scanning {} photo/media directories (current account only)", folders.size());
  std::vector<fs::path> files;
  for (const fs::path& folder : folders) {
    auto listed = base::list_asset_files(folder);
    if (!listed) {
      log::warn(kCaptionProcessorLog, "Failed to scan {}: {}", base::display_path(folder), listed.error().display());
      continue;
    }
    files.insert(files.end(), listed->begin(), listed->end());
  }
  // A note file that is a link out of the vault is not this vault's: its
  // caption would be written where the link leads.
  files = services::VaultFence::for_registry(registry).notes_inside(std::move(files), kCaptionProcessorLog);
  struct Candidate {
    fs::path path;
    std::string sort;
    bool media = false;
  };
  std::vector<Candidate> found;
  std::size_t parse_errors = 0, locked = 0;
  for (const fs::path& file : files) {
    auto text = base::read_bounded(file, base::FileKind::note);
    if (!text) {
      log::warn(kCaptionProcessorLog, "Failed to read asset {}: {}", base::display_path(file), text.error().display());
      continue;
    }
    auto fm = models::read_asset_note(*text);
    if (!fm) {
      log::warn(kCaptionProcessorLog, "Failed to parse frontmatter in {}: {}", base::display_path(file),
                fm.error().display());
      ++parse_errors;
      continue;
    }
    if (fm->visual_status != VisualStatus::pending) continue;
    if (!lock_may_be_ignored(*fm, file)) {
      ++locked;
      continue;
    }
    bool media = false;
    for (const auto& part : file) media = media || part == "media";
    std::string sort = fm->captured_at ? *fm->captured_at : "1970-01-01T00:00:00Z";
    found.push_back({file, std::move(sort), media});
  }
  std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    if (a.media != b.media) return a.media;
    return a.sort > b.sort;
  });
  log::debug(kCaptionProcessorLog,
             "VLM scan complete: {} .md files scanned, {} parse errors, {} locked, found {} pending assets",
             files.size(), parse_errors, locked, found.size());
  std::vector<fs::path> out;
  for (Candidate& c : found) out.push_back(std::move(c.path));
  return out;
}

}  // namespace qm::workers
