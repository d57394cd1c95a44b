// The life story's captures in a registry index, for the benchmarks that
// read them: `items` photos (with places and people), videos, voice memos
// and time logs spread over ten years from 2015-01-01, one every 3,153 s.
#pragma once

#include <fmt/core.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "core-lib/services/registry_index/db.h"

namespace qm::bench {

inline void fill_life_items(index::Connection& db, int items) {
  constexpr std::int64_t kStart = 1420070400;  // 2015-01-01 00:00 UTC
  constexpr std::int64_t kStep = 3153;         // 100k items over ten years
  const std::string sql = fmt::format(
      "INSERT INTO registry_items (file_path, item_type, captured_at, locality, identity_id, people, photo_uuid, "
      "cloud_identifier) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
      "SELECT 'Registry/me/item-' || i || '.md', "
      "CASE i % 10 WHEN 0 THEN 'voice_memo' WHEN 1 THEN 'video' WHEN 2 THEN 'time_log' ELSE 'photo' END, "
      "{1} + i * {2}, CASE (i / 15000) % 3 WHEN 0 THEN 'Uppsala' WHEN 1 THEN 'Lisbon' ELSE 'Kyoto' END, 'me', "
      "CASE i % 4 WHEN 0 THEN '[\"Ann Lee\",\"Bo\"]' WHEN 1 THEN '[\"Cy\"]' ELSE NULL END, 'U' || i, "
      "'C' || i || ':001:AB' FROM n",
      items - 1, kStart, kStep);
  for (std::string_view step : {std::string_view("BEGIN"), std::string_view(sql), std::string_view("COMMIT")}) {
    if (auto r = db.execute(step); !r) throw std::runtime_error(r.error().display());
  }
}

}  // namespace qm::bench
