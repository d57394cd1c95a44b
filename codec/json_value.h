// A parsed JSON value: null, boolean, number (unsigned 64-bit, negative signed
// 64-bit or finite 64-bit float, kept apart as the text wrote them), string,
// array and object. Objects hold each key once, in ascending byte order of the
// keys; setting a key again replaces its value.
//
// A value is 16 bytes and an object member 32: a string of up to 14 bytes
// (most keys and most short texts) lives inside the value or key, a longer
// one is one allocation, and an array or object is one allocation holding its
// count and its elements or members in a row. A parsed document costs about
// one allocation per container and per long string, and freeing it touches
// only those. Like the elements of an array, the members of an object move
// when a key is added or removed: a reference or iterator into an object does
// not outlive the next insertion or erasure in that same object.
#pragma once

#include <fmt/format.h>

#include <compare>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qm::json {

namespace detail {
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a Str and a Value are read as little-endian words");
// A Str and a Value are two 8-byte words, each written whole and read whole:
// a word read soon after it was written is then served from that store,
// where a 16-byte read of two 8-byte stores, or a word of which one byte
// was stored, waits for the stores to reach the cache.
struct Words {
  std::uint64_t lo, hi;
};
inline Words load_words(const void* p) noexcept {
  Words w;
  std::memcpy(&w.lo, p, 8);
  std::memcpy(&w.hi, static_cast<const char*>(p) + 8, 8);
  // Kept in general registers, so the two reads are not made one.
  __asm__("" : "+r"(w.lo), "+r"(w.hi));
  return w;
}
inline void store_words(void* p, std::uint64_t lo, std::uint64_t hi) noexcept {
  std::memcpy(p, &lo, 8);
  std::memcpy(static_cast<char*>(p) + 8, &hi, 8);
}
inline void copy_words(void* to, const void* from) noexcept {
  const Words w = load_words(from);
  store_words(to, w.lo, w.hi);
}
}  // namespace detail

// ---------------------------------------------------------------------------
// Str: the text of a string value and of an object key. Up to 14 bytes are
// kept inline (with a closing NUL, so c_str() is always there); a longer text
// is one heap block. Reads as a std::string_view, converts to std::string.

class Str {
 public:
  static constexpr std::size_t kInline = 14;
  // The last byte: the inline length (0-14) or kHeap. A Value keeps its own
  // kinds above these in the same byte (see Value).
  static constexpr unsigned char kHeap = 15;

  Str() noexcept { clear_bytes(); }
  Str(std::string_view s) { init(s.data(), s.size()); }
  Str(const char* s) : Str(std::string_view(s)) {}
  Str(const std::string& s) : Str(std::string_view(s)) {}
  Str(const char* s, std::size_t n) { init(s, n); }
  Str(const Str& o) {
    if (o.is_heap()) {
      init_heap(o.heap_data(), o.heap_size());
    } else {
      detail::copy_words(b_, o.b_);
    }
  }
  Str(Str&& o) noexcept {
    detail::copy_words(b_, o.b_);
    o.clear_bytes();
  }
  Str& operator=(const Str& o) {
    if (this != &o) assign(o.view());
    return *this;
  }
  Str& operator=(Str&& o) noexcept {
    if (this != &o) {
      release();
      detail::copy_words(b_, o.b_);
      o.clear_bytes();
    }
    return *this;
  }
  Str& operator=(std::string_view s) { return assign(s); }
  Str& operator=(const std::string& s) { return assign(std::string_view(s)); }
  Str& operator=(const char* s) { return assign(std::string_view(s)); }
  ~Str() { release(); }

  using value_type = char;
  using size_type = std::size_t;
  using const_iterator = const char*;
  using iterator = const char*;
  static constexpr std::size_t npos = std::string_view::npos;

