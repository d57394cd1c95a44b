// The message documents: one JSON document of interface texts per locale
// tag and group, kept as data/messages/<locale>/<group>.json in the source
// tree and compiled into the programs (cmake/embed_messages.cmake).
//
//   for (const TextDocument& d : embedded_text_documents()) ...   // en/app, en/map, ...
//   auto texts = read_text_document("sv", "shell", json);          // key -> text
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::decisions {

struct TextDocument {
  std::string_view locale;  // "en", "sv-FI"
  std::string_view group;   // "app", "shell", ...
  std::string_view json;    // one object whose members are all strings
};

// Every document built into this program, sorted by locale and group.
std::span<const TextDocument> embedded_text_documents();

// One stored document of texts: a JSON object whose members are all
// strings. Fails with "data/messages/<locale>/<group>.json is not a flat
// string map: <why>" for anything else.
Result<std::map<std::string, std::string>> read_text_document(std::string_view locale, std::string_view group,
                                                              std::string_view json_text);

}  // namespace qm::decisions
