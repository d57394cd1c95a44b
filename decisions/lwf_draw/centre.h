// Names inside the circles of the map drawings: a label fitted as up to
// three centred lines at the largest font size that fits, or a picture
// clipped to the circle with the name as its tooltip. Fragments are SVG text
// centred on the origin; the caller places them with its own transform.
//
//   std::string svg = centred_label_svg("Ann Lee", 40, 0.6, "fill:#333", std::nullopt, "c1");
//
// Every text and attribute is escaped; characters XML cannot carry (control
// characters, U+FFFE, U+FFFF, ill-formed UTF-8) are dropped, and a picture
// is drawn only from a local address.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::decisions::lwf_draw {

struct LabelFit {
  std::vector<std::string> lines;
  double font_size = 17;
  friend bool operator==(const LabelFit&, const LabelFit&) = default;
};

// Two decimals at most, trailing zeros and point removed, never "-0".
std::string svg_number(double value);

// "&", "<", ">" and the double quote as entities; characters XML cannot
// carry dropped.
std::string xml_escape(std::string_view text);

// A picture address the drawing may load: a relative path, a data: image
// (PNG, JPEG, GIF, WebP), or an http(s) address on this computer.
bool is_local_image_address(std::string_view address);

LabelFit fit_label_lines(std::string_view text, double radius, double glyph_width);
std::string centred_text_svg(std::string_view text, double radius, double glyph_width, std::string_view style);
std::string centred_label_svg(std::string_view text, double radius, double glyph_width, std::string_view style,
                              std::optional<std::string_view> image, std::string_view clip_id);

}  // namespace qm::decisions::lwf_draw