  const char* data() const noexcept { return is_heap() ? heap_data() : b_; }
  const char* c_str() const noexcept { return data(); }
  std::size_t size() const noexcept { return is_heap() ? heap_size() : static_cast<unsigned char>(b_[15]); }
  std::size_t length() const noexcept { return size(); }
  bool empty() const noexcept { return size() == 0; }
  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size(); }
  const char* cbegin() const noexcept { return begin(); }
  const char* cend() const noexcept { return end(); }
  char operator[](std::size_t i) const noexcept { return data()[i]; }
  char front() const noexcept { return data()[0]; }
  char back() const noexcept { return data()[size() - 1]; }
  std::string_view view() const noexcept {
    return is_heap() ? std::string_view(heap_data(), heap_size())
                     : std::string_view(b_, static_cast<unsigned char>(b_[15]));
  }
  operator std::string_view() const noexcept { return view(); }
  operator std::string() const { return std::string(view()); }
  // Texts that name files are used as paths as they are.
  operator std::filesystem::path() const { return std::filesystem::path(view()); }
  std::string str() const { return std::string(view()); }

  // The std::string reading interface callers use.
  bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
  bool starts_with(char c) const noexcept { return view().starts_with(c); }
  bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }
  bool ends_with(char c) const noexcept { return view().ends_with(c); }
  bool contains(std::string_view s) const noexcept { return view().find(s) != npos; }
  bool contains(char c) const noexcept { return view().find(c) != npos; }
  std::size_t find(std::string_view s, std::size_t pos = 0) const noexcept { return view().find(s, pos); }
  std::size_t find(char c, std::size_t pos = 0) const noexcept { return view().find(c, pos); }
  std::size_t rfind(std::string_view s, std::size_t pos = npos) const noexcept { return view().rfind(s, pos); }
  std::size_t rfind(char c, std::size_t pos = npos) const noexcept { return view().rfind(c, pos); }
  std::size_t find_first_of(std::string_view s, std::size_t pos = 0) const noexcept {
    return view().find_first_of(s, pos);
  }
  std::size_t find_first_not_of(std::string_view s, std::size_t pos = 0) const noexcept {
    return view().find_first_not_of(s, pos);
  }
  std::size_t find_last_of(std::string_view s, std::size_t pos = npos) const noexcept {
    return view().find_last_of(s, pos);
  }
  std::string substr(std::size_t pos = 0, std::size_t n = npos) const { return std::string(view().substr(pos, n)); }
  int compare(std::string_view s) const noexcept { return view().compare(s); }

  // Writing: the whole text at once.
  Str& assign(std::string_view s) {
    Str fresh(s);
    *this = std::move(fresh);
    return *this;
  }
  Str& assign(const char* s, std::size_t n) { return assign(std::string_view(s, n)); }
  void clear() noexcept {
    release();
    clear_bytes();
  }
  Str& append(std::string_view s) { return assign(std::string(view()) + std::string(s)); }
  Str& operator+=(std::string_view s) { return append(s); }
  Str& operator+=(char c) { return append(std::string_view(&c, 1)); }
  void swap(Str& o) noexcept {
    char t[16];
    std::memcpy(t, b_, 16);
    std::memcpy(b_, o.b_, 16);
    std::memcpy(o.b_, t, 16);
  }

  // A text of up to 14 bytes is always inline and a longer one never, and
  // the bytes after an inline text are zero: two texts of which one is
  // inline are equal exactly when their sixteen bytes are.
  friend bool operator==(const Str& a, const Str& b) noexcept {
    if (a.is_heap() && b.is_heap()) return a.view() == b.view();
    return std::memcmp(a.b_, b.b_, sizeof a.b_) == 0;
  }
  friend bool operator==(const Str& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const Str& a, const std::string& b) noexcept { return a.view() == std::string_view(b); }
  friend bool operator==(const Str& a, const char* b) noexcept { return a.view() == std::string_view(b); }
  friend std::strong_ordering operator<=>(const Str& a, const Str& b) noexcept { return a.view() <=> b.view(); }
  friend std::strong_ordering operator<=>(const Str& a, std::string_view b) noexcept { return a.view() <=> b; }
  friend std::strong_ordering operator<=>(const Str& a, const std::string& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const Str& a, const char* b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::string operator+(const Str& a, const Str& b) { return cat(a.view(), b.view()); }
  friend std::string operator+(const Str& a, std::string_view b) { return cat(a.view(), b); }
  friend std::string operator+(std::string_view a, const Str& b) { return cat(a, b.view()); }
  friend std::string operator+(const Str& a, const std::string& b) { return cat(a.view(), b); }
  friend std::string operator+(const std::string& a, const Str& b) { return cat(a, b.view()); }
  friend std::string operator+(const Str& a, const char* b) { return cat(a.view(), b); }
  friend std::string operator+(const char* a, const Str& b) { return cat(a, b.view()); }
  friend std::string operator+(const Str& a, char b) { return cat(a.view(), std::string_view(&b, 1)); }
  friend std::string operator+(char a, const Str& b) { return cat(std::string_view(&a, 1), b.view()); }
  friend std::ostream& operator<<(std::ostream& os, const Str& s) { return os << s.view(); }

  // The first eight bytes as one number whose order is the texts' byte order
  // (a shorter text padded with zero bytes): two texts whose numbers differ
  // are in that order. An inline text has its zero padding in place and a
  // heap one is longer than eight bytes, so this is one load.
  std::uint64_t prefix8() const noexcept {
    std::uint64_t w;
    std::memcpy(&w, data(), sizeof w);
    return __builtin_bswap64(w);
  }

 private:
  friend class Value;
  bool is_heap() const noexcept { return static_cast<unsigned char>(b_[15]) == kHeap; }
  const char* heap_data() const noexcept {
    const char* p;
    std::memcpy(&p, b_, sizeof p);
    return p;
  }
  std::size_t heap_size() const noexcept {
    std::uint64_t w;
    std::memcpy(&w, b_ + 8, sizeof w);
    return static_cast<std::size_t>(w & 0x00ff'ffff'ffff'ffffull);
  }
  void clear_bytes() noexcept { detail::store_words(b_, 0, 0); }
  void init(const char* s, std::size_t n) {
    if (n <= kInline) {
      // The two words made in registers from fixed-size reads (which may
      // overlap) in place of a call to memcpy for a few bytes; the bytes
      // after the text are zero.
      std::uint64_t lo = 0;
      std::uint64_t hi = 0;
      if (n >= 8) {
        std::memcpy(&lo, s, 8);
        if (n > 8) {
          std::uint64_t tail;
          std::memcpy(&tail, s + n - 8, 8);
          hi = tail >> (8 * (16 - n));
        }
      } else if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, s, 4);
        std::memcpy(&tail, s + n - 4, 4);
        lo = head | (static_cast<std::uint64_t>(tail) << (8 * (n - 4)));
      } else if (n > 0) {
        lo = static_cast<unsigned char>(s[0]) |
             static_cast<std::uint64_t>(static_cast<unsigned char>(s[n / 2])) << (8 * (n / 2)) |
             static_cast<std::uint64_t>(static_cast<unsigned char>(s[n - 1])) << (8 * (n - 1));
      }
      detail::store_words(b_, lo, hi | static_cast<std::uint64_t>(n) << 56);
      return;
    }
    init_heap(s, n);
  }
  void init_heap(const char* s, std::size_t n);
  void release() noexcept {
    if (is_heap()) std::free(const_cast<char*>(heap_data()));
  }
  static std::string cat(std::string_view a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + b.size());
    out.append(a);
    out.append(b);
    return out;
  }

  alignas(8) char b_[16];
};

