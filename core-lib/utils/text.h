// Small text helpers: UTF-8 checks and lossy decoding, Unicode white-space
// trims, trailing-punctuation trims, and the narrative notes of the home screen.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm::utils {

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 with every ill-formed sequence (each maximal ill-formed
// subpart, as the Unicode standard recommends) replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// `text` without Unicode white space at the start, the end, or both ends.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

// `text` without its trailing run of , . ; : ! ? (white space stops the run).
std::string_view trim_trailing_punctuation(std::string_view text);

// `text` without its trailing run of white space and , . ; : and U+00B7.
std::string_view trim_trailing_space_and_punctuation(std::string_view text);

// The first `n` characters (UTF-8 code points) of `text`; all of it when shorter.
std::string_view utf8_prefix(std::string_view text, std::size_t n);

// One of the person's narrative notes as the home screen shows it.
struct NarrativeFile {
  std::string body;         // the whole text, trimmed
  std::string modified_at;  // RFC 3339 UTC, whole seconds, "+00:00"; empty when unknown
  std::string path;         // the path as displayed text
};

// The note at `path`; none when it cannot be read as UTF-8 or is blank.
std::optional<NarrativeFile> read_narrative_file(const std::filesystem::path& path);

}  // namespace qm::utils
