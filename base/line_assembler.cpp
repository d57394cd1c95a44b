#include "base/line_assembler.h"

namespace qm::base {

std::vector<std::string> LineAssembler::push(std::string_view piece) {
  std::vector<std::string> lines;
  const std::string_view enders = ends_ == Ends::lf ? std::string_view("\n") : std::string_view("\r\n");
  while (!piece.empty()) {
    size_t end = piece.find_first_of(enders);
    if (end == std::string_view::npos) {
      partial_.append(piece);
      break;
    }
    partial_.append(piece.substr(0, end));
    if (ends_ == Ends::lf && !partial_.empty() && partial_.back() == '\r') partial_.pop_back();
    lines.push_back(std::move(partial_));
    partial_.clear();
    piece.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::string> LineAssembler::finish() {
  if (partial_.empty()) return std::nullopt;
  std::string rest = std::move(partial_);
  partial_.clear();
  if (ends_ == Ends::lf && rest.back() == '\r') rest.pop_back();
  return rest;
}

}  // namespace qm::base
