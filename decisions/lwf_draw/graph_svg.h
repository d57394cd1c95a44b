// The element writers of the graph views (network and lifelines): line,
// rectangle, circle, text, the curve of a relation, and the two-line label
// of a node fitted to the room left on the plan. Numbers go through
// `svg_number`, colours are palette roles, texts are escaped; style texts
// are the caller's and written as given.
//
//   svg_text(out, 0, 0, kMiddle, kFontMono, 8, Role::inkMuted, "", "anonymous");
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "decisions/lwf_draw/conventions.h"
#include "decisions/lwf_draw/graph_layout.h"

namespace qm::decisions::lwf_draw {

inline constexpr int kStart = 0;
inline constexpr int kEnd = 1;
inline constexpr int kMiddle = 2;

void svg_line(std::string& out, double x1, double y1, double x2, double y2, std::string_view style);
void svg_rect(std::string& out, double x, double y, double width, double height, std::string_view style);
void svg_circle(std::string& out, double cx, double cy, double r, std::string_view style);
void svg_text(std::string& out, double x, double y, int anchor, std::string_view font, double size, Role role,
              std::string_view extra, std::string_view text);

struct Curve {
  std::string d;
  double cx = 0;
  double cy = 0;
};
// A quadratic curve bowed towards the centre of the plan.
Curve svg_curve(double x1, double y1, double x2, double y2);

// The text cut with an ellipsis to fit `room` units at `char_width` each;
// unchanged when it fits or when not even the ellipsis would.
std::string fit_text(std::string_view text, double char_width, double room);

void node_label(const std::map<std::string, LabelSpot>& anchors, double half_width, bool fixed_labels,
                const std::optional<std::set<std::string>>& focus, std::string& out, std::string_view key,
                std::string_view name, std::string_view caption);

}  // namespace qm::decisions::lwf_draw
