// Index statistics by calendar year and week: the "Progress Through Time"
// view of the archive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/services/registry_index/db.h"
#include "core/models/timeline_records.h"
#include "platform/error.h"

namespace qm::index {

class RegistryIndex;

// One calendar year (UTC) of dated items and its week slots.
using models::kWeekSlots;
using models::WeekCounts;
using models::YearBand;

// One band per year with dated items, newest year first, optionally of one
// identity only. Time entries never count. Fails with the database failure of
// the year or week query, unchanged.
Result<std::vector<YearBand>> registry_stats(RegistryIndex& index, const std::optional<std::string>& identity_id);
Result<std::vector<YearBand>> registry_stats(Connection& db, const std::optional<std::string>& identity_id);

}  // namespace qm::index
