// The front matter of an asset note (`AssetFrontmatter`): 82 keys in a fixed
// order, all optional but `status`, with its ten status and kind
// enumerations, its YAML reader and writer, and the reading and composing of
// whole asset notes.
//
// Keys the record does not know (a person's own tags, aliases, links) are
// kept as written and put back after the record's keys when the note is
// rewritten, so no property is lost.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec.h"
#include "codec/yaml_codec.h"
#include "core/models/asset_time.h"
#include "platform/error.h"

namespace qm::models {

// ---------------------------------------------------------------------------
// Enumerations. Each value has three text forms: its word in asset notes
// (`not_applicable`), its variant name (`NotApplicable`, the index column
// `voice_source`), and its lower-case name (`notapplicable`, the index status
// columns and the asset status events).

enum class AssetStatus { pending, processing, done, failed };
enum class VisualStatus { pending, processing, done, failed, not_applicable };
enum class AudioStatus { pending, processing, done, failed, not_applicable, cancelled };
enum class TriageStatus { pending, done, failed };
enum class ReviewStatus { unreviewed, reviewed, auto_reviewed, skipped };
enum class AssetIntent { memory, task, reminder, reference, temporary, archive };
// `legacy_documents_folder` is written `documents_folder`: voice files made
// before version 0.6.0.
enum class VoiceSource { apple_voice_memos, app_recorded, media_folder, cli_imported, legacy_documents_folder };
enum class DateSource { original, manual, synced };
enum class SyncStatus { synced, pending_outbound, pending_inbound, conflict, failed };
enum class DetectedOrigin { camera, screenshot, whatsapp, messages, airdrop, cloud_shared, photo_stream, unknown };

template <class E>
concept AssetEnum = std::is_same_v<E, AssetStatus> || std::is_same_v<E, VisualStatus> ||
    std::is_same_v<E, AudioStatus> || std::is_same_v<E, TriageStatus> || std::is_same_v<E, ReviewStatus> ||
    std::is_same_v<E, AssetIntent> || std::is_same_v<E, VoiceSource> || std::is_same_v<E, DateSource> ||
    std::is_same_v<E, SyncStatus> || std::is_same_v<E, DetectedOrigin>;

// The word of a value, as asset notes hold it.
template <AssetEnum E>
std::string_view word(E value) {
  return codec::word_of(value);
}
// The value whose word is exactly `text`; any other text fails with
// "unknown variant `<text>`, expected one of `...`, ...".
template <AssetEnum E>
Result<E> from_word(std::string_view text);
// "NotApplicable", "AppRecorded", "LegacyDocumentsFolder".
template <AssetEnum E>
std::string_view variant_name(E value);
// The variant name in lower case: "notapplicable", "apprecorded".
template <AssetEnum E>
std::string lower_name(E value);

// ---------------------------------------------------------------------------
// The record

// One entry of `visible_life_assets`: a reference from the note to another
// asset. Every key is required text.
struct VisibleLifeAssetItem {
  std::string ref_label;
  std::string file_path;
  std::string asset_type;
  std::string date;
  std::string title;
  friend bool operator==(const VisibleLifeAssetItem&, const VisibleLifeAssetItem&) = default;
};

struct AssetFrontmatter {
  AssetStatus status = AssetStatus::pending;
  std::optional<VisualStatus> visual_status;
  std::optional<AudioStatus> audio_status;
  std::optional<std::string> source_file;
  std::optional<std::string> source_file_xxhash;
  std::optional<std::string> photo_uuid;
  std::optional<std::string> local_identifier;
  std::optional<std::string> cloud_identifier;
  std::optional<std::string> media_type;
  std::optional<UtcTime> transcribed_at;
  std::optional<UtcTime> captioned_at;
  std::optional<double> duration_secs;
  std::optional<std::string> caption;
  std::optional<std::string> transcription;
  std::optional<std::string> caption_model;
  std::optional<std::string> transcription_language;
  std::optional<bool> transcription_translated;
  std::optional<std::string> language_override;
  std::optional<std::string> caption_error;
  std::optional<UtcTime> caption_retry_after;
  std::optional<std::uint32_t> caption_fetch_attempts;
  std::optional<std::string> caption_source;
  std::optional<std::string> transcription_error;
  std::optional<bool> transcription_partial;
  std::optional<double> transcription_coverage_secs;
  std::optional<std::string> error;
  std::optional<std::string> lock;  // "host:pid:unix-seconds"
  std::optional<std::string> md_created_at;
  std::optional<std::string> captured_at;
  std::optional<ReviewStatus> review_status;
  std::optional<UtcTime> reviewed_at;
  std::optional<std::int32_t> source_type;
  std::optional<DetectedOrigin> detected_origin;
  std::optional<std::string> original_filename;
  std::optional<AssetIntent> intent;
  std::optional<std::string> intent_notes;
  std::optional<std::vector<std::string>> life_domains;
  std::optional<std::string> photo_modification_date;
  std::optional<VoiceSource> voice_source;
  std::optional<std::string> title;
  std::optional<std::string> source_clip;
  std::optional<bool> is_review_memo;
  std::optional<std::vector<VisibleLifeAssetItem>> visible_life_assets;
  std::optional<std::string> identity;
  std::optional<std::string> registry_source;
  std::optional<std::string> registry_provider;
  std::optional<std::string> account_id;
  std::optional<bool> is_favorite;
  std::optional<bool> is_hidden;
  std::optional<bool> transcription_accepted;
  std::optional<bool> transcript_only;
  std::optional<bool> ephemeral;
  std::optional<std::string> original_captured_at;
  std::optional<DateSource> date_source;
  std::optional<UtcTime> last_synced_at;
  std::optional<SyncStatus> sync_status;
  std::optional<std::string> why_captured;
  std::optional<std::vector<std::string>> people;
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::optional<std::string> locality;
  std::optional<std::string> country;
  std::optional<std::string> location_name;
  std::optional<bool> no_location;
  std::optional<std::int64_t> utc_offset;  // seconds east of UTC
  std::optional<std::string> live_video;
  std::optional<std::string> origin;
  std::optional<std::string> origin_app;
  std::optional<bool> received;
  std::optional<std::vector<std::string>> albums;
  std::optional<TriageStatus> triage_status;
  std::optional<bool> triage_is_task;
  std::optional<std::string> triage_urgency;
  std::optional<bool> triage_needs_claude;
  std::optional<std::string> triage_extracted_task;
  std::optional<std::vector<std::string>> triage_life_domains;
  std::optional<UtcTime> triaged_at;
  std::optional<bool> triage_reminder_created;
  std::optional<std::string> ocr_text;
  std::optional<std::string> device_make;
  std::optional<std::string> device_model;
  std::optional<double> transcription_elapsed_secs;
  // Keys not above, in the order met, with their YAML as written.
  codec::YamlExtraKeys other_keys;

