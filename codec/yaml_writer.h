// The YAML writer of the record codec: the writer calls of json::Writer turned
// into YAML events for the emitter. Texts, keys and enumeration words ask for
// a plain scalar where it reads back as text, single quotes where it would
// read as something else ('true', '123', '0123', ''), and a literal block for
// text with a line feed; numbers and booleans are plain; non-empty
// collections are block style, empty ones "[]" and "{}".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "codec/yaml_event.h"
#include "platform/error.h"

namespace qm::codec {

class YamlWriter {
 public:
  void begin_object() { events_.push_back(yaml::Event::mapping_start()); }
  void end_object() { events_.push_back(yaml::Event::mapping_end()); }
  void begin_array() { events_.push_back(yaml::Event::sequence_start()); }
  void end_array() { events_.push_back(yaml::Event::sequence_end()); }
  void key(std::string_view k) { string(k); }

  void null() { plain("null"); }
  void boolean(bool v) { plain(v ? "true" : "false"); }
  void u64(std::uint64_t v) { plain(std::to_string(v)); }
  void i64(std::int64_t v) { plain(std::to_string(v)); }
  void f64(double v);  // ".inf", "-.inf", ".nan" for the values that are no numbers
  void string(std::string_view v);
  void value(const json::Value& v);
  // Events as they are (a node kept as it was written).
  void events(std::span<const yaml::Event> events) { events_.insert(events_.end(), events.begin(), events.end()); }

  std::vector<yaml::Event>& buffer() { return events_; }
  // The YAML text of what was written: one implicit document.
  Result<std::string> text() const;

 private:
  void plain(std::string text);

  std::vector<yaml::Event> events_;
};

}  // namespace qm::codec
