#include "codec/json_value.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace qm::json {

void Str::init_heap(const char* s, std::size_t n) {
  if (n > 0x00ff'ffff'ffff'ffffull) throw std::length_error("json: string too long");
  char* p = static_cast<char*>(std::malloc(n + 1));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, s, n);
  p[n] = '\0';
  detail::store_words(b_, reinterpret_cast<std::uintptr_t>(p),
                      static_cast<std::uint64_t>(n) | (static_cast<std::uint64_t>(kHeap) << 56));
}

void Object::settle(bool keep_last) {
  auto& m = members_;
  bool ascending = true;
  for (std::size_t k = 1; k < m.size() && ascending; ++k) ascending = m[k - 1].first < m[k].first;
  if (ascending) return;
  if (m.size() <= 32) {
    // Insertion sort: stable, in place, and no scratch buffer for the small
    // objects that make up most documents.
    for (std::size_t k = 1; k < m.size(); ++k) {
      if (!(m[k].first < m[k - 1].first)) continue;
      Member moving = std::move(m[k]);
      std::size_t j = k;
      for (; j > 0 && moving.first < m[j - 1].first; --j) m[j] = std::move(m[j - 1]);
      m[j] = std::move(moving);
    }
  } else {
    std::stable_sort(m.begin(), m.end(), [](const Member& a, const Member& b) { return a.first < b.first; });
  }
  std::size_t kept = 0;
  for (std::size_t k = 0; k < m.size(); ++k) {
    if (kept > 0 && m[kept - 1].first == m[k].first) {
      if (keep_last) m[kept - 1].second = std::move(m[k].second);
      continue;
    }
    if (kept != k) m[kept] = std::move(m[k]);
    ++kept;
  }
  m.erase(m.begin() + kept, m.end());
}

Object::Object(std::initializer_list<value_type> members) : members_(members) { settle(false); }

Object::iterator Object::lower_bound(std::string_view key) {
  return std::lower_bound(members_.begin(), members_.end(), key,
                          [](const Member& m, std::string_view k) { return m.first.view() < k; });
}

Object::const_iterator Object::lower_bound(std::string_view key) const {
  return std::lower_bound(members_.begin(), members_.end(), key,
                          [](const Member& m, std::string_view k) { return m.first.view() < k; });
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
  return {members_.emplace(it, std::move(member)), true};
}

std::size_t Object::erase(std::string_view key) {
  auto it = find(key);
  if (it == members_.end()) return 0;
  members_.erase(it);
  return 1;
}

Value::Value(const Value& other) {
  switch (other.tag()) {
    case Str::kHeap:
      new (&s_) Str(other.s_);
      return;
    case kArray: {
      Array copy(other.a_);
      take_block(&copy, kArray);
      return;
    }
    case kObject: {
      Row<Member> copy(other.o_);
      take_block(&copy, kObject);
      return;
    }
    default:
      detail::copy_words(this, &other);
      return;
  }
}

Value& Value::operator=(const Value& other) {
  if (this != &other) *this = Value(other);
  return *this;
}

void Value::destroy() noexcept {
  switch (tag()) {
    case Str::kHeap:
      s_.~Str();
      break;
    case kArray:
      a_.~Array();
      break;
    case kObject:
      o_.~Row<Member>();
      break;
    default:
      break;
  }
}

double Value::to_f64() const noexcept {
  switch (tag()) {
    case kU64:
      return static_cast<double>(u_);
    case kI64:
      return static_cast<double>(i_);
    case kF64:
      return f_;
    default:
      return 0.0;
  }
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  auto it = as_object().find(key);
  return it == as_object().end() ? nullptr : &it->second;
}

Value* Value::find(std::string_view key) {
  if (!is_object()) return nullptr;
  auto it = as_object().find(key);
  return it == as_object().end() ? nullptr : &it->second;
}

Value& Value::operator[](std::string_view key) {
  if (!is_object()) *this = Value(Object{});
  return as_object()[key];
}

void Value::push_back(Value v) {
  if (!is_array()) *this = Value(Array{});
  a_.push_back(std::move(v));
}

bool operator==(const Value& a, const Value& b) {
  const Kind k = a.kind();
  if (k != b.kind()) return false;
  switch (k) {
    case Kind::null:
      return true;
    case Kind::boolean:
      return a.b_ == b.b_;
    case Kind::u64:
      return a.u_ == b.u_;
    case Kind::i64:
      return a.i_ == b.i_;
    case Kind::f64:
      return a.f_ == b.f_;
    case Kind::string:
      return a.s_ == b.s_;
    case Kind::array:
      return a.a_ == b.a_;
    case Kind::object:
      return a.as_object() == b.as_object();
  }
  return false;
}

template Member* Row<Member>::emplace<std::string&, Value>(const Member*, std::string&, Value&&);
template std::pair<Object::iterator, bool> Object::insert_or_assign<std::string&, Value>(std::string&, Value&&);

}  // namespace qm::json