  friend bool operator==(const AssetFrontmatter&, const AssetFrontmatter&) = default;
};

// ---------------------------------------------------------------------------
// Reading and writing

// The record from the text of one front-matter block (without its "---"
// lines). Failures carry the key path and position of the offending value.
Result<AssetFrontmatter> asset_frontmatter_from_yaml(std::string_view yaml);

// The block's YAML text: keys in declared order, `status` always, every other
// key only when it holds a value, then the keys the record does not know;
// ends with a line feed. Fails only with the YAML emitter's failure.
Result<std::string> asset_frontmatter_to_yaml(const AssetFrontmatter& frontmatter);
inline Result<std::string> serialize_asset_frontmatter(const AssetFrontmatter& frontmatter) {
  return asset_frontmatter_to_yaml(frontmatter);
}

inline constexpr std::string_view kFailedToParseFrontmatter = "Failed to parse YAML frontmatter";

// The front matter of a note's text: "No frontmatter found in markdown", or
// "Failed to parse YAML frontmatter" with the reader's failure as its cause.
Result<AssetFrontmatter> parse_asset_frontmatter(std::string_view note);

// As parse_asset_frontmatter, then: coordinates that are both zero become
// absent with `no_location` true; an absent `transcription` is taken from the
// body's "## Transcription" or "## Audio Transcription" section.
Result<AssetFrontmatter> extract_transcription_text(std::string_view note);
// Its two steps: the record with its coordinates mended, which needs no more
// of the note than its front matter; then the transcription taken from the
// body when the record has none.
Result<AssetFrontmatter> read_asset_frontmatter(std::string_view note);
void take_body_transcription(AssetFrontmatter& frontmatter, std::string_view note);
inline Result<AssetFrontmatter> read_asset_note(std::string_view note) { return extract_transcription_text(note); }

// A new note: "---", the YAML text, "---", then an empty line and the body
// trimmed of white space when that is not empty.
Result<std::string> compose_asset_markdown(const AssetFrontmatter& frontmatter, std::string_view body);

// The capture date of an asset.
struct FrontmatterDate {
  std::string text;           // `captured_at`, else `md_created_at`, else empty
  std::string day;            // "%Y-%m-%d" in local time, or the text's first ten bytes
  std::int64_t epoch_ms = 0;  // whole seconds times 1000; 0 when no date was read
  friend bool operator==(const FrontmatterDate&, const FrontmatterDate&) = default;
};
FrontmatterDate parse_frontmatter_datetime(const AssetFrontmatter& frontmatter);

}  // namespace qm::models

