// One film rendered from its edit list: shots planned and rendered one by
// one in a private work folder under the vault's ".tmp", assembled into the
// master MP4, a chat copy beside it ("<stem>-chat.mp4") and a poster
// ("<stem>.jpg"). Blocks until done; run it on a thread that may wait.
//
//   auto report = render_film_job({.vault_root = vault}, edl, "/usr/bin/ffmpeg", photos);
//   // report->master == "Media/studios/memories/c1.mp4", report->warnings ...
//
// Rules a caller must know:
// - Every path of the edit list stays in the vault (outputs) or in the vault
//   and the given read roots (inputs).
// - After a success the work folder is gone. After a failure it is kept for
//   inspection, but only the latest failed one, and only under a size cap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "core-lib/services/film_render/film_files.h"
#include "core-lib/services/film_render/render_context.h"
#include "core/models/film_edit_list.h"
#include "platform/error.h"

namespace qm::film {

struct RenderReport {
  std::string master;
  std::string chat;
  std::string poster;
  double seconds = 0;
  std::uint64_t master_bytes = 0;
  std::uint64_t chat_bytes = 0;
  std::uint64_t poster_bytes = 0;
  double ffmpeg_seconds = 0;
  std::uint64_t shots_rendered = 0;
  std::uint64_t shots_skipped = 0;
  std::string encoder;
  std::vector<std::string> warnings;
};

// A failed render's work folder larger than this is removed rather than kept.
inline constexpr std::uint64_t kKeptWorkLimit = 1ull << 30;

Result<RenderReport> render_film_job(const FilmPlaces& places, const models::Edl& edl,
                                     const std::filesystem::path& converter, PhotoSource photos);

}  // namespace qm::film

namespace qm::codec {

template <>
inline constexpr auto describe<film::RenderReport> = record<film::RenderReport>(
    "RenderReport", field(&film::RenderReport::master, "master"), field(&film::RenderReport::chat, "chat"),
    field(&film::RenderReport::poster, "poster"), field(&film::RenderReport::seconds, "seconds"),
    field(&film::RenderReport::master_bytes, "master_bytes"), field(&film::RenderReport::chat_bytes, "chat_bytes"),
    field(&film::RenderReport::poster_bytes, "poster_bytes"),
    field(&film::RenderReport::ffmpeg_seconds, "ffmpeg_seconds"),
    field(&film::RenderReport::shots_rendered, "shots_rendered"),
    field(&film::RenderReport::shots_skipped, "shots_skipped"), field(&film::RenderReport::encoder, "encoder"),
    field(&film::RenderReport::warnings, "warnings"));

}  // namespace qm::codec
