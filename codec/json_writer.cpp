#include "codec/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "codec/float_format.h"
#include "codec/json_bytes.h"

namespace qm::json {

namespace {

// 0: written as is; otherwise the character after the backslash ('u' for \u00xx).
constexpr auto kEscape = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}();

// Writes a whole value in the compact layout straight into the string's
// bytes: the string is sized ahead (room checked once per scalar or string,
// grown by doubling when short) and trimmed to what was written at the end,
// so that no byte goes through push_back's own check.
class CompactWriter {
 public:
  explicit CompactWriter(std::string& out, std::size_t expected) : out_(out), start_(out.size()) {
    out_.resize(start_ + std::max<std::size_t>(expected, 64));
    p_ = out_.data() + start_;
    end_ = out_.data() + out_.size();
  }
  ~CompactWriter() { out_.resize(static_cast<std::size_t>(p_ - out_.data())); }

  void value(const Value& v) {
    switch (v.kind()) {
      case Kind::null:
        literal("null", 4);
        break;
      case Kind::boolean:
        v.as_bool() ? literal("true", 4) : literal("false", 5);
        break;
      case Kind::u64:
        integer(v.as_u64());
        break;
      case Kind::i64:
        integer(v.as_i64());
        break;
      case Kind::f64:
        floating(v.as_f64());
        break;
      case Kind::string:
        string(v.as_string());
        break;
      case Kind::array: {
        const Array& a = v.as_array();
        room(2);
        *p_++ = '[';
        for (std::size_t k = 0; k < a.size(); ++k) {
          if (k) {
            room(1);
            *p_++ = ',';
          }
          value(a[k]);
        }
        room(1);
        *p_++ = ']';
        break;
      }
      case Kind::object: {
        room(1);
        *p_++ = '{';
        bool first = true;
        for (const auto& [k, e] : v.as_object()) {
          if (!first) {
            room(1);
            *p_++ = ',';
          }
          first = false;
          string(k);
          room(1);
          *p_++ = ':';
          value(e);
        }
        room(1);
        *p_++ = '}';
        break;
      }
    }
  }

  // A string, quotes included.
  void string(std::string_view text) {
    // Room for the common case, the text as it is; an escape makes room for
    // itself and the rest.
    room(text.size() + 2);
    *p_++ = '"';
    const char* p = text.data();
    const char* end = p + text.size();
    const char* run = p;
    while (p < end) {
      // Plain text a word at a time; only a word with a byte to escape is
      // looked at byte by byte.
      if (end - p >= 8 && !bytes::has_quote_backslash_or_control(bytes::load8(p))) {
        p += 8;
        continue;
      }
      char e = kEscape[static_cast<unsigned char>(*p)];
      if (e == 0) {
        ++p;
        continue;
      }
      std::memcpy(p_, run, static_cast<std::size_t>(p - run));
      p_ += p - run;
      room(6 + static_cast<std::size_t>(end - p) + 1);
      *p_++ = '\\';
      *p_++ = e;
      if (e == 'u') {
        static constexpr char kHex[] = "0123456789abcdef";
        unsigned char c = static_cast<unsigned char>(*p);
        *p_++ = '0';
        *p_++ = '0';
        *p_++ = kHex[c >> 4];
        *p_++ = kHex[c & 15];
      }
      run = ++p;
    }
    // An empty view may carry no address at all: memcpy is not handed one.
    if (end != run) std::memcpy(p_, run, static_cast<std::size_t>(end - run));
    p_ += end - run;
    *p_++ = '"';
  }

 private:
  void room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) grow(n);
  }
  void grow(std::size_t n) {
    std::size_t used = static_cast<std::size_t>(p_ - out_.data());
    out_.resize(std::max(2 * out_.size(), used + n));
    p_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }
  void literal(const char* text, std::size_t n) {
    room(n);
    std::memcpy(p_, text, n);
    p_ += n;
  }
  template <class I>
  void integer(I v) {
    room(24);
    p_ = std::to_chars(p_, end_, v).ptr;
  }
  void floating(double v) {
    char buf[codec::kFloatTextMax];
    std::size_t n = codec::format_float_into(buf, v);
    literal(buf, n);
  }

  std::string& out_;
  std::size_t start_;
  char* p_;
  char* end_;
};

}  // namespace

