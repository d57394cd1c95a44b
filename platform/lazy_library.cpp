#include "platform/lazy_library.h"

#include <dlfcn.h>

namespace qm::platform {

void* open_library(const char* soname, std::string& failure) {
  void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    failure = std::string("could not load ") + soname + (why ? std::string(": ") + why : std::string());
  }
  return library;
}

void* library_symbol(void* library, const char* name, std::string& failure) {
  if (library == nullptr) return nullptr;
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr && failure.empty()) failure = std::string("the loaded library has no ") + name;
  return symbol;
}

}  // namespace qm::platform
