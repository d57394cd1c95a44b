// The text form of the operating-system text recognition helper the desktop
// platform runs (a PowerShell script given as an encoded command, answering
// one Base64 line of JSON). This build recognises text with tesseract; the
// helper's command line and the reading of its answer are kept here as pure
// functions so that both ends of that form stay tested.
//
//   auto args = ocr_helper_arguments("C:\\Users\\ada\\it's.jpg");  // for "powershell"
//   auto outcome = read_ocr_helper_output(stdout_text);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core-lib/services/photos/text_recognition.h"
#include "platform/error.h"

namespace qm::photos {

// The script with every "{PATH}" replaced by the path, apostrophes doubled
// for its single-quoted literal.
std::string ocr_helper_script(std::string_view path);

// "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
// "-EncodedCommand" and the script as Base64 of its UTF-16LE bytes.
std::vector<std::string> ocr_helper_arguments(std::string_view path);

// The first Base64 line of the output that decodes to a JSON object decides:
// "Windows OCR failed: <error>", the `text`, or "the OCR helper returned no
// `text` field"; without one, "the OCR helper printed nothing" or "the OCR
// helper printed no base64 JSON; it said: <first 200 bytes>".
Result<OcrOutcome> read_ocr_helper_output(std::string_view output);

}  // namespace qm::photos
