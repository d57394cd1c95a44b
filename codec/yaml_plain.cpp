// The loader's reading of plain front matter without libyaml. Nearly every
// note's front matter is a column of "key: value" lines and a list or two,
// and libyaml's scanner, token queue and allocations were most of what
// reading one cost. This reading knows only that form and gives exactly the
// events libyaml gives for it; whatever it is not sure of it declines at
// once, before anything is kept, and the loader hands the text to libyaml.
//
// Marks are counted as libyaml counts them: the index and column in
// characters, not bytes (a CR LF is two), the index being the characters
// of the lines before plus the column.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "codec/yaml_event.h"

#include "base/text.h"
#include "codec/json_bytes.h"

namespace qm::codec::yaml::detail {
namespace {

// A key longer than this is left to libyaml (which refuses a key whose
// colon stands over 1024 characters from its start).
constexpr std::size_t kMaxKey = 128;

// The characters of one line (without its line feed) as libyaml counts
// them, or none for a line holding anything this reading leaves to
// libyaml: a control character (a tab and a carriage return among them),
// DEL, UTF-8 that is invalid or overlong, a character libyaml refuses (a
// surrogate, U+FFFE, U+FFFF, the C1 controls), or one it reads as a line
// break (U+0085, U+2028, U+2029) or skips (U+FEFF).
std::optional<std::size_t> line_chars(std::string_view line) {
  using namespace json::bytes;
  std::size_t chars = 0;
  std::size_t i = 0;
  // Printable ASCII eight bytes at a time: no byte below U+0020, none DEL,
  // none of 0x80 and up.
  for (; i + 8 <= line.size(); i += 8, chars += 8) {
    const std::uint64_t w = load8(line.data() + i);
    const std::uint64_t del = w ^ (kOnes * 0x7F);
    if ((((w - kOnes * 0x20) & ~w) | ((del - kOnes) & ~del) | w) & kHighBits) break;
  }
  while (i < line.size()) {
    ++chars;
    const auto lead = static_cast<unsigned char>(line[i]);
    if (lead < 0x80) {
      if (lead < 0x20 || lead == 0x7F) return std::nullopt;
      ++i;
      continue;
    }
    const base::Utf8Char c = base::decode_utf8_at(line, i);
    const char32_t cp = c.cp;
    const bool allowed = (cp >= 0xA0 && cp <= 0xD7FF && cp != 0x2028 && cp != 0x2029) ||
                         (cp >= 0xE000 && cp <= 0xFFFD && cp != 0xFEFF) || cp >= 0x10000;
    if (c.bad || !allowed) return std::nullopt;
    i += c.len;
  }
  return chars;
}

bool key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == '/';
}

// The length of the key of a line "key:" or "key: ...", whose key starts
// with a letter, a digit or "_" and holds those, "-", "." and "/"; zero
// when the line is none.
std::size_t key_length(std::string_view line) {
  if (line.empty() || !key_char(line[0]) || line[0] == '-' || line[0] == '.' || line[0] == '/') return 0;
  std::size_t n = 1;
  while (n < line.size() && key_char(line[n])) ++n;
  if (n > kMaxKey || n == line.size() || line[n] != ':') return 0;
  if (n + 1 < line.size() && line[n + 1] != ' ') return 0;
  return n;
}

// The characters that may not start a plain scalar.
constexpr auto kIndicator = [] {
  std::array<bool, 256> table{};
  for (const char c : std::string_view("-?:,[]{}#&*!|>'\"%@`")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

// Whether what follows a quoted scalar on its line ends it: blanks, and
// maybe a comment after them.
bool ends_line(std::string_view s) {
  const std::size_t at = s.find_first_not_of(' ');
  return at == std::string_view::npos || (at > 0 && s[at] == '#');
}

// A scalar written on one line.
struct Scalar {
  ScalarStyle style = ScalarStyle::Plain;
  std::string_view text;  // as written, between the quotes of a quoted one
  bool escaped = false;   // holds '' (single-quoted) or escapes (double-quoted)
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character an escape of a double-quoted scalar stands for, from the
// character after its backslash; `used` gets the characters it takes after
// the backslash. None for an escape libyaml refuses ("\'" among them), and
// for "\" at the line's end (the value goes on).
std::optional<char32_t> escaped_char(std::string_view after, std::size_t& used) {
  if (after.empty()) return std::nullopt;
  used = 1;
  std::size_t digits = 0;
  switch (after[0]) {
    // clang-format off
    case '0': return U'\0';   case 'a': return U'\a';   case 'b': return U'\b';
    case 't': return U'\t';   case 'n': return U'\n';   case 'v': return U'\v';
    case 'f': return U'\f';   case 'r': return U'\r';   case 'e': return U'\x1B';
    case ' ': return U' ';    case '"': return U'"';    case '/': return U'/';
    case '\\': return U'\\'; case 'N': return U'\x85';
    case '_': return U'\xA0'; case 'L': return U'\x2028'; case 'P': return U'\x2029';
    // clang-format on
    case 'x':
      digits = 2;
      break;
    case 'u':
      digits = 4;
      break;
    case 'U':
      digits = 8;
      break;
    default:
      return std::nullopt;
  }
  if (after.size() < 1 + digits) return std::nullopt;
  char32_t cp = 0;
  for (std::size_t i = 1; i <= digits; ++i) {
    const int d = hex_digit(after[i]);
    if (d < 0) return std::nullopt;
    cp = cp << 4 | static_cast<char32_t>(d);
  }
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return std::nullopt;
  used = 1 + digits;
  return cp;
}

// A quoted scalar at the start of `rest` (a quote), and where it ends
// after its closing quote; none when it does not end on the line or holds
// an escape libyaml refuses.
std::optional<std::pair<Scalar, std::size_t>> quoted(std::string_view rest) {
  bool escaped = false;
  std::size_t close = 1;
  if (rest.front() == '"') {
    for (; close < rest.size() && rest[close] != '"'; ++close) {
      if (rest[close] != '\\') continue;
      std::size_t used = 0;
      if (!escaped_char(rest.substr(close + 1), used)) return std::nullopt;
      close += used;
      escaped = true;
    }
    if (close >= rest.size()) return std::nullopt;
    return std::pair{Scalar{ScalarStyle::DoubleQuoted, rest.substr(1, close - 1), escaped}, close + 1};
  }
  for (;; close += 2) {
    close = rest.find('\'', close);
    if (close == std::string_view::npos) return std::nullopt;
    if (close + 1 == rest.size() || rest[close + 1] != '\'') break;
    escaped = true;
  }
  return std::pair{Scalar{ScalarStyle::SingleQuoted, rest.substr(1, close - 1), escaped}, close + 1};
}

// Whether a plain scalar may start with `rest`: not with an indicator, but
// for "-" before a character that is no blank ("-5", "-x").
bool starts_plain(std::string_view rest) {
  const char first = rest.front();
  return !kIndicator[static_cast<unsigned char>(first)] || (first == '-' && rest.size() > 1 && rest[1] != ' ');
}

// The scalar that `rest` (from its first character to the line's end,
// not blank) holds, or none when it holds anything else or may go on past
// the line's end.
std::optional<Scalar> line_scalar(std::string_view rest) {
  if (rest.front() == '"' || rest.front() == '\'') {
    const auto q = quoted(rest);
    if (!q || !ends_line(rest.substr(q->second))) return std::nullopt;
    return q->first;
  }
  if (!starts_plain(rest)) return std::nullopt;
  // " #" starts a comment; ": " and a final ":" would make it a key.
  std::string_view text = rest.substr(0, rest.find(" #"));
  text = text.substr(0, text.find_last_not_of(' ') + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ':' && (i + 1 == text.size() || text[i + 1] == ' ')) return std::nullopt;
  }
  return Scalar{ScalarStyle::Plain, text, false};
}

// The plain scalar at the start of `rest` inside a flow sequence, up to the
// "," or "]" after it; none when it holds anything whose meaning in a flow
// differs or is subtle (a ":", "#", "?", a bracket or a brace), or starts
// with "-".
std::optional<Scalar> flow_plain(std::string_view rest) {
  if (!starts_plain(rest) || rest.front() == '-') return std::nullopt;
  const std::size_t stop = rest.find_first_of(",]:#?[{}");
  if (stop == std::string_view::npos || (rest[stop] != ',' && rest[stop] != ']')) return std::nullopt;
  const std::string_view text = rest.substr(0, stop);
  return Scalar{ScalarStyle::Plain, text.substr(0, text.find_last_not_of(' ') + 1), false};
}

void assign_value(std::string& out, const Scalar& s) {
  if (!s.escaped) {
    out.assign(s.text);
    return;
  }
  out.reserve(s.text.size());
  for (std::size_t i = 0; i < s.text.size(); ++i) {
    if (s.style == ScalarStyle::SingleQuoted) {
      out += s.text[i];
      if (s.text[i] == '\'') ++i;  // the second of the pair
    } else if (s.text[i] != '\\') {
      out += s.text[i];
    } else {
      std::size_t used = 0;
      base::append_utf8(out, *escaped_char(s.text.substr(i + 1), used));
      i += used;
    }
  }
}

class PlainReader {
 public:
  explicit PlainReader(std::string_view text) : text_(text) {}

  std::optional<Document> read() {
    // Room for a front matter's events without growing (two a line of some
    // twenty bytes, at most); counting the lines first cost more.
    document_.events.reserve(std::min<std::size_t>(text_.size() / 10 + 8, 1024));
    for (std::size_t start = 0; start < text_.size();) {
      std::size_t stop = text_.find('\n', start);
      const bool last = stop == std::string_view::npos;
      if (last) stop = text_.size();
      std::string_view line = text_.substr(start, stop - start);
      // A line may end in CR LF, two characters of one line break; a CR
      // alone is a break too, and is left to libyaml.
      const bool crlf = !last && line.ends_with('\r');
      if (crlf) line.remove_suffix(1);
      const std::optional<std::size_t> chars = line_chars(line);
      if (!chars) return std::nullopt;
      current_ = line;
      line_chars_ = *chars;
      if (!take(line)) return std::nullopt;
      index_ += *chars + (last ? 0 : crlf ? 2 : 1);
      start = stop + 1;
      if (last) {
        last_chars_ = *chars;
      } else {
        ++line_;
      }
    }
    return finish();
  }

 private:
  enum class Shape { None, Mapping, Scalar };

  // The mark of the byte `offset` of the line being read.
  Mark at(std::size_t offset) const {
    std::size_t column = offset;
    if (line_chars_ != current_.size()) {  // characters of more than one byte
      column = 0;
      for (std::size_t i = 0; i < offset; ++i) column += (static_cast<unsigned char>(current_[i]) & 0xC0) != 0x80;
    }
    return Mark{index_ + column, line_, column};
  }

  Event& push(EventKind kind, Mark mark) {
    Event& e = document_.events.emplace_back();
    e.kind = kind;
    e.mark = mark;
    return e;
  }

  void push_scalar(const Scalar& s, Mark mark) {
    Event& e = push(EventKind::Scalar, mark);
    e.scalar_style = s.style;
    assign_value(e.value, s);
    e.bytes = e.value.size();
    bytes_ += e.bytes;
  }

  void push_null(Mark mark) { push_scalar(Scalar{}, mark); }

  // The collection that starts at event `start` ends with the last event.
  void close(std::size_t start, std::size_t bytes_before) {
    Event& e = document_.events[start];
    e.length = document_.events.size() - start;
    e.bytes = bytes_ - bytes_before;
  }

  // One line of the text; false to decline it.
  bool take(std::string_view line) {
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string_view::npos || line[indent] == '#') return true;  // blank, or a comment
    if (line[indent] == '-' && (indent + 1 == line.size() || line[indent + 1] == ' ')) return item(line, indent);
    if (indent != 0) return false;  // a nested mapping, or a value going on
    switch (shape_) {
      case Shape::None:
        if (key_length(line) != 0) {
          shape_ = Shape::Mapping;
          push(EventKind::MappingStart, at(0)).collection_style = CollectionStyle::Block;
          return entry(line);
        }
        return top_scalar(line);
      case Shape::Mapping:
        return entry(line);
      case Shape::Scalar:
        return false;  // a plain scalar would go on, a quoted one fail
    }
    return false;
  }

  // A lone scalar as the document, at column 0.
  bool top_scalar(std::string_view line) {
    if (line.starts_with("---") || line.starts_with("...")) return false;  // document markers
    const std::optional<Scalar> s = line_scalar(line);
    if (!s) return false;
    shape_ = Shape::Scalar;
    push_scalar(*s, at(0));
    return true;
  }

  // A line "key: value" of the mapping.
  bool entry(std::string_view line) {
    const std::size_t key = key_length(line);
    if (key == 0) return false;
    end_value(at(0));
    push_scalar(Scalar{ScalarStyle::Plain, line.substr(0, key), false}, at(0));
    const std::size_t value = line.find_first_not_of(' ', key + 1);
    if (value == std::string_view::npos || line[value] == '#') {
      // Empty so far: a null, unless a sequence follows on the next lines.
      pending_null_ = at(key + 1);
      return true;
    }
    if (line[value] == '[') return flow_sequence(line, value);
    const std::optional<Scalar> s = line_scalar(line.substr(value));
    if (!s) return false;
    push_scalar(*s, at(value));
    return true;
  }

  // A sequence of scalars "[a, 'b', \"c\"]" as a key's value, whole on its
  // line from `open`, its "[".
  bool flow_sequence(std::string_view line, std::size_t open) {
    const std::size_t start = document_.events.size();
    const std::size_t bytes_before = bytes_;
    push(EventKind::SequenceStart, at(open)).collection_style = CollectionStyle::Flow;
    std::size_t i = line.find_first_not_of(' ', open + 1);
    if (i != std::string_view::npos && line[i] != ']') {
      for (;;) {  // an item, then "," or "]"
        if (i == std::string_view::npos) return false;
        const std::string_view rest = line.substr(i);
        std::size_t after = 0;
        if (rest.front() == '"' || rest.front() == '\'') {
          const auto q = quoted(rest);
          if (!q) return false;
          push_scalar(q->first, at(i));
          after = i + q->second;
        } else {
          const std::optional<Scalar> s = flow_plain(rest);
          if (!s) return false;
          push_scalar(*s, at(i));
          after = i + s->text.size();
        }
        i = line.find_first_not_of(' ', after);
        if (i == std::string_view::npos || (line[i] != ',' && line[i] != ']')) return false;
        if (line[i] == ']') break;
        i = line.find_first_not_of(' ', i + 1);
        if (i != std::string_view::npos && line[i] == ']') break;  // after a last ","
      }
    }
    if (i == std::string_view::npos) return false;
    push(EventKind::SequenceEnd, at(i));
    close(start, bytes_before);
    return ends_line(line.substr(i + 1));
  }

  // A line "- value" of a sequence that is a mapping's value.
  bool item(std::string_view line, std::size_t indent) {
    if (shape_ != Shape::Mapping) return false;
    if (pending_null_) {
      pending_null_.reset();
      sequence_ = document_.events.size();
      sequence_bytes_ = bytes_;
      sequence_indent_ = indent;
      push(EventKind::SequenceStart, at(indent)).collection_style = CollectionStyle::Block;
    } else if (!sequence_ || sequence_indent_ != indent) {
      return false;  // a sequence not under a key, or one of another depth
    }
    const std::size_t value = line.find_first_not_of(' ', indent + 1);
    if (value == std::string_view::npos || line[value] == '#') {  // empty, maybe with a comment
      push_null(at(indent + 1));
      return true;
    }
    const std::optional<Scalar> s = line_scalar(line.substr(value));
    if (!s) return false;
    push_scalar(*s, at(value));
    return true;
  }

  // The value of the last key ends where `mark` stands: its sequence
  // ends, or its empty value is a null.
  void end_value(Mark mark) {
    if (sequence_) {
      push(EventKind::SequenceEnd, mark);
      close(*sequence_, sequence_bytes_);
      sequence_.reset();
    }
    if (pending_null_) {
      push_null(*pending_null_);
      pending_null_.reset();
    }
  }

  std::optional<Document> finish() {
    // libyaml ends the stream on a line of its own, but first ends the
    // block collections indented deeper than where the text stopped.
    const Mark end{index_, line_ + (last_chars_ != 0 ? 1 : 0), 0};
    if (shape_ == Shape::Mapping) {
      const bool before_line_end = sequence_ && last_chars_ != 0 && sequence_indent_ > last_chars_;
      end_value(before_line_end ? Mark{index_, line_, last_chars_} : end);
      push(EventKind::MappingEnd, end);
      close(0, 0);
    }
    return std::move(document_);
  }

  std::string_view text_;
  Document document_;
  Shape shape_ = Shape::None;
  std::size_t index_ = 0;  // characters before the line
  std::size_t line_ = 0;
  std::size_t last_chars_ = 0;  // characters after the last line feed
  std::string_view current_;    // the line being read
  std::size_t line_chars_ = 0;  // its characters
  std::size_t bytes_ = 0;       // scalar text so far
  std::optional<Mark> pending_null_;
  std::optional<std::size_t> sequence_;  // where the open sequence starts
  std::size_t sequence_bytes_ = 0;
  std::size_t sequence_indent_ = 0;
};

}  // namespace

std::optional<Document> read_plain_document(std::string_view text) { return PlainReader(text).read(); }

}  // namespace qm::codec::yaml::detail
