#include "core/models/config_reads.h"

#include <utility>

#include "core-lib/codec/codec.h"

namespace qm::models::config_reads {

Result<AppConfig> from_text(std::string_view text) { return codec::read_from_text<AppConfig>(text); }

Result<AppConfig> from_value(json::Value value) { return codec::read_from_value<AppConfig>(std::move(value)); }

}  // namespace qm::models::config_reads
