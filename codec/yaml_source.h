// The YAML source of the record readers: the generic reader loop of codec.h
// over the events of one YAML document. Typed fields take the scalar that
// stands in their place and check it against their own kind (a quoted "5" is
// no number); optional values are absent for an empty plain scalar and the
// plain null words; records and lists take an empty plain scalar as empty;
// enumeration words may also be written as a local tag (`!done`). Failures
// carry the key path and " at line L column C" of the node where they arose.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/source.h"
#include "codec/yaml_event.h"

namespace qm::codec {

class YamlSource {
 public:
  // `keep_written`: the top record captures its unknown keys as written
  // (YamlExtraKeys). Their values are then read loosely, so that no value
  // can fail the record: a scalar that no kind fits is its text, a key met
  // twice in a nested mapping is kept twice (the later value wins as data).
  explicit YamlSource(yaml::Cursor& cursor, bool keep_written = false) : cursor_(cursor), keep_written_(keep_written) {}

  ReadResult<bool> read_bool(std::string_view expected);
  ReadResult<json::Number> read_number(std::string_view expected);
  ReadResult<std::string> read_string(std::string_view expected);
  ReadResult<bool> take_null();
  ReadStatus read_unit(std::string_view expected);
  ReadFailure fail_here(std::string text);

  ReadStatus begin_seq(std::string_view expected);
  ReadResult<bool> next_element();
  std::size_t size_hint() const { return 0; }
  ReadStatus end_seq(ReadStatus body);

  ReadStatus begin_map(std::string_view expected);
  ReadResult<std::optional<std::string_view>> next_key();
  ReadStatus before_value() { return {}; }
  ReadStatus skip_value();
  ReadStatus end_map(ReadStatus body);

  ReadResult<Shape> begin_record(std::string_view expected, bool array_form, bool variant);
  ReadStatus end_record(Shape, ReadStatus body) { return end_map(std::move(body)); }

  ReadResult<json::Value> read_any();
  ReadResult<Content> read_content();

  ReadResult<EnumHead> begin_enum();
  ReadStatus end_enum(const EnumHead& head, ReadStatus body);
  ReadResult<TaggedHead> read_tagged(std::string_view tag, std::string_view expected,
                                     std::span<const std::string_view> words);

  // A failure the loop made and no collection has placed yet, placed at the
  // top of the document.
  ReadFailure place(ReadFailure failure) const;

  // With `keep_written`, every value the top record read as content (the
  // values of the keys it captures), with its key and its events as written;
  // an alias to a node outside the value takes that node's events once, the
  // node's anchor kept where a later alias in the value still refers to it.
  struct Captured {
    yaml::Event key;
    std::vector<yaml::Event> events;
  };
  std::vector<Captured> take_captured() { return std::move(captured_); }

 private:
  struct Frame {
    enum Kind { Sequence, Mapping, Empty, Enum } kind;
    const yaml::Event* start;           // where the collection (or enumeration) begins
    std::optional<std::size_t> resume;  // entered through an alias: where reading goes on
    bool entered = false;               // took a level of the nesting budget
    std::size_t index = 0;              // next element of a sequence
    bool segment = false;               // a key or index of this frame is on the path
    std::string_view key_expected;      // "field identifier" in records, "a string" in maps
  };

  // The node at the reading position with an alias followed; the node's
  // start becomes the place of fail_here().
  ReadResult<const yaml::Event*> open(std::optional<std::size_t>& resume);
  void close(const std::optional<std::size_t>& resume) {
    if (resume) cursor_.resume_at(*resume);
  }
  ReadFailure fail_at(const yaml::Event& at, std::string_view text) const;
  ReadResult<Content> content_here();
  std::unexpected<ReadFailure> type_failure(const yaml::Event& at, std::string_view expected) const;
  ReadStatus begin_collection(Frame::Kind kind, std::string_view expected, std::string_view key_expected);
  ReadStatus end_collection(ReadStatus body);
  void drop_segment(Frame& frame);

  yaml::Cursor& cursor_;
  std::vector<Frame> frames_;
  const yaml::Event* value_ = nullptr;      // the node being read, where fail_here() places
  const yaml::Event* key_event_ = nullptr;  // the last key read
  std::vector<Captured> captured_;
  bool keep_written_ = false;
};

}  // namespace qm::codec
