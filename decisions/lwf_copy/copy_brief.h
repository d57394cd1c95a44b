// The brief a piece of copy must carry before a question card puts it before
// the person: where the person's own words are, which sections of the
// marketing craft it used and, for copy meant for an audience, who the one
// reader is, how aware they are, how many hooks were tried and what a cold
// read showed. Copy is assumed bad until the person shaped it, so a piece
// that lacks any of this is not asked; the agent gets one refusal with a line
// per thing to do.
//
//   auto piece = classify_review_piece("Notes/lurewell/maps/shop/drafts/hello.md");  // MapPiece{"shop"}
//   auto facts = check_copy_brief(/*studio_piece=*/false, text);  // CopyFacts, or the refusal text
//
// Pure: the caller reads the piece (and a studio's charter) and checks the
// sources that come back (an answered card, an existing file).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.h"

namespace qm::decisions::copy {

struct MapPiece {
  std::string map;
  bool operator==(const MapPiece&) const = default;
};
struct StudioPiece {
  std::string studio;
  bool operator==(const StudioPiece&) const = default;
};
using ReviewPiece = std::variant<MapPiece, StudioPiece>;

struct CardSource {
  std::string slug;
  bool operator==(const CardSource&) const = default;
};
struct SaidSource {
  std::string who_and_when;
  bool operator==(const SaidSource&) const = default;
};
struct FileSource {
  std::string path;
  bool operator==(const FileSource&) const = default;
};
using PieceSource = std::variant<CardSource, SaidSource, FileSource>;

struct CopyFacts {
  std::vector<PieceSource> sources;
  std::vector<std::string> craft;
  bool operator==(const CopyFacts&) const = default;
};

struct PieceSources {
  std::vector<PieceSource> sources;
  std::vector<std::string> craft;
  std::vector<std::string> doubts;
};

// The fewest hooks a piece must have tried before choosing one.
inline constexpr std::uint64_t kLeastHooks = 5;

std::optional<ReviewPiece> classify_review_piece(std::string_view path);
bool makes_copy(std::string_view charter);
bool brief_check_applies(std::string_view studio, std::string_view charter);
bool needs_copy_brief(bool studio_piece, std::string_view piece);
// One of "unaware", "problem aware", "solution aware", "product aware",
// "most aware", whatever the case and separators the value was written in.
std::optional<std::string> awareness_stage(std::string_view value);
PieceSources read_piece_sources(std::string_view piece);
// The facts of a piece that may be asked, or the refusal text.
Result<CopyFacts> check_copy_brief(bool studio_piece, std::string_view piece);

// The piece's own front-matter readers: the first key line of a key counts,
// values have one pair of matching quotes removed.
std::string strip_quotes(std::string_view text);
std::optional<std::string> frontmatter_scalar(std::string_view text, std::string_view key);
std::vector<std::string> frontmatter_list(std::string_view text, std::string_view key);

}  // namespace qm::decisions::copy
