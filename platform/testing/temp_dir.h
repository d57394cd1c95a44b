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

// Removes what `path` holds, tried again as remove_tree is; the folder stays.
inline void empty_tree(const std::filesystem::path& path) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code gone;
      std::filesystem::remove_all(it->path(), gone);
    }
    if (std::filesystem::is_empty(path, ec) || ec) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The variable naming the test program's own folder for short socket paths
// (made by every test program's private home, removed once it has ended).
inline constexpr const char* kSocketRootVariable = "QM_TEST_SOCKET_ROOT";

class TempDir {
 public:
  TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
  explicit TempDir(const std::filesystem::path& under) {
    std::string pattern = (under / "qm-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    if (keep_folder_)
      empty_tree(path_);
    else
      remove_tree(path_);
  }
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

 protected:
  // The folder itself outlives this: only what it holds is removed.
  void keep_folder() { keep_folder_ = true; }

 private:
  std::filesystem::path path_;
  bool keep_folder_ = false;
};

// A private folder with a short path (in /tmp, whatever TMPDIR says) for an
// outside program that makes its Unix socket there by a path of its own
// (tmux's server socket, a session bus): it cannot take a path past a socket
// address's 107 bytes, which a test's folder under a long TMPDIR passes.
//
// Unless told where, it lies in the test program's own socket folder, and
// the folder itself stays there, emptied, until the program has ended: a job
// of the program may start a tmux client naming it after the test is over,
// and tmux takes a TMUX_TMPDIR that is gone for /tmp, where the person's
// servers are.
class SocketTempDir : public TempDir {
 public:
  SocketTempDir() : TempDir(root()) {
    if (own_root()) keep_folder();
  }
  explicit SocketTempDir(const char* under) : TempDir(under) {}

 private:
  static const char* own_root() {
    const char* root = std::getenv(kSocketRootVariable);
    std::error_code ec;
    return root != nullptr && root[0] == '/' && std::filesystem::is_directory(root, ec) ? root : nullptr;
  }
  static std::filesystem::path root() {
    const char* own = own_root();
    return own != nullptr ? own : "/tmp";
  }
};

}  // namespace qm::testing
