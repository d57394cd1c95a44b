#include "core-lib/services/photos/photo_thumbnail.h"

#include <fmt/core.h>
#include <vips/vips.h>

#include <optional>
#include <system_error>

#include "core-lib/services/photos/image_library.h"
#include "base/media_converter.h"
#include "base/text.h"
#include "base/unicode.h"
#include "platform/child_process.h"
#include "platform/files.h"

namespace qm::photos {
namespace fs = std::filesystem;

namespace {

// The library's functions this module calls, found when it first starts.
struct Library {
  decltype(&vips_error_buffer_copy) error_buffer_copy;
  decltype(&g_free) free;
  decltype(&g_object_unref) unref;
  decltype(&vips_source_new_from_file) source_new_from_file;
  decltype(&vips_thumbnail_source) thumbnail_source;
  decltype(&vips_jpegsave_buffer) jpegsave_buffer;
  decltype(&vips_image_new_from_source) image_new_from_source;
  decltype(&vips_autorot) autorot;
  decltype(&vips_pngsave_buffer) pngsave_buffer;
};

// The library, started once; none when it cannot be opened or lacks one of
// the functions.
const Library* start_library() {
  static const std::optional<Library> started = []() -> std::optional<Library> {
    if (!image_library::open()) return std::nullopt;
    auto* block_untrusted_set = QM_IMAGE_FUNCTION(vips_block_untrusted_set);
    auto* cache_set_max = QM_IMAGE_FUNCTION(vips_cache_set_max);
    const Library library{.error_buffer_copy = QM_IMAGE_FUNCTION(vips_error_buffer_copy),
                          .free = QM_IMAGE_FUNCTION(g_free),
                          .unref = QM_IMAGE_FUNCTION(g_object_unref),
                          .source_new_from_file = QM_IMAGE_FUNCTION(vips_source_new_from_file),
                          .thumbnail_source = QM_IMAGE_FUNCTION(vips_thumbnail_source),
                          .jpegsave_buffer = QM_IMAGE_FUNCTION(vips_jpegsave_buffer),
                          .image_new_from_source = QM_IMAGE_FUNCTION(vips_image_new_from_source),
                          .autorot = QM_IMAGE_FUNCTION(vips_autorot),
                          .pngsave_buffer = QM_IMAGE_FUNCTION(vips_pngsave_buffer)};
    if (!block_untrusted_set || !cache_set_max || !library.error_buffer_copy || !library.free || !library.unref ||
        !library.source_new_from_file || !library.thumbnail_source || !library.jpegsave_buffer ||
        !library.image_new_from_source || !library.autorot || !library.pngsave_buffer)
      return std::nullopt;
    // Loaders the library itself calls unfit for files of unknown origin
    // (the catch-all converters) stay off.
    block_untrusted_set(TRUE);
    // Thumbnails are one-off: no operation cache.
    cache_set_max(0);
    return library;
  }();
  return started ? &*started : nullptr;
}

std::string take_library_error(const Library& library) {
  char* text = library.error_buffer_copy();
  std::string out = text ? std::string(base::trim(text)) : std::string();
  library.free(text);
  return out.empty() ? "the image library could not read the file" : out;
}

std::string lowered_extension(const fs::path& path) {
  const std::string ext = path.extension().string();
  if (ext.size() < 2 || !base::is_valid_utf8(ext)) return {};
  return base::ascii_lower(ext.substr(1));
}

}  // namespace

Result<std::string> library_thumbnail(const fs::path& photo) {
  const Library* library = start_library();
  if (!library) return fail("the image library could not start");
  // A source opened on the file name itself: no "[option]" suffix of a
  // name is ever read as loader options.
  VipsSource* source = library->source_new_from_file(photo.c_str());
  if (!source) return fail(take_library_error(*library));
  VipsImage* thumb = nullptr;
  const int made = library->thumbnail_source(source, &thumb, kThumbnailSize, "height", kThumbnailSize, "size",
                                             VIPS_SIZE_BOTH, nullptr);
  library->unref(source);
  if (made != 0) return fail(take_library_error(*library));
  void* buffer = nullptr;
  std::size_t length = 0;
  const int saved = library->jpegsave_buffer(thumb, &buffer, &length, "Q", 85, "strip", TRUE, nullptr);
  library->unref(thumb);
  if (saved != 0) return fail(take_library_error(*library));
  std::string out(static_cast<const char*>(buffer), length);
  library->free(buffer);
  return out;
}

bool is_heif_file(const fs::path& photo) {
  const std::string ext = lowered_extension(photo);
  return ext == "heic" || ext == "heif";
}

Result<std::string> library_png(const fs::path& photo) {
  const Library* library = start_library();
  if (!library) return fail("the image library could not start");
  VipsSource* source = library->source_new_from_file(photo.c_str());
  if (!source) return fail(take_library_error(*library));
  VipsImage* image = library->image_new_from_source(source, "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  library->unref(source);
  if (!image) return fail(take_library_error(*library));
  VipsImage* upright = nullptr;
  const int turned = library->autorot(image, &upright, nullptr);
  library->unref(image);
  if (turned != 0) return fail(take_library_error(*library));
  void* buffer = nullptr;
  std::size_t length = 0;
  // Fast compression: the file lives only as long as one recognition run.
  const int saved = library->pngsave_buffer(upright, &buffer, &length, "compression", 1, "strip", TRUE, nullptr);
  library->unref(upright);
  if (saved != 0) return fail(take_library_error(*library));
  std::string out(static_cast<const char*>(buffer), length);
  library->free(buffer);
  return out;
}

Result<std::string> ffmpeg_jpeg_frame(const fs::path& input, std::optional<std::string_view> filter,
                                      const ThumbnailOptions& options) {
  std::string program;
  if (options.converter) {
    program = options.converter->string();
  } else {
    auto found = base::bundled_ffmpeg_path();
    if (!found) return fail(std::move(found.error()));
    program = std::move(*found);
  }
  platform::SpawnOptions spawn;
  spawn.program = program;
  spawn.args = {"-v", "error", "-i", input.string(), "-frames:v", "1"};
  if (filter) {
    spawn.args.emplace_back("-vf");
    spawn.args.emplace_back(*filter);
  }
  for (const char* arg : {"-q:v", "4", "-f", "image2pipe", "-vcodec", "mjpeg", "-"}) spawn.args.emplace_back(arg);
  spawn.in = platform::Stdio::null;
  spawn.out = platform::Stdio::pipe;
  spawn.err = platform::Stdio::pipe;
  auto ran = platform::run_captured(spawn, options.converter_limit);
  if (!ran) return fail(fmt::format("could not run ffmpeg: {}", ran.error().display()));
  if (ran->timed_out) {
    return fail(fmt::format("ffmpeg could not read {}: timed out after {} seconds", input.string(),
                            std::chrono::duration_cast<std::chrono::seconds>(options.converter_limit).count()));
  }
  if (ran->status.success() && !ran->out.empty()) return std::move(ran->out);
  return fail(fmt::format("ffmpeg could not read {}: {}", input.string(), base::trim(base::lossy_utf8(ran->err))));
}

namespace {

Result<std::string> converter_thumbnail(const fs::path& photo, const std::string& ext,
                                        const ThumbnailOptions& options) {
  if (ext != "heic" && ext != "heif") return ffmpeg_jpeg_frame(photo, kThumbnailScaleFilter, options);
  auto full = ffmpeg_jpeg_frame(photo, std::nullopt, options);
  if (!full) return full;
  // The intermediate goes into a private file of its own in the per-user
  // temporary folder, never under a guessable name in a shared one.
  auto temp = base::unique_converter_output(".jpg");
  if (!temp) return fail(fmt::format("could not write {}: {}", "a temporary file", temp.error().display()));
  if (auto written = platform::write_file_synced(*temp, *full); !written) {
    std::error_code ec;
    fs::remove(*temp, ec);
    return fail(fmt::format("could not write {}: {}", temp->string(), written.error().display()));
  }
  auto scaled = ffmpeg_jpeg_frame(*temp, kThumbnailScaleFilter, options);
  std::error_code ec;
  fs::remove(*temp, ec);
  return scaled;
}

}  // namespace

Result<std::string> make_photo_thumbnail(const fs::path& photo, const ThumbnailOptions& options) {
  const std::string ext = lowered_extension(photo);
  if (!options.converter_only) {
    if (auto made = library_thumbnail(photo)) return made;
  }
  auto outcome = converter_thumbnail(photo, ext, options);
  if (outcome || (ext != "jpg" && ext != "jpeg")) return outcome;
  auto bytes = platform::read_file(photo);
  if (!bytes)
    return fail(fmt::format("{}; and reading the file: {}", outcome.error().display(), bytes.error().display()));
  if (bytes->size() > kDirectJpegLimit) return outcome;
  return std::move(*bytes);
}

}  // namespace qm::photos
