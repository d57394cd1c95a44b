#include "core-lib/services/film_render/film_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/text_rules.h"

namespace qm::film {

namespace fs = std::filesystem;

namespace {

// The next code point of UTF-8 text at `at` (advanced); U+FFFD for a bad byte.
char32_t next_code_point(std::string_view s, std::size_t& at) {
  const auto c = static_cast<unsigned char>(s[at]);
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || at + len > s.size()) {
    ++at;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
  for (int i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
  at += len;
  return cp;
}

// Characters a serif font of the common kind draws: Latin, general
// punctuation, and the euro sign.
bool serif_covers(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = next_code_point(text, at);
    const bool ok = c <= 0x024F || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x203A) || c == 0x20AC;
    if (!ok) return false;
  }
  return true;
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::optional<fs::path> first_existing(const std::vector<fs::path>& candidates) {
  for (const fs::path& p : candidates)
    if (is_file(p)) return p;
  return std::nullopt;
}

double scale_of(const RenderContext& ctx) { return double(std::min(ctx.width, ctx.height)) / 1080.0; }
double font_size(double base, double s) { return std::round(base * s); }
std::size_t wrap_width(const RenderContext& ctx, double size) {
  return static_cast<std::size_t>(std::max(std::floor(0.84 * ctx.width / (0.5 * size)), 8.0));
}

std::string fade_alpha(double seconds) {
  return fmt::format("if(lt(t,0.3),t/0.3,if(gt(t,{:.3f}),max(0,({:.3f}-t)/0.3),1))", seconds - 0.3, seconds);
}

const fs::path& italic_or_regular(const RenderContext& ctx) {
  return ctx.italic_font.empty() ? ctx.regular_font : ctx.italic_font;
}

}  // namespace

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size(); ++n) next_code_point(text, at);
  return n;
}

std::string quote_filter_value(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\'' || c == ':' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return base::shell_single_quoted(escaped);
}

