#include "core-lib/daemon/routes/photo_routes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {
namespace fs = std::filesystem;

// What the reply sends: its body, or the file it sends in parts.
std::string sent(const http::Reply& r) {
  if (!r.file) return r.body;
  std::string bytes(r.file->size(), '\0');
  const ssize_t n = ::pread(r.file->fd(), bytes.data(), bytes.size(), 0);
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

std::string header(const http::Reply& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return "<none>";
}

PhotoReaders readers_with(std::optional<std::string> fixture, Result<fs::path> found, Result<std::string> thumb,
                          bool throws = false) {
  PhotoReaders r;
  r.fixture_bytes = [fixture](std::string_view) { return fixture; };
  r.lookup = [found, throws](std::string_view) -> Result<fs::path> {
    if (throws) throw std::runtime_error("boom");
    return found;
  };
  r.thumbnail = [thumb](const fs::path&) { return thumb; };
  r.demo_identity_active = [] { return true; };
  r.cloud_identifier = [](std::string_view) { return std::optional<std::string>("AB:1:picturekey"); };
  return r;
}

TEST(PhotoRoutes, RepliesFollowTheOutcome) {
  qm::testing::TempDir dir;
  const fs::path stored = dir.write("p.png", "PNGBYTES");
  struct Case {
    const char* name;
    PhotoReaders readers;
    unsigned thumb_status;
    std::string thumb_body;
    unsigned original_status;
    std::string original_body;
  };
  const Case cases[] = {
      {"demo photo as stored, never scaled", readers_with("DEMO", fail("unused"), fail("unused")), 200, "DEMO", 200,
       "DEMO"},
      {"indexed photo", readers_with(std::nullopt, stored, std::string("JPEG")), 200, "JPEG", 200, "PNGBYTES"},
      {"unknown photo", readers_with(std::nullopt, fail("Photo not found: no photo u1 in the index"), std::string("x")),
       404, "Photo not found: no photo u1 in the index", 404, "Photo not found: no photo u1 in the index"},
      {"converter failure is not found", readers_with(std::nullopt, stored, fail("ffmpeg could not read p: bad")), 404,
       "ffmpeg could not read p: bad", 200, "PNGBYTES"},
      {"gone before the read", readers_with(std::nullopt, dir / "gone.jpg", std::string("x")), 200, "x", 404,
       "could not read " + (dir / "gone.jpg").string() + ": "},
      {"failed task", readers_with(std::nullopt, stored, std::string("x"), true), 500, "photo task failed: boom", 500,
       "photo task failed: boom"},
  };
  for (const Case& c : cases) {
    const http::Reply thumb = handle_photo("u1", c.readers);
    EXPECT_EQ(thumb.status, c.thumb_status) << c.name;
    EXPECT_EQ(thumb.body, c.thumb_body) << c.name;
    EXPECT_EQ(header(thumb, "content-type"), c.thumb_status == 200 ? "image/jpeg" : "text/plain; charset=utf-8");
    const http::Reply original = handle_photo_original("u1", c.readers);
    EXPECT_EQ(original.status, c.original_status) << c.name;
    EXPECT_TRUE(sent(original).starts_with(c.original_body)) << c.name << ": " << sent(original);
    EXPECT_EQ(header(original, "content-type"),
              c.original_status == 200 ? "application/octet-stream" : "text/plain; charset=utf-8");
    EXPECT_EQ(thumb.headers.size(), 1u) << c.name;
  }
}

// The folders on the way to a photo in the vault's Media are a round's to
// change, and rounds may ask for an original: the file is read where the
// lookup checked it, never through a folder the round swaps for a link (to
// the person's secrets) after the check, nor from a FIFO put in its place.
TEST(PhotoRoutes, AnOriginalIsReadOnlyWhereItWasChecked) {
  qm::testing::TempDir dir;
  const fs::path real = fs::canonical(dir.path());
  dir.write("secret/id_ed25519", "PRIVATE KEY");
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder)> after_check;
    const char* said;
  };
  const Case cases[] = {
      {"the folder swapped for a link",
       [&](const fs::path& folder) {
         fs::rename(folder, real / "aside");
         fs::create_directory_symlink(real / "secret", folder);
       },
       "not where it was found"},
      {"the file swapped for a FIFO",
       [](const fs::path& folder) {
         fs::remove(folder / "id_ed25519");
         ASSERT_EQ(::mkfifo((folder / "id_ed25519").c_str(), 0600), 0);
       },
       "not a regular file"},
  };
  for (const Case& c : cases) {
    fs::remove_all(real / "Media");
    fs::remove_all(real / "aside");
    const fs::path photo = dir.write("Media/a/id_ed25519", "JPEG");
    PhotoReaders r = readers_with(std::nullopt, fail("unused"), fail("unused"));
    r.lookup = [&](std::string_view) -> Result<fs::path> {
      c.after_check(real / "Media/a");
      return real / "Media/a/id_ed25519";
    };
    const http::Reply original = handle_photo_original("u1", r);
    EXPECT_EQ(original.status, 404u) << c.name;
    EXPECT_EQ(original.body.find("PRIVATE KEY"), std::string::npos) << c.name;
    EXPECT_NE(original.body.find(c.said), std::string::npos) << c.name << ": " << original.body;
  }
}

