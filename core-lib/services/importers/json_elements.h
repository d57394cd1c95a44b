// A JSON document read piece by piece, as an outside program prints it,
// with the one large array in it taken apart: each element of the array at
// a key path is handed over as a text of its own as soon as it ends, and
// the rest of the document (that array left empty) is kept to be read whole
// at the end. So a reply of any length is read in the memory of one element.
//
//   JsonElementSplitter split({"data", "messages"}, [&](std::string_view m) { return take(m); });
//   for (auto piece : pieces) if (!split.feed(piece)) break;
//   if (split.fault()) fail(*split.fault());
//   auto reply = codec::read_from_text<Reply>(split.rest());   // "messages": []
//
// Rules a caller must know: the splitter checks only the nesting and the
// strings; the texts it hands over are read by the caller's own reader, which
// finds any other fault. An element longer than `most_element_bytes`, or a
// rest longer than `most_rest_bytes`, ends the reading with a fault.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::services::importers {

class JsonElementSplitter {
 public:
  // `path`: the keys from the top object down to the array; empty when the
  // document itself is the array. `on_element` answers false to stop.
  JsonElementSplitter(std::vector<std::string> path, std::function<bool(std::string_view)> on_element,
                      std::size_t most_element_bytes, std::size_t most_rest_bytes);

  // False once the reading ended: a fault, or `on_element` said stop.
  bool feed(std::string_view piece);
  // The element in progress when the document ends is handed over (a cut
  // document then fails in the caller's reader of the rest).
  void finish();

  const std::string& rest() const { return rest_; }
  const std::optional<std::string>& fault() const { return fault_; }
  std::size_t elements() const { return elements_; }

 private:
  struct Frame {
    bool object = false;
    bool expecting_key = false;
    bool target = false;
    std::string key;
  };
  bool byte(char c);
  void structure(char c);
  bool end_element();
  bool opens_target() const;

  std::vector<std::string> path_;
  std::function<bool(std::string_view)> on_element_;
  std::size_t most_element_bytes_, most_rest_bytes_;
  std::vector<Frame> frames_;
  bool in_string_ = false, escaped_ = false, key_string_ = false;
  std::string key_;
  bool in_element_ = false;
  std::size_t element_base_ = 0;  // the depth of the target array's frames
  std::string element_;
  std::string rest_;
  std::size_t elements_ = 0;
  bool stopped_ = false;
  std::optional<std::string> fault_;
};

}  // namespace qm::services::importers
