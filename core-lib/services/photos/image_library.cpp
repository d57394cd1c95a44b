#include "core-lib/services/photos/image_library.h"

#include <dlfcn.h>
#include <vips/vips.h>

#include <fmt/core.h>

namespace qm::photos::image_library {

namespace {

struct Opened {
  void* handle = nullptr;
  std::string failure;
};

// The file name the linker would have recorded: the library's ABI version
// is its current interface less the interfaces it stays compatible with.
std::string library_file() { return fmt::format("libvips.so.{}", VIPS_LIBRARY_CURRENT - VIPS_LIBRARY_AGE); }

template <class F>
F* found_in(void* handle, const char* name) {
  return reinterpret_cast<F*>(::dlsym(handle, name));
}

Opened open_once() {
  Opened out;
  const std::string file = library_file();
  out.handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!out.handle) {
    const char* why = ::dlerror();
    out.failure = fmt::format("the image library ({}) could not be opened: {}", file, why ? why : "unknown reason");
    return out;
  }
  auto* version = found_in<decltype(vips_version)>(out.handle, "vips_version");
  auto* init = found_in<decltype(vips_init)>(out.handle, "vips_init");
  if (!version || !init) {
    out.failure = fmt::format("{} lacks vips_version or vips_init", file);
  } else if (version(3) - version(5) != VIPS_LIBRARY_CURRENT - VIPS_LIBRARY_AGE) {
    out.failure = fmt::format("{} has ABI version {}, this program needs {}", file, version(3) - version(5),
                              VIPS_LIBRARY_CURRENT - VIPS_LIBRARY_AGE);
  } else if (init("quillmoor") != 0) {
    out.failure = "the image library could not start";
  } else {
    return out;
  }
  // Left loaded: a library whose start was tried may have threads running.
  out.handle = nullptr;
  return out;
}

const Opened& opened() {
  static const Opened once = open_once();
  return once;
}

}  // namespace

bool open() { return opened().handle != nullptr; }

const std::string& failure() { return opened().failure; }

void* symbol(const char* name) {
  const Opened& library = opened();
  return library.handle ? ::dlsym(library.handle, name) : nullptr;
}

}  // namespace qm::photos::image_library
