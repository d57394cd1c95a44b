// Test support for the home-folder guard: a person's home folder in a
// temporary folder (HOME and the XDG folders pointed at it for the test),
// with a key folder, a personal folder and a vault inside it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::services::home_guard::testing {

class FakeHome {
 public:
  FakeHome() {
    home_ = std::filesystem::canonical(tmp_.path()) / "home";
    vault_ = home_ / "Tallyfern";
    env_.set("HOME", home_.string());
    env_.set("XDG_CONFIG_HOME", (home_ / ".config").string());
    env_.set("XDG_DATA_HOME", (home_ / ".local/share").string());
    write(".ssh/id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    write(".ssh/config", "Host *\n");
    write("Documents/taxes.pdf", "%PDF");
    write("Tallyfern/notes/a.md", "# A\n");
    std::filesystem::create_directories(vault_ / "Notes/lurewell/maps");
  }

  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& vault() const { return vault_; }
  std::string h() const { return home_.string(); }
  std::string v() const { return vault_.string(); }

  // Writes `text` to `rel` under the home folder.
  std::filesystem::path write(std::string_view rel, std::string_view text) const {
    return tmp_.write("home/" + std::string(rel), text);
  }

  // A growth map of the vault.
  std::filesystem::path map(std::string_view slug, std::string_view text) const {
    return write("Tallyfern/Notes/lurewell/maps/" + std::string(slug) + "/map.md", text);
  }

 private:
  qm::testing::TempDir tmp_;
  qm::testing::ScopedEnv env_;
  std::filesystem::path home_;
  std::filesystem::path vault_;
};

}  // namespace qm::services::home_guard::testing
