#include "codec/yaml_writer.h"

#include <cmath>

#include "codec/float_format.h"
#include "codec/yaml_emit.h"
#include "codec/yaml_scalar.h"

namespace qm::codec {

void YamlWriter::plain(std::string text) {
  events_.push_back(yaml::Event::scalar(std::move(text), yaml::ScalarStyle::Plain));
}

void YamlWriter::f64(double v) {
  if (std::isnan(v)) return plain(".nan");
  if (std::isinf(v)) return plain(v > 0 ? ".inf" : "-.inf");
  plain(format_float(v));
}

void YamlWriter::string(std::string_view v) {
  events_.push_back(yaml::Event::scalar(std::string(v), yaml::text_style(v)));
}

void YamlWriter::value(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::null:
      return null();
    case json::Kind::boolean:
      return boolean(v.as_bool());
    case json::Kind::u64:
      return u64(v.as_u64());
    case json::Kind::i64:
      return i64(v.as_i64());
    case json::Kind::f64:
      return f64(v.as_f64());
    case json::Kind::string:
      return string(v.as_string());
    case json::Kind::array:
      begin_array();
      for (const json::Value& e : v.as_array()) value(e);
      return end_array();
    case json::Kind::object:
      begin_object();
      for (const auto& [k, e] : v.as_object()) {
        key(k);
        value(e);
      }
      return end_object();
  }
}

Result<std::string> YamlWriter::text() const { return yaml::emit(events_); }

}  // namespace qm::codec
