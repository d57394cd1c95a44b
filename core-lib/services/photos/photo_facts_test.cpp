#include "core-lib/services/photos/photo_facts.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace qm::photos {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A small JPEG made by ffmpeg, with EXIF fields written by exiv2 ("set <key> <type> <value>" lines).
fs::path make_photo(const fs::path& path, const std::vector<std::string>& sets) {
  fs::create_directories(path.parent_path());
  const std::string make =
      "ffmpeg -loglevel error -y -f lavfi -i color=red:s=16x16 -frames:v 1 '" + path.string() + "'";
  EXPECT_EQ(std::system(make.c_str()), 0);
  if (!sets.empty()) {
    std::string cmd = "exiv2 -q";
    for (const std::string& s : sets) cmd += " -M'" + s + "'";
    cmd += " mo '" + path.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  return path;
}

TEST(PhotoFacts, CaptureDateFromExifWithItsOffset) {
  qm::testing::TempDir dir;
  const fs::path with_offset =
      make_photo(dir.path() / "a.jpg",
                 {"set Exif.Photo.DateTimeOriginal Ascii 2025:03:07 09:15:00", "set Exif.Photo.0x9011 Ascii +02:00"});
  EXPECT_EQ(read_exif_capture_date(with_offset), "2025-03-07T09:15:00+02:00");
  const fs::path digitized =
      make_photo(dir.path() / "b.jpg",
                 {"set Exif.Photo.DateTimeDigitized Ascii 2024:12:31 23:59:58", "set Exif.Photo.0x9012 Ascii -05:30"});
  EXPECT_EQ(read_exif_capture_date(digitized), "2024-12-31T23:59:58-05:30");
  const fs::path old = make_photo(dir.path() / "c.jpg", {"set Exif.Photo.DateTimeOriginal Ascii 1970:06:01 10:00:00",
                                                         "set Exif.Photo.DateTimeDigitized Ascii 2024:01:01 10:00:00"});
  EXPECT_EQ(read_exif_capture_date(old), std::nullopt);
  EXPECT_EQ(read_exif_capture_date(make_photo(dir.path() / "d.jpg", {})), std::nullopt);
  EXPECT_EQ(read_exif_capture_date(dir.path() / "missing.jpg"), std::nullopt);
  EXPECT_EQ(exif_date_to_rfc3339("2025:03:07 09:15:00", std::nullopt, 3600), "2025-03-07T09:15:00+01:00");
  EXPECT_EQ(exif_date_to_rfc3339("2025:02:30 09:15:00", std::nullopt, 0), std::nullopt);
  // The hyphen form, white space around both texts, an offset that is no offset.
  EXPECT_EQ(exif_date_to_rfc3339(" 2021-07-04 13:05:09 ", std::nullopt, 3600), "2021-07-04T13:05:09+01:00");
  EXPECT_EQ(exif_date_to_rfc3339("2021:07:04 13:05:09", " +02:00 ", 0), "2021-07-04T13:05:09+02:00");
  EXPECT_EQ(exif_date_to_rfc3339("2021-07-04 13:05:09", "local", -7200), "2021-07-04T13:05:09-02:00");
  EXPECT_EQ(exif_date_to_rfc3339("2021-07-04 13:05:09.5", std::nullopt, 0), std::nullopt);
  EXPECT_EQ(exif_date_to_rfc3339("2021:07-04 13:05:09", std::nullopt, 0), std::nullopt);
  EXPECT_EQ(exif_date_to_rfc3339("1970-01-01 00:00:00", std::nullopt, 0), std::nullopt);
  EXPECT_EQ(exif_date_to_rfc3339("1971-01-01 00:00:00", std::nullopt, 0), "1971-01-01T00:00:00+00:00");
}

TEST(PhotoFacts, GpsPeopleAndOriginFromOneRead) {
  qm::testing::TempDir dir;
  const fs::path photo =
      make_photo(dir.path() / "p.jpg",
                 {"set Exif.GPSInfo.GPSLatitudeRef Ascii S", "set Exif.GPSInfo.GPSLatitude Rational 33/1 52/1 3600/100",
                  "set Exif.GPSInfo.GPSLongitudeRef Ascii W", "set Exif.GPSInfo.GPSLongitude Rational 70/1 30/1 0/1",
                  "set Exif.Image.Make Ascii Canon", "set Exif.Photo.0x9011 Ascii +01:00"});
  PhotoFacts facts = collect_photo_facts(photo);
  ASSERT_EQ(facts.gps.state, GpsFact::State::position);
  EXPECT_NEAR(facts.gps.latitude, -(33 + 52.0 / 60 + 36.0 / 3600), 1e-9);
  EXPECT_NEAR(facts.gps.longitude, -70.5, 1e-9);
  EXPECT_EQ(facts.utc_offset, 3600);
  EXPECT_EQ(facts.origin.kind, "camera");

  const fs::path zero = make_photo(dir.path() / "z.jpg", {"set Exif.GPSInfo.GPSLatitude Rational 0/1 0/1 0/1",
                                                          "set Exif.GPSInfo.GPSLongitude Rational 0/1 0/1 0/1"});
  EXPECT_EQ(collect_photo_facts(zero).gps.state, GpsFact::State::absent);
  const fs::path half = make_photo(dir.path() / "h.jpg", {"set Exif.GPSInfo.GPSLatitude Rational 10/1 0/1 0/1"});
  EXPECT_EQ(collect_photo_facts(half).gps.state, GpsFact::State::absent);
  EXPECT_EQ(collect_photo_facts(dir.path() / "none.jpg").gps.state, GpsFact::State::not_read);

  // The XMP packet is scanned in the bytes themselves.
  const std::string xmp =
      "xxxxxxxx<x:xmpmeta><mwg-rs:Name>Ada &amp; Bo</mwg-rs:Name><rdf:li MPReg:PersonDisplayName=\"Cy\"/>"
      "<MPReg:PersonDisplayName>Ada &amp; "
      "Bo</MPReg:PersonDisplayName><mwg-rs:Name>&amp;quot;</mwg-rs:Name></x:xmpmeta>";
  EXPECT_EQ(xmp_person_names(xmp), (std::vector<std::string>{"Ada & Bo", "\"", "Cy"}));
  EXPECT_TRUE(xmp_person_names("short").empty());
}

TEST(PhotoFacts, OriginAndLivePhotoPairs) {
  qm::testing::TempDir dir;
  struct Case {
    std::string path;
    std::string kind;
  };
  for (const Case& c : std::vector<Case>{{"IMG-20240101-WA0001.jpg", "whatsapp"},
                                         {"img-20240101-wa0001.jpg", "unknown"},
                                         {"WhatsApp Images/x.jpg", "whatsapp"},
                                         {"Screenshot 2024.png", "screenshot"},
                                         {"Screenshots/x.png", "screenshot"},
                                         {"Sk\xc3\xa4rmbild 1.png", "screenshot"},
                                         {"plain.jpg", "unknown"}}) {
    PhotoOrigin o = photo_origin(dir.path() / c.path, false);
    EXPECT_EQ(o.kind, c.kind) << c.path;
    EXPECT_EQ(o.received, c.kind == "whatsapp");
  }
  put(dir.path() / "live.HEIC", "x");
  put(dir.path() / "live.mov", "x");
  put(dir.path() / "live.mp4", "x");
  put(dir.path() / "alone.mov", "x");
  EXPECT_TRUE(is_live_photo_video(dir.path() / "live.mov"));
  EXPECT_FALSE(is_live_photo_video(dir.path() / "live.mp4"));
  EXPECT_FALSE(is_live_photo_video(dir.path() / "alone.mov"));
  EXPECT_EQ(live_photo_video(dir.path() / "live.HEIC"), dir.path() / "live.mov");
  EXPECT_EQ(live_photo_video(dir.path() / "alone.jpg"), dir.path() / "alone.mov");
  EXPECT_EQ(live_photo_video(dir.path() / "x.jpg"), std::nullopt);

  EXPECT_EQ(parse_utc_offset(" -05:30 "), -(5 * 3600 + 30 * 60));
  EXPECT_EQ(parse_utc_offset("05:30"), std::nullopt);
  EXPECT_EQ(parse_utc_offset("+0530"), std::nullopt);
}

TEST(PhotoFacts, ApplyFillsOnlyUnsetKeys) {
  PhotoFacts facts;
  facts.gps = GpsFact{.state = GpsFact::State::absent};
  facts.people = {"Cy"};
  facts.origin = PhotoOrigin{.app = "WhatsApp", .kind = "whatsapp", .received = true};
  facts.utc_offset = 3600;
  models::AssetFrontmatter fm;
  fm.people = std::vector<std::string>{"Ada"};
  fm.origin = "camera";
  fm.origin_app = "Mine";
  apply_photo_facts(fm, facts);
  EXPECT_EQ(fm.people, std::vector<std::string>{"Ada"});
  EXPECT_EQ(fm.origin, "camera");
  EXPECT_EQ(fm.origin_app, "Mine");
  EXPECT_FALSE(fm.received);
  EXPECT_EQ(fm.no_location, true);
  EXPECT_EQ(fm.utc_offset, 3600);

  models::AssetFrontmatter empty_people;
  empty_people.people = std::vector<std::string>{};
  facts.gps = GpsFact{};  // not read: position keys untouched
  apply_photo_facts(empty_people, facts);
  EXPECT_EQ(empty_people.people, std::vector<std::string>{"Cy"});
  EXPECT_FALSE(empty_people.no_location);
  EXPECT_EQ(empty_people.origin_app, "WhatsApp");
}

}  // namespace
}  // namespace qm::photos
