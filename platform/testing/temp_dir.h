// Test support: a private temporary folder removed with everything in it.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace qm::testing {

// Removes `path` with everything in it. A process the test started and
// stopped (an agent in a pane, a killed daemon's helper) may still be
// writing its last file there for a moment, and a folder that gains an entry
// while it is removed stays; so a removal that leaves the folder is tried
// again for up to a second.
inline void remove_tree(const std::filesystem::path& path) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (!std::filesystem::exists(path, ec) && !ec) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

class TempDir {
 public:
  TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
  explicit TempDir(const std::filesystem::path& under) {
    std::string pattern = (under / "qm-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() { remove_tree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }

  // Writes `text` to `rel`, creating its folders.
  std::filesystem::path write(std::string_view rel, std::string_view text) const {
    std::filesystem::path p = path_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path path_;
};

// A private folder with a short path (in /tmp, whatever TMPDIR says) for an
// outside program that makes its Unix socket there by a path of its own
// (tmux's server socket, a session bus): it cannot take a path past a socket
// address's 107 bytes, which a test's folder under a long TMPDIR passes.
class SocketTempDir : public TempDir {
 public:
  explicit SocketTempDir(const char* under = "/tmp") : TempDir(under) {}
};

}  // namespace qm::testing
