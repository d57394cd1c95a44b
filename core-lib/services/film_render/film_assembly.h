// The master film from its shot segments (cuts and dissolves, end line,
// fade-out, sound track) in one lossy encode, and the chat copy: 720p at
// most and under 16 MB, re-encoded until it fits (four tries).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/services/film_render/render_context.h"
#include "platform/error.h"

namespace qm::film {

// The video graph joining the segments, ending in "[vout];" and, with the
// sound input number, "[aout]". May add the end line's warning.
std::string assembly_graph(RenderContext& ctx, const std::vector<FilmSegment>& segments, double film_seconds,
                           std::optional<std::size_t> sound_input);

Result<void> assemble_film(RenderContext& ctx, const std::vector<FilmSegment>& segments,
                           const std::vector<ShotSound>& sounds, double film_seconds, const std::filesystem::path& out);

// The chat copy's size: short side 720 at most, even numbers.
std::pair<std::uint32_t, std::uint32_t> chat_size(std::uint32_t width, std::uint32_t height);
// The first attempt's video rate in kbit/s for a film of that length.
double chat_video_rate(double film_seconds);

Result<void> make_chat_copy(RenderContext& ctx, const std::filesystem::path& master, double film_seconds,
                            const std::filesystem::path& out);

}  // namespace qm::film
