// Text in photos, read offline by the tesseract engine: one run per image,
// from an argument list, killed when it passes its time limit. Every failure
// means the photo was NOT read and stays pending; an empty text is a
// success that says the photo has no words in it.
//
//   auto read = recognize_image_text("/home/ada/Pictures/receipt.jpg");
//   if (read) note.ocr_text = read->text;   // engine text, unchanged
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"

namespace qm::photos {

struct OcrOutcome {
  std::optional<std::string> text;
  // A reason the photo could not be read although the call succeeded; one
  // that starts with "not_local" marks a photo not stored on this computer.
  std::optional<std::string> error;
};

struct OcrSetting {
  std::filesystem::path program = "tesseract";
  // Tesseract's language codes joined by "+"; each is a package of its own.
  std::string languages = "eng";
  std::chrono::milliseconds time_limit{std::chrono::seconds(12)};
};

// The recognised text of one image file.
Result<OcrOutcome> recognize_image_text(const std::filesystem::path& image, const OcrSetting& setting = {});

// The text of one photo by its `photo_uuid`: a demo identity's generated image
// (`demo` = dataset root and identity id), else the photo's file found in the
// index. Failures end with "was NOT read and stays pending".
Result<OcrOutcome> read_photo_text(std::string_view photo_uuid,
                                   const std::optional<std::pair<std::string, std::string>>& demo,
                                   const OcrSetting& setting = {});

}  // namespace qm::photos
