// The JSON text pull parser. It reads one document from a byte text and reports
// failures with the texts and positions that every JSON text reader of the
// system uses: " at line L column C", lines from 1 and columns counting bytes
// (column 0 names the place before the first byte of a line). Arrays and
// objects nest 127 deep; the 128th opening bracket fails with "recursion limit
// exceeded". Skipping a value keeps its own explicit stack and has no depth
// limit. Only blank, tab, line feed and carriage return are white space.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "codec/content.h"
#include "codec/json_number.h"
#include "codec/json_value.h"
#include "codec/read_failure.h"
#include "platform/error.h"

namespace qm::json {

// The reader's syntax texts.
inline constexpr std::string_view kEofWhileParsingValue = "EOF while parsing a value";
inline constexpr std::string_view kEofWhileParsingList = "EOF while parsing a list";
inline constexpr std::string_view kEofWhileParsingObject = "EOF while parsing an object";
inline constexpr std::string_view kEofWhileParsingString = "EOF while parsing a string";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidUnicodeCodePoint = "invalid unicode code point";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kKeyMustBeAString = "key must be a string";
inline constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kRecursionLimitExceeded = "recursion limit exceeded";

// A stack of items that move as bytes (json::Value, json::Member): a push is
// inline and only growing is a call. An item pushed must not live in the
// stack itself.
template <class T>
class ByteStack {
 public:
  ByteStack() = default;
  ByteStack(const ByteStack& o) {
    reserve(o.size_);
    for (; size_ < o.size_; ++size_) new (data_ + size_) T(o.data_[size_]);
  }
  ByteStack(ByteStack&& o) noexcept : data_(o.data_), size_(o.size_), cap_(o.cap_) {
    o.data_ = nullptr;
    o.size_ = o.cap_ = 0;
  }
  ByteStack& operator=(ByteStack o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(cap_, o.cap_);
    return *this;
  }
  ~ByteStack() {
    truncate(0);
    std::free(data_);
  }

  std::size_t size() const noexcept { return size_; }
  T* data() noexcept { return data_; }
  T& operator[](std::size_t i) noexcept { return data_[i]; }
  T& back() noexcept { return data_[size_ - 1]; }
  template <class... Args>
  [[gnu::always_inline]] T& emplace_back(Args&&... args) {
    if (size_ == cap_) [[unlikely]]
      grow();
    T* p = new (data_ + size_) T(std::forward<Args>(args)...);
    ++size_;
    return *p;
  }
  // Destroys the items from `n` on.
  void truncate(std::size_t n) noexcept {
    while (size_ > n) data_[--size_].~T();
  }
  // Drops the items from `n` on without destroying them: they were moved
  // elsewhere as bytes.
  void forget(std::size_t n) noexcept { size_ = n; }

 private:
  [[gnu::noinline]] void grow() { reserve(cap_ ? cap_ * 2 : 256); }
  void reserve(std::size_t n) {
    if (n <= cap_) return;
    void* block = std::realloc(static_cast<void*>(data_), n * sizeof(T));
    if (!block) throw std::bad_alloc();
    data_ = static_cast<T*>(block);
    cap_ = n;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
};

class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  // Skips white space and answers the next byte, or -1 at the end.
  int peek_ws() {
    // Compact text has no white space: a byte above the blank is the answer.
    if (index_ < text_.size() && static_cast<unsigned char>(text_[index_]) > ' ') {
      return static_cast<unsigned char>(text_[index_]);
    }
    return skip_ws();
  }
  int peek() const { return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : -1; }
  void eat() { ++index_; }
  // Passes over n bytes that a caller has already read and checked itself.
  void advance(std::size_t n) { index_ += n; }
  std::size_t index() const { return index_; }

  // A syntax failure placed after the last byte read, or on the byte about to
  // be read.
  codec::ReadFailure error(std::string_view text) const { return syntax(at(text, index_)); }
  codec::ReadFailure peek_error(std::string_view text) const {
    return syntax(at(text, index_ < text_.size() ? index_ + 1 : text_.size()));
  }
  // A failure of well-formed text that does not fit the record, placed after
  // the last byte read.
  codec::ReadFailure data_error(std::string_view text) const { return at(text, index_); }
  // Adds the position after the last byte read to a failure that has none yet.
  codec::ReadFailure fix(codec::ReadFailure f) const;

  // The rest of null, true or false after its first letter was eaten.
  codec::ReadStatus parse_ident(std::string_view rest);
  // A number starting at '-' or a digit (not yet eaten).
  codec::ReadResult<Number> parse_number();
  // A string after its opening quote was eaten; the view lies in the text or
  // in a scratch buffer and stays valid until the next string is read.
  codec::ReadResult<std::string_view> parse_string();
  // Skips one whole value of any depth with an explicit stack.
  codec::ReadStatus ignore_value();
  // Skips one whole value as ignore_value does, but within the nesting limit
  // of the value readers (a syntax check that builds nothing).
  codec::ReadStatus check_value();
  // One value of any kind into a tree (depth-limited).
  codec::ReadResult<Value> parse_value();
  codec::ReadResult<codec::Content> parse_content();
  // After the document: only white space may follow.
  codec::ReadStatus end();

  // Entering an array or object (before its bracket is eaten) and leaving it.
  codec::ReadStatus enter() {
    if (--remaining_depth_ == 0) return std::unexpected(peek_error(kRecursionLimitExceeded));
    return {};
  }
  void leave() { ++remaining_depth_; }

