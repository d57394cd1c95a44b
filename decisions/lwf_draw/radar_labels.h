// The texts of the radar: the text element, the placement that keeps labels
// off each other, and the small texts the labels share (opacity, sector
// titles and subtitles, grouped thousands, the market line).
//
//   std::vector<LabelBox> boxes;
//   LabelCandidate at = place_label(boxes, {"3 stuck", 10, 0.62}, candidates);
//   radar_text(out, label, at.x, at.y, at.anchor, kFontMono, role_var(Role::signal), "");
//
// Widths are estimated from the count of Unicode scalar values, never
// measured.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/maps/map_state.h"
#include "decisions/maps/map_vocabulary.h"
#include "decisions/text_tables.h"

namespace qm::decisions::lwf_draw {

struct TextLabel {
  std::string text;
  double size = 10;
  double width_factor = 0.62;
};

enum class LabelAnchor { Middle, Start, End, Below, Above };

struct LabelBox {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

struct LabelCandidate {
  double x = 0;
  double y = 0;
  LabelAnchor anchor = LabelAnchor::Middle;
};

// The interface texts of the radar, English; "{view}" and "{count}" are
// filled in.
struct RadarTexts {
  std::string radar_a11y = "{view}: rings of closeness by sector";
  std::string n_named = "{count} named";
  std::string n_stuck = "{count} stuck";
  std::string n_pay_one = "{count} pays";
  std::string n_pay_other = "{count} pay";
  std::string the_market = "The market";
  std::string estimate = "estimate";
  // Set: the pay figure takes the plural form of this locale's language.
  std::optional<TextLocale> locale;
};

// The radar's texts in the locale's language, from the interface texts.
RadarTexts radar_texts(const TextLocale& locale);

LabelBox label_box(const TextLabel& label, double x, double y, LabelAnchor anchor);
// The summed area shared with the placed boxes, each widened by 2 across
// and 1 up and down.
double overlap_with(const std::vector<LabelBox>& boxes, const LabelBox& box);
void radar_text(std::string& out, const TextLabel& label, double x, double y, LabelAnchor anchor, std::string_view font,
                std::string_view fill, std::string_view extra);
// The first candidate that overlaps nothing, else the one that overlaps
// least (the earliest on ties); its box joins `boxes`.
LabelCandidate place_label(std::vector<LabelBox>& boxes, const TextLabel& label,
                           const std::vector<LabelCandidate>& candidates);
std::string opacity_attr(double x);
std::string sector_title(std::string_view sector, const maps::MapVocabulary& vocabulary);
std::string sector_blurb(std::string_view sector, const maps::MapVocabulary& vocabulary);
std::string group_thousands(std::uint64_t n);
// Every character after white space (or first) upper-cased, the others
// lower-cased.
std::string title_case(std::string_view text);
// "THE MARKET · ~1,200 SHOPS · ESTIMATE", shortened to fit `limit`
// characters where it can; absent without a market figure.
// "THE MARKET · ~1,200 shops · ESTIMATE" in the texts' language, shortened
// to fit `limit` characters; none while the market's size is not known.
std::optional<std::string> market_text(const maps::MapScreen& state, std::uint64_t limit,
                                       const RadarTexts& texts = RadarTexts{});
std::string fill_count(std::string_view text, std::uint64_t count);

}  // namespace qm::decisions::lwf_draw
