// The ledger of one-time data migrations kept in the configuration under
// `completed_migrations`: ids in the order they were recorded, only ever
// appended to. An id counts as done only for an entry byte for byte equal to
// it; entries this build does not know (written by a newer one) are kept.
//
//   if (migrations::migration_done(config, migrations::kPhotoUrlV1)) return {};
//   ... do the work, reload the configuration ...
//   migrations::mark_migration_done(fresh, migrations::kPhotoUrlV1);
#pragma once

#include <string_view>

#include "core/models/config_record.h"

namespace qm::migrations {

inline constexpr std::string_view kPhotoUrlV1 = "photo_url_v1";
inline constexpr std::string_view kPhotoUrlV2 = "photo_url_v2";
inline constexpr std::string_view kVlmReseed = "v0.11_vlm_backend_reseed";
inline constexpr std::string_view kWindowsGpu = "v0.2.0_windows_gpu_transcription";
inline constexpr std::string_view kCaptionUnreachableRetry = "2026-11-05_caption_unreachable_retry";
inline constexpr std::string_view kCaptionProcessingRequeue = "2026-11-05_caption_processing_requeue";
inline constexpr std::string_view kV4IdentitySourceModel = "v4_identity_source_model";
inline constexpr std::string_view kV3QuillMoorFolder = "v3_quill_moor_folder";
inline constexpr std::string_view kV5CloudIdFilenames = "v5_cloud_id_filenames";

bool migration_done(const models::AppConfig& config, std::string_view id);
// Appends `id` unless an equal entry is there; the caller saves.
void mark_migration_done(models::AppConfig& config, std::string_view id);

}  // namespace qm::migrations