std::vector<std::string> wrap_words(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t line_chars = 0;
  for (std::string_view word : decisions::split_white_space(text)) {
    const std::size_t n = char_count(word);
    if (line.empty()) {
      line = word;
      line_chars = n;
    } else if (line_chars + 1 + n <= width) {
      line += ' ';
      line += word;
      line_chars += 1 + n;
    } else {
      lines.push_back(std::move(line));
      line = word;
      line_chars = n;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

FontBook windows_font_book(std::string_view windir) {
  const auto font = [&](std::string_view name) { return fs::path(fmt::format("{}\\Fonts\\{}", windir, name)); };
  return {.regular = {font("georgia.ttf"), font("segoeui.ttf"), font("arial.ttf")},
          .italic = {font("georgiai.ttf"), font("segoeuii.ttf"), font("ariali.ttf")},
          .symbols = {font("seguisym.ttf"), font("segoeui.ttf")}};
}

FontBook linux_font_book() {
  const fs::path dejavu = "/usr/share/fonts/truetype/dejavu";
  return {.regular = {dejavu / "DejaVuSerif.ttf", dejavu / "DejaVuSans.ttf"},
          .italic = {dejavu / "DejaVuSerif-Italic.ttf", dejavu / "DejaVuSans-Oblique.ttf"},
          .symbols = {dejavu / "DejaVuSans.ttf"}};
}

FontBook system_font_book() {
#ifdef _WIN32
  const char* windir = std::getenv("WINDIR");
  return windows_font_book(windir ? windir : "C:\\Windows");
#else
  return linux_font_book();
#endif
}

std::string drawtext_filter(std::string_view text, const fs::path& font, double size, std::string_view y,
                            std::string_view colour, std::optional<TextBox> box, std::string_view alpha,
                            const FontBook& book) {
  std::string font_text = path_text(font);
  const auto slash = font_text.find_last_of("/\\");
  std::string name = base::unicode_lower(slash == std::string::npos ? font_text : font_text.substr(slash + 1));
  const bool serif =
      name.starts_with("georgia") || name.starts_with("dejavuserif") || name.starts_with("times new roman");
  if (serif && !serif_covers(text))
    if (auto symbols = first_existing(book.symbols)) font_text = path_text(*symbols);
  std::ranges::replace(font_text, '\\', '/');
  const std::string box_text =
      box ? fmt::format(":box=1:boxcolor=black@{}:boxborderw={:.0f}", num(box->opacity), box->border) : "";
  return fmt::format(
      ",drawtext=fontfile={}:text={}:expansion=none:fontsize={:.0f}:fontcolor={}:x={}:y={}:shadowcolor=black@0.55:"
      "shadowx=2:shadowy=2{}:alpha={}",
      quote_filter_value(font_text), quote_filter_value(text), size, colour, quote_filter_value("(w-text_w)/2"),
      quote_filter_value(y), box_text, quote_filter_value(alpha));
}

Result<void> choose_fonts(RenderContext& ctx, const FontBook& book) {
  const std::string_view named = ctx.edl && ctx.edl->font ? base::trim(*ctx.edl->font) : std::string_view{};
  if (!named.empty()) {
    auto path = resolve_film_path(ctx.places, named, PathUse::read);
    if (!path) return fail(path.error());
    if (is_file(*path)) {
      ctx.regular_font = ctx.italic_font = *path;
      return {};
    }
    ctx.warnings.push_back(fmt::format("font {} does not exist; the default serif is used", *ctx.edl->font));
  }
  auto regular = first_existing(book.regular);
  if (!regular) return fail("no font file found for the film's text; name one with `font`");
  ctx.regular_font = *regular;
  ctx.italic_font = first_existing(book.italic).value_or(*regular);
  return {};
}

std::string shot_text_chain(const RenderContext& ctx, const std::optional<std::string>& tag,
                            const std::optional<std::string>& caption, double seconds) {
  if (ctx.regular_font.empty()) return "";
  const double s = scale_of(ctx);
  const double H = ctx.height;
  const std::string alpha = fade_alpha(seconds);
  std::string chain;
  if (tag)
    chain += drawtext_filter(*tag, ctx.regular_font, font_size(34, s), fmt::format("{:.0f}", 0.07 * H), "white",
                             TextBox{0.5, font_size(16, s)}, alpha);
  if (caption) {
    const double z = font_size(52, s);
    const auto lines = wrap_words(*caption, wrap_width(ctx, z));
    const double n = double(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
      chain += drawtext_filter(lines[i], italic_or_regular(ctx), z,
                               fmt::format("{:.0f}", 0.86 * H - 1.55 * z * (n - double(i))), "white",
                               TextBox{0.42, font_size(14, s)}, alpha);
  }
  return chain;
}

std::string card_text_chain(const RenderContext& ctx, const models::Card& card, std::string_view background,
                            double seconds) {
  if (ctx.regular_font.empty()) return "";
  const double s = scale_of(ctx);
  struct Entry {
    std::string text;
    double size;
    const fs::path* font;
  };
  std::vector<Entry> entries;
  if (card.title) {
    const double z = font_size(84, s);
    for (std::string& line : wrap_words(*card.title, wrap_width(ctx, z)))
      entries.push_back({line, z, &ctx.regular_font});
  }
  for (const std::string& text : card.lines) {
    if (base::trim(text).empty()) continue;
    const double z = font_size(52, s);
    for (std::string& line : wrap_words(text, wrap_width(ctx, z)))
      entries.push_back({line, z, &italic_or_regular(ctx)});
  }
  const auto channel = [&](std::size_t at) -> double {
    if (background.size() < at + 2) return 0;
    const std::string pair(background.substr(at, 2));
    char* end = nullptr;
    const long v = std::strtol(pair.c_str(), &end, 16);
    return end == pair.c_str() + 2 ? double(v) : 0;
  };
  const double brightness = 0.2126 * channel(1) / 255 + 0.7152 * channel(3) / 255 + 0.0722 * channel(5) / 255;
  const std::string_view colour = brightness > 0.6 ? "0x1d1b19" : "0xf4efe6";
  double block = 0;
  for (const Entry& e : entries) block += 1.45 * e.size;
  double y = 0.45 * ctx.height - block / 2;
  const std::string alpha = fade_alpha(seconds);
  std::string chain;
  for (const Entry& e : entries) {
    chain += drawtext_filter(e.text, *e.font, e.size, fmt::format("{:.0f}", y), colour, std::nullopt, alpha);
    y += 1.45 * e.size;
  }
  return chain;
}

std::string end_line_chain(RenderContext& ctx, double film_seconds) {
  if (ctx.regular_font.empty() || !ctx.edl || !ctx.edl->end_line) return "";
  const std::string_view line = base::trim(*ctx.edl->end_line);
  if (line.empty()) return "";
  const double T = film_seconds;
  const double need = std::max(double(decisions::split_white_space(line).size()) * 0.3 + 0.5, 2.0);
  if (need > T + 0.000001)
    ctx.warnings.push_back(fmt::format("the end line needs {:.1f} s and the film is {:.1f} s", need, T));
  const double a = T - std::min(T, need);
  const double s = scale_of(ctx);
  const double z = font_size(60, s);
  const auto lines = wrap_words(line, wrap_width(ctx, z));
  const double n = double(lines.size());
  const std::string alpha = fmt::format("if(lt(t,{0:.3f}),0,min(1,(t-{0:.3f})/0.4))", a);
  const std::string enable = fmt::format(":enable={}", quote_filter_value(fmt::format("gte(t,{:.3f})", a)));
  std::string chain;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const double y = 0.68 * ctx.height - n * 1.5 * z / 2 + double(i) * 1.5 * z;
    chain += drawtext_filter(lines[i], italic_or_regular(ctx), z, fmt::format("{:.0f}", y), "white",
                             TextBox{0.45, font_size(16, s)}, alpha) +
             enable;
  }
  return chain;
}

}  // namespace qm::film
