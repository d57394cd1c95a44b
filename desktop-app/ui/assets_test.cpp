#include "desktop-app/ui/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/base64.h"
#include "platform/sha256.h"

namespace qm::desktop::ui {
namespace {

std::string hash_of(const std::string& bytes) {
  const std::string hex = platform::sha256_hex(bytes);
  std::string digest;
  for (std::size_t i = 0; i < hex.size(); i += 2) digest.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return "'sha256-" + platform::base64_encode(digest) + "'";
}

TEST(PageAssets, EveryScriptDecompressedAndHashedGivesItsEntry) {
  std::set<std::string> hashes(script_hashes().begin(), script_hashes().end());
  std::size_t scripts = 0;
  for (const Asset& asset : page_assets()) {
    auto bytes = decompress(asset);
    ASSERT_TRUE(bytes) << asset.path;
    EXPECT_EQ(bytes->size(), asset.size) << asset.path;
    EXPECT_TRUE(asset.path.starts_with("/"));
    EXPECT_EQ(asset.script, asset.path.ends_with(".js"));
    if (!asset.script) continue;
    ++scripts;
    EXPECT_EQ(hashes.count(hash_of(*bytes)), 1u) << asset.path;
  }
  EXPECT_EQ(scripts, hashes.size());
  const std::string policy = content_security_policy();
  for (const std::string& h : hashes) EXPECT_NE(policy.find(h), std::string::npos);
  EXPECT_NE(policy.find("default-src 'self'"), std::string::npos);
  EXPECT_NE(policy.find("object-src 'none'"), std::string::npos);
  EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos);
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
}

TEST(PageAssets, TheRootIsTheIndexAndThePageHoldsItsChrome) {
  ASSERT_NE(find_asset("/"), nullptr);
  EXPECT_EQ(find_asset("/"), find_asset("/index.html"));
  EXPECT_EQ(find_asset("/nope.js"), nullptr);
  EXPECT_EQ(find_asset("index.html"), nullptr);
  const std::string page = *decompress(*find_asset("/index.html"));
  for (std::string_view id : {"id=\"prev\"", "id=\"next\"", "id=\"status\"", ">Sessions<", ">Your account<", "id=\"daemon-banner\"",
                              "id=\"consent-banner\"", "id=\"first-run-root\"", "id=\"sheet\"", "<dialog", "id=\"terminal-pane\""}) {
    EXPECT_NE(page.find(id), std::string::npos) << id;
  }
  // No inline script: every script tag names a file.
  for (std::size_t at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1)) {
    EXPECT_EQ(page.compare(at, 13, "<script src=\""), 0) << page.substr(at, 40);
  }
  const Asset* fonts = find_asset("/fonts.css");
  ASSERT_NE(fonts, nullptr);
  const std::string css = *decompress(*fonts);
  EXPECT_NE(css.find("\"Instrument Serif\""), std::string::npos);
  EXPECT_NE(css.find("\"IBM Plex Mono\""), std::string::npos);
  EXPECT_NE(css.find("font-display: block"), std::string::npos);
  EXPECT_EQ(find_asset("/fonts/IBMPlexMono-Medium.woff2")->content_type, "font/woff2");
}

}  // namespace
}  // namespace qm::desktop::ui
