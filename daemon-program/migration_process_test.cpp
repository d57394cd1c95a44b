// The v4 layout migration as a person meets it: a vault written in the old
// layout, a daemon started on it (banner and hold, or --force-migrate), a
// daemon killed in the middle of the move, and the start after it.
#include <set>

#include "daemon-program/daemon_process_fixture.h"

namespace daemon_process {
namespace {

class OldLayoutVault : public DaemonProcess {
 protected:
  fs::path vault() const { return dir_ / "vault"; }
  fs::path registry() const { return vault() / "Registry"; }
  void write(const std::string& rel, const std::string& text) const {
    fs::create_directories((registry() / rel).parent_path());
    std::ofstream(registry() / rel, std::ios::binary | std::ios::trunc) << text;
  }
  // Two old accounts (3fa9c2d1 the richer), legacy top-level folders, and a
  // note at the same relative path in the primary's photos and the legacy
  // photos with different content. `legacy_notes` makes the move long.
  void write_vault(int legacy_notes) {
    qm::models::AppConfig config = onboarded_config(vault());
    config.identities[0].id = "personal";
    config.active_identity_id = "personal";
    qm::models::AccountInfo account;
    account.id = "a1";
    account.token = "tok-1";
    config.known_accounts.push_back(account);
    std::ofstream(vault() / ".tallyfern" / "config.json", std::ios::trunc)
        << qm::codec::to_json_text(config, qm::json::Layout::pretty);
    for (int i = 0; i < 3; ++i) {
      write("3fa9c2d1/photos/2023/p" + std::to_string(i) + ".md",
            "---\naccount_id: a1\ncaption: a dog\nvisual_status: done\n![p](http://localhost:21435/photos/p" +
                std::to_string(i) + ")\n---\n\nPhoto\n");
    }
    write("3fa9c2d1/photos/2023/IMG_0001.jpg", std::string("\xff\xd8\xff\xe0\x00", 5));
    write("3fa9c2d1/voice/v1.md", "---\naudio_status: done\n---\n");
    write("8b0e11aa/photos/2023/o1.md", "---\naccount_id: b2\n---\n");
    write("photos/2023/p0.md", "---\ntitle: the legacy copy\n---\n");
    for (int i = 0; i < legacy_notes; ++i) {
      write("photos/2022/l" + std::to_string(i) + ".md", "---\ntitle: legacy " + std::to_string(i) + "\n---\n\nBody\n");
    }
    write("voice/lv.md", "---\ntitle: lv\n---\n");
  }
  // Every file under the registry by its name, with how often it is there.
  // A killed writer's hidden temporary file (".<name>.<pid>.<n>.tmp") holds
  // a copy, never the only one: it is not counted.
  std::multiset<std::string> file_names() const {
    std::multiset<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(registry())) {
      const std::string name = e.path().filename().string();
      if (name.starts_with(".") && name.ends_with(".tmp")) continue;
      if (e.is_regular_file()) names.insert(name);
    }
    return names;
  }
  std::size_t start_forced(bool force) {
    std::vector<std::string> args = {"daemon", "--port", std::to_string(free_port())};
    if (force) args.push_back("--force-migrate");
    start({}, std::nullopt, {"QM_DAEMON_WATCH_INTERVAL_MS=200", "QM_DAEMON_SETUP_GATE_POLL_MS=100"}, true, args);
    return started_.size() - 1;
  }
  std::string config_text() const { return slurp(vault() / ".tallyfern" / "config.json"); }
};

TEST_F(OldLayoutVault, IsHeldThenMigratedOnForcedStartAndLeftAloneAfterwards) {
  write_vault(3);
  // A memo the index takes, so that its move shows in the index.
  write("3fa9c2d1/voice/2024-05-01-0930.md", "---\nstatus: done\naudio_status: done\n---\n");
  const std::multiset<std::string> before = file_names();

  // Without the flag: the banner, the hold, nothing moved.
  const std::size_t first = start_forced(false);
  ASSERT_TRUE(eventually([&] { return err(first).find("Migrations still pending") != std::string::npos; }, 120s))
      << err(first);
  EXPECT_NE(err(first).find("  v4 needs migration: true\n    old folders: 2\n    legacy dirs: 2\n"
                            "    recommended primary: \"3fa9c2d1\"\n"),
            std::string::npos)
      << err(first);
  EXPECT_TRUE(fs::exists(registry() / "3fa9c2d1" / "photos"));
  ::kill(started_[first], SIGTERM);
  EXPECT_GE(wait_exit(started_[first]), 0);

  const std::size_t forced = start_forced(true);
  ASSERT_TRUE(eventually([&] { return err(forced).find("  v4: Migration complete") != std::string::npos; }, 120s))
      << err(forced);
  EXPECT_NE(err(forced).find("  v4: mapping primary folder '3fa9c2d1' to identity 'personal'\n"), std::string::npos);
  EXPECT_NE(
      err(forced).find("1 file(s) kept under a conflict name: personal/cloud/icloud/photos/2023/p0.conflict-1.md"),
      std::string::npos)
      << err(forced);
  // The index holds the moved notes before any worker reads it: caught up
  // between the move and the workers' start, not at a later tick.
  ASSERT_TRUE(eventually([&] { return err(forced).find("background workers") != std::string::npos; }, 120s))
      << err(forced);
  const std::string forced_err = err(forced);
  const std::size_t caught_up = forced_err.find("Re-indexed");
  ASSERT_NE(caught_up, std::string::npos) << forced_err;
  EXPECT_LT(caught_up, forced_err.find("background workers")) << forced_err;
  EXPECT_GT(caught_up, forced_err.find("  v4: Migration complete")) << forced_err;
  ::kill(started_[forced], SIGTERM);
  EXPECT_GE(wait_exit(started_[forced]), 0);

  // Every file once: the clash under a conflict name, nothing else renamed.
  std::multiset<std::string> expected = before;
  expected.erase(expected.find("p0.md"));
  expected.insert("p0.conflict-1.md");
  EXPECT_EQ(file_names(), expected);
  const fs::path icloud = registry() / "personal" / "cloud" / "icloud";
  EXPECT_NE(slurp(icloud / "photos/2023/p1.md").find("identity: personal\nregistry_source: cloud\n"),
            std::string::npos);
  EXPECT_NE(slurp(icloud / "photos/2023/p1.md").find("http://127.0.0.1:"), std::string::npos);
  EXPECT_EQ(slurp(icloud / "photos/2023/IMG_0001.jpg"), std::string("\xff\xd8\xff\xe0\x00", 5));
  EXPECT_TRUE(fs::exists(registry() / "_unmapped/8b0e11aa/photos/2023/o1.md"));
  const std::string config = config_text();
  EXPECT_NE(config.find("\"v4_identity_source_model\""), std::string::npos) << config;

  // A second start finds nothing to do: no banner, no run, files unchanged.
  const std::size_t again = start_forced(true);
  ASSERT_TRUE(eventually([&] { return listening(again); }, 120s)) << err(again);
  EXPECT_EQ(err(again).find("v4:"), std::string::npos) << err(again);
  EXPECT_EQ(err(again).find("Migrations pending"), std::string::npos) << err(again);
  EXPECT_EQ(file_names(), expected);
}

TEST_F(OldLayoutVault, AKillInTheMiddleOfTheMoveLosesNothingAndTheNextStartFinishes) {
  constexpr int kLegacy = 1500;
  write_vault(kLegacy);
  const std::multiset<std::string> before = file_names();
  const fs::path target = registry() / "personal" / "cloud" / "icloud" / "photos" / "2022";
  const std::size_t first = start_forced(true);
  // Kill it once part of the legacy folder has arrived.
  ASSERT_TRUE(eventually(
      [&] {
        std::error_code ec;
        return fs::exists(target, ec) &&
               std::distance(fs::directory_iterator(target, ec), fs::directory_iterator()) > 20;
      },
      120s))
      << err(first);
  ::kill(started_[first], SIGKILL);
  ::waitpid(started_[first], nullptr, 0);
  ASSERT_TRUE(fs::exists(registry() / "photos" / "2022")) << "the move ended before the kill";

  const std::size_t second = start_forced(true);
  ASSERT_TRUE(eventually([&] { return err(second).find("  v4: Migration complete") != std::string::npos; }, 180s))
      << err(second);
  EXPECT_NE(err(second).find("  v4: mapping primary folder '3fa9c2d1'"), std::string::npos) << err(second);
  ::kill(started_[second], SIGTERM);
  EXPECT_GE(wait_exit(started_[second]), 0);

  std::multiset<std::string> expected = before;
  expected.erase(expected.find("p0.md"));
  expected.insert("p0.conflict-1.md");
  EXPECT_EQ(file_names(), expected);
  for (int i = 0; i < kLegacy; i += 149) {
    EXPECT_NE(slurp(target / ("l" + std::to_string(i) + ".md")).find("title: legacy " + std::to_string(i) + "\n"),
              std::string::npos)
        << i;
  }
  EXPECT_FALSE(fs::exists(registry() / "photos"));
  EXPECT_NE(config_text().find("\"v4_identity_source_model\""), std::string::npos);
}

}  // namespace
}  // namespace daemon_process
