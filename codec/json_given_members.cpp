#include "codec/json_given_members.h"

#include <set>
#include <string>
#include <vector>

#include "codec/json_reader.h"

namespace qm::json {

namespace {

// Reads a key (the reader standing on its quote) and the colon after it.
std::optional<std::string> read_key(TextReader& reader) {
  if (reader.peek_ws() != '"') return std::nullopt;
  reader.eat();
  auto key = reader.parse_string();
  if (!key) return std::nullopt;
  std::string out(*key);
  if (!reader.parse_object_colon()) return std::nullopt;
  return out;
}

// After a member or element: true when another follows, false at the close.
std::optional<bool> next_item(TextReader& reader, char close) {
  const int c = reader.peek_ws();
  if (c == ',') {
    reader.eat();
    return true;
  }
  if (c == close) {
    reader.eat();
    return false;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> value_text_at(std::string_view document, std::span<const Step> path) {
  std::string_view here = document;
  for (const Step& step : path) {
    TextReader reader(here);
    const int open = reader.peek_ws();
    const bool in_object = std::holds_alternative<std::string_view>(step);
    if (open != (in_object ? '{' : '[')) return std::nullopt;
    reader.eat();
    std::optional<std::size_t> found;
    if (reader.peek_ws() == (in_object ? '}' : ']')) return std::nullopt;
    for (std::size_t position = 0;; ++position) {
      bool hit = false;
      if (in_object) {
        auto key = read_key(reader);
        if (!key) return std::nullopt;
        hit = *key == std::get<std::string_view>(step);
      } else {
        hit = position == std::get<std::size_t>(step);
      }
      reader.peek_ws();
      const std::size_t start = reader.index();
      if (!reader.ignore_value()) return std::nullopt;
      if (hit) found = start;
      auto more = next_item(reader, in_object ? '}' : ']');
      if (!more) return std::nullopt;
      if (!*more) break;
    }
    if (!found) return std::nullopt;
    here = here.substr(*found);
  }
  // The value alone, without what follows it.
  TextReader reader(here);
  reader.peek_ws();
  const std::size_t start = reader.index();
  if (!reader.ignore_value()) return std::nullopt;
  return here.substr(start, reader.index() - start);
}

std::optional<std::string_view> leading_member_text(std::string_view head, std::string_view key) {
  TextReader reader(head);
  if (reader.peek_ws() != '{') return std::nullopt;
  reader.eat();
  for (;;) {
    auto name = read_key(reader);
    if (!name) return std::nullopt;
    reader.peek_ws();
    const std::size_t start = reader.index();
    if (!reader.ignore_value()) return std::nullopt;
    const std::size_t end = reader.index();
    auto more = next_item(reader, '}');
    if (!more) return std::nullopt;
    if (*name == key) return head.substr(start, end - start);
    if (!*more) return std::nullopt;
  }
}

bool repeats_a_key(std::string_view value_text) {
  // Cheap first: a value without two quoted keys cannot repeat one.
  if (value_text.find(':') == std::string_view::npos) return false;
  TextReader reader(value_text);
  // The keys of each open object; arrays hold none.
  std::vector<std::optional<std::set<std::string>>> open;
  for (;;) {
    const int c = reader.peek_ws();
    if (c == '{' || c == '[') {
      reader.eat();
      if (c == '{') {
        open.emplace_back(std::set<std::string>());
        if (reader.peek_ws() == '}') {
          reader.eat();
          open.pop_back();
        } else {
          auto key = read_key(reader);
          if (!key) return false;
          open.back()->insert(std::move(*key));
          continue;
        }
      } else {
        open.emplace_back(std::nullopt);
        if (reader.peek_ws() == ']') {
          reader.eat();
          open.pop_back();
        } else {
          continue;
        }
      }
    } else if (!reader.ignore_value()) {
      return false;
    }
    // A value has ended: close what ends with it and step to the next item.
    for (;;) {
      if (open.empty()) return false;
      const bool object = open.back().has_value();
      auto more = next_item(reader, object ? '}' : ']');
      if (!more) return false;
      if (!*more) {
        open.pop_back();
        continue;
      }
      if (object) {
        auto key = read_key(reader);
        if (!key) return false;
        if (!open.back()->insert(std::move(*key)).second) return true;
      }
      break;
    }
  }
}

Result<codec::Content> parse_as_given(std::string_view text) {
  TextReader reader(text);
  auto content = reader.parse_content();
  if (!content) return qm::fail(std::move(content.error().text));
  if (auto end = reader.end(); !end) return qm::fail(std::move(end.error().text));
  return std::move(*content);
}

}  // namespace qm::json
