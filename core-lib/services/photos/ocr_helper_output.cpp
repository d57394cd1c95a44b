#include "core-lib/services/photos/ocr_helper_output.h"

#include "codec/json_reader.h"
#include "core-lib/services/photos/text_lines.h"
#include "base/text.h"
#include "platform/base64.h"

namespace qm::photos {

namespace {

// ASCII only: a console whose code page is not UTF-8 would mangle anything
// else before PowerShell parses it.
constexpr std::string_view kScript =
    R"(# Reads the text of '{PATH}' with the system's OCR; prints one Base64 line of JSON.
$ErrorActionPreference = 'Stop'
$result = @{}
try {
  Add-Type -AssemblyName System.Runtime.WindowsRuntime
  $asTask = ([System.WindowsRuntimeSystemExtensions].GetMethods() | Where-Object {
    $_.Name -eq 'AsTask' -and $_.GetParameters().Count -eq 1 -and
    $_.GetParameters()[0].ParameterType.Name -eq 'IAsyncOperation`1' })[0]
  function Await($op, [Type]$type) {
    $task = $asTask.MakeGenericMethod($type).Invoke($null, @($op))
    $task.Wait(-1) | Out-Null
    $task.Result
  }
  [Windows.Storage.StorageFile, Windows.Storage, ContentType = WindowsRuntime] | Out-Null
  [Windows.Graphics.Imaging.BitmapDecoder, Windows.Graphics, ContentType = WindowsRuntime] | Out-Null
  [Windows.Media.Ocr.OcrEngine, Windows.Foundation, ContentType = WindowsRuntime] | Out-Null
  $watch = [System.Diagnostics.Stopwatch]::StartNew()
  $file = Await ([Windows.Storage.StorageFile]::GetFileFromPathAsync('{PATH}')) ([Windows.Storage.StorageFile])
  $stream = Await ($file.OpenAsync([Windows.Storage.FileAccessMode]::Read)) ([Windows.Storage.Streams.IRandomAccessStream])
  $decoder = Await ([Windows.Graphics.Imaging.BitmapDecoder]::CreateAsync($stream)) ([Windows.Graphics.Imaging.BitmapDecoder])
  $bitmap = Await ($decoder.GetSoftwareBitmapAsync()) ([Windows.Graphics.Imaging.SoftwareBitmap])
  $engine = [Windows.Media.Ocr.OcrEngine]::TryCreateFromUserProfileLanguages()
  if ($null -eq $engine) { throw 'no OCR recognizer is installed for this user profile language' }
  $ocr = Await ($engine.RecognizeAsync($bitmap)) ([Windows.Media.Ocr.OcrResult])
  $watch.Stop()
  $result['text'] = $ocr.Text
  $result['language'] = $engine.RecognizerLanguage.LanguageTag
  $result['elapsed_ms'] = $watch.ElapsedMilliseconds
} catch {
  $result = @{ error = $_.Exception.Message }
}
$json = $result | ConvertTo-Json -Compress -Depth 4
[Console]::Out.Write([Convert]::ToBase64String([Text.Encoding]::UTF8.GetBytes($json)))
)";

// The first `limit` bytes, shortened to the last whole UTF-8 character.
std::string_view first_bytes(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string ocr_helper_script(std::string_view path) {
  std::string escaped;
  for (char c : path) {
    escaped += c;
    if (c == '\'') escaped += '\'';
  }
  std::string script(kScript);
  for (std::size_t at = script.find("{PATH}"); at != std::string::npos;
       at = script.find("{PATH}", at + escaped.size())) {
    script.replace(at, 6, escaped);
  }
  return script;
}

std::vector<std::string> ocr_helper_arguments(std::string_view path) {
  // A path that is not ASCII goes into the UTF-16 form as its code units.
  const std::string script = ocr_helper_script(base::lossy_utf8(path));
  std::string wide;
  for (std::size_t i = 0; i < script.size();) {
    const unsigned char c = static_cast<unsigned char>(script[i]);
    char32_t cp = c;
    std::size_t n = 1;
    if (c >= 0xF0 && i + 3 < script.size()) {
      cp = (c & 0x07) << 18 | (script[i + 1] & 0x3F) << 12 | (script[i + 2] & 0x3F) << 6 | (script[i + 3] & 0x3F);
      n = 4;
    } else if (c >= 0xE0 && i + 2 < script.size()) {
      cp = (c & 0x0F) << 12 | (script[i + 1] & 0x3F) << 6 | (script[i + 2] & 0x3F);
      n = 3;
    } else if (c >= 0xC0 && i + 1 < script.size()) {
      cp = (c & 0x1F) << 6 | (script[i + 1] & 0x3F);
      n = 2;
    }
    auto unit = [&](char16_t u) {
      wide.push_back(static_cast<char>(u & 0xff));
      wide.push_back(static_cast<char>(u >> 8));
    };
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(static_cast<char16_t>(0xD800 + (cp >> 10)));
      unit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      unit(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
          "Bypass",     "-EncodedCommand", platform::base64_encode(wide)};
}

Result<OcrOutcome> read_ocr_helper_output(std::string_view output_bytes) {
  const std::string output = base::lossy_utf8(output_bytes);
  for (std::string_view raw : text_lines(output)) {
    const std::string_view line = base::trim(raw);
    if (line.empty()) continue;
    auto decoded = platform::base64_decode(line);
    if (!decoded || !base::is_valid_utf8(*decoded)) continue;
    if (!base::trim_start(*decoded).starts_with('{')) continue;
    auto value = json::parse(*decoded);
    if (!value) return fail("the OCR helper's output was not JSON: " + value.error().display());
    if (const json::Value* error = value->find("error"); error && error->is_string() && !error->as_string().empty()) {
      return fail("Windows OCR failed: " + error->as_string());
    }
    if (const json::Value* text = value->find("text"); text && text->is_string()) {
      return OcrOutcome{text->as_string(), std::nullopt};
    }
    return fail("the OCR helper returned no `text` field");
  }
  const std::string_view trimmed = base::trim(output);
  if (trimmed.empty()) return fail("the OCR helper printed nothing");
  return fail("the OCR helper printed no base64 JSON; it said: " + std::string(first_bytes(trimmed, 200)));
}

}  // namespace qm::photos
