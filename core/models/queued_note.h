// A note waiting to be delivered into an agent round.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "codec/describe.h"

namespace qm::models {

struct QueuedNote {
  std::string id;
  std::string cadence;
  std::optional<std::string> period;
  std::optional<std::string> map;
  std::optional<std::string> books;
  std::string note;
  std::optional<std::string> after;
  std::string from;
  std::string queued_at;  // RFC 3339, local offset; read as any text
  std::uint32_t attempts = 0;
  std::optional<std::string> last_error;
  std::int64_t next_try = 0;  // Unix seconds; 0 means at once
  friend bool operator==(const QueuedNote&, const QueuedNote&) = default;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::QueuedNote> = record<models::QueuedNote>(
    "QueuedNote", field(&models::QueuedNote::id, "id"), field(&models::QueuedNote::cadence, "cadence"),
    field(&models::QueuedNote::period, "period").defaulted(), field(&models::QueuedNote::map, "map").defaulted(),
    field(&models::QueuedNote::books, "books").defaulted(), field(&models::QueuedNote::note, "note"),
    field(&models::QueuedNote::after, "after").defaulted(), field(&models::QueuedNote::from, "from").defaulted(),
    field(&models::QueuedNote::queued_at, "queued_at"), field(&models::QueuedNote::attempts, "attempts").defaulted(),
    field(&models::QueuedNote::last_error, "last_error").defaulted(),
    field(&models::QueuedNote::next_try, "next_try").defaulted());

QM_CODEC_COMPILED_ONCE(models::QueuedNote);

}  // namespace qm::codec
