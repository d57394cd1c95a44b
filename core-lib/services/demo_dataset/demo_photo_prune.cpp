#include "core-lib/services/demo_dataset/demo_photo_prune.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "core-lib/services/photos/photo_fixture.h"
#include "core-lib/services/registry_index/writers.h"
#include "base/log.h"

namespace qm::services::demo {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kDemoPhotoPruneLog = "quillmoor::services::transcription_workflow";

constexpr std::string_view kPhotoItemsQuery =
    "SELECT file_path, photo_uuid FROM registry_items "
    "WHERE item_type = 'photo' AND photo_uuid IS NOT NULL AND identity_id = ?1";

}  // namespace

Result<std::size_t> prune_retired_demo_photos(const fs::path& dataset_root, std::string_view identity_id,
                                              index::RegistryIndex& index) {
  auto entries = photos::load_photo_fixture_manifest(dataset_root, identity_id);
  if (!entries || entries->empty()) return std::size_t{0};
  std::unordered_set<std::string> live;
  for (const auto& entry : *entries) live.insert(photos::fixture_photo_uuid(entry));

  std::vector<std::string> retired;
  {
    auto db = index.lock();
    auto stmt = db->prepare(kPhotoItemsQuery);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    if (auto bound = stmt->bind(1, identity_id); !bound) return std::unexpected(std::move(bound.error()));
    for (;;) {
      auto more = stmt->step();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      auto path = stmt->text(0);
      auto uuid = stmt->text(1);
      if (!path || !uuid) continue;
      if (!live.contains(*uuid)) retired.push_back(std::move(*path));
    }
  }
  for (const std::string& path : retired) {
    std::error_code ec;
    fs::remove(path, ec);  // a note already gone by hand is fine
    (void)index::delete_registry_item(index, path);
  }
  if (!retired.empty())
    log::info(kDemoPhotoPruneLog, "Demo photo prune: removed {} assets retired from the {} manifest", retired.size(),
              identity_id);
  return retired.size();
}

}  // namespace qm::services::demo
