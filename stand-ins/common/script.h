// What every scripted stand-in shares: its script, a JSON file named by an
// environment variable and read into the stand-in's scenario record, the
// entry of a list that answers the n-th request, and a connection held open
// without an answer (a stall).
//
//   auto scenario = load_script<Scenario>("VUDU_SCRIPT");   // the empty scenario when unset
//   if (const Answer* a = scripted(scenario->generate, n++)) ...
#pragma once

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <fmt/core.h>

#include "codec/codec.h"
#include "base/bounded_read.h"
#include "platform/error.h"

namespace qm::standin {

template <class Scenario>
Result<Scenario> load_script(const char* variable) {
  const char* path = std::getenv(variable);
  if (path == nullptr || *path == '\0') return Scenario{};
  auto text = base::read_bounded(path, base::FileKind::data);
  if (!text) return fail(fmt::format("cannot read the script {}: {}", path, text.error().display()));
  auto scenario = codec::read_from_text<Scenario>(*text);
  if (!scenario) return fail(fmt::format("bad script {}: {}", path, scenario.error().display()));
  return scenario;
}

// The entry for the n-th request (counted from 0): the list's last entry
// answers every later request; none for an empty list.
template <class T>
const T* scripted(const std::vector<T>& list, std::size_t n) {
  if (list.empty()) return nullptr;
  return &list[std::min(n, list.size() - 1)];
}

// Reads and drops what the client sends until it closes the connection.
void hold_until_closed(int fd);

}  // namespace qm::standin
