#include "core-lib/codec/json_value.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace qm::json {

namespace {

bool key_less(const Object::value_type& a, const Object::value_type& b) { return a.first < b.first; }

// Sorts members by key and keeps one member per key: the first of equal keys
// when `keep_last` is false, the last one otherwise.
void settle(std::vector<Object::value_type>& members, bool keep_last) {
  bool ascending = true;
  for (std::size_t k = 1; k < members.size() && ascending; ++k) ascending = members[k - 1].first < members[k].first;
  if (ascending) return;
  if (members.size() <= 32) {
    // Insertion sort: stable, in place, and no scratch buffer for the small
    // objects that make up most documents.
    for (std::size_t k = 1; k < members.size(); ++k) {
      if (!(members[k].first < members[k - 1].first)) continue;
      Object::value_type moving = std::move(members[k]);
      std::size_t j = k;
      for (; j > 0 && moving.first < members[j - 1].first; --j) members[j] = std::move(members[j - 1]);
      members[j] = std::move(moving);
    }
  } else {
    std::stable_sort(members.begin(), members.end(), key_less);
  }
  std::size_t kept = 0;
  for (std::size_t k = 0; k < members.size(); ++k) {
    if (kept > 0 && members[kept - 1].first == members[k].first) {
      if (keep_last) members[kept - 1].second = std::move(members[k].second);
      continue;
    }
    if (kept != k) members[kept] = std::move(members[k]);
    ++kept;
  }
  members.erase(members.begin() + static_cast<std::ptrdiff_t>(kept), members.end());
}

}  // namespace

Object::Object(std::initializer_list<value_type> members) : members_(members) { settle(members_, false); }

Object Object::from_members(std::vector<value_type> members) {
  settle(members, true);
  Object o;
  o.members_ = std::move(members);
  return o;
}

Object Object::from_sorted_members(std::vector<value_type> members) {
  Object o;
  o.members_ = std::move(members);
  return o;
}

Object::iterator Object::lower_bound(std::string_view key) {
  return std::lower_bound(members_.begin(), members_.end(), key,
                          [](const value_type& m, std::string_view k) { return std::string_view(m.first) < k; });
}

Object::const_iterator Object::lower_bound(std::string_view key) const {
  return std::lower_bound(members_.begin(), members_.end(), key,
                          [](const value_type& m, std::string_view k) { return std::string_view(m.first) < k; });
}

Object::iterator Object::find(std::string_view key) {
  auto it = lower_bound(key);
  return it != members_.end() && it->first == key ? it : members_.end();
}

Object::const_iterator Object::find(std::string_view key) const {
  auto it = lower_bound(key);
  return it != members_.end() && it->first == key ? it : members_.end();
}

bool Object::contains(std::string_view key) const { return find(key) != end(); }

Value& Object::at(std::string_view key) {
  auto it = find(key);
  if (it == members_.end()) throw std::out_of_range("json::Object::at: no such key");
  return it->second;
}

const Value& Object::at(std::string_view key) const {
  auto it = find(key);
  if (it == members_.end()) throw std::out_of_range("json::Object::at: no such key");
  return it->second;
}

Value& Object::operator[](std::string_view key) { return try_emplace(key).first->second; }

std::pair<Object::iterator, bool> Object::insert(value_type member) {
  auto it = lower_bound(member.first);
  if (it != members_.end() && it->first == member.first) return {it, false};
  return {members_.insert(it, std::move(member)), true};
}

std::size_t Object::erase(std::string_view key) {
  auto it = find(key);
  if (it == members_.end()) return 0;
  members_.erase(it);
  return 1;
}

bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

Value::Value(long long v) noexcept {
  if (v < 0) {
    kind_ = Kind::i64;
    i_ = v;
  } else {
    kind_ = Kind::u64;
    u_ = static_cast<std::uint64_t>(v);
  }
}

Value::Value(double v) noexcept {
  if (std::isfinite(v)) {
    kind_ = Kind::f64;
    f_ = v;
  } else {
    kind_ = Kind::null;
    u_ = 0;
  }
}

Value::Value(const Value& other) : kind_(other.kind_) {
  switch (kind_) {
    case Kind::string: new (&s_) std::string(other.s_); break;
    case Kind::array: new (&a_) Array(other.a_); break;
    case Kind::object: new (&o_) Object(other.o_); break;
    default: u_ = other.u_; break;
  }
}

Value& Value::operator=(const Value& other) {
  if (this != &other) *this = Value(other);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this == &other) return *this;
  if (kind_ <= Kind::f64) {
    take(other);
  } else {
    // `other` may live inside this value (assigning a member to its parent):
    // take it over before releasing what this value holds.
    Value held(std::move(other));
    release();
    take(held);
  }
  return *this;
}

void Value::destroy() noexcept {
  switch (kind_) {
    case Kind::string: s_.~basic_string(); break;
    case Kind::array: a_.~Array(); break;
    case Kind::object: o_.~Object(); break;
    default: break;
  }
}

void Value::release() noexcept {
  destroy();
  kind_ = Kind::null;
  u_ = 0;
}

double Value::to_f64() const {
  switch (kind_) {
    case Kind::u64: return static_cast<double>(u_);
    case Kind::i64: return static_cast<double>(i_);
    case Kind::f64: return f_;
    default: return 0.0;
  }
}

const Value* Value::find(std::string_view key) const {
  if (kind_ != Kind::object) return nullptr;
  auto it = o_.find(key);
  return it == o_.end() ? nullptr : &it->second;
}

Value* Value::find(std::string_view key) {
  if (kind_ != Kind::object) return nullptr;
  auto it = o_.find(key);
  return it == o_.end() ? nullptr : &it->second;
}

Value& Value::operator[](std::string_view key) {
  if (kind_ != Kind::object) *this = Value(Object{});
  return o_[key];
}

void Value::push_back(Value v) {
  if (kind_ != Kind::array) *this = Value(Array{});
  a_.push_back(std::move(v));
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::null: return true;
    case Kind::boolean: return a.b_ == b.b_;
    case Kind::u64: return a.u_ == b.u_;
    case Kind::i64: return a.i_ == b.i_;
    case Kind::f64: return a.f_ == b.f_;
    case Kind::string: return a.s_ == b.s_;
    case Kind::array: return a.a_ == b.a_;
    case Kind::object: return a.o_ == b.o_;
  }
  return false;
}

}  // namespace qm::json
