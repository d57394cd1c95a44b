#include "core-lib/services/photos/exif_reader.h"

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace qm::photos {

namespace {

// The library reports entries it had to pass over through its log handler;
// each reading thread counts its own.
thread_local std::uint32_t t_faults = 0;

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

std::optional<std::string> text_of(const Exiv2::ExifData& exif, const char* key) {
  Exiv2::ExifData::const_iterator it;
  try {
    it = exif.findKey(Exiv2::ExifKey(key));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (it == exif.end()) return std::nullopt;
  return unquoted(it->toString());
}

std::optional<std::vector<ExifRational>> rationals_of(const Exiv2::ExifData& exif, const char* key) {
  auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end()) return std::nullopt;
  const Exiv2::TypeId type = it->typeId();
  if (type != Exiv2::unsignedRational && type != Exiv2::signedRational) return std::nullopt;
  std::vector<ExifRational> out;
  for (long i = 0; i < it->count(); ++i) {
    const Exiv2::Rational r = it->toRational(i);
    out.push_back({r.first, r.second});
  }
  if (type == Exiv2::unsignedRational) {  // the library hands unsigned values over as signed pairs
    out.clear();
    const auto& value = dynamic_cast<const Exiv2::URationalValue&>(it->value());
    for (const auto& r : value.value_)
      out.push_back({static_cast<std::int64_t>(r.first), static_cast<std::int64_t>(r.second)});
  }
  return out;
}

std::optional<std::int64_t> number_of(const Exiv2::ExifData& exif, const char* key) {
  auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end() || it->count() < 1) return std::nullopt;
  const Exiv2::TypeId type = it->typeId();
  if (type != Exiv2::unsignedShort && type != Exiv2::unsignedLong && type != Exiv2::signedShort &&
      type != Exiv2::signedLong)
    return std::nullopt;
  return static_cast<std::int64_t>(it->toLong(0));
}

}  // namespace

std::optional<ExifFields> read_exif(std::string_view bytes) {
  set_up_library();
  if (bytes.empty()) return std::nullopt;
  t_faults = 0;
  try {
    auto image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()), static_cast<long>(bytes.size()));
    if (image.get() == nullptr) return std::nullopt;
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    if (exif.empty()) return std::nullopt;
    ExifFields f;
    f.date_time_original = text_of(exif, "Exif.Photo.DateTimeOriginal");
    f.offset_time_original = text_of(exif, "Exif.Photo.0x9011");
    f.date_time_digitized = text_of(exif, "Exif.Photo.DateTimeDigitized");
    f.offset_time_digitized = text_of(exif, "Exif.Photo.0x9012");
    f.gps_latitude_ref = text_of(exif, "Exif.GPSInfo.GPSLatitudeRef");
    f.gps_longitude_ref = text_of(exif, "Exif.GPSInfo.GPSLongitudeRef");
    f.make = text_of(exif, "Exif.Image.Make");
    f.gps_latitude = rationals_of(exif, "Exif.GPSInfo.GPSLatitude");
    f.gps_longitude = rationals_of(exif, "Exif.GPSInfo.GPSLongitude");
    f.orientation = number_of(exif, "Exif.Image.Orientation");
    f.pixel_x = number_of(exif, "Exif.Photo.PixelXDimension");
    f.pixel_y = number_of(exif, "Exif.Photo.PixelYDimension");
    f.faulty_entries = t_faults;
    return f;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace qm::photos
