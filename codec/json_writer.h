// JSON text writing: the compact layout (no blank, no line break anywhere) and
// the pretty layout (one member or element per line, two-blank indentation,
// ": " after keys, "{}" and "[]" for empty containers, no line break after the
// outermost closing bracket). Strings escape '"', '\\', \b \t \n \f \r and
// every other character below U+0020 as \u00xx (lowercase hex); everything
// else, '/', U+007F and non-ASCII included, is written unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"

namespace qm::json {

enum class Layout { compact, pretty };

// Appends `text` as a JSON string, quotes included.
void append_string(std::string& out, std::string_view text);

// A streaming writer that appends to a caller's buffer. The caller pairs every
// begin_* with its end_* and writes exactly one value after each key.
class Writer {
 public:
  explicit Writer(std::string& out, Layout layout = Layout::compact) : out_(out), pretty_(layout == Layout::pretty) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view k);

  void null() {
    before_value();
    out_ += "null";
  }
  void boolean(bool v) {
    before_value();
    out_ += v ? "true" : "false";
  }
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  void f64(double v);  // not finite: null
  void string(std::string_view v) {
    before_value();
    append_string(out_, v);
  }
  void value(const Value& v);

  std::string& buffer() { return out_; }

 private:
  void before_value();
  void separator();
  void open(char bracket);
  void close(char bracket);

  std::string& out_;
  bool pretty_;
  bool after_key_ = false;
  // Per open container: whether it has received a member or element yet.
  std::vector<bool> filled_;
};

std::string to_text(const Value& value, Layout layout = Layout::compact);

}  // namespace qm::json
