#include "core-lib/services/photos/exif_module.h"

#include <exiv2/exiv2.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace {

// The library reports entries it had to pass over through its log handler;
// each reading thread counts its own.
thread_local unsigned t_faults = 0;

void count_fault(int level, const char*) {
  if (level >= Exiv2::LogMsg::warn) ++t_faults;
}

void set_up_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::warn);
    Exiv2::LogMsg::setHandler(count_fault);
#ifdef EXV_ENABLE_BMFF
    Exiv2::enableBMFF(true);
#endif
  });
}

std::string unquoted(std::string text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

void tell_text(const Exiv2::ExifData& exif, const char* key, int field, const QmExifSink& sink) {
  Exiv2::ExifData::const_iterator it;
  try {
    it = exif.findKey(Exiv2::ExifKey(key));
  } catch (const std::exception&) {
    return;
  }
  if (it == exif.end()) return;
  const std::string text = unquoted(it->toString());
  sink.text(sink.context, field, text.data(), text.size());
}

void tell_rationals(const Exiv2::ExifData& exif, const char* key, int field, const QmExifSink& sink) {
  auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end()) return;
  const Exiv2::TypeId type = it->typeId();
  if (type != Exiv2::unsignedRational && type != Exiv2::signedRational) return;
  std::vector<long long> pairs;
  if (type == Exiv2::unsignedRational) {  // the library hands unsigned values over as signed pairs
    const auto& value = dynamic_cast<const Exiv2::URationalValue&>(it->value());
    for (const auto& r : value.value_) pairs.insert(pairs.end(), {r.first, r.second});
  } else {
    for (long i = 0; i < it->count(); ++i) {
      const Exiv2::Rational r = it->toRational(i);
      pairs.insert(pairs.end(), {r.first, r.second});
    }
  }
  sink.rationals(sink.context, field, pairs.data(), pairs.size() / 2);
}

void tell_number(const Exiv2::ExifData& exif, const char* key, int field, const QmExifSink& sink) {
  auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end() || it->count() < 1) return;
  const Exiv2::TypeId type = it->typeId();
  if (type != Exiv2::unsignedShort && type != Exiv2::unsignedLong && type != Exiv2::signedShort &&
      type != Exiv2::signedLong)
    return;
  sink.number(sink.context, field, static_cast<long long>(it->toLong(0)));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int qm_exif_read(const char* bytes, size_t size,
                                                                   const QmExifSink* sink, unsigned* faulty_entries) {
  try {
    set_up_library();
    t_faults = 0;
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes), static_cast<long>(size));
    if (image.get() == nullptr) return 0;
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    if (exif.empty()) return 0;
    using Tell = void (*)(const Exiv2::ExifData&, const char*, int, const QmExifSink&);
    struct Read {
      Tell tell;
      const char* key;
      int field;
    };
    static constexpr Read kFields[] = {
        {tell_text, "Exif.Photo.DateTimeOriginal", qm_exif_date_time_original},
        {tell_text, "Exif.Photo.0x9011", qm_exif_offset_time_original},
        {tell_text, "Exif.Photo.DateTimeDigitized", qm_exif_date_time_digitized},
        {tell_text, "Exif.Photo.0x9012", qm_exif_offset_time_digitized},
        {tell_text, "Exif.GPSInfo.GPSLatitudeRef", qm_exif_gps_latitude_ref},
        {tell_text, "Exif.GPSInfo.GPSLongitudeRef", qm_exif_gps_longitude_ref},
        {tell_text, "Exif.Image.Make", qm_exif_make},
        {tell_rationals, "Exif.GPSInfo.GPSLatitude", qm_exif_gps_latitude},
        {tell_rationals, "Exif.GPSInfo.GPSLongitude", qm_exif_gps_longitude},
        {tell_number, "Exif.Image.Orientation", qm_exif_orientation},
        {tell_number, "Exif.Photo.PixelXDimension", qm_exif_pixel_x},
        {tell_number, "Exif.Photo.PixelYDimension", qm_exif_pixel_y},
    };
    for (const Read& read : kFields) read.tell(exif, read.key, read.field, *sink);
    *faulty_entries = t_faults;
    return 1;
  } catch (...) {
    return 0;
  }
}
