// YAML events as our own small types, a loader that turns a YAML text into
// the events of its documents (libyaml underneath), and a cursor that reads
// one document's events with aliases followed, a nesting budget and the key
// path and position that every failure carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace qm::codec::yaml {

// A place in the text as libyaml counts it: index and column in characters,
// line and column from 0.
struct Mark {
  std::size_t index = 0;
  std::size_t line = 0;
  std::size_t column = 0;
};

enum class EventKind : std::uint8_t {
  Scalar,
  SequenceStart,
  SequenceEnd,
  MappingStart,
  MappingEnd,
  Alias,
};

// Any: the emitter picks (only when writing); the parser always reports the
// style it met.
enum class ScalarStyle : std::uint8_t { Any, Plain, SingleQuoted, DoubleQuoted, Literal, Folded };
enum class CollectionStyle : std::uint8_t { Any, Block, Flow };

inline constexpr std::string_view kTagNull = "tag:yaml.org,2002:null";
inline constexpr std::string_view kTagBool = "tag:yaml.org,2002:bool";
inline constexpr std::string_view kTagInt = "tag:yaml.org,2002:int";
inline constexpr std::string_view kTagFloat = "tag:yaml.org,2002:float";
inline constexpr std::string_view kTagStr = "tag:yaml.org,2002:str";

struct Event {
  EventKind kind = EventKind::Scalar;
  ScalarStyle scalar_style = ScalarStyle::Any;
  CollectionStyle collection_style = CollectionStyle::Any;
  std::string tag;         // full tag ("tag:yaml.org,2002:int", "!done"); empty when none
  std::string anchor;      // the anchor on a node, or the name an alias refers to
  std::string value;       // a scalar's text
  Mark mark;               // where the event starts in its text
  std::size_t target = 0;  // an alias: index of the anchored event in its document
  std::size_t length = 1;  // the events of the node that starts here, its end included
  std::size_t bytes = 0;   // the scalar text of the node that starts here (an alias's own: none)

  bool is_scalar() const { return kind == EventKind::Scalar; }
  bool is_plain() const { return kind == EventKind::Scalar && scalar_style == ScalarStyle::Plain; }
  // A tag written with one exclamation mark and a name (`!done`, or `!` alone).
  bool has_local_tag() const { return !tag.empty() && tag.front() == '!'; }

  static Event scalar(std::string text, ScalarStyle style = ScalarStyle::Any, std::string tag = {});
  static Event mapping_start(CollectionStyle style = CollectionStyle::Block);
  static Event mapping_end();
  static Event sequence_start(CollectionStyle style = CollectionStyle::Block);
  static Event sequence_end();
  static Event alias(std::string name);

  // Equal in what the YAML text says: kind, styles, tag, anchor and text.
  // Where an event stood is not compared.
  friend bool operator==(const Event& a, const Event& b) {
    return a.kind == b.kind && a.scalar_style == b.scalar_style && a.collection_style == b.collection_style &&
           a.tag == b.tag && a.anchor == b.anchor && a.value == b.value;
  }
};

// The events of one document, without the stream and document markers. A
// parse failure met inside the document is kept and reported only when a
// reader gets past the last event before it. Loading stops at a collection
// nested deeper than the nesting budget (kept as the last event, so that
// the reader that enters it fails with its key path), as past that point no
// reader could go on.
struct Document {
  std::vector<Event> events;
  std::optional<Error> fault;
};

inline constexpr std::string_view kEndOfStream = "EOF while parsing a value";
inline constexpr std::string_view kMoreThanOneDocument =
    "deserializing from YAML containing more than one document is not supported";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
inline constexpr std::string_view kRepetitionLimit = "repetition limit exceeded";
inline constexpr std::string_view kUnknownAnchor = "unknown anchor";

// " at line L column C" for a mark, columns counted in bytes of `text`; empty
// for the very start of the text.
std::string position_suffix(std::string_view text, const Mark& mark);

namespace detail {

// Asks a loader to read with libyaml alone, never the plain reading below:
// for the tests that hold the two readings to each other.
struct LibyamlOnly {};

// The document of a text written in the plain form front matter nearly
// always takes, read without libyaml and exactly as libyaml reads it (the
// same events, marks, lengths and bytes): a block mapping at column 0 whose
// keys are plain words, each value a scalar on its key's line (plain or
// quoted) or empty, or a block sequence of such scalars; or a lone scalar
// on one line; or no document at all. Blank lines and comments may stand
// between and after; lines end in LF or CR LF. None for any other text
// (nothing read): a character libyaml treats specially, a tab, a value
// that may go on over lines, anything libyaml could fail on.
std::optional<Document> read_plain_document(std::string_view text);

}  // namespace detail

