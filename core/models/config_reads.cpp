#include "core/models/config_reads.h"

#include "codec/codec_compile.h"

namespace qm::models::config_reads {

Result<AppConfig> from_text(std::string_view text) { return codec::read_from_text<AppConfig>(text); }

}  // namespace qm::models::config_reads

// The record's text reader is compiled here once for every file that reads it.
QM_CODEC_COMPILE_TEXT_READER(qm::models::AppConfig);
