// Record members for a reader that takes what it understands of a reply and
// lets the rest go: each reads any JSON value and never fails, keeping it
// only when it has the type the reader wants (else none, or an empty list).
// A record made of them reads every JSON object, so a reply of another build
// or a damaged item is shown as far as it goes. Read it with object_as: a
// record also reads from an array, by position, which a reply's item or the
// reply itself must not be taken for.
//
//   struct ItemGlance { LooseText session; LooseInteger spawned_at; };
//   field(&ItemGlance::session, "session").defaulted()
//   // {"session":7,"spawned_at":1.5} reads as {.session = none, .spawned_at = none}
//
//   struct ReplyGlance { LooseList items; };
//   field(&ReplyGlance::items, "items").defaulted()
//   // {"items":"x"} reads as no items; {"items":[1,{}]} as both values, each
//   // then read with object_as<ItemGlance> and skipped when none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codec/codec.h"
#include "codec/json_value.h"

namespace qm::models {

// A text; none for any other value.
struct LooseText {
  std::optional<std::string> text{};
};

// A whole number within the signed 64-bit range; none for a fraction, a
// text, or a number beyond that range.
struct LooseInteger {
  std::optional<std::int64_t> number{};
};

// The items of an array as they came; none for any other value.
struct LooseList {
  std::vector<json::Value> items{};
};

}  // namespace qm::models

namespace qm::codec {

// Each loose member reads any value whole, then keeps what its `keep` takes
// of it; it writes back what it kept, or null.
template <class T>
struct LooseCodec {
  template <Source S>
  static ReadStatus read(S& src, T& out) {
    json::Value v;
    if (auto s = Codec<json::Value>::read(src, v); !s) return s;
    Codec<T>::keep(std::move(v), out);
    return {};
  }
  template <class W>
  static void write(W& w, const T& v) {
    Codec<json::Value>::write(w, Codec<T>::value_of(v));
  }
};

template <>
struct Codec<models::LooseText> : LooseCodec<models::LooseText> {
  static void keep(json::Value v, models::LooseText& out) {
    out.text = v.is_string() ? std::optional<std::string>(std::string(v.as_string().view())) : std::nullopt;
  }
  static json::Value value_of(const models::LooseText& v) { return v.text ? json::Value(*v.text) : json::Value(); }
};

template <>
struct Codec<models::LooseInteger> : LooseCodec<models::LooseInteger> {
  static void keep(json::Value v, models::LooseInteger& out) {
    out.number = std::nullopt;
    if (v.kind() == json::Kind::i64) {
      out.number = v.as_i64();
    } else if (v.kind() == json::Kind::u64 && v.as_u64() <= static_cast<std::uint64_t>(INT64_MAX)) {
      out.number = static_cast<std::int64_t>(v.as_u64());
    }
  }
  static json::Value value_of(const models::LooseInteger& v) {
    return v.number ? json::Value(static_cast<long long>(*v.number)) : json::Value();
  }
};

template <>
struct Codec<models::LooseList> : LooseCodec<models::LooseList> {
  static void keep(json::Value v, models::LooseList& out) {
    out.items.clear();
    if (v.is_array()) {
      for (auto& item : v.as_array()) out.items.push_back(std::move(item));
    }
  }
  static json::Value value_of(const models::LooseList& v) {
    json::Value list = json::Value::array();
    for (const auto& item : v.items) list.push_back(item);
    return list;
  }
};

}  // namespace qm::codec

namespace qm::models {

// The record T read from a JSON object; none for any other value, or for an
// object that does not read as T.
template <class T>
std::optional<T> object_as(json::Value value) {
  if (!value.is_object()) return std::nullopt;
  auto read = codec::read_from_value<T>(std::move(value));
  if (!read) return std::nullopt;
  return std::move(*read);
}

}  // namespace qm::models
