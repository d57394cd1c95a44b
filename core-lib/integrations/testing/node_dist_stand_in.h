// Test support: a Node.js distribution site on a loopback port, serving
// /dist/index.json, /dist/<version>/SHASUMS256.txt and a linux-x64 tar.xz
// made here, whose bin/node answers `--version` with the release's version
// and whose bin/npm, run as `npm install -g <package>`, puts an executable
// bin/<last word of the package> under $npm_config_prefix.
//
//   NodeDistStandIn site(scratch, "v22.5.0");
//   env.set("QUILLMOOR_NODE_DIST_BASE", site.base());
//   site.break_checksum = true;     // SHASUMS256.txt names another digest
//   site.cut_archive = true;        // the archive stops half way
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/testing/http_test_server.h"
#include "platform/child_process.h"
#include "platform/sha256.h"

namespace qm::testing {

class NodeDistStandIn {
 public:
  NodeDistStandIn(const std::filesystem::path& scratch, std::string version, std::string top_folder = {})
      : version_(std::move(version)) {
    namespace fs = std::filesystem;
    file_ = "node-" + version_ + "-linux-x64.tar.xz";
    const std::string top = top_folder.empty() ? "node-" + version_ + "-linux-x64" : top_folder;
    const fs::path tree = scratch / ("tree-" + version_);
    fs::create_directories(tree / top / "bin");
    write_script(tree / top / "bin" / "node", "#!/bin/sh\necho " + version_ + "\n");
    write_script(tree / top / "bin" / "npm",
                 "#!/bin/sh\n# npm install -g <package>\nfor last; do :; done\nname=${last##*/}\n"
                 "/bin/mkdir -p \"$npm_config_prefix/bin\"\n"
                 "printf '#!/bin/sh\\necho %s\\n' \"$name\" > \"$npm_config_prefix/bin/$name\"\n"
                 "/bin/chmod +x \"$npm_config_prefix/bin/$name\"\n");
    archive_ = scratch / file_;
    platform::SpawnOptions tar;
    tar.program = "tar";
    tar.args = {"-cJf", archive_.string(), "-C", tree.string(), top};
    tar.out = tar.err = platform::Stdio::pipe;
    auto made = platform::run_captured(tar);
    EXPECT_TRUE(made && made->status.success()) << (made ? made->err : made.error().display());
    std::ifstream in(archive_, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), {});
    server_ = std::make_unique<HttpTestServer>([this](const TestRequest& r) { return answer(r); });
  }

  std::string base() const { return server_->url("/dist"); }
  const std::string& version() const { return version_; }
  const std::string& file() const { return file_; }
  int archive_requests() const { return archive_requests_.load(); }

  std::atomic<bool> break_checksum{false};
  std::atomic<bool> cut_archive{false};
  std::atomic<bool> huge_index{false};  // index.json padded past 16 MiB

 private:
  static void write_script(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
  }

  Reply answer(const TestRequest& r) {
    if (r.target == "/dist/index.json") {
      return Reply::make(200, {{"Content-Type", "application/json"}},
                         std::string(huge_index ? (std::size_t{16} << 20) + 1 : 0, ' ') +
                             R"([{"version":"v23.0.0","lts":false,"files":["linux-x64"]},)"
                             R"({"version":")" +
                             version_ + R"(","lts":"Jod","files":["win-x64-zip","linux-x64"]}])");
    }
    if (r.target == "/dist/" + version_ + "/SHASUMS256.txt") {
      const std::string digest = break_checksum ? std::string(64, 'a') : platform::sha256_hex(bytes_);
      return Reply::make(200, {}, digest + "  " + file_ + "\n" + std::string(64, 'b') + "  other.tar.gz\n");
    }
    if (r.target == "/dist/" + version_ + "/" + file_) {
      ++archive_requests_;
      if (cut_archive) {
        return Reply::head(200, {{"Content-Length", std::to_string(bytes_.size())}})
            .bytes(bytes_.substr(0, bytes_.size() / 2))
            .close();
      }
      return Reply::make(200, {}, bytes_);
    }
    return Reply::make(404, {}, "not found");
  }

  std::string version_;
  std::string file_;
  std::filesystem::path archive_;
  std::string bytes_;
  std::atomic<int> archive_requests_{0};
  std::unique_ptr<HttpTestServer> server_;
};

}  // namespace qm::testing