// ---------------------------------------------------------------------------
// Declarations

namespace qm::codec {

template <>
inline constexpr auto describe_enum<models::AssetStatus> = enumeration<models::AssetStatus>(
    "AssetStatus", word(models::AssetStatus::pending, "pending"), word(models::AssetStatus::processing, "processing"),
    word(models::AssetStatus::done, "done"), word(models::AssetStatus::failed, "failed"));
template <>
inline constexpr auto describe_enum<models::VisualStatus> = enumeration<models::VisualStatus>(
    "VisualStatus", word(models::VisualStatus::pending, "pending"),
    word(models::VisualStatus::processing, "processing"), word(models::VisualStatus::done, "done"),
    word(models::VisualStatus::failed, "failed"), word(models::VisualStatus::not_applicable, "not_applicable"));
template <>
inline constexpr auto describe_enum<models::AudioStatus> = enumeration<models::AudioStatus>(
    "AudioStatus", word(models::AudioStatus::pending, "pending"), word(models::AudioStatus::processing, "processing"),
    word(models::AudioStatus::done, "done"), word(models::AudioStatus::failed, "failed"),
    word(models::AudioStatus::not_applicable, "not_applicable"), word(models::AudioStatus::cancelled, "cancelled"));
template <>
inline constexpr auto describe_enum<models::TriageStatus> = enumeration<models::TriageStatus>(
    "TriageStatus", word(models::TriageStatus::pending, "pending"), word(models::TriageStatus::done, "done"),
    word(models::TriageStatus::failed, "failed"));
template <>
inline constexpr auto describe_enum<models::ReviewStatus> = enumeration<models::ReviewStatus>(
    "ReviewStatus", word(models::ReviewStatus::unreviewed, "unreviewed"),
    word(models::ReviewStatus::reviewed, "reviewed"), word(models::ReviewStatus::auto_reviewed, "auto_reviewed"),
    word(models::ReviewStatus::skipped, "skipped"));
template <>
inline constexpr auto describe_enum<models::AssetIntent> = enumeration<models::AssetIntent>(
    "AssetIntent", word(models::AssetIntent::memory, "memory"), word(models::AssetIntent::task, "task"),
    word(models::AssetIntent::reminder, "reminder"), word(models::AssetIntent::reference, "reference"),
    word(models::AssetIntent::temporary, "temporary"), word(models::AssetIntent::archive, "archive"));
template <>
inline constexpr auto describe_enum<models::VoiceSource> = enumeration<models::VoiceSource>(
    "VoiceSource", word(models::VoiceSource::apple_voice_memos, "apple_voice_memos"),
    word(models::VoiceSource::app_recorded, "app_recorded"), word(models::VoiceSource::media_folder, "media_folder"),
    word(models::VoiceSource::cli_imported, "cli_imported"),
    word(models::VoiceSource::legacy_documents_folder, "documents_folder"));
template <>
inline constexpr auto describe_enum<models::DateSource> = enumeration<models::DateSource>(
    "DateSource", word(models::DateSource::original, "original"), word(models::DateSource::manual, "manual"),
    word(models::DateSource::synced, "synced"));
template <>
inline constexpr auto describe_enum<models::SyncStatus> = enumeration<models::SyncStatus>(
    "SyncStatus", word(models::SyncStatus::synced, "synced"),
    word(models::SyncStatus::pending_outbound, "pending_outbound"),
    word(models::SyncStatus::pending_inbound, "pending_inbound"), word(models::SyncStatus::conflict, "conflict"),
    word(models::SyncStatus::failed, "failed"));
template <>
inline constexpr auto describe_enum<models::DetectedOrigin> = enumeration<models::DetectedOrigin>(
    "DetectedOrigin", word(models::DetectedOrigin::camera, "camera"),
    word(models::DetectedOrigin::screenshot, "screenshot"), word(models::DetectedOrigin::whatsapp, "whatsapp"),
    word(models::DetectedOrigin::messages, "messages"), word(models::DetectedOrigin::airdrop, "airdrop"),
    word(models::DetectedOrigin::cloud_shared, "cloud_shared"),
    word(models::DetectedOrigin::photo_stream, "photo_stream"), word(models::DetectedOrigin::unknown, "unknown"));

template <>
inline constexpr auto describe<models::VisibleLifeAssetItem> = record<models::VisibleLifeAssetItem>(
    "VisibleLifeAssetItem", field(&models::VisibleLifeAssetItem::ref_label, "ref_label"),
    field(&models::VisibleLifeAssetItem::file_path, "file_path"),
    field(&models::VisibleLifeAssetItem::asset_type, "asset_type"), field(&models::VisibleLifeAssetItem::date, "date"),
    field(&models::VisibleLifeAssetItem::title, "title"));

namespace detail {
// An optional key of the front matter: written only when it holds a value.
template <class M>
constexpr auto asset_key(std::optional<M> models::AssetFrontmatter::*member, std::string_view key) {
  return field(member, key).omit_if_none();
}
}  // namespace detail

template <>
inline constexpr auto describe<models::AssetFrontmatter> = [] {
  using models::AssetFrontmatter;
  using detail::asset_key;
  return record<AssetFrontmatter>(
             "AssetFrontmatter", field(&AssetFrontmatter::status, "status"),
             asset_key(&AssetFrontmatter::visual_status, "visual_status"),
             asset_key(&AssetFrontmatter::audio_status, "audio_status"),
             asset_key(&AssetFrontmatter::source_file, "source_file"),
             asset_key(&AssetFrontmatter::source_file_xxhash, "source_file_xxhash"),
             asset_key(&AssetFrontmatter::photo_uuid, "photo_uuid"),
             asset_key(&AssetFrontmatter::local_identifier, "local_identifier"),
             asset_key(&AssetFrontmatter::cloud_identifier, "cloud_identifier"),
             asset_key(&AssetFrontmatter::media_type, "media_type"),
             asset_key(&AssetFrontmatter::transcribed_at, "transcribed_at"),
             asset_key(&AssetFrontmatter::captioned_at, "captioned_at"),
             asset_key(&AssetFrontmatter::duration_secs, "duration_secs"),
             asset_key(&AssetFrontmatter::caption, "caption"),
             asset_key(&AssetFrontmatter::transcription, "transcription"),
             asset_key(&AssetFrontmatter::caption_model, "caption_model"),
             asset_key(&AssetFrontmatter::transcription_language, "transcription_language"),
             asset_key(&AssetFrontmatter::transcription_translated, "transcription_translated"),
             asset_key(&AssetFrontmatter::language_override, "language_override"),
             asset_key(&AssetFrontmatter::caption_error, "caption_error"),
             asset_key(&AssetFrontmatter::caption_retry_after, "caption_retry_after"),
             asset_key(&AssetFrontmatter::caption_fetch_attempts, "caption_fetch_attempts"),
             asset_key(&AssetFrontmatter::caption_source, "caption_source"),
             asset_key(&AssetFrontmatter::transcription_error, "transcription_error"),
             asset_key(&AssetFrontmatter::transcription_partial, "transcription_partial"),
             asset_key(&AssetFrontmatter::transcription_coverage_secs, "transcription_coverage_secs"),
             asset_key(&AssetFrontmatter::error, "error"), asset_key(&AssetFrontmatter::lock, "lock"),
             asset_key(&AssetFrontmatter::md_created_at, "md_created_at"),
             asset_key(&AssetFrontmatter::captured_at, "captured_at"),
             asset_key(&AssetFrontmatter::review_status, "review_status"),
             asset_key(&AssetFrontmatter::reviewed_at, "reviewed_at"),
             asset_key(&AssetFrontmatter::source_type, "source_type"),
             asset_key(&AssetFrontmatter::detected_origin, "detected_origin"),
             asset_key(&AssetFrontmatter::original_filename, "original_filename"),
             asset_key(&AssetFrontmatter::intent, "intent"), asset_key(&AssetFrontmatter::intent_notes, "intent_notes"),
             asset_key(&AssetFrontmatter::life_domains, "life_domains"),
             asset_key(&AssetFrontmatter::photo_modification_date, "photo_modification_date"),
             asset_key(&AssetFrontmatter::voice_source, "voice_source"), asset_key(&AssetFrontmatter::title, "title"),
             asset_key(&AssetFrontmatter::source_clip, "source_clip"),
             asset_key(&AssetFrontmatter::is_review_memo, "is_review_memo"),
             asset_key(&AssetFrontmatter::visible_life_assets, "visible_life_assets"),
             asset_key(&AssetFrontmatter::identity, "identity"),
             asset_key(&AssetFrontmatter::registry_source, "registry_source"),
             asset_key(&AssetFrontmatter::registry_provider, "registry_provider"),
             asset_key(&AssetFrontmatter::account_id, "account_id"),
             asset_key(&AssetFrontmatter::is_favorite, "is_favorite"),
             asset_key(&AssetFrontmatter::is_hidden, "is_hidden"),
             asset_key(&AssetFrontmatter::transcription_accepted, "transcription_accepted"),
             asset_key(&AssetFrontmatter::transcript_only, "transcript_only"),
             asset_key(&AssetFrontmatter::ephemeral, "ephemeral"),
             asset_key(&AssetFrontmatter::original_captured_at, "original_captured_at"),
             asset_key(&AssetFrontmatter::date_source, "date_source"),
             asset_key(&AssetFrontmatter::last_synced_at, "last_synced_at"),
             asset_key(&AssetFrontmatter::sync_status, "sync_status"),
             asset_key(&AssetFrontmatter::why_captured, "why_captured"), asset_key(&AssetFrontmatter::people, "people"),
             asset_key(&AssetFrontmatter::latitude, "latitude"), asset_key(&AssetFrontmatter::longitude, "longitude"),
             asset_key(&AssetFrontmatter::locality, "locality"), asset_key(&AssetFrontmatter::country, "country"),
             asset_key(&AssetFrontmatter::location_name, "location_name"),
             asset_key(&AssetFrontmatter::no_location, "no_location"),
             asset_key(&AssetFrontmatter::utc_offset, "utc_offset"),
             asset_key(&AssetFrontmatter::live_video, "live_video"), asset_key(&AssetFrontmatter::origin, "origin"),
             asset_key(&AssetFrontmatter::origin_app, "origin_app"), asset_key(&AssetFrontmatter::received, "received"),
             asset_key(&AssetFrontmatter::albums, "albums"),
             asset_key(&AssetFrontmatter::triage_status, "triage_status"),
             asset_key(&AssetFrontmatter::triage_is_task, "triage_is_task"),
             asset_key(&AssetFrontmatter::triage_urgency, "triage_urgency"),
             asset_key(&AssetFrontmatter::triage_needs_claude, "triage_needs_claude"),
             asset_key(&AssetFrontmatter::triage_extracted_task, "triage_extracted_task"),
             asset_key(&AssetFrontmatter::triage_life_domains, "triage_life_domains"),
             asset_key(&AssetFrontmatter::triaged_at, "triaged_at"),
             asset_key(&AssetFrontmatter::triage_reminder_created, "triage_reminder_created"),
             asset_key(&AssetFrontmatter::ocr_text, "ocr_text"),
             asset_key(&AssetFrontmatter::device_make, "device_make"),
             asset_key(&AssetFrontmatter::device_model, "device_model"),
             asset_key(&AssetFrontmatter::transcription_elapsed_secs, "transcription_elapsed_secs"))
      .capture(&AssetFrontmatter::other_keys);
}();

QM_CODEC_COMPILED_ONCE(models::VisibleLifeAssetItem);

}  // namespace qm::codec
