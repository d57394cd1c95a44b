#include "desktop-app/dispatch/edition_gate.h"

#include <fmt/format.h>

namespace qm::desktop {

bool product_serves(std::string_view product, Family family) {
  switch (family) {
    case Family::none:
      return true;
    case Family::quillmoor:
      return product == "Quillmoor";
    case Family::tonewell:
      return product == "Tonewell";
    case Family::quillmoor_tonewell:
      return product == "Quillmoor" || product == "Tonewell";
    case Family::areas:
      return product == "Hearthly";
    case Family::pennyrook:
      return product == "Pennyrook";
  }
  return false;
}

std::optional<std::string> edition_refusal(Family family, std::string_view name, std::string_view product) {
  if (product_serves(product, family)) return std::nullopt;
  switch (family) {
    case Family::quillmoor:
      return fmt::format("{} is a Quillmoor command and this is a {} build", name, product);
    case Family::tonewell:
      return fmt::format("{} is a Tonewell command, and this is {}", name, product);
    case Family::quillmoor_tonewell:
      return fmt::format("{} belongs to Quillmoor and Tonewell, and this is a {} build", name, product);
    case Family::areas:
      return fmt::format("{} is an areas command and this is a {} build", name, product);
    case Family::pennyrook:
      return fmt::format("{} is a Pennyrook command and this is a {} build", name, product);
    case Family::none:
      break;
  }
  return std::nullopt;
}

}  // namespace qm::desktop
