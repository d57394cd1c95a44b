// A parsed JSON value: null, boolean, number (unsigned 64-bit, negative signed
// 64-bit or finite 64-bit float, kept apart as the text wrote them), string,
// array and object. Objects hold each key once, in ascending byte order of the
// keys; setting a key again replaces its value.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::json {

class Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

enum class Kind : std::uint8_t { null, boolean, u64, i64, f64, string, array, object };

class Value {
 public:
  Value() noexcept : kind_(Kind::null) { u_.u = 0; }
  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool b) noexcept : kind_(Kind::boolean) { u_.b = b; }
  // Integers: a value of zero or more is held unsigned, a negative one signed.
  Value(int v) noexcept : Value(static_cast<long long>(v)) {}
  Value(long v) noexcept : Value(static_cast<long long>(v)) {}
  Value(long long v) noexcept;
  Value(unsigned v) noexcept : Value(static_cast<unsigned long long>(v)) {}
  Value(unsigned long v) noexcept : Value(static_cast<unsigned long long>(v)) {}
  Value(unsigned long long v) noexcept : kind_(Kind::u64) { u_.u = v; }
  // A float that is not finite becomes null.
  Value(double v) noexcept;
  Value(std::string s);
  Value(std::string_view s) : Value(std::string(s)) {}
  Value(const char* s) : Value(std::string(s)) {}
  Value(Array a);
  Value(Object o);

  Value(const Value& other);
  Value(Value&& other) noexcept : kind_(other.kind_), u_(other.u_) { other.kind_ = Kind::null; }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() { release(); }

  static Value object() { return Value(Object{}); }
  static Value array() { return Value(Array{}); }

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::null; }
  bool is_bool() const { return kind_ == Kind::boolean; }
  bool is_number() const { return kind_ == Kind::u64 || kind_ == Kind::i64 || kind_ == Kind::f64; }
  bool is_string() const { return kind_ == Kind::string; }
  bool is_array() const { return kind_ == Kind::array; }
  bool is_object() const { return kind_ == Kind::object; }

  // Payload access; each expects the matching kind.
  bool as_bool() const { return u_.b; }
  std::uint64_t as_u64() const { return u_.u; }
  std::int64_t as_i64() const { return u_.i; }
  double as_f64() const { return u_.f; }
  const std::string& as_string() const { return *u_.s; }
  std::string& as_string() { return *u_.s; }
  const Array& as_array() const { return *u_.a; }
  Array& as_array() { return *u_.a; }
  const Object& as_object() const { return *u_.o; }
  Object& as_object() { return *u_.o; }

  // Any number as the nearest float (integers converted).
  double to_f64() const;

  // Object member lookup; null when this is no object or the key is absent.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Object member for writing: a null value becomes an empty object first.
  Value& operator[](std::string_view key);
  // Array append: a null value becomes an empty array first.
  void push_back(Value v);

  friend bool operator==(const Value& a, const Value& b);

 private:
  void release() noexcept;

  Kind kind_;
  union Payload {
    bool b;
    std::uint64_t u;
    std::int64_t i;
    double f;
    std::string* s;
    Array* a;
    Object* o;
  } u_;
};

}  // namespace qm::json
