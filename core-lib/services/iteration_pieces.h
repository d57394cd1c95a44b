// Small rules that other operations apply to each element while they walk a
// list: a running model as the local-model status shows it, the groups of
// photos that share one cloud identifier, and the order of a work stream's
// keep-working cards.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/json_value.h"
#include "core/models/model_server_replies.h"

namespace qm::services {

// {"name": <as reported>, "size_mb": <size in whole MiB, rounded down>}.
json::Value running_model_entry(const models::PsModelInfo& model);

// The identifiers carried by two or more paths, with their paths.
std::vector<std::pair<std::string, std::vector<std::string>>> duplicate_cloud_id_groups(
    const std::map<std::string, std::vector<std::string>>& paths_by_id);

// "<asked_at>|<file name without .md>": a card without asked_at sorts after
// every dated one of its stream.
std::string stream_card_sort_key(std::string_view stem, std::string_view card_text);

}  // namespace qm::services
