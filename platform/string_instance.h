// std::string's member functions compiled once for the whole program.
//
// libstdc++ declares its own explicit instance of std::string only up to
// C++17 (its shared library holds no C++20 members), so at C++23 every unit
// that uses a string compiles its own copy of the out-of-line members
// (_M_replace, _M_mutate, _M_append, find, compare ...): a few kilobytes of
// code in each of hundreds of objects, which the linker then folds into one.
// Declared here as instantiated elsewhere, they are compiled once, in
// platform/string_instance.cpp, with every member C++23 adds; calls that the
// optimiser inlines are inlined as before.
//
// The libraries' precompiled header includes this header, so every unit of
// a target that takes it (and links qm_platform, as they all do) sees it.
#pragma once

#include <string>

extern template class std::basic_string<char>;
