#include "core-lib/services/photos/exif_reader.h"

#include <filesystem>
#include <string>

#include "base/log.h"
#include "core-lib/services/photos/exif_module.h"
#include "platform/lazy_library.h"
#include "platform/processes.h"

namespace qm::photos {

namespace {

constexpr std::string_view kExifLog = "quillmoor::services::image_exif";

// The module's reading, opened on the first photo: beside the program when
// it lies there, else where the program's library path finds it. None,
// said once in the log, when it cannot be opened.
QmExifRead module_reader() {
  static const QmExifRead read = [] {
    std::string failure;
    std::string file = QM_EXIF_MODULE;
    if (const auto exe = platform::current_executable()) {
      std::error_code ec;
      if (const auto beside = exe->parent_path() / QM_EXIF_MODULE; std::filesystem::exists(beside, ec))
        file = beside.string();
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
