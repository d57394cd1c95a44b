#include "codec/content.h"

#include "codec/json_number.h"

namespace qm::codec {

Content::Content(const Content&) = default;
Content::Content(Content&&) noexcept = default;
Content& Content::operator=(const Content&) = default;
Content& Content::operator=(Content&&) noexcept = default;
Content::~Content() = default;

Content Content::from_value(json::Value value) {
  Content c;
  c.kind = value.kind();
  switch (value.kind()) {
    case json::Kind::null:
      break;
    case json::Kind::boolean:
      c.b = value.as_bool();
      break;
    case json::Kind::u64:
      c.u = value.as_u64();
      break;
    case json::Kind::i64:
      c.i = value.as_i64();
      break;
    case json::Kind::f64:
      c.f = value.as_f64();
      break;
    case json::Kind::string:
      c.s = std::move(value.as_string());
      break;
    case json::Kind::array:
      c.seq.reserve(value.as_array().size());
      for (json::Value& e : value.as_array()) c.seq.push_back(from_value(std::move(e)));
      break;
    case json::Kind::object:
      c.map.reserve(value.as_object().size());
      for (auto& [k, v] : value.as_object()) c.map.push_back(ContentEntry{k, from_value(std::move(v))});
      break;
  }
  return c;
}

Content Content::from_number(const json::Number& n) {
  Content c;
  switch (n.kind) {
    case json::Number::Kind::u64:
      c.kind = json::Kind::u64;
      c.u = n.u;
      break;
    case json::Number::Kind::i64:
      c.kind = json::Kind::i64;
      c.i = n.i;
      break;
    case json::Number::Kind::f64:
      c.kind = json::Kind::f64;
      c.f = n.f;
      break;
  }
  return c;
}

json::Value Content::to_value() && {
  switch (kind) {
    case json::Kind::null:
      return json::Value();
    case json::Kind::boolean:
      return json::Value(b);
    case json::Kind::u64:
      return json::Value(static_cast<unsigned long long>(u));
    case json::Kind::i64:
      return json::Value(static_cast<long long>(i));
    case json::Kind::f64:
      return json::Value(f);
    case json::Kind::string:
      return json::Value(std::move(s));
    case json::Kind::array: {
      json::Array a;
      a.reserve(seq.size());
      for (Content& e : seq) a.push_back(std::move(e).to_value());
      return json::Value(std::move(a));
    }
    case json::Kind::object: {
      std::vector<json::Object::value_type> members;
      members.reserve(map.size());
      for (ContentEntry& e : map) members.emplace_back(std::move(e.key), std::move(e.value).to_value());
      return json::Value(json::Object::from_members(std::move(members)));
    }
  }
  return json::Value();
}

}  // namespace qm::codec
