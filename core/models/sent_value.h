// A record member for a key that a reply may leave out or write as null,
// the two kept apart (a std::optional reads null as none). Declared
// .defaulted().omit_if(not_sent), a key left out stays out when written
// again and a null is written as null.
//
//   struct Reply { SentValue version; };
//   field(&Reply::version, "version").defaulted().omit_if(not_sent)
//   // {} reads as {.sent = false}; {"version":null} as {.sent = true, .value = null}
#pragma once

#include "codec/codec.h"
#include "codec/json_value.h"

namespace qm::models {

struct SentValue {
  bool sent = false;
  json::Value value{};
};

inline bool not_sent(const SentValue& v) { return !v.sent; }

}  // namespace qm::models

namespace qm::codec {

template <>
struct Codec<models::SentValue> {
  template <Source S>
  static ReadStatus read(S& src, models::SentValue& out) {
    out.sent = true;
    return Codec<json::Value>::read(src, out.value);
  }
  template <class W>
  static void write(W& w, const models::SentValue& v) {
    Codec<json::Value>::write(w, v.value);
  }
};

}  // namespace qm::codec
