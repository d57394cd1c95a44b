// A shared library opened when its first call comes rather than at the
// program's start: for libraries only rare work needs that bring many
// libraries of their own, whose loading every start would otherwise wait for.
//
//   std::string failure;
//   void* lib = open_library("libcurl.so.4", failure);
//   auto init = reinterpret_cast<decltype(&::curl_easy_init)>(library_symbol(lib, "curl_easy_init", failure));
//
// Rules: a library opened stays open for the process's life; a failure (the
// library or a name missing) is kept in `failure`, and the caller answers
// with it rather than calling through a null pointer.
#pragma once

#include <string>

namespace qm::platform {

// The library's handle, or null with `failure` set.
void* open_library(const char* soname, std::string& failure);
// The named symbol of an opened library (null `library` gives null), or null
// with `failure` set when no failure was set before.
void* library_symbol(void* library, const char* name, std::string& failure);

}  // namespace qm::platform
