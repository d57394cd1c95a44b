#include "core/models/breadcrumb_data.h"

#include "codec/codec.h"
#include "platform/sha256.h"

namespace qm::models {

std::string breadcrumb_data_folder_name(std::string_view source_id) { return "breadcrumb-" + std::string(source_id); }

std::string breadcrumb_digest(const std::vector<BreadcrumbEntry>& entries) {
  return platform::md5_hex(codec::to_json_text(entries));
}

DataJsonMetadata breadcrumb_metadata(std::string_view source_id, const std::vector<BreadcrumbEntry>& entries,
                                     std::string timestamp) {
  return {.source_hash = breadcrumb_digest(entries),
          .parse_status = "OK",
          .timestamp = std::move(timestamp),
          .source_path = breadcrumb_data_folder_name(source_id),
          .item_type = "breadcrumb"};
}

std::string render_data_json(const DataJson& file) { return codec::to_json_text(file, json::Layout::pretty); }

}  // namespace qm::models
