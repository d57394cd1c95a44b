#include "core-lib/services/photos/text_recognition.h"

#include <fmt/core.h>

#include "core-lib/services/photos/photo_fixture.h"
#include "core-lib/services/photos/photo_lookup.h"
#include "core-lib/utils/text.h"
#include "platform/child_process.h"

namespace qm::photos {
namespace fs = std::filesystem;

Result<OcrOutcome> recognize_image_text(const fs::path& image, const OcrSetting& setting) {
  platform::SpawnOptions spawn;
  spawn.program = setting.program;
  // A relative name that starts with "-" would read as an option.
  const fs::path input = image.is_absolute() ? image : fs::path(".") / image;
  spawn.args = {input.string(), "stdout", "-l", setting.languages};
  // One engine thread: several reads may run side by side, each its own process.
  spawn.env = {{"OMP_THREAD_LIMIT", std::string("1")}};
  spawn.out = platform::Stdio::pipe;
  spawn.err = platform::Stdio::pipe;
  auto ran = platform::run_captured(spawn, setting.time_limit);
  if (!ran) return fail(fmt::format("could not run the text recognition engine: {}", ran.error().display()));
  if (ran->timed_out) {
    return fail(fmt::format("text recognition timed out after {}s; the file was NOT read and stays pending",
                            std::chrono::duration_cast<std::chrono::seconds>(setting.time_limit).count()));
  }
  if (!ran->status.success()) {
    return fail(fmt::format("the text recognition engine exited {}: {}",
                            ran->status.signal ? fmt::format("signal: {}", ran->status.signal)
                                               : fmt::format("exit code: {}", ran->status.code),
                            utils::trim(utils::lossy_utf8(ran->err))));
  }
  std::string text = utils::lossy_utf8(ran->out);
  // The engine ends each page with a form feed: a separator, not text.
  if (text.ends_with('\f')) text.pop_back();
  return OcrOutcome{std::move(text), std::nullopt};
}

Result<OcrOutcome> read_photo_text(std::string_view photo_uuid,
                                   const std::optional<std::pair<std::string, std::string>>& demo,
                                   const OcrSetting& setting) {
  std::string reason;
  if (demo) {
    auto path = fixture_photo_path(demo->first, demo->second, photo_uuid);
    if (path) return recognize_image_text(*path, setting);
    reason = path.error().display();
  } else {
    auto path = lookup_photo_in_index(photo_uuid);
    if (path) return recognize_image_text(*path, setting);
    reason = path.error().display();
  }
  return fail(fmt::format("{} \u2014 {} was NOT read and stays pending, which is not the same as having no text in it",
                          reason, photo_uuid));
}

}  // namespace qm::photos
