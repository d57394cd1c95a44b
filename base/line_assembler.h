// Splits a byte stream that arrives in arbitrary pieces into lines, keeping a
// partial line until the piece that ends it arrives (newline-delimited event
// streams, a child's output read in chunks).
//
//   qm::base::LineAssembler lines;
//   for (auto piece : pieces)
//     for (const std::string& line : lines.push(piece)) handle(line);
//   if (auto last = lines.finish()) handle(*last);   // a final line without its end
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::base {

class LineAssembler {
 public:
  enum class Ends {
    lf,        // a line feed ends a line; a carriage return before it is dropped
    cr_or_lf,  // a carriage return or a line feed ends a line (progress output)
  };
  explicit LineAssembler(Ends ends = Ends::lf) : ends_(ends) {}

  // The lines that `piece` completes, without their line ends, in order.
  std::vector<std::string> push(std::string_view piece);
  // The unterminated rest, none when empty; the assembler is then empty.
  std::optional<std::string> finish();
  // Bytes held for the line in progress.
  size_t pending() const { return partial_.size(); }

 private:
  Ends ends_;
  std::string partial_;
};

}  // namespace qm::base
