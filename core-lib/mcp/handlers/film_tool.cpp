#include "core-lib/mcp/handlers/film_tool.h"

#include <fmt/format.h>

#include "codec/codec.h"
#include "core-lib/daemon/library_photo_source.h"
#include "core-lib/mcp/handlers/support.h"
#include "core-lib/services/film_render/film_render_job.h"
#include "core-lib/services/life/life_notes.h"
#include "base/media_converter.h"

namespace qm::mcp::handlers {

namespace fs = std::filesystem;

const std::string_view kRenderFilmDescription =
    "Render a short film from an edit list (photos, clips and title cards with motion, captions, transitions, "
    "music and an end line) into a master MP4, a chat copy under 16 MB and a poster JPEG. Give the edit list "
    "inline as `edl` or as a vault-relative JSON file with `edl_path`. Returns the render report.";

ToolAnswer render_film(const ToolServer& server, const models::RenderFilmParams& p) {
  auto vault = configured_vault_root(server);
  if (!vault) return std::unexpected(vault.error());
  film::FilmPlaces places{.vault_root = *vault, .read_roots = {}};
  for (const std::string& root : decisions::usable_roots(path_guard_context(server)))
    places.read_roots.emplace_back(root);

  Result<models::Edl> edl = fail("give the edit list as `edl`, or name its file with `edl_path`");
  if (p.edl) {
    edl = codec::read_from_value<models::Edl>(json::Value(*p.edl));
  } else if (p.edl_path) {
    auto path = film::resolve_film_path(places, *p.edl_path, film::PathUse::read);
    if (!path) return tool_error(path.error().message());
    auto text = life::read_text_file(*path);
    if (!text) return tool_error(fmt::format("could not read {}", *p.edl_path));
    edl = codec::read_from_text<models::Edl>(*text);
  }
  if (!edl) return tool_error("The edit list is not valid: " + edl.error().message());

  auto converter = base::bundled_ffmpeg_path();
  if (!converter) return tool_error(converter.error().message());
  auto library = std::make_shared<daemon::LibraryPhotoSource>(daemon::LibraryPhotoSourceOptions{});
  film::PhotoSource photos{
      .photo_file = [library](std::string_view id, const fs::path& folder) { return library->still_file(id, folder); },
      .clip_file = [library](std::string_view id, const fs::path& folder) { return library->clip_file(id, folder); }};
  auto report = film::render_film_job(places, *edl, *converter, std::move(photos));
  if (!report) return tool_error(report.error().message());
  return reply(codec::to_json_text(*report, json::Layout::pretty));
}

}  // namespace qm::mcp::handlers
