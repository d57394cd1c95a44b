// A film's edit list as the film tool receives it: the output, the frame, the
// shots in playing order, music and closing text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"

namespace qm::models {

// The text of a card shot.
struct Card {
  std::optional<std::string> title;
  std::vector<std::string> lines;
  friend bool operator==(const Card&, const Card&) = default;
};

// One shot: a photo, an image file, a clip or a card, with its timing and
// dressing. Which combinations make sense is the renderer's business.
struct Shot {
  std::optional<std::string> photo;
  std::optional<std::string> file;
  std::optional<std::string> clip;
  std::optional<Card> card;
  std::optional<double> seconds;
  std::optional<std::string> motion;
  std::optional<std::array<double, 2>> focus;  // x, y within the upright photo, 0 to 1
  std::optional<std::string> caption;
  std::optional<std::string> tag;
  std::optional<std::string> transition;
  std::optional<double> from;
  std::optional<bool> sound;
  std::optional<std::string> background;
  friend bool operator==(const Shot&, const Shot&) = default;
};

struct Edl {
  std::string out;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::uint32_t> fps;
  std::optional<std::string> style;
  std::vector<Shot> shots;
  std::optional<std::string> music;
  std::optional<double> music_db;
  std::optional<std::string> end_line;
  std::optional<std::string> font;
  friend bool operator==(const Edl&, const Edl&) = default;
};

}  // namespace qm::models

namespace qm::codec {

// Card, Shot and Edl refuse keys they do not know: a misspelt key fails the
// edit list rather than being dropped silently.
template <>
inline constexpr auto describe<models::Card> = record<models::Card>("Card",
                                                                    field(&models::Card::title, "title").defaulted(),
                                                                    field(&models::Card::lines, "lines").defaulted())
                                                   .refuse_unknown();

template <>
inline constexpr auto describe<models::Shot> =
    record<models::Shot>(
        "Shot", field(&models::Shot::photo, "photo").defaulted(), field(&models::Shot::file, "file").defaulted(),
        field(&models::Shot::clip, "clip").defaulted(), field(&models::Shot::card, "card").defaulted(),
        field(&models::Shot::seconds, "seconds").defaulted(), field(&models::Shot::motion, "motion").defaulted(),
        field(&models::Shot::focus, "focus").defaulted(), field(&models::Shot::caption, "caption").defaulted(),
        field(&models::Shot::tag, "tag").defaulted(), field(&models::Shot::transition, "transition").defaulted(),
        field(&models::Shot::from, "from").defaulted(), field(&models::Shot::sound, "sound").defaulted(),
        field(&models::Shot::background, "background").defaulted())
        .refuse_unknown();

template <>
inline constexpr auto describe<models::Edl> = record<models::Edl>("Edl", field(&models::Edl::out, "out"),
                                                                  field(&models::Edl::width, "width").defaulted(),
                                                                  field(&models::Edl::height, "height").defaulted(),
                                                                  field(&models::Edl::fps, "fps").defaulted(),
                                                                  field(&models::Edl::style, "style").defaulted(),
                                                                  field(&models::Edl::shots, "shots"),
                                                                  field(&models::Edl::music, "music").defaulted(),
                                                                  field(&models::Edl::music_db, "music_db").defaulted(),
                                                                  field(&models::Edl::end_line, "end_line").defaulted(),
                                                                  field(&models::Edl::font, "font").defaulted())
                                                  .refuse_unknown();

QM_CODEC_COMPILED_ONCE(models::Card);
QM_CODEC_COMPILED_ONCE(models::Shot);
QM_CODEC_COMPILED_ONCE(models::Edl);

}  // namespace qm::codec
