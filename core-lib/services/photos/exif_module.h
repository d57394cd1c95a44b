// The EXIF library's one reading, as a module of its own with a C interface:
// the library and what it needs are loaded when the first photo is read
// (exif_reader.cpp opens the module), not at every start of every program.
// Nothing of the library, not even its exceptions, crosses this interface.
#pragma once

#include <stddef.h>

extern "C" {

// The fields the module tells, one call each.
enum QmExifField {
  qm_exif_date_time_original,
  qm_exif_offset_time_original,
  qm_exif_date_time_digitized,
  qm_exif_offset_time_digitized,
  qm_exif_gps_latitude_ref,
  qm_exif_gps_longitude_ref,
  qm_exif_make,
  qm_exif_gps_latitude,
  qm_exif_gps_longitude,
  qm_exif_orientation,
  qm_exif_pixel_x,
  qm_exif_pixel_y,
};

// Where the fields go: a text, rationals as numerator and denominator pairs
// (`count` pairs), a number.
struct QmExifSink {
  void* context;
  void (*text)(void* context, int field, const char* text, size_t size);
  void (*rationals)(void* context, int field, const long long* pairs, size_t count);
  void (*number)(void* context, int field, long long value);
};

// 1 with every field found told to `sink` and the entries the library passed
// over in `faulty_entries`; 0 when the bytes hold no EXIF block, are in a
// container the library does not know, or could not be read.
int qm_exif_read(const char* bytes, size_t size, const struct QmExifSink* sink, unsigned* faulty_entries);
typedef int (*QmExifRead)(const char*, size_t, const struct QmExifSink*, unsigned*);

// The module's file name.
#define QM_EXIF_MODULE "libqm_exif.so"
}
