// The value reader of the configuration record, apart from the text reader in
// config_reads.cpp: each compiles the whole record's reader for its source,
// and the two compile side by side.
#include <utility>

#include "codec/codec_compile.h"
#include "core/models/config_reads.h"

namespace qm::models::config_reads {

Result<AppConfig> from_value(json::Value value) { return codec::read_from_value<AppConfig>(std::move(value)); }

}  // namespace qm::models::config_reads

QM_CODEC_COMPILE_VALUE_READER(qm::models::AppConfig);
