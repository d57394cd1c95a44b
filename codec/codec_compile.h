// The one copy of a record's JSON readers and writers, for the records marked
// QM_CODEC_COMPILED_ONCE (describe.h). A source file of the record's group
// includes this header and names each of its records once:
//   #include "codec/codec_compile.h"
//   #include "core/models/config_record.h"
//   QM_CODEC_COMPILE(qm::models::AppConfig);   // at file scope
// A record marked and never named here fails to link.
#pragma once

#include "codec/codec.h"

namespace qm::codec::detail {

template <class T, class S>
ReadStatus read_once(S& src, T& out, std::string_view expected, bool variant) {
  return RecordCodec<T>::read_here(src, out, expected, variant);
}

template <class T, class W>
void write_fields_once(W& w, const T& v) {
  RecordCodec<T>::write_members(w, v);
}

}  // namespace qm::codec::detail

// All of a record's code; or a part of it, to spread the largest records over
// files compiled side by side.
#define QM_CODEC_COMPILE(T)         \
  QM_CODEC_COMPILE_TEXT_READER(T);  \
  QM_CODEC_COMPILE_VALUE_READER(T); \
  QM_CODEC_COMPILE_WRITERS(T)
// T names a type in a declaration, where parentheses cannot go.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define QM_CODEC_COMPILE_TEXT_READER(T) \
  QM_CODEC_COMPILE_IN_DETAIL(           \
      T, template ReadStatus read_once<T, JsonTextSource>(JsonTextSource&, T&, std::string_view, bool);)
#define QM_CODEC_COMPILE_VALUE_READER(T) \
  QM_CODEC_COMPILE_IN_DETAIL(T,          \
                             template ReadStatus read_once<T, ValueSource>(ValueSource&, T&, std::string_view, bool);)
// NOLINTEND(bugprone-macro-parentheses)
#define QM_CODEC_COMPILE_WRITERS(T)                                                                        \
  QM_CODEC_COMPILE_IN_DETAIL(T, template void write_fields_once<T, json::Writer>(json::Writer&, const T&); \
                             template void write_fields_once<T, ValueBuilder>(ValueBuilder&, const T&);)
#define QM_CODEC_COMPILE_IN_DETAIL(T, ...)                                                              \
  namespace qm::codec::detail {                                                                         \
  static_assert(compiled_once<T>, "QM_CODEC_COMPILE names a record not marked QM_CODEC_COMPILED_ONCE"); \
  __VA_ARGS__                                                                                           \
  }                                                                                                     \
  static_assert(true)
