#include "desktop-app/review/review_media.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "core-lib/daemon/http/loopback_client.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/shell/loopback_shell.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<std::string> media_header(const MediaAnswer& answer, std::string_view name) {
  for (const auto& [key, value] : answer.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

class ReviewMediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_vault();
    fs::create_directories(vault / "Notes");
    std::ofstream(film, std::ios::binary) << "0123456789";
  }
  void TearDown() override { clear_vault(); }
  void clear_vault() {
    std::error_code ec;
    fs::remove_all(vault, ec);
  }
  fs::path vault = vault_root_dir();
  fs::path film = vault / "Notes" / "a film.mp4";
};

TEST_F(ReviewMediaTest, WholeFilesRangesAndRefusals) {
  const auto token = register_review_media(film, "video/mp4");
  ASSERT_TRUE(token);
  EXPECT_TRUE(token->ends_with("-a_film.mp4")) << *token;
  const MediaAnswer whole = serve_review_media({*token, std::nullopt});
  EXPECT_EQ(whole.status, 200u);
  EXPECT_EQ(whole.body, "0123456789");
  EXPECT_EQ(media_header(whole, "Content-Type"), "video/mp4");
  EXPECT_EQ(media_header(whole, "Cache-Control"), "no-store");
  // The window shell streams the same file the lookup names.
  const auto file = review_media_file(*token);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->path, fs::canonical(film));
  EXPECT_EQ(file->mime, "video/mp4");

  const struct {
    std::string range;
    unsigned status;
    std::string body;
    std::optional<std::string> content_range;
  } cases[] = {
      {"bytes=2-4", 206, "234", "bytes 2-4/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=8-99", 206, "89", "bytes 8-9/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},
      {"bytes=-30", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=12-15", 416, "", "bytes */10"},
      {"bytes=-0", 416, "", "bytes */10"},
      {"bytes=4-2", 200, "0123456789", std::nullopt},  // not a range: the whole file
      {"bytes=0-1,4-5", 200, "0123456789", std::nullopt},
      {"items=0-1", 200, "0123456789", std::nullopt},
  };
  for (const auto& c : cases) {
    const MediaAnswer answer = serve_review_media({*token, c.range});
    EXPECT_EQ(answer.status, c.status) << c.range;
    EXPECT_EQ(answer.body, c.body) << c.range;
    EXPECT_EQ(media_header(answer, "Content-Range"), c.content_range) << c.range;
  }

  EXPECT_EQ(serve_review_media({"999-unknown.mp4", std::nullopt}).status, 404u);
  // The file swapped for a link to one outside the vault after it was registered.
  qm::testing::TempDir outside;
  const fs::path secret = outside.write("secret.mp4", "secret");
  fs::remove(film);
  fs::create_symlink(secret, film);
  const MediaAnswer swapped = serve_review_media({*token, std::nullopt});
  EXPECT_EQ(swapped.status, 404u);
  EXPECT_EQ(swapped.body.find("secret"), std::string::npos);
  EXPECT_FALSE(review_media_file(*token).has_value());
}

TEST_F(ReviewMediaTest, OnlyRegularFilesInsideTheVaultAreRegistered) {
  qm::testing::TempDir outside;
  const fs::path secret = outside.write("secret.mp3", "secret");
  EXPECT_EQ(register_review_media(secret, "audio/mpeg"), std::nullopt);
  fs::create_symlink(secret, vault / "Notes" / "link.mp3");
  EXPECT_EQ(register_review_media(vault / "Notes" / "link.mp3", "audio/mpeg"), std::nullopt);
  EXPECT_EQ(register_review_media(vault / "Notes" / ".." / ".." / "elsewhere.mp3", "audio/mpeg"), std::nullopt);
  EXPECT_EQ(register_review_media(vault / "Notes", "audio/mpeg"), std::nullopt);
  EXPECT_EQ(register_review_media(vault / "Notes" / "missing.mp3", "audio/mpeg"), std::nullopt);
  // A link that stays inside is registered where it leads.
  fs::create_symlink(film, vault / "Notes" / "inside.mp4");
  const auto token = register_review_media(vault / "Notes" / "inside.mp4", "video/mp4");
  ASSERT_TRUE(token);
  EXPECT_TRUE(token->ends_with("-a_film.mp4")) << *token;
}

TEST_F(ReviewMediaTest, TheTableIsEmptiedOnlyWhenItHoldsMoreThan512) {
  lock_review_media()->clear();
  for (int i = 0; i < 513; ++i) add_review_media("k" + std::to_string(i), {film.string(), "video/mp4"});
  EXPECT_EQ(lock_review_media()->size(), 513u);  // the 513th went in without emptying
  add_review_media("newest", {film.string(), "video/mp4"});
  EXPECT_EQ(lock_review_media()->size(), 1u);
  EXPECT_EQ(serve_review_media({"k0", std::nullopt}).status, 404u);
  EXPECT_EQ(serve_review_media({"newest", std::nullopt}).status, 200u);
  // A damaged lock is ignored: the table is used as it is.
  review_media_table().damage_for_test();
  EXPECT_EQ(serve_review_media({"newest", std::nullopt}).status, 200u);
  // Tokens never repeat and cannot be guessed: 128 random bits before the name.
  const std::string token = next_review_media_token(film);
  EXPECT_NE(token, next_review_media_token(film));
  EXPECT_EQ(token.find('-'), 32u) << token;
  EXPECT_EQ(token.substr(32), "-a_film.mp4");
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), 32u) << token;
}

