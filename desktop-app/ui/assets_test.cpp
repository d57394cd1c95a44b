#include "desktop-app/ui/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

#include "platform/base64.h"
#include "platform/sha256.h"

namespace qm::desktop::ui {
namespace {

std::string hash_of(const std::string& bytes) {
  const std::string hex = platform::sha256_hex(bytes);
  std::string digest;
  for (std::size_t i = 0; i < hex.size(); i += 2)
    digest.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return "'sha256-" + platform::base64_encode(digest) + "'";
}

// The page's asset set, in the order the page loads it.
constexpr std::string_view kPagePaths[] = {"/index.html",
                                           "/style.css",
                                           "/firstscreen.css",
                                           "/map-palette.css",
                                           "/fonts.css",
                                           "/xterm.css",
                                           "/app.js",
                                           "/firstrun.js",
                                           "/firstscreen.js",
                                           "/hold.js",
                                           "/review.js",
                                           "/mapviews.js",
                                           "/roundperms.js",
                                           "/money.js",
                                           "/pk-chart.js",
                                           "/cardtext.js",
                                           "/vendor/review-md.web.js",
                                           "/vendor/echarts.min.js",
                                           "/vendor/ECHARTS-LICENSE.txt",
                                           "/xterm.js",
                                           "/addon-fit.js",
                                           "/fonts/IBMPlexMono-Regular.ttf",
                                           "/fonts/IBMPlexMono-Medium.ttf",
                                           "/fonts/OFL-IBMPlexMono.txt",
                                           "/fonts/InstrumentSerif-Regular.ttf",
                                           "/fonts/InstrumentSerif-Italic.ttf",
                                           "/fonts/OFL-InstrumentSerif.txt"};

TEST(PageAssets, TheAssetSetIsExactlyThePagesPaths) {
  std::set<std::string_view> wanted(std::begin(kPagePaths), std::end(kPagePaths));
  ASSERT_EQ(wanted.size(), 27u);
  std::set<std::string_view> got;
  for (const Asset& asset : page_assets()) got.insert(asset.path);
  EXPECT_EQ(got, wanted);
  // One hash and one comparison find each of them, and nothing else.
  for (std::string_view path : kPagePaths) {
    const Asset* asset = find_asset(path);
    ASSERT_NE(asset, nullptr) << path;
    EXPECT_EQ(asset->path, path);
  }
  for (std::string_view near :
       {"", "/App.js", "/app.js/", "/app.j", "/fonts/", "/vendor/echarts.min.js?x", "/shell-shim.js"}) {
    EXPECT_EQ(find_asset(near), nullptr) << near;
  }
  EXPECT_EQ(page_asset_index().slots.size() & (page_asset_index().slots.size() - 1), 0u);
  EXPECT_EQ(script_hashes().size(), 14u);
  // The loopback shell's page global is served beside the page, not in it.
  EXPECT_EQ(find_asset("/shell-shim.js"), nullptr);
  ASSERT_NE(find_shell_asset("/shell-shim.js"), nullptr);
  EXPECT_EQ(find_shell_asset("/app.js"), nullptr);
  ASSERT_EQ(shell_script_hashes().size(), 1u);
  EXPECT_EQ(shell_script_hashes()[0], hash_of(*decompress(*find_shell_asset("/shell-shim.js"))));
  EXPECT_NE(content_security_policy().find(shell_script_hashes()[0]), std::string::npos);
  // The fonts are TrueType files, served as such.
  for (std::string_view path : {"/fonts/IBMPlexMono-Regular.ttf", "/fonts/IBMPlexMono-Medium.ttf",
                                "/fonts/InstrumentSerif-Regular.ttf", "/fonts/InstrumentSerif-Italic.ttf"}) {
    const Asset* font = find_asset(path);
    ASSERT_NE(font, nullptr) << path;
    EXPECT_EQ(font->content_type, "font/ttf");
    EXPECT_EQ(decompress(*font)->substr(0, 4), std::string("\0\1\0\0", 4)) << path;
  }
  EXPECT_EQ(find_asset("/vendor/ECHARTS-LICENSE.txt")->content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(find_asset("/xterm.css")->content_type, "text/css; charset=utf-8");
}

TEST(PageAssets, ThePageLoadsItsStyleSheetsThenItsScriptsInOrder) {
  const std::string page = *decompress(*find_asset("/index.html"));
  std::size_t at = 0;
  for (std::string_view sheet : {"fonts.css", "xterm.css", "style.css", "firstscreen.css", "map-palette.css"}) {
    const std::size_t next = page.find("<link rel=\"stylesheet\" href=\"" + std::string(sheet) + "\">", at);
    ASSERT_NE(next, std::string::npos) << sheet;
    at = next;
  }
  std::vector<std::string> scripts;
  for (std::size_t s = page.find("<script src=\""); s != std::string::npos; s = page.find("<script src=\"", s + 1)) {
    EXPECT_GT(s, at);
    const std::size_t from = s + 13;
    scripts.push_back(page.substr(from, page.find('"', from) - from));
  }
  EXPECT_EQ(scripts, (std::vector<std::string>{"xterm.js", "addon-fit.js", "firstscreen.js", "firstrun.js",
                                               "vendor/echarts.min.js", "pk-chart.js", "cardtext.js", "money.js",
                                               "app.js", "mapviews.js", "hold.js", "review.js", "roundperms.js"}));
  // Every script but the renderer, which review.js loads when a draft is drawn.
  for (const Asset& asset : page_assets()) {
    if (!asset.script || asset.path == "/vendor/review-md.web.js") continue;
    EXPECT_NE(std::find(scripts.begin(), scripts.end(), std::string(asset.path.substr(1))), scripts.end())
        << asset.path;
  }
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
  // Scripts never inline and never eval (styles may be inline: the terminal
  // and the charts write their own).
  const std::size_t from = policy.find("script-src");
  ASSERT_NE(from, std::string::npos);
  EXPECT_EQ(policy.substr(from, policy.find(';', from) - from).find("unsafe"), std::string::npos);
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
}

TEST(PageAssets, TheRootIsTheIndexAndThePageHoldsItsChrome) {
  ASSERT_NE(find_asset("/"), nullptr);
  EXPECT_EQ(find_asset("/"), find_asset("/index.html"));
  EXPECT_EQ(find_asset("/nope.js"), nullptr);
  EXPECT_EQ(find_asset("index.html"), nullptr);
  const std::string page = *decompress(*find_asset("/index.html"));
  for (std::string_view id : {"id=\"prev\"", "id=\"next\"", "id=\"status\"", "data-tx=\"shell.sessions_title\"",
                              "data-tx=\"shell.account_title\"", "id=\"daemon-banner\"", "id=\"consent-banner\"",
                              "id=\"first-run-root\"", "id=\"sheet\"", "<dialog", "id=\"terminal-pane\""}) {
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
  EXPECT_NE(css.find("fonts/IBMPlexMono-Medium.ttf"), std::string::npos);
}

}  // namespace
}  // namespace qm::desktop::ui
