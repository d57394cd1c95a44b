#include "core-lib/codec/json_value.h"

#include <cmath>

namespace qm::json {

Value::Value(long long v) noexcept {
  if (v < 0) {
    kind_ = Kind::i64;
    u_.i = v;
  } else {
    kind_ = Kind::u64;
    u_.u = static_cast<std::uint64_t>(v);
  }
}

Value::Value(double v) noexcept {
  if (std::isfinite(v)) {
    kind_ = Kind::f64;
    u_.f = v;
  } else {
    kind_ = Kind::null;
    u_.u = 0;
  }
}

Value::Value(std::string s) : kind_(Kind::string) { u_.s = new std::string(std::move(s)); }
Value::Value(Array a) : kind_(Kind::array) { u_.a = new Array(std::move(a)); }
Value::Value(Object o) : kind_(Kind::object) { u_.o = new Object(std::move(o)); }

Value::Value(const Value& other) : kind_(other.kind_), u_(other.u_) {
  switch (kind_) {
    case Kind::string: u_.s = new std::string(*other.u_.s); break;
    case Kind::array: u_.a = new Array(*other.u_.a); break;
    case Kind::object: u_.o = new Object(*other.u_.o); break;
    default: break;
  }
}

Value& Value::operator=(const Value& other) {
  if (this != &other) *this = Value(other);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // `other` may live inside this value (assigning a member to its parent):
    // take it over before releasing what this value holds.
    Kind kind = other.kind_;
    Payload payload = other.u_;
    other.kind_ = Kind::null;
    release();
    kind_ = kind;
    u_ = payload;
  }
  return *this;
}

void Value::release() noexcept {
  switch (kind_) {
    case Kind::string: delete u_.s; break;
    case Kind::array: delete u_.a; break;
    case Kind::object: delete u_.o; break;
    default: break;
  }
  kind_ = Kind::null;
}

double Value::to_f64() const {
  switch (kind_) {
    case Kind::u64: return static_cast<double>(u_.u);
    case Kind::i64: return static_cast<double>(u_.i);
    case Kind::f64: return u_.f;
    default: return 0.0;
  }
}

const Value* Value::find(std::string_view key) const {
  if (kind_ != Kind::object) return nullptr;
  auto it = u_.o->find(key);
  return it == u_.o->end() ? nullptr : &it->second;
}

Value* Value::find(std::string_view key) {
  if (kind_ != Kind::object) return nullptr;
  auto it = u_.o->find(key);
  return it == u_.o->end() ? nullptr : &it->second;
}

Value& Value::operator[](std::string_view key) {
  if (kind_ != Kind::object) *this = Value(Object{});
  auto it = u_.o->find(key);
  if (it == u_.o->end()) it = u_.o->emplace(std::string(key), Value()).first;
  return it->second;
}

void Value::push_back(Value v) {
  if (kind_ != Kind::array) *this = Value(Array{});
  u_.a->push_back(std::move(v));
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::null: return true;
    case Kind::boolean: return a.u_.b == b.u_.b;
    case Kind::u64: return a.u_.u == b.u_.u;
    case Kind::i64: return a.u_.i == b.u_.i;
    case Kind::f64: return a.u_.f == b.u_.f;
    case Kind::string: return *a.u_.s == *b.u_.s;
    case Kind::array: return *a.u_.a == *b.u_.a;
    case Kind::object: return *a.u_.o == *b.u_.o;
  }
  return false;
}

}  // namespace qm::json
