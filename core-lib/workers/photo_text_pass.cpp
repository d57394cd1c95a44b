#include "core-lib/workers/photo_text_pass.h"

#include "core-lib/services/registry_index/queues.h"
#include "core-lib/utils/log.h"
#include "core-lib/workers/note_writers.h"
#include "core/models/asset_frontmatter.h"
#include "platform/files.h"

namespace qm::workers {

namespace {
constexpr std::string_view kTarget = "quillmoor::workers::photo_text";
}  // namespace

Result<PhotoTextPassResult> recognize_pending_photo_texts(index::RegistryIndex& index, std::int64_t limit,
                                                          const photos::OcrSetting& setting,
                                                          const std::optional<std::pair<std::string, std::string>>& demo) {
  auto candidates = index::photos_pending_ocr(index, limit);
  if (!candidates) return fail(std::move(candidates.error()));
  PhotoTextPassResult result;
  for (const index::OcrCandidate& photo : *candidates) {
    auto read = photos::read_photo_text(photo.photo_uuid, demo, setting);
    if (!read || !read->text) {
      ++result.pending;
      log::info(kTarget, "text of {} not read: {}", photo.photo_uuid,
                read ? read->error.value_or("no text field") : read.error().display());
      continue;
    }
    // The note is read again right before it is written, so an edit made
    // while the engine ran is kept.
    auto text = platform::read_file(photo.file_path);
    if (!text) {
      ++result.pending;
      continue;
    }
    auto front = models::parse_asset_frontmatter(*text);
    if (!front) {
      ++result.pending;
      continue;
    }
    front->ocr_text = std::move(*read->text);
    if (auto written = rewrite_asset_frontmatter(photo.file_path, *front); !written) {
      ++result.pending;
      log::warn(kTarget, "could not write the text of {}: {}", photo.file_path, written.error().display());
      continue;
    }
    ++result.read;
  }
  return result;
}

}  // namespace qm::workers
