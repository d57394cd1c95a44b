// Package folders of photo and music libraries (".photoslibrary" and the
// like) whose insides belong to another program: media walks pass them over.
#pragma once

#include <string_view>

namespace qm::decisions {

// True when the file name (not a path), ASCII letters lower-cased, ends with
// one of the library suffixes.
bool is_library_bundle(std::string_view name);

}  // namespace qm::decisions
