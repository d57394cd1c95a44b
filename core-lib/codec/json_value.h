// A parsed JSON value: null, boolean, number (unsigned 64-bit, negative signed
// 64-bit or finite 64-bit float, kept apart as the text wrote them), string,
// array and object. Objects hold each key once, in ascending byte order of the
// keys; setting a key again replaces its value.
//
// The payload lives inside the value (a string of up to 15 bytes costs no
// allocation) and an object is one sorted array of members, not a tree of
// nodes: a parsed document costs about one allocation per container and per
// long string. Like the elements of an array, the members of an object move
// when a key is added or removed: a reference or iterator into an object does
// not outlive the next insertion or erasure in that same object.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace qm::json {

class Value;
using Array = std::vector<Value>;

// The members of an object, sorted by key (byte order), each key once; the
// interface of the ordered map it replaces.
class Object {
 public:
  using key_type = std::string;
  using mapped_type = Value;
  using value_type = std::pair<std::string, Value>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;
  using size_type = std::size_t;

  Object() = default;
  // Like a map's list constructor: of equal keys, the first is kept.
  Object(std::initializer_list<value_type> members);

  // Takes members in any order; of equal keys, the last one is kept.
  static Object from_members(std::vector<value_type> members);
  // Takes members already in ascending key order, each key once (the order
  // is not checked again: a parser that sorted them itself hands them over).
  static Object from_sorted_members(std::vector<value_type> members);

  iterator begin() { return members_.begin(); }
  iterator end() { return members_.end(); }
  const_iterator begin() const { return members_.begin(); }
  const_iterator end() const { return members_.end(); }
  const_iterator cbegin() const { return members_.cbegin(); }
  const_iterator cend() const { return members_.cend(); }
  std::size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  void clear() { members_.clear(); }
  void reserve(std::size_t n) { members_.reserve(n); }

  iterator lower_bound(std::string_view key);
  const_iterator lower_bound(std::string_view key) const;
  iterator find(std::string_view key);
  const_iterator find(std::string_view key) const;
  bool contains(std::string_view key) const;
  std::size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
  // Throws std::out_of_range when the key is absent, as a map does.
  Value& at(std::string_view key);
  const Value& at(std::string_view key) const;
  Value& operator[](std::string_view key);

  template <class K, class M>
  std::pair<iterator, bool> insert_or_assign(K&& key, M&& value);
  template <class K, class M>
  iterator insert_or_assign(const_iterator hint, K&& key, M&& value);
  template <class K, class... Args>
  std::pair<iterator, bool> try_emplace(K&& key, Args&&... args);
  template <class K, class... Args>
  std::pair<iterator, bool> emplace(K&& key, Args&&... args) {
    return try_emplace(std::forward<K>(key), std::forward<Args>(args)...);
  }
  std::pair<iterator, bool> insert(value_type member);

  iterator erase(const_iterator pos) { return members_.erase(pos); }
  std::size_t erase(std::string_view key);

  friend bool operator==(const Object& a, const Object& b);

 private:
  std::vector<value_type> members_;
};

enum class Kind : std::uint8_t { null, boolean, u64, i64, f64, string, array, object };

class Value {
 public:
  Value() noexcept : u_(0), kind_(Kind::null) {}
  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool b) noexcept : u_(0), kind_(Kind::boolean) { b_ = b; }
  // Integers: a value of zero or more is held unsigned, a negative one signed.
  Value(int v) noexcept : Value(static_cast<long long>(v)) {}
  Value(long v) noexcept : Value(static_cast<long long>(v)) {}
  Value(long long v) noexcept;
  Value(unsigned v) noexcept : Value(static_cast<unsigned long long>(v)) {}
  Value(unsigned long v) noexcept : Value(static_cast<unsigned long long>(v)) {}
  Value(unsigned long long v) noexcept : u_(v), kind_(Kind::u64) {}
  // A float that is not finite becomes null.
  Value(double v) noexcept;
  Value(std::string s) : s_(std::move(s)), kind_(Kind::string) {}
  Value(std::string_view s) : s_(s), kind_(Kind::string) {}
  Value(const char* s) : s_(s), kind_(Kind::string) {}
  Value(Array a) : a_(std::move(a)), kind_(Kind::array) {}
  Value(Object o) : o_(std::move(o)), kind_(Kind::object) {}

  Value(const Value& other);
  // Scalars, most of a document's values, are moved and dropped inline.
  Value(Value&& other) noexcept : kind_(other.kind_) {
    if (kind_ > Kind::f64) {
      take(other);
    } else {
      u_ = other.u_;
    }
  }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() {
    if (kind_ > Kind::f64) destroy();
  }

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
  bool as_bool() const { return b_; }
  std::uint64_t as_u64() const { return u_; }
  std::int64_t as_i64() const { return i_; }
  double as_f64() const { return f_; }
  const std::string& as_string() const { return s_; }
  std::string& as_string() { return s_; }
  const Array& as_array() const { return a_; }
  Array& as_array() { return a_; }
  const Object& as_object() const { return o_; }
  Object& as_object() { return o_; }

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
  // Ends the string, array or object held, leaving the value to its end.
  void destroy() noexcept;
  // Builds this (holding nothing) from `other`, leaving `other` null. Inline:
  // a parse moves each string and container it builds once or twice, and
  // the compiler sees that the emptied source needs no destructor call.
  void take(Value& other) noexcept {
    kind_ = other.kind_;
    switch (kind_) {
      case Kind::string:
        new (&s_) std::string(std::move(other.s_));
        other.s_.~basic_string();
        break;
      case Kind::array:
        new (&a_) Array(std::move(other.a_));
        other.a_.~Array();
        break;
      case Kind::object:
        new (&o_) Object(std::move(other.o_));
        other.o_.~Object();
        break;
      default: u_ = other.u_; return;
    }
    other.kind_ = Kind::null;
    other.u_ = 0;
  }

  union {
    bool b_;
    std::uint64_t u_;
    std::int64_t i_;
    double f_;
    std::string s_;
    Array a_;
    Object o_;
  };
  Kind kind_;
};

// ---------------------------------------------------------------------------
// Object members that need Value whole.

template <class K, class M>
std::pair<Object::iterator, bool> Object::insert_or_assign(K&& key, M&& value) {
  std::string_view k(key);
  auto it = lower_bound(k);
  if (it != members_.end() && it->first == k) {
    it->second = std::forward<M>(value);
    return {it, false};
  }
  return {members_.emplace(it, std::string(std::forward<K>(key)), Value(std::forward<M>(value))), true};
}

template <class K, class M>
Object::iterator Object::insert_or_assign(const_iterator hint, K&& key, M&& value) {
  std::string_view k(key);
  // The usual hint is the end while members arrive in order: no search.
  if (hint == members_.cend() && (members_.empty() || std::string_view(members_.back().first) < k)) {
    members_.emplace_back(std::string(std::forward<K>(key)), Value(std::forward<M>(value)));
    return members_.end() - 1;
  }
  return insert_or_assign(std::forward<K>(key), std::forward<M>(value)).first;
}

template <class K, class... Args>
std::pair<Object::iterator, bool> Object::try_emplace(K&& key, Args&&... args) {
  std::string_view k(key);
  auto it = lower_bound(k);
  if (it != members_.end() && it->first == k) return {it, false};
  return {members_.emplace(it, std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                           std::forward_as_tuple(std::forward<Args>(args)...)),
          true};
}

}  // namespace qm::json
