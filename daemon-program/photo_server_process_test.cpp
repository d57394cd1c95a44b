// The photo server of a real daemon, over photos made here: a JPEG whose
// camera tag says it was held upright, a PNG, a HEIC from heif-enc and a
// photographed receipt; and the folder explore listing behind its token.
#include <gtest/gtest.h>

#include <cstdlib>

#include "daemon_process_fixture.h"

namespace daemon_process {
namespace {

bool sh(const std::string& line) { return std::system(line.c_str()) == 0; }

// A baseline JPEG with an EXIF block whose orientation tag is `orientation`,
// put directly after the start-of-image marker.
std::string with_orientation(const std::string& jpeg, unsigned char orientation) {
  const std::string tiff = std::string("MM\0*\0\0\0\x08", 8) + std::string("\0\x01", 2) +  // one entry
                           std::string("\x01\x12\0\x03\0\0\0\x01\0", 9) + std::string(1, char(orientation)) +
                           std::string("\0\0", 2) + std::string("\0\0\0\0", 4);
  const std::string body = std::string("Exif\0\0", 6) + tiff;
  const std::size_t length = body.size() + 2;
  std::string app1 = "\xff\xe1";
  app1 += static_cast<char>(length >> 8);
  app1 += static_cast<char>(length & 0xff);
  return jpeg.substr(0, 2) + app1 + body + jpeg.substr(2);
}

class PhotoServer : public OnboardedVault {
 protected:
  fs::path pictures() const { return dir_ / "home" / "Pictures"; }

  void SetUp() override {
    OnboardedVault::SetUp();
    fs::create_directories(pictures());
    fs::create_directories(photos());
    const std::string p = pictures().string();
    // Every picture in the media folder has its note: the media watcher would
    // give a stray one a note of today, newer than the receipt.
    ASSERT_TRUE(
        sh("ffmpeg -v error -y -f lavfi -i testsrc=s=400x200 -frames:v 1 '" + (dir_ / "plain.jpg").string() + "'"));
    std::ofstream(pictures() / "upright.jpg", std::ios::binary) << with_orientation(slurp(dir_ / "plain.jpg"), 6);
    ASSERT_TRUE(sh("ffmpeg -v error -y -f lavfi -i testsrc=s=300x150 -frames:v 1 '" + p + "/small.png'"));
    ASSERT_TRUE(sh("heif-enc -q 50 -o '" + p + "/phone.heic' '" + p + "/small.png' >/dev/null"));
    ASSERT_TRUE(
        sh("ffmpeg -v error -y -f lavfi -i color=white:s=1000x360 -vf \"drawtext=fontfile=/usr/share/fonts/"
           "truetype/dejavu/DejaVuSans-Bold.ttf:text='TOTAL 42.50':fontsize=90:x=60:y=130:fontcolor=black\" "
           "-frames:v 1 '" +
           p + "/receipt.png'"));
    photo_note("upright", "J1", "upright.jpg", "2024-03-01");
    photo_note("small", "P1", "small.png", "2024-03-02");
    photo_note("phone", "H1", "phone.heic", "2024-03-03");
    photo_note("receipt", "R1", "receipt.png", "2024-03-04");
    qm::models::AppConfig config = onboarded_config(vault());
    config.media_folders = std::vector<std::string>{pictures().string()};
    std::ofstream(vault() / ".tallyfern" / "config.json", std::ios::trunc)
        << qm::codec::to_json_text(config, qm::json::Layout::pretty);
  }
  void photo_note(const std::string& name, const std::string& uuid, const std::string& file, const std::string& day) {
    std::ofstream(photos() / (name + ".md"), std::ios::trunc)
        << "---\nstatus: done\nphoto_uuid: " << uuid << "\nsource_file: " << (pictures() / file).string()
        << "\ncaptured_at: " << day << "T10:00:00Z\n---\n\nA photo.\n";
  }
  qm::http::ClientReply get(std::uint16_t port, const std::string& target, const std::string& method = "GET") {
    auto r = qm::http::loopback_request(port, qm::http::ClientRequest{method, target, {}, std::nullopt}, 60s);
    EXPECT_TRUE(r) << target << ": " << (r ? "" : r.error().display());
    return r ? *r : qm::http::ClientReply{};
  }
  // Width and height of an image, as the converter's probe reads it.
  std::string size_of(const std::string& bytes) {
    const fs::path file = dir_ / "probe.img";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    const fs::path out = dir_ / "probe.txt";
    sh("ffprobe -v error -show_entries stream=width,height -of csv=p=0:s=x '" + file.string() + "' > '" + out.string() +
       "'");
    std::string text = slurp(out);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
  std::optional<std::string> token_file() const {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir_ / "data", ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename() == ".fda-token") return slurp(it->path());
    return std::nullopt;
  }
};

TEST_F(PhotoServer, ServesPhotosThumbnailsTextAndListings) {
  start({}, std::nullopt, fast_);
  ASSERT_TRUE(eventually([&] { return listening(0) && has(0, "Indexed 4 items"); })) << err(0);
  const auto port = static_cast<std::uint16_t>(std::stoi(slurp(*port_file())));

  struct Case {
    std::string uuid;
    std::string size;
  };
  for (const Case& c : {Case{"J1", "300x600"}, Case{"P1", "600x300"}, Case{"H1", "600x300"}}) {
    const auto thumb = get(port, "/photos/" + c.uuid);
    EXPECT_EQ(thumb.status, 200u) << c.uuid << ": " << thumb.body;
    EXPECT_EQ(thumb.header("content-type").value_or(""), "image/jpeg") << c.uuid;
    EXPECT_TRUE(thumb.body.starts_with("\xff\xd8")) << c.uuid;
    EXPECT_EQ(size_of(thumb.body), c.size) << c.uuid;
  }
  const auto original = get(port, "/photos/J1/original");
  EXPECT_EQ(original.status, 200u);
  EXPECT_EQ(original.header("content-type").value_or(""), "application/octet-stream");
  EXPECT_EQ(original.body, slurp(pictures() / "upright.jpg"));
  const auto unknown = get(port, "/photos/NOPE");
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.body, "Photo not found: no photo NOPE in the index");
  // No photo library here: the live video is refused by the access check.
  const auto live = get(port, "/photos/J1/live");
  EXPECT_EQ(live.status, 403u);
  EXPECT_EQ(live.body, "Photos library access not authorized (unsupported_on_linux)");

  // The newest photo is the receipt: the check reads its text.
  const auto check = get(port, "/verify/photos", "POST");
  EXPECT_EQ(check.status, 200u);
  EXPECT_NE(check.body.find(R"("key":"verify_photos_read_text")"), std::string::npos) << check.body;
  EXPECT_NE(check.body.find("TOTAL 42.50"), std::string::npos) << check.body;

  auto token = token_file();
  ASSERT_TRUE(token);
  ASSERT_FALSE(token->empty());
  const std::string folder = "/fda/explore?path=" + pictures().string();
  const auto listed = get(port, folder + "&token=" + *token);
  EXPECT_EQ(listed.status, 200u) << listed.body;
  EXPECT_NE(listed.body.find("\n  receipt.png  "), std::string::npos) << listed.body;
  EXPECT_EQ(get(port, folder).status, 400u);
  const auto wrong = get(port, folder + "&token=" + std::string(64, '0'));
  EXPECT_EQ(wrong.status, 403u);
  EXPECT_EQ(wrong.body, "Invalid FDA token");
}

}  // namespace
}  // namespace daemon_process
