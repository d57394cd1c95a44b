// base::SharedText as a record field: read and written exactly as a string
// field is, so a record may hold shared text without changing its JSON form.
//
//   struct Item { base::SharedText path; };
//   template <> inline constexpr auto describe<Item> = record<Item>("Item", field(&Item::path, "path"));
//   to_json_text(Item{base::SharedText(std::string_view("/a"))});   // {"path":"/a"}
#pragma once

#include <string_view>
#include <utility>

#include "codec/codec.h"
#include "base/shared_text.h"

namespace qm::codec {

template <>
struct Codec<base::SharedText> {
  template <Source S>
  static ReadStatus read(S& src, base::SharedText& out) {
    auto v = src.read_string("a string");
    if (!v) return std::unexpected(std::move(v.error()));
    out = base::SharedText(std::string_view(*v));
    return {};
  }
  template <class W>
  static void write(W& w, const base::SharedText& v) {
    w.string(v.view());
  }
};

}  // namespace qm::codec
