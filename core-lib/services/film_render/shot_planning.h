// Shot planning: every shot of an edit list checked, its picture found (a
// vault file, a library photo or clip, a decoded HEIC) and measured, its
// length in frames, move, transition and texts decided. A shot that cannot
// be used is a warning; only an empty plan fails.
//
//   auto shots = plan_shots(ctx);   // warnings land in ctx.warnings
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/services/film_render/render_context.h"
#include "platform/error.h"

namespace qm::film {

enum class ShotKind { still, clip, card };
enum class Motion { push, pull, pan_left, pan_right, none };

struct PlannedShot {
  ShotKind kind = ShotKind::still;
  std::size_t number = 0;  // place in the edit list, from 0
  std::filesystem::path file;
  // Still: EXIF orientation and the upright size.
  int orientation = 1;
  std::uint32_t upright_width = 0;
  std::uint32_t upright_height = 0;
  // Clip: size as stored, rotation, sound, start and known length.
  std::uint32_t clip_width = 0;
  std::uint32_t clip_height = 0;
  std::int32_t rotation = 0;
  bool has_audio = false;
  bool keep_sound = false;
  double from = 0;
  std::optional<double> duration;
  std::string picture_line;
  // Card.
  models::Card card;
  std::string background = "#1d1b19";
  double seconds = 3;
  std::uint32_t frames = 1;
  bool dissolve = false;
  Motion motion = Motion::push;
  std::array<double, 2> focus{0.5, 0.5};
  std::optional<std::string> caption;
  std::optional<std::string> tag;
};

Result<std::vector<PlannedShot>> plan_shots(RenderContext& ctx);

// Overlap of a dissolve in frames: round(0.7 x fps).
std::uint32_t dissolve_frames(std::uint32_t fps);
// "#" and six lower-case hex digits, or none when the text is no colour.
std::optional<std::string> card_background(std::string_view text);

}  // namespace qm::film
