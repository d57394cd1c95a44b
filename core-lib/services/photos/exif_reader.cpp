#include "core-lib/services/photos/exif_reader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "core-lib/services/photos/exif_module.h"
#include "platform/lazy_library.h"
#include "platform/processes.h"

namespace qm::photos {

namespace {

constexpr std::string_view kExifLog = "quillmoor::services::image_exif";

// The folders the loader searches for the program's own libraries (its
// run path among them). A bare name given to dlopen is searched by the
// caller's run path, and where a sanitizer's runtime stands in for dlopen
// the caller is that runtime, which has none; the folders are read from
// the program instead.
std::vector<std::filesystem::path> program_library_folders() {
  std::vector<std::filesystem::path> out;
  void* self = ::dlopen(nullptr, RTLD_NOW);
  Dl_serinfo size{};
  if (self == nullptr || ::dlinfo(self, RTLD_DI_SERINFOSIZE, &size) != 0 || size.dls_size == 0) return out;
  const std::unique_ptr<void, decltype(&std::free)> buffer(std::malloc(size.dls_size), &std::free);
  auto* info = static_cast<Dl_serinfo*>(buffer.get());
  if (info == nullptr) return out;
  info->dls_size = size.dls_size;
  info->dls_cnt = size.dls_cnt;
  if (::dlinfo(self, RTLD_DI_SERINFO, info) != 0) return out;
  for (unsigned int i = 0; i < info->dls_cnt; ++i) out.emplace_back(info->dls_serpath[i].dls_name);
  return out;
}

// The module's reading, opened on the first photo: beside the program when
// it lies there, else in a folder of the program's library path. None,
// said once in the log, when it cannot be opened.
QmExifRead module_reader() {
  static const QmExifRead read = [] {
    std::string failure;
    std::string file = QM_EXIF_MODULE;
    std::error_code ec;
    if (const auto exe = platform::current_executable();
        exe && std::filesystem::exists(exe->parent_path() / QM_EXIF_MODULE, ec)) {
      file = (exe->parent_path() / QM_EXIF_MODULE).string();
    } else {
      for (const std::filesystem::path& folder : program_library_folders())
        if (std::filesystem::exists(folder / QM_EXIF_MODULE, ec)) {
          file = (folder / QM_EXIF_MODULE).string();
          break;
        }
    }
    void* module = platform::open_library(file.c_str(), failure);
    auto* found = reinterpret_cast<QmExifRead>(platform::library_symbol(module, "qm_exif_read", failure));
    if (found == nullptr) log::warn(kExifLog, "photos' EXIF fields cannot be read: {}", failure);
    return found;
  }();
  return read;
}

ExifFields& fields_of(void* context) { return *static_cast<ExifFields*>(context); }

std::optional<std::string>* text_field(ExifFields& f, int field) {
  switch (field) {
    case qm_exif_date_time_original:
      return &f.date_time_original;
    case qm_exif_offset_time_original:
      return &f.offset_time_original;
    case qm_exif_date_time_digitized:
      return &f.date_time_digitized;
    case qm_exif_offset_time_digitized:
      return &f.offset_time_digitized;
    case qm_exif_gps_latitude_ref:
      return &f.gps_latitude_ref;
    case qm_exif_gps_longitude_ref:
      return &f.gps_longitude_ref;
    case qm_exif_make:
      return &f.make;
    default:
      return nullptr;
  }
}

void take_text(void* context, int field, const char* text, size_t size) {
  if (auto* slot = text_field(fields_of(context), field)) *slot = std::string(text, size);
}

void take_rationals(void* context, int field, const long long* pairs, size_t count) {
  if (field != qm_exif_gps_latitude && field != qm_exif_gps_longitude) return;
  ExifFields& f = fields_of(context);
  auto& slot = field == qm_exif_gps_latitude ? f.gps_latitude : f.gps_longitude;
  slot.emplace();
  for (size_t i = 0; i < count; ++i) slot->push_back({pairs[2 * i], pairs[2 * i + 1]});
}

void take_number(void* context, int field, long long value) {
  ExifFields& f = fields_of(context);
  if (field == qm_exif_orientation) f.orientation = value;
  if (field == qm_exif_pixel_x) f.pixel_x = value;
  if (field == qm_exif_pixel_y) f.pixel_y = value;
}

}  // namespace

std::optional<ExifFields> read_exif(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const QmExifRead read = module_reader();
  if (read == nullptr) return std::nullopt;
  ExifFields f;
  const QmExifSink sink{&f, take_text, take_rationals, take_number};
  unsigned faults = 0;
  if (read(bytes.data(), bytes.size(), &sink, &faults) != 1) return std::nullopt;
  f.faulty_entries = faults;
  return f;
}

}  // namespace qm::photos