class Value;
class Object;
struct Member;
class TextReader;

// ---------------------------------------------------------------------------
// Row<T>: the elements of an array or the members of an object in one heap
// block (count, capacity, then the items); an empty row holds no block.
// Values and keys hold no pointer into themselves, so the row moves them as
// bytes when it grows.

template <class T>
class Row {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<T*>;
  using const_reverse_iterator = std::reverse_iterator<const T*>;

  Row() noexcept = default;
  Row(std::initializer_list<T> items) {
    reserve(items.size());
    for (const T& t : items) new (end_ptr()) T(t), ++h_->size;
  }
  template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
  Row(It first, It last) {
    for (; first != last; ++first) emplace_back(*first);
  }
  Row(const Row& o) {
    reserve(o.size());
    for (const T& t : o) new (end_ptr()) T(t), ++h_->size;
  }
  Row(Row&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Row& operator=(const Row& o) {
    if (this != &o) {
      Row copy(o);
      swap(copy);
    }
    return *this;
  }
  Row& operator=(Row&& o) noexcept {
    if (this != &o) {
      Row gone(std::move(o));
      swap(gone);
    }
    return *this;
  }
  ~Row() { drop(); }

  std::size_t size() const noexcept { return h_ ? h_->size : 0; }
  std::size_t capacity() const noexcept { return h_ ? h_->cap : 0; }
  bool empty() const noexcept { return size() == 0; }
  T* data() noexcept { return h_ ? items() : nullptr; }
  const T* data() const noexcept { return h_ ? items() : nullptr; }
  T* begin() noexcept { return data(); }
  T* end() noexcept { return data() + size(); }
  const T* begin() const noexcept { return data(); }
  const T* end() const noexcept { return data() + size(); }
  const T* cbegin() const noexcept { return begin(); }
  const T* cend() const noexcept { return end(); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
  T& operator[](std::size_t i) noexcept { return items()[i]; }
  const T& operator[](std::size_t i) const noexcept { return items()[i]; }
  T& at(std::size_t i);
  const T& at(std::size_t i) const;
  T& front() noexcept { return items()[0]; }
  const T& front() const noexcept { return items()[0]; }
  T& back() noexcept { return items()[size() - 1]; }
  const T& back() const noexcept { return items()[size() - 1]; }

  void reserve(std::size_t n) {
    if (n > capacity()) grow_to(n);
  }
  void clear() noexcept {
    if (!h_) return;
    destroy_range(items(), items() + h_->size);
    h_->size = 0;
  }
  void push_back(const T& t) { emplace_back(t); }
  void push_back(T&& t) { emplace_back(std::move(t)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size() == capacity()) {
      // The argument may live in this row: make it before the row moves.
      T made(std::forward<Args>(args)...);
      grow_to(next_capacity());
      T* p = new (end_ptr()) T(std::move(made));
      ++h_->size;
      return *p;
    }
    T* p = new (end_ptr()) T(std::forward<Args>(args)...);
    ++h_->size;
    return *p;
  }
  void pop_back() noexcept {
    back().~T();
    --h_->size;
  }
  void resize(std::size_t n) {
    if (n < size()) {
      destroy_range(items() + n, end());
      h_->size = static_cast<std::uint32_t>(n);
      return;
    }
    reserve(n);
    while (size() < n) new (end_ptr()) T(), ++h_->size;
  }
  template <class... Args>
  T* emplace(const T* pos, Args&&... args) {
    const std::size_t at = static_cast<std::size_t>(pos - begin());
    T made(std::forward<Args>(args)...);
    if (size() == capacity()) grow_to(next_capacity());
    T* p = items() + at;
    std::memmove(static_cast<void*>(p + 1), static_cast<const void*>(p), (h_->size - at) * sizeof(T));
    new (p) T(std::move(made));
    ++h_->size;
    return p;
  }
  T* insert(const T* pos, const T& t) { return emplace(pos, t); }
  T* insert(const T* pos, T&& t) { return emplace(pos, std::move(t)); }
  template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
  T* insert(const T* pos, It first, It last) {
    std::size_t at = static_cast<std::size_t>(pos - begin());
    const std::size_t start = at;
    for (; first != last; ++first) emplace(begin() + at++, *first);
    return begin() + start;
  }
  T* erase(const T* pos) { return erase(pos, pos + 1); }
  T* erase(const T* first, const T* last) {
    T* f = const_cast<T*>(first);
    T* l = const_cast<T*>(last);
    if (f == l) return f;
    destroy_range(f, l);
    std::memmove(static_cast<void*>(f), static_cast<const void*>(l), static_cast<std::size_t>(end() - l) * sizeof(T));
    h_->size -= static_cast<std::uint32_t>(l - f);
    return f;
  }
  void swap(Row& o) noexcept { std::swap(h_, o.h_); }

  friend bool operator==(const Row& a, const Row& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (!(a[k] == b[k])) return false;
    }
    return true;
  }

 private:
  // The parser moves finished elements and members into a row as bytes.
  friend class TextReader;
  struct Head {
    std::uint32_t size;
    std::uint32_t cap;
  };
  T* items() const noexcept {
    static_assert(alignof(T) <= sizeof(Head));
    return reinterpret_cast<T*>(reinterpret_cast<char*>(h_) + sizeof(Head));
  }
  T* end_ptr() noexcept { return items() + h_->size; }
  std::size_t next_capacity() const {
    const std::size_t c = capacity();
    return c < 4 ? 4 : c + c / 2;
  }
  void grow_to(std::size_t n) {
    if (n > 0xffff'ffffu) throw std::length_error("json: too many elements");
    void* block = std::realloc(h_, sizeof(Head) + n * sizeof(T));
    if (!block) throw std::bad_alloc();
    const bool fresh = h_ == nullptr;
    h_ = static_cast<Head*>(block);
    if (fresh) h_->size = 0;
    h_->cap = static_cast<std::uint32_t>(n);
  }
  static void destroy_range(T* first, T* last) noexcept {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (; first != last; ++first) first->~T();
    }
  }
  void drop() noexcept {
    if (!h_) return;
    destroy_range(items(), items() + h_->size);
    std::free(h_);
    h_ = nullptr;
  }

  Head* h_ = nullptr;
};

using Array = Row<Value>;

// std::erase_if for a row: removes the items `pred` holds for, keeping the
// order of the rest; answers how many went.
template <class T, class Pred>
std::size_t erase_if(Row<T>& row, Pred pred) {
  T* kept = row.begin();
  for (T* it = row.begin(); it != row.end(); ++it) {
    if (pred(std::as_const(*it))) continue;
    if (kept != it) *kept = std::move(*it);
    ++kept;
  }
  const std::size_t gone = static_cast<std::size_t>(row.end() - kept);
  row.erase(kept, row.end());
  return gone;
}

enum class Kind : std::uint8_t { null, boolean, u64, i64, f64, string, array, object };

// ---------------------------------------------------------------------------
// Value: 16 bytes. The last byte tells the kind: 0-15 a string (as Str keeps
// it), then the array, object and scalar kinds.

class Value {
 public:
  Value() noexcept { set(0, kNull); }
  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool b) noexcept { set(b ? 1 : 0, kBool); }
  // Integers: a value of zero or more is held unsigned, a negative one signed.
  Value(int v) noexcept : Value(static_cast<long long>(v)) {}
  Value(long v) noexcept : Value(static_cast<long long>(v)) {}
  Value(long long v) noexcept { set(static_cast<std::uint64_t>(v), v < 0 ? kI64 : kU64); }
  Value(unsigned v) noexcept : Value(static_cast<unsigned long long>(v)) {}
  Value(unsigned long v) noexcept : Value(static_cast<unsigned long long>(v)) {}
  Value(unsigned long long v) noexcept { set(v, kU64); }
  // A float that is not finite becomes null.
  Value(double v) noexcept {
    if (__builtin_isfinite(v)) {
      std::uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      set(bits, kF64);
    } else {
      set(0, kNull);
    }
  }
  Value(Str s) noexcept : s_(std::move(s)) {}
  Value(const std::string& s) : s_(std::string_view(s)) {}
  Value(std::string_view s) : s_(s) {}
  Value(const char* s) : s_(std::string_view(s)) {}
  Value(Array a) noexcept { take_block(&a, kArray); }
  Value(Object o) noexcept;