  // The invalid-type failure for whatever value comes next (scalars are read
  // to be named; arrays and objects are named without reading them).
  codec::ReadFailure peek_invalid_type(std::string_view expected);

  // The ends of arrays and objects, with their syntax failures.
  codec::ReadStatus end_seq();
  codec::ReadStatus end_map();
  codec::ReadStatus parse_object_colon();

 private:
  codec::ReadFailure at(std::string_view text, std::size_t index) const;
  int skip_ws();
  static codec::ReadFailure syntax(codec::ReadFailure f) {
    f.syntax = true;
    return f;
  }
  codec::ReadStatus parse_escape();
  codec::ReadResult<std::string_view> parse_escaped_string(const char* run, bool non_ascii);
  codec::ReadStatus parse_unicode_escape();
  codec::ReadResult<std::uint16_t> decode_hex_escape();
  codec::ReadStatus ignore_string();
  codec::ReadStatus skip_value(bool limit_depth);
  codec::ReadStatus ignore_number();
  template <class Tree>
  codec::ReadResult<Tree> parse_tree();
  template <class Tree>
  Tree build_tree();
  // The steps of build_tree, inlined into it as they were written there.
  template <class Tree>
  [[gnu::always_inline]] inline Tree build_array();
  template <class Tree>
  [[gnu::always_inline]] inline Tree build_object();
  template <class Tree>
  [[gnu::always_inline]] inline Tree failed_tree(codec::ReadFailure f);
  [[gnu::always_inline]] inline int peek_ws_inline();
  template <class Put>
  [[gnu::always_inline]] inline bool read_scalar(int c, Put&& put);
  [[gnu::always_inline]] inline bool read_short_whole(Number& out);
  // A json::Value tree is built on stacks of finished values and members
  // (the strings and keys already made): each container is made in one
  // allocation once its closing bracket is read, its items moved in as bytes.
  //
  // For buffered content a string with no escape waits on the stack as a
  // place in the text (`text` set, `value` unused) and is made once, in its
  // container; any other value is made on the stack and moved once into its
  // container.
  template <class Tree>
  struct TextSlot {
    Tree value;
    const char* text = nullptr;
    std::size_t size = 0;
  };
  // A content member's key is a place in the text, or, when it had an
  // escape, in key_arena_ (which holds the unescaped keys of the open
  // objects).
  template <class Tree>
  struct MemberSlot {
    std::size_t key_at;
    std::size_t key_size;
    bool key_in_arena;
    TextSlot<Tree> value;
  };
  // The keys (in text order) of the object last closed at each depth of
  // parse_value, and the sorted order of its members: objects of one depth
  // mostly share their keys (the records of an array), and one that has the
  // same keys as the last takes its order without sorting again.
  //
  // The shape also foretells the keys of the next object of its depth: a key
  // that is short and has no byte a string must escape is expected as its
  // bytes and closing quote, and text that holds exactly those reads as that
  // key (as parse_string would read it) without a scan.
  struct ShapeKey {
    Str key;
    alignas(16) unsigned char bytes[16];  // the key's bytes, then the quote
    unsigned length = 0;                  // of the key and quote
    unsigned mask = 0;                    // the bytes to compare; 0: not foretold
  };
  struct Shape {
    bool valid = false;
    bool ascending = false;
    // No two keys equal (only an object out of order can repeat a key).
    bool unique = true;
    std::vector<ShapeKey> keys;
    std::vector<std::uint32_t> order;
  };
  template <class Tree, class A>
  void push_slot(std::vector<TextSlot<Tree>>& slots, const A& a);
  template <class Tree>
  auto& element_stack() {
    if constexpr (std::is_same_v<Tree, Value>)
      return element_stack_;
    else
      return content_element_stack_;
  }
  template <class Tree>
  auto& member_stack() {
    if constexpr (std::is_same_v<Tree, Value>)
      return member_stack_;
    else
      return content_member_stack_;
  }
  // The closed array or object of the `n` items at `first` of a stack, moved
  // out of the stack as bytes (the caller forgets them there).
  static Value array_of(Value* first, std::size_t n);
  // `foretold`: every key was read as the shape foretold it, and as many.
  static Value object_of(Member* first, std::size_t n, Shape& shape, bool foretold);

  std::string_view text_;
  std::size_t index_ = 0;
  static constexpr int kMaxDepth = 128;
  int remaining_depth_ = kMaxDepth;
  std::string scratch_;
  std::vector<char> skip_stack_;
  std::optional<codec::ReadFailure> failure_;
  // The elements and members of the open arrays and objects of parse_value
  // and parse_content.
  ByteStack<Value> element_stack_;
  ByteStack<Member> member_stack_;
  std::vector<TextSlot<codec::Content>> content_element_stack_;
  std::vector<MemberSlot<codec::Content>> content_member_stack_;
  std::string key_arena_;
  // One per depth, each in its own block: an open object keeps its shape's
  // place while deeper objects add shapes.
  std::vector<std::unique_ptr<Shape>> shapes_;
};

// Checks that a text is one well-formed document within the nesting limit,
// without building it; failures carry the position suffix.
Result<void> check(std::string_view text);

// Parses a whole document into a value; failures carry the position suffix.
Result<Value> parse(std::string_view text);

}  // namespace qm::json
