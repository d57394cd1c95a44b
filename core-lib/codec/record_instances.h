// Readers and writers of a record compiled once for the whole program. The
// generic reader and writer are templates: every file that reads a record
// would otherwise compile its whole reader again, which for a deep record
// (a map's state, the daemon's status) costs most of the file's build time.
//
// A record group's header declares its entry points after the descriptors,
// and one .cpp of the group compiles them:
//
//   // map_json.h, after the describe<> declarations (at global scope):
//   QM_CODEC_EXTERN(qm::decisions::maps::MapScreen);
//   // map_json.cpp:
//   QM_CODEC_INSTANTIATE(qm::decisions::maps::MapScreen);
//
// Callers change nothing: codec::read_from_text<MapScreen>(text) and
// codec::to_json_text(screen) call the compiled functions. Only the JSON
// entry points below are shared; read_from_query, read_from_content and the
// YAML ones still compile where they are used.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core-lib/codec/codec.h"

#define QM_CODEC_ENTRY_POINTS_(kind, T)                                                                        \
  kind template ::qm::Result<T> qm::codec::read_from_text<T>(std::string_view);                               \
  kind template std::expected<T, ::qm::codec::DocumentFailure> qm::codec::read_document<T>(std::string_view); \
  kind template ::qm::Result<T> qm::codec::read_from_value<T>(::qm::json::Value);                             \
  kind template void qm::codec::append_json_text<T>(std::string&, const T&, ::qm::json::Layout);              \
  kind template std::string qm::codec::to_json_text<T>(const T&, ::qm::json::Layout);                         \
  kind template ::qm::json::Value qm::codec::to_json_value<T>(const T&)

// In the group's header: the entry points of T are compiled elsewhere.
#define QM_CODEC_EXTERN(T) QM_CODEC_ENTRY_POINTS_(extern, T)
// In exactly one .cpp of the group: compile them here.
#define QM_CODEC_INSTANTIATE(T) QM_CODEC_ENTRY_POINTS_(, T)
