// Every test program runs with a home folder of its own: HOME and the XDG
// folders point into a fresh temporary folder for the program's life, so no
// test reads or writes the person's own configuration, keys, logs or vault,
// whatever it forgets to set, and neither do the programs it starts. A test
// that needs a particular home still sets its own variables.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

class PrivateHome {
 public:
  PrivateHome() {
    const char* tmp = ::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/qm-test-home-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    owner_ = ::getpid();
    ::setenv("HOME", path_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (path_ + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (path_ + "/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (path_ + "/.cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (path_ + "/.local/state").c_str(), 1);
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;
  ~PrivateHome() {
    // A forked child that exits through the normal road leaves the folder to
    // the program that made it.
    if (path_.empty() || ::getpid() != owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

 private:
  std::string path_;
  pid_t owner_ = 0;
};

const PrivateHome private_home;

}  // namespace
