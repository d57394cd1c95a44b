#include "codec/read_failure.h"

#include <charconv>

#include "codec/float_format.h"
#include "base/log.h"

namespace qm::codec {

namespace {
std::string backquoted(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('`');
  out.append(s);
  out.push_back('`');
  return out;
}
template <class I>
std::string decimal(I v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  return std::string(buf, end);
}
}  // namespace

namespace found {
std::string boolean(bool v) { return v ? "boolean `true`" : "boolean `false`"; }
std::string integer(std::uint64_t v) { return "integer " + backquoted(decimal(v)); }
std::string integer(std::int64_t v) { return "integer " + backquoted(decimal(v)); }
std::string floating(double v) { return "floating point " + backquoted(format_float(v)); }
std::string string(std::string_view v) { return "string " + log::quoted(v); }
}  // namespace found

std::string invalid_type(std::string_view found, std::string_view expected) {
  std::string out = "invalid type: ";
  out.append(found).append(", expected ").append(expected);
  return out;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  std::string out = "invalid value: ";
  out.append(found).append(", expected ").append(expected);
  return out;
}

std::string invalid_length(std::uint64_t count, std::string_view expected) {
  return "invalid length " + decimal(count) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) { return "missing field " + backquoted(key); }
std::string duplicate_field(std::string_view key) { return "duplicate field " + backquoted(key); }

ReadFailure hide_secret_value(ReadFailure failure, std::string_view key) {
  // Only a failure that quotes what it found (`5`, "text") can show the value.
  if (failure.syntax || failure.text.find_first_of("`\"") == std::string::npos) return failure;
  std::string position;
  if (failure.positioned) {
    if (auto at = failure.text.rfind(" at line "); at != std::string::npos) position = failure.text.substr(at);
  }
  failure.text = "invalid value for the credential " + backquoted(key) + ", which is not shown" + position;
  failure.pathed = false;
  return failure;
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> keys) {
  std::string out = "unknown field " + backquoted(key);
  if (keys.empty()) return out + ", there are no fields";
  return out + ", expected " + one_of(keys);
}

std::string unknown_variant(std::string_view word, std::span<const std::string_view> words) {
  std::string out = "unknown variant " + backquoted(word);
  if (words.empty()) return out + ", there are no variants";
  return out + ", expected " + one_of(words);
}

std::string one_of(std::span<const std::string_view> names) {
  if (names.size() == 1) return backquoted(names[0]);
  if (names.size() == 2) return backquoted(names[0]) + " or " + backquoted(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += backquoted(names[i]);
  }
  return out;
}

std::string length_text(std::string_view expected, std::size_t field_count) {
  return std::string(expected) + " with " + decimal(field_count) + (field_count == 1 ? " element" : " elements");
}

}  // namespace qm::codec
