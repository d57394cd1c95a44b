#include "core-lib/services/registry_index/item_row.h"

#include <cctype>
#include <chrono>
#include <system_error>

#include "core-lib/utils/text.h"
#include "platform/sha256.h"

namespace qm::index {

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

std::optional<std::string> derive_photo_uuid(std::string_view item_type, const std::optional<std::string>& source_file) {
  if (item_type != "photo" || !source_file) return std::nullopt;
  const std::string_view trimmed = utils::trim(*source_file);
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
    out.emplace_back(utils::trim(text.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) { return utils::lossy_utf8(path.native()); }

std::int64_t file_mtime_seconds(const std::filesystem::path& path) {
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return 0;
  const auto system = std::chrono::file_clock::to_sys(time);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
  return seconds > 0 ? seconds : 0;
}

}  // namespace qm::index