TEST(PhotoRoutes, IdsOfAnotherFormAreRefusedBeforeAnyLookup) {
  bool looked = false;
  PhotoReaders r = readers_with(std::nullopt, fail("x"), fail("x"));
  r.fixture_bytes = [&](std::string_view) {
    looked = true;
    return std::optional<std::string>();
  };
  for (std::string_view id : {std::string_view(""), std::string_view("a b"), std::string_view("x'; DROP"),
                              std::string_view("a\0b", 3), std::string_view("\xc3\xa9")}) {
    EXPECT_EQ(handle_photo(id, r).status, 400u);
    EXPECT_EQ(handle_photo_live(id, r).status, 400u);
  }
  EXPECT_FALSE(looked);
  EXPECT_TRUE(is_photo_id_form("0D1A7B9C-4E2F-4A3B-9C8D-112233445566/L0/001"));
  EXPECT_TRUE(is_photo_id_form("ab36e84344729d2bc762ee67e55bb3ce"));
}

TEST(PhotoRoutes, LiveVideoIsNeverFoundWithoutAPhotoLibrary) {
  // A demo identity counts as access granted; the reader then has nothing.
  const http::Reply live = handle_photo_live("u1", readers_with(std::nullopt, fail("x"), fail("x")));
  EXPECT_EQ(live.status, 404u);
  EXPECT_EQ(live.body,
            "no Photos library on linux \u2014 cannot read the Live Photo video of u1 \u2014 no cloud_identifier is "
            "stored for this asset, so it can't be resolved to this Mac's Photos library (the photo_uuid came from "
            "another Mac). Re-index on the Mac that owns the library, or run the cloud-id backfill.");
}

class ExploreRoute : public ::testing::Test {
 protected:
  qm::testing::TempDir dir;
  qm::testing::ScopedEnv env;
  const std::string token = "0123456789abcdef0123456789abcdef";
  void SetUp() override {
    env.set("XDG_DATA_HOME", (dir / "data").string());
    env.set("XDG_CONFIG_HOME", (dir / "config").string());
    env.set("HOME", (dir / "home").string());
    env.set("QM_CONFIG_DIR", (dir / "settings").string());
    dir.write("home/listed/a.txt", "abc");
  }
  http::Reply get(std::string query, std::string_view daemon_token) {
    http::Request r;
    r.path = "/fda/explore";
    r.query = std::move(query);
    return handle_fda_explore(r, daemon_token);
  }
};

TEST_F(ExploreRoute, TokenIsRequiredAndComparedExactly) {
  const std::string path = "path=" + (dir / "home" / "listed").string();
  struct Case {
    std::string query;
    unsigned status;
    std::string body_start;
  };
  const Case cases[] = {
      {path, 400, "Failed to deserialize query string: "},
      {path + "&token=", 403, "Invalid FDA token"},
      {path + "&token=" + token + "%0A", 403, "Invalid FDA token"},
      {path + "&token=" + token.substr(1), 403, "Invalid FDA token"},
      {path + "&token=" + token + "&compute_sizes=1", 400, "Failed to deserialize query string: "},
      {path + "&token=" + token + "&token=" + token, 400, "Failed to deserialize query string: "},
      {path + "&token=" + token, 200, "[scan_id="},
  };
  for (const Case& c : cases) {
    const http::Reply reply = get(c.query, token);
    EXPECT_EQ(reply.status, c.status) << c.query;
    EXPECT_TRUE(reply.body.starts_with(c.body_start)) << c.query << ": " << reply.body;
  }
  const http::Reply listed = get(path + "&token=" + token, token);
  EXPECT_NE(listed.body.find("  a.txt  3B  "), std::string::npos) << listed.body;
  EXPECT_NE(listed.body.find("lines=2 showing=1-2"), std::string::npos) << listed.body;
  // A daemon without a token of its own lets nobody in, not even an empty token.
  EXPECT_EQ(get(path + "&token=", "").status, 403u);
  EXPECT_EQ(get("path=" + (dir / "home" / "none").string() + "&token=" + token, token).status, 500u);
}

}  // namespace
}  // namespace qm::daemon
