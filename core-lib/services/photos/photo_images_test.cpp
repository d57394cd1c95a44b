// Thumbnails and text recognition on real images made here with the image
// library (and heif-enc for HEIC), run through the real converter and engine.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core-lib/services/photos/image_library.h"
#include "core-lib/services/photos/photo_thumbnail.h"
#include "core-lib/services/photos/text_recognition.h"
#include "platform/child_process.h"
#include "platform/folders.h"
#include "platform/temp_files.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::photos {
namespace {
namespace fs = std::filesystem;

// A function of the image library; a missing one ends the test program.
template <class F>
F* present(F* function, const char* name) {
  if (!function) {
    ADD_FAILURE() << "the image library lacks " << name;
    std::abort();
  }
  return function;
}
#define VIPS(name) present(QM_IMAGE_FUNCTION(name), #name)

struct Size {
  int width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// A grey picture with a bright left half, so its turn can be seen.
VipsImage* picture(int width, int height) {
  (void)library_thumbnail("/nonexistent");  // starts the library
  VipsImage* black = nullptr;
  VIPS(vips_black)(&black, width, height, "bands", 3, nullptr);
  VipsImage* grey = nullptr;
  VIPS(vips_linear1)(black, &grey, 1.0, 60.0, nullptr);
  VIPS(g_object_unref)(black);
  VipsImage* out = nullptr;
  VIPS(vips_cast_uchar)(grey, &out, nullptr);
  VIPS(g_object_unref)(grey);
  return out;
}

void save(VipsImage* image, const fs::path& path, int orientation = 0) {
  if (orientation) {
    VipsImage* copy = nullptr;
    VIPS(vips_copy)(image, &copy, nullptr);
    VIPS(vips_image_set_int)(copy, "orientation", orientation);
    ASSERT_EQ(VIPS(vips_image_write_to_file)(copy, path.c_str(), nullptr), 0) << VIPS(vips_error_buffer)();
    VIPS(g_object_unref)(copy);
  } else {
    ASSERT_EQ(VIPS(vips_image_write_to_file)(image, path.c_str(), nullptr), 0) << VIPS(vips_error_buffer)();
  }
  VIPS(g_object_unref)(image);
}

Size jpeg_size(const std::string& bytes) {
  EXPECT_TRUE(bytes.starts_with("\xff\xd8")) << "not a JPEG";
  VipsImage* image = VIPS(vips_image_new_from_buffer)(bytes.data(), bytes.size(), "", nullptr);
  if (!image) return {};
  Size s{VIPS(vips_image_get_width)(image), VIPS(vips_image_get_height)(image)};
  VIPS(g_object_unref)(image);
  return s;
}

class PhotoImages : public ::testing::Test {
 protected:
  qm::testing::TempDir dir;
};

TEST_F(PhotoImages, ThumbnailsFitTheBoxTurnedByTheirOrientation) {
  save(picture(4000, 3000), dir / "big.jpg");
  save(picture(300, 150), dir / "small.PNG");
  save(picture(400, 200), dir / "turned.jpeg", 6);  // camera held upright: shown 200 by 400
  struct Case {
    const char* name;
    Size expected;
  };
  for (const Case& c : {Case{"big.jpg", {600, 450}}, Case{"small.PNG", {600, 300}}, Case{"turned.jpeg", {300, 600}}}) {
    auto made = make_photo_thumbnail(dir / c.name);
    ASSERT_TRUE(made) << c.name << ": " << made.error().display();
    EXPECT_EQ(jpeg_size(*made), c.expected) << c.name;
  }
}

TEST_F(PhotoImages, HeicPhotosAreRead) {
  save(picture(800, 400), dir / "src.png");
  platform::SpawnOptions spawn;
  spawn.program = "heif-enc";
  spawn.args = {"-q", "60", "-o", (dir / "photo.HEIC").string(), (dir / "src.png").string()};
  spawn.out = spawn.err = platform::Stdio::pipe;
  auto ran = platform::run_captured(spawn, std::chrono::seconds(120));
  ASSERT_TRUE(ran && ran->status.success()) << (ran ? ran->err : ran.error().display());
  auto made = make_photo_thumbnail(dir / "photo.HEIC");
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_EQ(jpeg_size(*made), (Size{600, 300}));
}

TEST_F(PhotoImages, ConverterRoadScalesAndFallsBackForSmallJpegsOnly) {
  ThumbnailOptions ffmpeg{
      .converter = fs::path("/usr/bin/ffmpeg"), .converter_limit = std::chrono::seconds(120), .converter_only = true};
  save(picture(1200, 300), dir / "wide.png");
  auto made = make_photo_thumbnail(dir / "wide.png", ffmpeg);
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_EQ(jpeg_size(*made), (Size{600, 150}));

  // Damaged files: a small JPEG is served as stored, a larger one and any
  // other kind fail with the converter's text; the library cannot read them either.
  const std::string small(1000, 'x');
  std::ofstream(dir / "small.jpg", std::ios::binary) << small;
  std::ofstream(dir / "large.jpg", std::ios::binary) << std::string(kDirectJpegLimit + 1, 'x');
  std::ofstream(dir / "bad.png", std::ios::binary) << small;
  std::ofstream(dir / "limit.jpg", std::ios::binary) << std::string(kDirectJpegLimit, 'x');
  EXPECT_EQ(make_photo_thumbnail(dir / "small.jpg").value_or("failed"), small);
  EXPECT_EQ(make_photo_thumbnail(dir / "limit.jpg").value_or("failed").size(), kDirectJpegLimit);
  for (const char* name : {"large.jpg", "bad.png"}) {
    auto failed = make_photo_thumbnail(dir / name, ffmpeg);
    ASSERT_FALSE(failed) << name;
    EXPECT_TRUE(failed.error().display().starts_with("ffmpeg could not read " + (dir / name).string() + ": "))
        << failed.error().display();
  }
  // A converter that ends well but writes nothing has failed too.
  ThumbnailOptions silent = ffmpeg;
  silent.converter = fs::path("/bin/true");
  save(picture(10, 10), dir / "tiny.png");
  EXPECT_EQ(make_photo_thumbnail(dir / "tiny.png", silent).error().display(),
            "ffmpeg could not read " + (dir / "tiny.png").string() + ": ");
  ThumbnailOptions missing = ffmpeg;
  missing.converter = dir / "no-such-ffmpeg";
  EXPECT_TRUE(make_photo_thumbnail(dir / "tiny.png", missing).error().display().starts_with("could not run ffmpeg: "));
}

TEST_F(PhotoImages, ReceiptTextIsRecognised) {
  // A temporary folder of this test's own: other programs of this user
  // recognise photos in the shared one at the same time. And time enough for
  // the engine on a loaded machine (the limit has a test of its own).
  qm::testing::ScopedEnv env;
  env.set("TMPDIR", (dir / "tmp").string());
  fs::create_directories(dir / "tmp");
  const OcrSetting patient{.time_limit = std::chrono::minutes(2)};
  VipsImage* text = nullptr;
  ASSERT_EQ(VIPS(vips_text)(&text, "CORNER SHOP\nTOTAL 42.50", "dpi", 300, "font", "DejaVu Sans Mono 12", nullptr), 0)
      << VIPS(vips_error_buffer)();
  VipsImage* inverted = nullptr;
  VIPS(vips_invert)(text, &inverted, nullptr);
  VIPS(g_object_unref)(text);
  VipsImage* framed = nullptr;
  VIPS(vips_embed)
  (inverted, &framed, 40, 40, VIPS(vips_image_get_width)(inverted) + 80, VIPS(vips_image_get_height)(inverted) + 80,
   "extend", VIPS_EXTEND_WHITE, nullptr);
  VIPS(g_object_unref)(inverted);
  save(framed, dir / "it's a receipt.png");
  save(picture(200, 200), dir / "blank.png");

  auto read = recognize_image_text(dir / "it's a receipt.png", patient);
  ASSERT_TRUE(read) << read.error().display();
  ASSERT_TRUE(read->text);
  EXPECT_NE(read->text->find("TOTAL 42.50"), std::string::npos) << *read->text;
  EXPECT_NE(read->text->find("CORNER SHOP"), std::string::npos) << *read->text;

  // HEIC, which the engine cannot read itself, through a private PNG that
  // is gone afterwards.
  platform::SpawnOptions spawn;
  spawn.program = "heif-enc";
  spawn.args = {"-q", "95", "-o", (dir / "receipt.heic").string(), (dir / "it's a receipt.png").string()};
  spawn.out = spawn.err = platform::Stdio::pipe;
  auto encoded = platform::run_captured(spawn, std::chrono::seconds(120));
  ASSERT_TRUE(encoded && encoded->status.success()) << (encoded ? encoded->err : encoded.error().display());
  auto heic = recognize_image_text(dir / "receipt.heic", patient);
  ASSERT_TRUE(heic) << heic.error().display();
  EXPECT_NE(heic->text->find("TOTAL 42.50"), std::string::npos) << *heic->text;
  if (auto temp = platform::user_temp_folder()) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(*temp, ec)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(platform::kOcrImagePrefix)) << entry.path();
    }
  }
  std::ofstream(dir / "broken.heic", std::ios::binary) << "not an image";
  auto broken = recognize_image_text(dir / "broken.heic", patient);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().display().starts_with("could not decode " + (dir / "broken.heic").string()))
      << broken.error().display();

  auto blank = recognize_image_text(dir / "blank.png", patient);
  ASSERT_TRUE(blank) << blank.error().display();
  EXPECT_EQ(blank->text->find_first_not_of(" \n\t\f"), std::string::npos) << *blank->text;

  // A language whose package is not installed: not read, stays pending.
  auto missing = recognize_image_text(
      dir / "blank.png", {.program = "tesseract", .languages = "qqq", .time_limit = std::chrono::minutes(2)});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().display().starts_with("the text recognition engine exited")) << missing.error().display();
}

TEST_F(PhotoImages, SlowEngineIsStoppedAtItsLimit) {
  const fs::path slow = dir.write("slow-engine", "#!/bin/sh\nexec sleep 30\n");
  fs::permissions(slow, fs::perms::owner_all);
  const auto start = std::chrono::steady_clock::now();
  auto read = recognize_image_text(
      dir / "x.png", {.program = slow, .languages = "eng", .time_limit = std::chrono::milliseconds(1000)});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().display(), "text recognition timed out after 1s; the file was NOT read and stays pending");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace qm::photos
