#include "core-lib/services/importers/json_elements.h"

#include <fmt/core.h>

namespace qm::services::importers {

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "1 MiB", or "<n> bytes" for a size that is no whole number of MiB.
std::string size_words(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  return bytes % kMiB == 0 ? fmt::format("{} MiB", bytes / kMiB) : fmt::format("{} bytes", bytes);
}

// The nesting the JSON readers take (127 levels); deeper is refused at once,
// before its frames cost memory.
constexpr std::size_t kDeepestNesting = 127;
constexpr std::string_view kTooDeep = "recursion limit exceeded";

// Keys longer than this are never one of a path's; they are not kept.
constexpr std::size_t kLongestPathKey = 256;

}  // namespace

JsonElementSplitter::JsonElementSplitter(std::vector<std::string> path,
                                         std::function<bool(std::string_view)> on_element,
                                         std::size_t most_element_bytes, std::size_t most_rest_bytes)
    : path_(std::move(path)),
      on_element_(std::move(on_element)),
      most_element_bytes_(most_element_bytes),
      most_rest_bytes_(most_rest_bytes) {}

bool JsonElementSplitter::feed(std::string_view piece) {
  if (stopped_) return false;
  for (char c : piece) {
    if (!byte(c)) {
      stopped_ = true;
      return false;
    }
  }
  return true;
}

void JsonElementSplitter::finish() {
  if (!stopped_ && in_element_) (void)end_element();
}

bool JsonElementSplitter::opens_target() const {
  if (frames_.size() != path_.size()) return false;
  for (std::size_t i = 0; i < frames_.size(); ++i) {
    if (!frames_[i].object || frames_[i].key != path_[i]) return false;
  }
  return true;
}

bool JsonElementSplitter::end_element() {
  in_element_ = false;
  while (!element_.empty() && is_json_space(element_.back())) element_.pop_back();
  ++elements_;
  const bool go_on = on_element_(element_);
  element_.clear();
  return go_on;
}

// Follows the nesting: containers, keys of objects, and where the array of
// the path opens.
void JsonElementSplitter::structure(char c) {
  switch (c) {
    case '"':
      in_string_ = true;
      key_string_ = !frames_.empty() && frames_.back().object && frames_.back().expecting_key;
      key_.clear();
      break;
    case '{':
      if (frames_.size() >= kDeepestNesting) {
        fault_ = std::string(kTooDeep);
        return;
      }
      frames_.push_back({.object = true, .expecting_key = true, .target = false, .key = {}});
      break;
    case '[': {
      if (frames_.size() >= kDeepestNesting) {
        fault_ = std::string(kTooDeep);
        return;
      }
      const bool target = !in_element_ && opens_target();
      frames_.push_back({.object = false, .expecting_key = false, .target = target, .key = {}});
      break;
    }
    case '}':
    case ']':
      if (!frames_.empty()) frames_.pop_back();
      break;
    case ':':
      if (!frames_.empty() && frames_.back().object) frames_.back().expecting_key = false;
      break;
    case ',':
      if (!frames_.empty() && frames_.back().object) frames_.back().expecting_key = true;
      break;
    default:
      break;
  }
}

bool JsonElementSplitter::byte(char c) {
  std::string& sink = in_element_ ? element_ : rest_;
  if (in_string_) {
    sink.push_back(c);
    if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      in_string_ = false;
      if (key_string_) {
        frames_.back().key = key_;
        key_string_ = false;
      }
      return true;
    }
    if (key_string_ && key_.size() <= kLongestPathKey) key_.push_back(c);
  } else if (!frames_.empty() && frames_.back().target && !in_element_) {
    // Directly in the array of the path: separators are dropped, its end
    // goes to the rest, anything else begins an element.
    if (is_json_space(c) || c == ',') return true;
    if (c == ']') {
      structure(c);
      rest_.push_back(c);
    } else {
      in_element_ = true;
      element_base_ = frames_.size();
      element_.push_back(c);
      structure(c);
    }
  } else if (in_element_ && frames_.size() == element_base_ && (c == ',' || c == ']')) {
    if (!end_element()) return false;
    return byte(c);
  } else {
    sink.push_back(c);
    structure(c);
  }
  if (fault_) return false;
  if (element_.size() > most_element_bytes_) {
    fault_ = fmt::format("element {} is longer than {}, the most an element may hold", elements_ + 1,
                         size_words(most_element_bytes_));
    return false;
  }
  if (rest_.size() > most_rest_bytes_) {
    fault_ = fmt::format("the reply outside its elements is longer than {}", size_words(most_rest_bytes_));
    return false;
  }
  return true;
}

}  // namespace qm::services::importers
