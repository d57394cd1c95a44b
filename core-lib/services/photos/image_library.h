// The image library (libvips), opened on first use instead of at program
// start: it and the hundred libraries it loads cost every start of the
// daemon, of its hooks and of its tools about 60 ms, and most of those runs
// make no image.
//
//   #include <vips/vips.h>                       // declarations only
//   if (!image_library::open()) return fail(image_library::failure());
//   auto* black = QM_IMAGE_FUNCTION(vips_black);  // null when missing
#pragma once

#include <string>

namespace qm::photos::image_library {

// Opens and starts the library once; false when it cannot be opened or
// started (the reason in failure()).
bool open();
const std::string& failure();

// A function of the library or of a library it loaded; null when the library
// is not open or has no such function.
void* symbol(const char* name);

template <class F>
F* function(const char* name) {
  return reinterpret_cast<F*>(symbol(name));
}

}  // namespace qm::photos::image_library

// The library's function of this name, typed as its declaration.
#define QM_IMAGE_FUNCTION(name) (::qm::photos::image_library::function<decltype(name)>(#name))
