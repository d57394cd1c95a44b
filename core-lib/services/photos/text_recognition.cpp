#include "core-lib/services/photos/text_recognition.h"

#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core-lib/services/photos/photo_fixture.h"
#include "core-lib/services/photos/photo_lookup.h"
#include "core-lib/services/photos/photo_thumbnail.h"
#include "base/text.h"
#include "platform/child_process.h"
#include "platform/temp_files.h"

namespace qm::photos {
namespace fs = std::filesystem;

namespace {

// A file of this process's private temporary folder, removed when it ends.
struct DecodedImage {
  fs::path path;
  ~DecodedImage() {
    std::error_code ec;
    if (!path.empty()) fs::remove(path, ec);
  }
};

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(Error::from_errno(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<OcrOutcome> recognize_image_text(const fs::path& image, const OcrSetting& setting) {
  const auto started = std::chrono::steady_clock::now();
  // The engine cannot read HEIC: the photo is decoded here into a PNG in the
  // user's private temporary folder (0600), read, and removed.
  DecodedImage decoded;
  if (is_heif_file(image)) {
    auto undecodable = [&image](const Error& e) {
      return fail(fmt::format("could not decode {} for text recognition: {}", image.string(), e.display()));
    };
    auto png = library_png(image);
    if (!png) return undecodable(png.error());
    auto file = platform::create_private_temp_file(platform::kOcrImagePrefix);
    if (!file) return undecodable(file.error());
    decoded.path = file->path;
    auto written = write_all(file->fd, *png);
    ::close(file->fd);
    if (!written) return undecodable(written.error());
  }
  const fs::path& source = decoded.path.empty() ? image : decoded.path;
  // The decoding counts against the same limit as the engine's run.
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  const std::chrono::milliseconds left = std::max(std::chrono::milliseconds(1), setting.time_limit - spent);
  platform::SpawnOptions spawn;
  spawn.program = setting.program;
  // A relative name that starts with "-" would read as an option.
  const fs::path input = source.is_absolute() ? source : fs::path(".") / source;
  spawn.args = {input.string(), "stdout", "-l", setting.languages};
  // One engine thread: several reads may run side by side, each its own process.
  spawn.env = {{"OMP_THREAD_LIMIT", std::string("1")}};
  spawn.out = platform::Stdio::pipe;
  spawn.err = platform::Stdio::pipe;
  auto ran = platform::run_captured(spawn, left);
  if (!ran) return fail(fmt::format("could not run the text recognition engine: {}", ran.error().display()));
  if (ran->timed_out) {
    return fail(fmt::format("text recognition timed out after {}s; the file was NOT read and stays pending",
                            std::chrono::duration_cast<std::chrono::seconds>(setting.time_limit).count()));
  }
  if (!ran->status.success()) {
    return fail(fmt::format("the text recognition engine exited {}: {}",
                            ran->status.signal ? fmt::format("signal: {}", ran->status.signal)
                                               : fmt::format("exit code: {}", ran->status.code),
                            base::trim(base::lossy_utf8(ran->err))));
  }
  std::string text = base::lossy_utf8(ran->out);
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