  Value(const Value& other);
  Value(Value&& other) noexcept {
    detail::copy_words(this, &other);
    other.set(0, kNull);
  }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      // `other` may live inside this value (assigning a member to its
      // parent): take it over before releasing what this value holds.
      const detail::Words held = detail::load_words(&other);
      other.set(0, kNull);
      if (owns()) destroy();
      detail::store_words(this, held.lo, held.hi);
    }
    return *this;
  }
  ~Value() {
    if (owns()) destroy();
  }

  static Value object();
  static Value array() { return Value(Array{}); }

  Kind kind() const noexcept { return kKinds[tag()]; }
  bool is_null() const noexcept { return tag() == kNull; }
  bool is_bool() const noexcept { return tag() == kBool; }
  bool is_number() const noexcept { return tag() >= kU64; }
  bool is_string() const noexcept { return tag() <= Str::kHeap; }
  bool is_array() const noexcept { return tag() == kArray; }
  bool is_object() const noexcept { return tag() == kObject; }

  // Payload access; each expects the matching kind.
  bool as_bool() const noexcept { return b_; }
  std::uint64_t as_u64() const noexcept { return u_; }
  std::int64_t as_i64() const noexcept { return i_; }
  double as_f64() const noexcept { return f_; }
  // The text of a string; set it with set_string or assignment.
  const Str& as_string() const noexcept { return s_; }
  const Array& as_array() const noexcept { return a_; }
  Array& as_array() noexcept { return a_; }
  const Object& as_object() const noexcept;
  Object& as_object() noexcept;
  void set_string(std::string_view s) { *this = Value(s); }

  // Any number as the nearest float (integers converted).
  double to_f64() const noexcept;

  // Object member lookup; null when this is no object or the key is absent.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Object member for writing: a null value becomes an empty object first.
  Value& operator[](std::string_view key);
  // Array append: a null value becomes an empty array first.
  void push_back(Value v);

  friend bool operator==(const Value& a, const Value& b);

 private:
  friend class Object;
  static constexpr unsigned char kArray = 16, kObject = 17, kNull = 18, kBool = 19, kU64 = 20, kI64 = 21, kF64 = 22;
  // The kind of each tag: sixteen string tags, then the others in order.
  static constexpr Kind kKinds[] = {Kind::string, Kind::string,  Kind::string, Kind::string, Kind::string, Kind::string,
                                    Kind::string, Kind::string,  Kind::string, Kind::string, Kind::string, Kind::string,
                                    Kind::string, Kind::string,  Kind::string, Kind::string, Kind::array,  Kind::object,
                                    Kind::null,   Kind::boolean, Kind::u64,    Kind::i64,    Kind::f64};
  static_assert(sizeof kKinds == kF64 + 1);
  unsigned char tag() const noexcept { return reinterpret_cast<const unsigned char*>(this)[15]; }
  // Both words at once: the payload word and the tag.
  void set(std::uint64_t payload, unsigned char t) noexcept {
    detail::store_words(this, payload, static_cast<std::uint64_t>(t) << 56);
  }
  // Takes over the block of an array or object row (one pointer word),
  // leaving the row empty.
  void take_block(void* row, unsigned char t) noexcept {
    std::uint64_t block;
    std::memcpy(&block, row, sizeof block);
    std::memset(row, 0, sizeof block);
    set(block, t);
  }
  // A long string, an array or an object: the kinds with a heap block.
  bool owns() const noexcept { return static_cast<unsigned char>(tag() - Str::kHeap) <= kObject - Str::kHeap; }
  void destroy() noexcept;

  union {
    bool b_;
    std::uint64_t u_;
    std::int64_t i_;
    double f_;
    Str s_;
    Array a_;
    Row<Member> o_;
  };
};

