#include "core/models/config_reads.h"

#include "core-lib/codec/codec.h"

namespace qm::models::config_reads {

Result<AppConfig> from_text(std::string_view text) { return codec::read_from_text<AppConfig>(text); }

}  // namespace qm::models::config_reads
