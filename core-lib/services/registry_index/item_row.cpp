#include "core-lib/services/registry_index/item_row.h"

#include <cctype>
#include <chrono>
#include <functional>
#include <system_error>

#include "base/bounded_read.h"
#include "base/text.h"
#include "core-lib/services/vault/vault_paths.h"
#include "core/models/asset_frontmatter.h"
#include "platform/files.h"
#include "platform/sha256.h"

namespace qm::index {
namespace {

template <class E>
std::optional<std::string> lower_name_of(const std::optional<E>& value) {
  if (!value) return std::nullopt;
  return models::lower_name(*value);
}

// The row of a note from its parsed front matter (already repaired by
// read_asset_note: zero coordinates cleared, transcript taken from the body).
RegistryItemRow row_from_front_matter(std::string file_path, models::AssetFrontmatter&& fm, std::int64_t file_mtime) {
  RegistryItemRow row;
  row.item_type = std::string(base::registry_item_type_name(file_path, fm.media_type));
  row.file_path = std::move(file_path);
  const std::int64_t captured_ms = models::parse_frontmatter_datetime(fm).epoch_ms;
  if (captured_ms >= 1) row.captured_at = captured_ms / 1000;
  row.status = models::lower_name(fm.status);
  row.visual_status = lower_name_of(fm.visual_status);
  row.audio_status = lower_name_of(fm.audio_status);
  row.photo_uuid = fm.photo_uuid ? std::move(fm.photo_uuid) : derive_photo_uuid(row.item_type, fm.source_file);
  row.cloud_identifier = std::move(fm.cloud_identifier);
  row.media_type = std::move(fm.media_type);
  row.is_favorite = fm.is_favorite;
  row.is_hidden = fm.is_hidden;
  row.caption = std::move(fm.caption);
  row.caption_model = std::move(fm.caption_model);
  if (fm.caption_retry_after) row.caption_retry_after = fm.caption_retry_after->seconds;
  row.transcription = std::move(fm.transcription);
  if (fm.voice_source) row.voice_source = std::string(models::variant_name(*fm.voice_source));
  row.source_file = std::move(fm.source_file);
  row.source_file_xxhash = std::move(fm.source_file_xxhash);
  row.transcript_only = fm.transcript_only;
  row.transcription_error = std::move(fm.transcription_error);
  row.transcription_accepted = fm.transcription_accepted;
  row.duration_secs = fm.duration_secs;
  row.identity_id = fm.identity ? std::move(fm.identity) : std::move(fm.account_id);
  row.source_type = std::move(fm.registry_source);
  row.source_name = std::move(fm.registry_provider);
  row.life_domains = join_list_field(fm.life_domains);
  row.file_mtime = file_mtime;
  row.people = join_list_field(fm.people);
  row.latitude = fm.latitude;
  row.longitude = fm.longitude;
  row.locality = std::move(fm.locality);
  row.country = std::move(fm.country);
  row.location_name = std::move(fm.location_name);
  row.albums = join_list_field(fm.albums);
  row.triage_status = lower_name_of(fm.triage_status);
  row.triage_is_task = fm.triage_is_task;
  row.triage_urgency = std::move(fm.triage_urgency);
  row.triage_needs_claude = fm.triage_needs_claude;
  row.triage_extracted_task = std::move(fm.triage_extracted_task);
  row.triage_reminder_created = fm.triage_reminder_created;
  row.ocr_text = std::move(fm.ocr_text);
  row.device_make = std::move(fm.device_make);
  row.device_model = std::move(fm.device_model);
  row.title = std::move(fm.title);
  row.source_clip = std::move(fm.source_clip);
  row.no_location = fm.no_location;
  row.utc_offset = fm.utc_offset;
  row.live_video = std::move(fm.live_video);
  row.origin = std::move(fm.origin);
  row.origin_app = std::move(fm.origin_app);
  row.received = fm.received;
  return row;
}

}  // namespace

Result<RegistryItemRow> build_registry_item_row(const std::filesystem::path& note, std::optional<EarlyRead>* early) {
  if (early) early->reset();
  // Rows are keyed by the path as text; two names that differ only in bytes
  // that are not UTF-8 would read as one text and fight over one row.
  if (!base::is_valid_utf8(note.native())) return fail(std::string(kPathNotUtf8));
  platform::ReadFileState state;
  auto text = base::read_bounded(note, base::FileKind::note, state);
  if (!text) return fail(text.error());
  const long long read_end_ns = platform::file_clock_ns();
  const std::int64_t file_mtime = file_mtime_seconds(state.stamp.modified_ns);
  if (auto bad = base::invalid_utf8_at(*text)) {
    return fail(std::string(base::kInvalidUtf8Stream) + base::line_column_suffix(*text, *bad));
  }
  auto front_matter = models::read_asset_note(*text);
  if (!front_matter) return fail(front_matter.error());
  if (early && read_early(file_mtime, read_end_ns)) *early = EarlyRead{file_mtime, note_text_hash(*text)};
  return row_from_front_matter(path_text(note), std::move(*front_matter), file_mtime);
}

std::size_t note_text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

bool read_early(std::int64_t file_mtime, long long clock_ns) {
  constexpr long long kSecond = 1'000'000'000;
  return clock_ns / kSecond < file_mtime + 2;
}

const std::string_view kInsertShadowItemSql =
    "INSERT INTO registry_items_new (file_path, item_type, captured_at, status, visual_status, audio_status, "
    "photo_uuid, cloud_identifier, media_type, is_favorite, is_hidden, caption, caption_model, caption_retry_after, "
    "transcription, voice_source, source_file, source_file_xxhash, transcript_only, transcription_error, "
    "transcription_accepted, duration_secs, time_client, time_project, time_category, time_hours, time_text, "
    "time_log_name, identity_id, source_type, source_name, life_domains, file_mtime, people, latitude, longitude, "
    "locality, country, location_name, albums, triage_status, triage_is_task, triage_urgency, triage_needs_claude, "
    "triage_extracted_task, triage_reminder_created, ocr_text, device_make, device_model, title, source_clip, "
    "no_location, utc_offset, live_photo, live_video, origin, origin_app, received) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
    "?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, "
    "?30, ?31, ?32, ?33, ?34, ?35, ?36, ?37, ?38, ?39, ?40, ?41, ?42, ?43, ?44, ?45, ?46, ?47, ?48, ?49, ?50, ?51, "
    "?52, ?53, ?54, ?55, ?56, ?57, ?58)";

Result<void> bind_registry_item_row(Statement& s, const RegistryItemRow& row) {
  if (s.parameter_count() != 58)
    return fail("Wrong number of parameters passed to query. Got 58, needed " + std::to_string(s.parameter_count()));
  const std::optional<std::int64_t> live_photo = row.live_video ? std::optional<std::int64_t>(1) : std::nullopt;
  Result<void> r;
  int i = 0;
  auto put = [&](const auto& value) {
    if (r) r = s.bind(++i, value);
  };
  auto null = [&] {
    if (r) r = s.bind_null(++i);
  };
  put(row.file_path);
  put(row.item_type);
  put(row.captured_at);
  put(row.status);
  put(row.visual_status);
  put(row.audio_status);
  put(row.photo_uuid);
  put(row.cloud_identifier);
  put(row.media_type);
  put(row.is_favorite);
  put(row.is_hidden);
  put(row.caption);
  put(row.caption_model);
  put(row.caption_retry_after);
  put(row.transcription);
  put(row.voice_source);
  put(row.source_file);
  put(row.source_file_xxhash);
  put(row.transcript_only);
  put(row.transcription_error);
  put(row.transcription_accepted);
  put(row.duration_secs);
  for (int k = 0; k < 6; ++k) null();  // time_client .. time_log_name
  put(row.identity_id);
  put(row.source_type);
  put(row.source_name);
  put(row.life_domains);
  put(row.file_mtime);
  put(row.people);
  put(row.latitude);
  put(row.longitude);
  put(row.locality);
  put(row.country);
  put(row.location_name);
  put(row.albums);
  put(row.triage_status);
  put(row.triage_is_task);
  put(row.triage_urgency);
  put(row.triage_needs_claude);
  put(row.triage_extracted_task);
  put(row.triage_reminder_created);
  put(row.ocr_text);
  put(row.device_make);
  put(row.device_model);
  put(row.title);
  put(row.source_clip);
  put(row.no_location);
  put(row.utc_offset);
  put(live_photo);
  put(row.live_video);
  put(row.origin);
  put(row.origin_app);
  put(row.received);
  if (!r) {
    s.reset();
    return r;
  }
  return s.run();
}

std::optional<std::string> derive_photo_uuid(std::string_view item_type,
                                             const std::optional<std::string>& source_file) {
  if (item_type != "photo" || !source_file) return std::nullopt;
  const std::string_view trimmed = base::trim(*source_file);
  if (trimmed.empty()) return std::nullopt;
  const std::string hex = platform::sha256_hex(trimmed);
  std::string out;
  out.reserve(36);
  constexpr std::size_t kGroups[] = {8, 4, 4, 4, 12};
  std::size_t at = 0;
  for (std::size_t g = 0; g < 5; ++g) {
    if (g > 0) out.push_back('-');
    for (std::size_t k = 0; k < kGroups[g]; ++k)
      out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(hex[at++]))));
  }
  return out;
}

std::string join_list_field(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += items[i];
  }
  return out;
}

std::optional<std::string> join_list_field(const std::optional<std::vector<std::string>>& items) {
  if (!items) return std::nullopt;
  return join_list_field(*items);
}

std::vector<std::string> split_list_field(std::string_view text) {
  std::vector<std::string> out;
  for (;;) {
    const std::size_t comma = text.find(',');
    out.emplace_back(base::trim(text.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) { return base::lossy_utf8(path.native()); }

std::int64_t file_mtime_seconds(long long modified_ns) {
  const long long seconds = modified_ns / 1'000'000'000;
  return seconds > 0 ? seconds : 0;
}

std::int64_t file_mtime_seconds(const std::filesystem::path& path) {
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return 0;
  const auto system = std::chrono::file_clock::to_sys(time);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
  return seconds > 0 ? seconds : 0;
}

bool note_is_gone(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found;
}

}  // namespace qm::index
