// One planned shot rendered to a lossless segment of exactly F frames at the
// film's size and rate: a still with a slow camera move, a clip excerpt, or
// a card, each with its texts. The filter graph goes to a file beside the
// segment ("seg000.graph.txt") and the converter reads it from there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core-lib/services/film_render/render_context.h"
#include "core-lib/services/film_render/shot_planning.h"
#include "platform/error.h"

namespace qm::film {

// The graph of a shot, "[v]" at its end, and the inputs that feed it.
struct ShotGraph {
  std::vector<std::string> inputs;
  std::string graph;
};

// May add the warning about an HDR clip without zscale.
ShotGraph shot_graph(RenderContext& ctx, const PlannedShot& shot, std::uint32_t frames);

Result<void> render_shot(RenderContext& ctx, const PlannedShot& shot, std::uint32_t frames,
                         const std::filesystem::path& out);

// Whether a picture of this display size is drawn whole over a blurred copy
// of itself rather than cropped to the film's shape.
bool backdrop_layout(std::uint32_t picture_w, std::uint32_t picture_h, std::uint32_t film_w, std::uint32_t film_h);

// Writes a filter graph to its file and returns the arguments that hand it
// to the converter ("-/filter_complex <file>" or its older spelling).
Result<std::vector<std::string>> graph_file_args(const RenderContext& ctx, const std::filesystem::path& file,
                                                 const std::string& graph);

}  // namespace qm::film