// Parses a text document by document. The text must outlive the loader.
// A text in the plain form is read without libyaml, to the same events.
class Loader {
 public:
  explicit Loader(std::string_view text);
  Loader(std::string_view text, detail::LibyamlOnly);
  ~Loader();
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // The next document, or none when the stream has ended. The first call
  // always gives a document: for a text without any, one without events.
  std::optional<Document> next_document();

  std::string_view text() const { return text_; }

 private:
  struct Parser;
  std::string_view text_;
  std::unique_ptr<Parser> parser_;  // made when libyaml is first needed
  std::size_t documents_ = 0;
  bool ended_ = false;
  bool plain_ = true;  // the plain reading may be tried
};

// Reads the events of one document. What is read in place of aliases is
// counted, however the aliases nest: a document may expand to no more than
// 100 times its own events and never to more than a million events, nor to
// more scalar text than 64 times its own text (1 MiB at the least); more
// fails with "repetition limit exceeded". So a short text of aliases can
// neither take minutes nor gigabytes to read. Mappings and sequences entered
// count against a budget of 128 levels.
class Cursor {
 public:
  static constexpr int kDepthBudget = 128;
  static constexpr std::size_t kExpansionPerEvent = 100;
  static constexpr std::size_t kMaxExpandedEvents = 1'000'000;
  static constexpr std::size_t kExpandedBytesPerTextByte = 64;
  static constexpr std::size_t kMinExpandedBytes = 1024 * 1024;

  Cursor(const Document& document, std::string_view text);

  // The event at the reading position. Past the last event: the document's
  // parse failure, else "EOF while parsing a value".
  Result<const Event*> peek() const;
  // The same, and moves past it.
  Result<const Event*> next();

  // Reads one node with `read`. When the node is an alias, the anchored node
  // is read in its place and reading goes on after the alias.
  template <class Read>
  auto read_node(Read&& read) -> decltype(read()) {
    auto resume = follow_alias();
    if (!resume) return std::unexpected(resume.error());
    auto result = read();
    if (*resume) resume_at(**resume);
    return result;
  }

  // When the event at the reading position is an alias: counts the anchored
  // node's events against the expansion limit, moves to the anchored node and
  // answers where reading goes on after the alias. Otherwise answers none.
  Result<std::optional<std::size_t>> follow_alias();
  void resume_at(std::size_t position) { pos_ = position; }
  // The node an alias stands for.
  const Event& anchored(const Event& alias) const { return document_->events[alias.target]; }
  // Every event of the document.
  std::span<const Event> events() const { return document_->events; }
  // The events from `from` up to the reading position.
  std::span<const Event> events_since(std::size_t from) const {
    return std::span<const Event>(document_->events).subspan(from, pos_ - from);
  }
  std::size_t position() const { return pos_; }

  // Moves past one whole node without reading it; aliases are not followed.
  Result<void> skip_node();

  // Takes one level of the nesting budget for a collection that starts at
  // `start`; leave() gives it back.
  Result<void> enter(const Event& start);
  void leave() { ++depth_; }

  // The key path of the node being read: a mapping key, a sequence position,
  // or the unreadable key of a mapping whose key is not text.
  // `key` must outlive its place on the path.
  void push_key(std::string_view key) { path_.push_back({Segment::Key, key, 0}); }
  void push_index(std::size_t index) { path_.push_back({Segment::Index, {}, index}); }
  void push_unknown() { path_.push_back({Segment::Unknown, {}, 0}); }
  void pop() { path_.pop_back(); }
  // "." at the top, else `key`, `list[0]`, `list[0].key`.
  std::string path() const;

  // A failure of the node that starts at `at`: "path: message at line L
  // column C", without the path at the top and without the position at the
  // very start of the text.
  Error fail(const Event& at, std::string_view message) const;

  std::string_view text() const { return text_; }

 private:
  struct Segment {
    enum Kind { Key, Index, Unknown } kind;
    std::string_view key;
    std::size_t index;
  };

  const Document* document_;
  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = kDepthBudget;
  std::size_t expanded_ = 0;        // events read in place of aliases
  std::size_t expanded_bytes_ = 0;  // scalar text read in place of aliases
  std::vector<Segment> path_;
};

// Reads the one document of a text with `read`. A text without a document
// fails with "EOF while parsing a value" when read; a second document fails
// the read once the first has been read.
template <class Read>
auto read_document(std::string_view text, Read&& read) -> decltype(read(std::declval<Cursor&>())) {
  Loader loader(text);
  std::optional<Document> document = loader.next_document();
  Cursor cursor(*document, text);
  auto result = read(cursor);
  if (!result) return result;
  if (loader.next_document()) return std::unexpected(Error(std::string(kMoreThanOneDocument)));
  return result;
}

}  // namespace qm::codec::yaml
