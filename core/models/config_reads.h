// The configuration record read from its two stored forms, with nothing done
// after reading. The record's reader is the heaviest template the
// configuration compiles: it is compiled once for each source, each in a file
// of its own (config_reads.cpp for text, config_value_reads.cpp for values,
// config_codec.cpp for the writers), and called from everywhere else.
// config_codec.h is the interface for everyone else.
#pragma once

#include <string_view>

#include "codec/json_value.h"
#include "core/models/config_record.h"
#include "platform/error.h"

namespace qm::models::config_reads {

Result<AppConfig> from_text(std::string_view text);
Result<AppConfig> from_value(json::Value value);

}  // namespace qm::models::config_reads
