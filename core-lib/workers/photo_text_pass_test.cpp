#include "core-lib/workers/photo_text_pass.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include "core-lib/services/photos/photo_fixture.h"
#include "core-lib/services/photos/photo_thumbnail.h"
#include "core-lib/services/registry_index/test_support.h"
#include "core/models/asset_frontmatter.h"
#include "platform/files.h"

namespace qm::workers {
namespace {
namespace fs = std::filesystem;

// Dark printed lines on white, as a receipt photographed flat.
void write_receipt(const fs::path& path, const char* lines) {
  (void)photos::library_thumbnail("/nonexistent");  // starts the library
  VipsImage* text = nullptr;
  ASSERT_EQ(vips_text(&text, lines, "dpi", 300, "font", "DejaVu Sans Mono 12", nullptr), 0) << vips_error_buffer();
  VipsImage* inverted = nullptr;
  vips_invert(text, &inverted, nullptr);
  VipsImage* framed = nullptr;
  vips_embed(inverted, &framed, 40, 40, vips_image_get_width(inverted) + 80, vips_image_get_height(inverted) + 80,
             "extend", VIPS_EXTEND_WHITE, nullptr);
  fs::create_directories(path.parent_path());
  ASSERT_EQ(vips_image_write_to_file(framed, path.c_str(), nullptr), 0) << vips_error_buffer();
  g_object_unref(text);
  g_object_unref(inverted);
  g_object_unref(framed);
}

TEST(PhotoTextPass, ReceiptTextGoesIntoItsNoteAndUnreadPhotosStayPending) {
  index::testing::TempIndex idx;
  const fs::path root = idx.dir / "demo";
  idx.dir.write("demo/generate/photos/manifests/demo-ada.yaml",
                "- {file: receipt, era: '2024', datetime: d, location: {name: n, lat: 0, lon: 0}, camera: c}\n"
                "- {file: lost, era: '2024', datetime: d, location: {name: n, lat: 0, lon: 0}, camera: c}\n");
  write_receipt(root / "generate/photos/library/demo-ada/2024/receipt.jpg", "CORNER SHOP\nTOTAL 42.50");
  const models::ManifestEntry receipt{"receipt", "2024", "d", {}, "c", {}, "", ""};
  const models::ManifestEntry lost{"lost", "2024", "d", {}, "c", {}, "", ""};
  const fs::path note = idx.dir.write("Registry/demo-ada/photos/receipt.md",
                                      "---\nstatus: done\nmy_own_key: kept\n---\n\nA receipt.\n");
  const fs::path lost_note = idx.dir.write("Registry/demo-ada/photos/lost.md", "---\nstatus: done\n---\n");
  idx.exec(fmt::format("INSERT INTO registry_items (file_path, item_type, photo_uuid, captured_at) VALUES "
                       "('{}', 'photo', '{}', 2), ('{}', 'photo', '{}', 1)",
                       note.string(), photos::fixture_photo_uuid(receipt), lost_note.string(),
                       photos::fixture_photo_uuid(lost)));

  auto pass = recognize_pending_photo_texts(*idx.index, 250, {}, std::pair{root.string(), std::string("demo-ada")});
  ASSERT_TRUE(pass) << pass.error().display();
  EXPECT_EQ(pass->read, 1u);
  EXPECT_EQ(pass->pending, 1u);
  const std::string written = platform::read_file(note).value_or("");
  auto front = models::parse_asset_frontmatter(written);
  ASSERT_TRUE(front) << written;
  ASSERT_TRUE(front->ocr_text) << written;
  EXPECT_NE(front->ocr_text->find("TOTAL 42.50"), std::string::npos) << *front->ocr_text;
  EXPECT_NE(written.find("my_own_key: kept"), std::string::npos) << written;
  EXPECT_TRUE(written.ends_with("\nA receipt.\n")) << written;
  EXPECT_EQ(platform::read_file(lost_note).value_or(""), "---\nstatus: done\n---\n");
}

}  // namespace
}  // namespace qm::workers
