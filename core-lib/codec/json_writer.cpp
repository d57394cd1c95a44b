#include "core-lib/codec/json_writer.h"

#include <array>
#include <charconv>

#include "core-lib/codec/float_format.h"
#include "core-lib/codec/json_bytes.h"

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

}  // namespace

void append_string(std::string& out, std::string_view text) {
  out.push_back('"');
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
    out.append(run, p);
    out.push_back('\\');
    out.push_back(e);
    if (e == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      unsigned char c = static_cast<unsigned char>(*p);
      out += "00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
    run = ++p;
  }
  out.append(run, end);
  out.push_back('"');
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

namespace {

// A whole value in the compact layout: no separators to track inside it.
void append_compact(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::null: out += "null"; break;
    case Kind::boolean: out += v.as_bool() ? "true" : "false"; break;
    case Kind::u64: append_integer(out, v.as_u64()); break;
    case Kind::i64: append_integer(out, v.as_i64()); break;
    case Kind::f64: codec::append_float(out, v.as_f64()); break;
    case Kind::string: append_string(out, v.as_string()); break;
    case Kind::array: {
      out.push_back('[');
      bool first = true;
      for (const Value& e : v.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        append_compact(out, e);
      }
      out.push_back(']');
      break;
    }
    case Kind::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [k, e] : v.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        append_string(out, k);
        out.push_back(':');
        append_compact(out, e);
      }
      out.push_back('}');
      break;
    }
  }
}

}  // namespace

void Writer::value(const Value& v) {
  if (!pretty_) {
    before_value();
    append_compact(out_, v);
    return;
  }
  switch (v.kind()) {
    case Kind::null: null(); break;
    case Kind::boolean: boolean(v.as_bool()); break;
    case Kind::u64: u64(v.as_u64()); break;
    case Kind::i64: i64(v.as_i64()); break;
    case Kind::f64: f64(v.as_f64()); break;
    case Kind::string: string(v.as_string()); break;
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
    case Kind::null: return 4;
    case Kind::boolean: return 5;
    case Kind::u64:
    case Kind::i64:
    case Kind::f64: return 20;
    case Kind::string: return v.as_string().size() + 2;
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
  out.reserve(estimate_size(value, 0, layout == Layout::pretty));
  Writer w(out, layout);
  w.value(value);
  return out;
}

}  // namespace qm::json
