// The texts of a film (a shot's tag and caption, a card's title and lines,
// the end line) laid out as drawtext filters, the choice of font files, and
// the quoting that keeps any text a text inside a filter graph.
//
//   quote_filter_value("It's 5:30")   // 'It\'\''s 5\:30'
//
// Every value put into a graph goes through quote_filter_value, and every
// drawtext has expansion=none: a caption holding "%{...}", quotes, colons,
// brackets or a trailing backslash is drawn as written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/services/film_render/render_context.h"
#include "platform/error.h"

namespace qm::film {

std::string quote_filter_value(std::string_view text);
std::vector<std::string> wrap_words(std::string_view text, std::size_t width);
std::size_t char_count(std::string_view text);

// The font files tried, in order, for the regular and the italic texts, and
// for lines whose characters a serif font lacks.
struct FontBook {
  std::vector<std::filesystem::path> regular;
  std::vector<std::filesystem::path> italic;
  std::vector<std::filesystem::path> symbols;
};
// The Windows fonts: "<windir>\Fonts\georgia.ttf" and so on.
FontBook windows_font_book(std::string_view windir);
// DejaVu, as Debian installs it.
FontBook linux_font_book();
// The book of the platform this build runs on.
FontBook system_font_book();

struct TextBox {
  double opacity = 0;
  double border = 0;
};

// One drawtext filter, beginning with ",", centred across the frame.
std::string drawtext_filter(std::string_view text, const std::filesystem::path& font, double size, std::string_view y,
                            std::string_view colour, std::optional<TextBox> box, std::string_view alpha,
                            const FontBook& book = system_font_book());

// Sets the context's fonts: the edit list's `font` when it exists (a
// warning when not), else the first of the book that exists. "no font file
// found for the film's text; name one with `font`" when none does.
Result<void> choose_fonts(RenderContext& ctx, const FontBook& book = system_font_book());

// The drawtext filters of a still or clip shot of `seconds` on screen.
std::string shot_text_chain(const RenderContext& ctx, const std::optional<std::string>& tag,
                            const std::optional<std::string>& caption, double seconds);
// The drawtext filters of a card (background "#rrggbb").
std::string card_text_chain(const RenderContext& ctx, const models::Card& card, std::string_view background,
                            double seconds);
// The end line over the close of a film of `film_seconds`; empty without
// a font or an end line. May add the warning that it needs longer.
std::string end_line_chain(RenderContext& ctx, double film_seconds);

}  // namespace qm::film