// An object member: its key and its value.
struct Member {
  Str first;
  Value second;

  Member() = default;
  template <class K, class V>
  Member(K&& key, V&& value) : first(std::forward<K>(key)), second(std::forward<V>(value)) {}
  template <class K, class V>
  Member(const std::pair<K, V>& p) : first(p.first), second(p.second) {}
  template <class K, class V>
  Member(std::pair<K, V>&& p) : first(std::move(p.first)), second(std::move(p.second)) {}
  friend bool operator==(const Member& a, const Member& b) { return a.first == b.first && a.second == b.second; }
};

static_assert(sizeof(Str) == 16 && sizeof(Value) == 16 && sizeof(Member) == 32);

// The members of an object, sorted by key (byte order), each key once; the
// interface of the ordered map it replaces.
class Object {
 public:
  using key_type = Str;
  using mapped_type = Value;
  using value_type = Member;
  using iterator = Member*;
  using const_iterator = const Member*;
  using size_type = std::size_t;

  Object() = default;
  // Like a map's list constructor: of equal keys, the first is kept.
  Object(std::initializer_list<value_type> members);

  // Takes members in any order; of equal keys, the last one is kept.
  template <class Members>
  static Object from_members(Members&& members) {
    Object o;
    o.members_.reserve(std::size(members));
    for (auto& m : members) o.members_.emplace_back(std::move(m));
    o.settle(true);
    return o;
  }
  // Appends a member whose key is above every key held (not checked again:
  // a parser that sorted the members itself hands them over in order).
  template <class K, class V>
  void append_sorted(K&& key, V&& value) {
    members_.emplace_back(std::forward<K>(key), std::forward<V>(value));
  }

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

