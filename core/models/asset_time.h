// Instants of the asset front matter: the UTC instant and its RFC 3339 forms,
// as records read and write them.
#pragma once

#include "codec/codec.h"
#include "base/rfc3339.h"

namespace qm::models {

using base::format_rfc3339;
using base::parse_date_utc;
using base::parse_naive_utc;
using base::parse_rfc3339;
using base::Rfc3339;
using base::UtcTime;

}  // namespace qm::models

// In records: RFC 3339 text, read leniently (the relaxed form above) from any
// string, written in the form of format_rfc3339.
template <>
struct qm::codec::Codec<qm::models::UtcTime> {
  template <Source S>
  static ReadStatus read(S& src, models::UtcTime& out) {
    auto text = src.read_string("an RFC 3339 formatted date and time string");
    if (!text) return std::unexpected(std::move(text.error()));
    auto time = models::parse_rfc3339(*text);
    if (!time) return std::unexpected(src.fail_here(time.error().message()));
    out = *time;
    return {};
  }
  template <class W>
  static void write(W& w, const models::UtcTime& value) {
    w.string(models::format_rfc3339(value));
  }
};
