#include "decisions/library_bundle.h"

#include <array>
#include <string>

namespace qm::decisions {

bool is_library_bundle(std::string_view name) {
  constexpr std::array<std::string_view, 6> kSuffixes = {".photoslibrary", ".musiclibrary", ".lrdata",
                                                         ".lrlibrary",     ".aplibrary",    ".migratedphotolibrary"};
  if (name.size() < 7) return false;
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view s : kSuffixes)
    if (std::string_view(lower).ends_with(s)) return true;
  return false;
}

}  // namespace qm::decisions
