// A film's one sound track: kept clip sounds at their shots, a music bed that
// loops, fades and ducks under them, mixed and brought to -17 LUFS in two
// passes. Music with a near-silent hole (a broken take) is refused.
//
//   auto norm = make_sound_track(ctx, sounds, film_seconds);   // none: the film is silent
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/services/film_render/render_context.h"
#include "platform/error.h"

namespace qm::film {

inline constexpr std::string_view kLoudnessTargets = "I=-17:TP=-1.5:LRA=11";

// The mix's inputs and graph, before any converter runs.
struct SoundPlan {
  std::vector<std::string> inputs;
  std::string graph;  // empty when nothing is mixed
};
// `music`: the bed's file, when there is one.
SoundPlan sound_plan(const std::vector<ShotSound>& sounds, const std::optional<std::filesystem::path>& music,
                     double music_db, double film_seconds);

// Levels of 25 ms windows in dB, from the converter's metadata print.
std::vector<double> levels_from_text(std::string_view text);
// Near-silent holes as "10.0–10.5 s"; empty when there is none.
std::vector<std::string> near_silent_holes(const std::vector<double>& levels);
// The second loudness pass's filter from the first pass's standard error.
std::string loudness_filter(std::string_view first_pass_stderr);

// Makes norm.wav in the work folder and returns its path; none when the
// film has no sound at all.
Result<std::optional<std::filesystem::path>> make_sound_track(RenderContext& ctx, const std::vector<ShotSound>& sounds,
                                                              double film_seconds);

}  // namespace qm::film