  friend bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

 private:
  friend class TextReader;
  // Sorts the members by key and keeps one member per key: the first of
  // equal keys when `keep_last` is false, the last one otherwise.
  void settle(bool keep_last);

  Row<Member> members_;
};

static_assert(sizeof(Object) == sizeof(Row<Member>));

inline Value::Value(Object o) noexcept { take_block(&o, kObject); }
inline Value Value::object() { return Value(Object{}); }
// An Object is its row of members and nothing else (see the static_assert).
inline const Object& Value::as_object() const noexcept { return *reinterpret_cast<const Object*>(&o_); }
inline Object& Value::as_object() noexcept { return *reinterpret_cast<Object*>(&o_); }

template <class T>
T& Row<T>::at(std::size_t i) {
  if (i >= size()) throw std::out_of_range("json: no such element");
  return items()[i];
}
template <class T>
const T& Row<T>::at(std::size_t i) const {
  if (i >= size()) throw std::out_of_range("json: no such element");
  return items()[i];
}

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
  return {members_.emplace(it, std::forward<K>(key), Value(std::forward<M>(value))), true};
}

template <class K, class M>
Object::iterator Object::insert_or_assign(const_iterator hint, K&& key, M&& value) {
  std::string_view k(key);
  // The usual hint is the end while members arrive in order: no search.
  if (hint == members_.cend() && (members_.empty() || members_.back().first.view() < k)) {
    members_.emplace_back(std::forward<K>(key), Value(std::forward<M>(value)));
    return members_.end() - 1;
  }
  return insert_or_assign(std::forward<K>(key), std::forward<M>(value)).first;
}

template <class K, class... Args>
std::pair<Object::iterator, bool> Object::try_emplace(K&& key, Args&&... args) {
  std::string_view k(key);
  auto it = lower_bound(k);
  if (it != members_.end() && it->first == k) return {it, false};
  return {members_.emplace(it, std::forward<K>(key), Value(std::forward<Args>(args)...)), true};
}

// A member put under a key held in a std::string, as the codec's value
// builder puts every member of every record it writes: compiled once, in
// json_value.cpp, rather than in each of the eighty objects that write one.
extern template Member* Row<Member>::emplace<std::string&, Value>(const Member*, std::string&, Value&&);
extern template std::pair<Object::iterator, bool> Object::insert_or_assign<std::string&, Value>(std::string&, Value&&);

}  // namespace qm::json

template <>
struct fmt::formatter<qm::json::Str> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const qm::json::Str& s, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(s.view(), ctx);
  }
};

template <>
struct std::hash<qm::json::Str> {
  std::size_t operator()(const qm::json::Str& s) const noexcept { return std::hash<std::string_view>{}(s.view()); }
};
