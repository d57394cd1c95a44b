// Values that may be absent, as log lines and command texts show them: in
// plain words, the value where there is one and "none" where there is none,
// never a programming language's debug form ("Some(…)", "None").
//
//   log::info(t, "queued a note for {}", words_with(cadence, {{"", period}, {"map", map}}));
//     // "queued a note for weekly 2025-W10 map rovu", or "… for weekly"
//   log::info(t, "active={}", quoted_or_none(running));   // active="whisper:a.md", active=none
#pragma once

#include <fmt/core.h>

#include <concepts>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace qm::base {

inline constexpr std::string_view kNoValue = "none";

// The text as it stands, or "none".
std::string text_or_none(const std::optional<std::string>& value);
// The text quoted as log lines quote texts (debug_quoted), or "none".
std::string quoted_or_none(const std::optional<std::string>& value);

// A number as fmt writes it, or "none".
template <class N>
requires std::integral<N> || std::floating_point<N> std::string number_or_none(const std::optional<N>& value) {
  return value ? fmt::format("{}", *value) : std::string(kNoValue);
}

// One part of words_with: a label (empty for the value alone) and a value
// that may be absent.
struct LabelledValue {
  std::string_view label;
  const std::optional<std::string>& value;
};

// `head`, then " <label> <value>" (or " <value>" for an empty label) for each
// part that has a value that is not blank; absent parts leave no trace.
std::string words_with(std::string_view head, std::initializer_list<LabelledValue> parts);

}  // namespace qm::base