TEST_F(ReviewMediaTest, TheLoopbackShellServesRegisteredMediaToThePageAlone) {
  auto started = LoopbackShell::start([](Call&) { return false; }, {.port = 0, .media = serve_review_media});
  ASSERT_TRUE(started) << started.error().display();
  LoopbackShell& shell = **started;
  const auto token = register_review_media(film, "video/mp4");
  ASSERT_TRUE(token);
  const std::string host = shell.address() + ":" + std::to_string(shell.port());
  auto get = [&](std::string target, std::vector<std::pair<std::string, std::string>> headers) {
    headers.emplace_back("Host", host);
    auto reply = http::loopback_request(shell.port(), {"GET", target, headers, std::nullopt, shell.address()}, 5s);
    EXPECT_TRUE(reply) << reply.error().display();
    return reply ? *reply : http::ClientReply{};
  };
  // The page's address for the token, under its base, percent-encoded as
  // convertFileSrc does.
  const std::string target = shell.base_path() + "reviewmedia/" + percent_encode(*token);
  auto whole = get(target, {});
  EXPECT_EQ(whole.status, 200u);
  EXPECT_EQ(whole.body, "0123456789");
  EXPECT_EQ(whole.header("content-type").value_or(""), "video/mp4");
  auto part = get(target, {{"Range", "bytes=1-2"}});
  EXPECT_EQ(part.status, 206u);
  EXPECT_EQ(part.body, "12");
  EXPECT_EQ(part.header("content-range").value_or(""), "bytes 1-2/10");
  EXPECT_EQ(get(target, {{"Range", "bytes=20-"}}).status, 416u);
  EXPECT_EQ(get(shell.base_path() + "reviewmedia/1-unknown.mp4", {}).status, 404u);
  // The transport's rules hold for media too.
  const std::string elsewhere =
      "/k/" + std::string(shell.token().size(), '0') + "/reviewmedia/" + percent_encode(*token);
  EXPECT_EQ(get(elsewhere, {}).status, 403u);
  EXPECT_EQ(get("/reviewmedia/" + percent_encode(*token) + "?token=" + shell.token(), {}).status, 404u);
  EXPECT_EQ(get(target, {{"Origin", "http://evil.test"}}).status, 403u);
  EXPECT_EQ(get(target, {{"Sec-Fetch-Site", "cross-site"}}).status, 403u);
  auto rebound =
      http::loopback_request(shell.port(), {"GET", target, {{"Host", "evil.test"}}, std::nullopt, shell.address()}, 5s);
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403u);
}

}  // namespace
}  // namespace qm::desktop
