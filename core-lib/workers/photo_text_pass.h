// The pass that reads the text in photos into their notes: the photos of the
// index whose text was never read, newest first, each looked up, read by the
// text recognition engine and, on success, written to its note's `ocr_text`
// (an empty text too: the photo has no words). A photo that could not be
// read is left as it was and stays pending for the next pass.
//
//   auto done = recognize_pending_photo_texts(*index, 250, {}, demo);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core-lib/services/photos/text_recognition.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "platform/error.h"

namespace qm::workers {

struct PhotoTextPassResult {
  std::uint32_t read = 0;     // notes written
  std::uint32_t pending = 0;  // photos left pending
};

Result<PhotoTextPassResult> recognize_pending_photo_texts(
    index::RegistryIndex& index, std::int64_t limit, const photos::OcrSetting& setting,
    const std::optional<std::pair<std::string, std::string>>& demo);

}  // namespace qm::workers