void append_string(std::string& out, std::string_view text) {
  // Most texts need no escape: they are appended as they are, without the
  // room the writer sizes ahead (and zeroes) for a whole value.
  const char* end = text.data() + text.size();
  bool non_ascii = false;
  if (bytes::find_string_stop(text.data(), end, non_ascii) == end) {
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    out.append(text);
    out.push_back('"');
    return;
  }
  CompactWriter(out, text.size() + 2).string(text);
}

void Writer::separator() {
  if (filled_.empty()) return;
  if (filled_.back()) out_.push_back(',');
  filled_.back() = true;
  if (pretty_) {
    out_.push_back('\n');
    out_.append(2 * filled_.size(), ' ');
  }
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  separator();
}

void Writer::key(std::string_view k) {
  separator();
  append_string(out_, k);
  out_.push_back(':');
  if (pretty_) out_.push_back(' ');
  after_key_ = true;
}

void Writer::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  filled_.push_back(false);
}

void Writer::close(char bracket) {
  bool filled = filled_.back();
  filled_.pop_back();
  if (pretty_ && filled) {
    out_.push_back('\n');
    out_.append(2 * filled_.size(), ' ');
  }
  out_.push_back(bracket);
}

namespace {

template <class I>
void append_integer(std::string& out, I v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  out.append(buf, end);
}

}  // namespace

void Writer::u64(std::uint64_t v) {
  before_value();
  append_integer(out_, v);
}

void Writer::i64(std::int64_t v) {
  before_value();
  append_integer(out_, v);
}

void Writer::f64(double v) {
  before_value();
  codec::append_float(out_, v);
}

void Writer::value(const Value& v) {
  if (!pretty_) {
    before_value();
    CompactWriter(out_, 0).value(v);
    return;
  }
  switch (v.kind()) {
    case Kind::null:
      null();
      break;
    case Kind::boolean:
      boolean(v.as_bool());
      break;
    case Kind::u64:
      u64(v.as_u64());
      break;
    case Kind::i64:
      i64(v.as_i64());
      break;
    case Kind::f64:
      f64(v.as_f64());
      break;
    case Kind::string:
      string(v.as_string());
      break;
    case Kind::array:
      begin_array();
      for (const Value& e : v.as_array()) value(e);
      end_array();
      break;
    case Kind::object:
      begin_object();
      for (const auto& [k, e] : v.as_object()) {
        key(k);
        value(e);
      }
      end_object();
      break;
  }
}

namespace {

// About the size of the compact text (exact for most values), so that a
// large document is written into one allocation instead of a chain of
// doubling copies.
std::size_t estimate_size(const Value& v, std::size_t depth, bool pretty) {
  switch (v.kind()) {
    case Kind::null:
      return 4;
    case Kind::boolean:
      return 5;
    case Kind::u64:
    case Kind::i64:
    case Kind::f64:
      return 20;
    case Kind::string:
      return v.as_string().size() + 2;
    case Kind::array: {
      std::size_t n = 2;
      for (const Value& e : v.as_array()) n += 1 + estimate_size(e, depth + 1, pretty) + (pretty ? 2 * depth + 3 : 0);
      return n;
    }
    case Kind::object: {
      std::size_t n = 2;
      for (const auto& [k, e] : v.as_object()) {
        n += k.size() + 4 + estimate_size(e, depth + 1, pretty) + (pretty ? 2 * depth + 4 : 0);
      }
      return n;
    }
  }
  return 0;
}

}  // namespace

std::string to_text(const Value& value, Layout layout) {
  std::string out;
  if (layout == Layout::compact) {
    CompactWriter(out, estimate_size(value, 0, false)).value(value);
    return out;
  }
  out.reserve(estimate_size(value, 0, true));
  Writer w(out, layout);
  w.value(value);
  return out;
}

}  // namespace qm::json
