#include "desktop-app/windows/self_update.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "desktop-app/screen_kit/app_log.h"
#include "platform/base64.h"
#include "platform/child_process.h"
#include "platform/loopback_listener.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop::update {
namespace {

namespace fs = std::filesystem;

// An Ed25519 key pair made for the test.
class TestKey {
 public:
  TestKey() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key_);
    EVP_PKEY_CTX_free(ctx);
  }
  ~TestKey() { EVP_PKEY_free(key_); }
  std::string public_base64() const {
    unsigned char raw[32];
    std::size_t n = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_, raw, &n);
    return platform::base64_encode(std::string_view(reinterpret_cast<char*>(raw), n));
  }
  std::string sign(std::string_view bytes) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char sig[64];
    std::size_t n = sizeof sig;
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(ctx, sig, &n, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EVP_MD_CTX_free(ctx);
    return platform::base64_encode(std::string_view(reinterpret_cast<char*>(sig), n));
  }

 private:
  EVP_PKEY* key_ = nullptr;
};

// The update feed on a loopback port: /appcast.xml and /file; stalled, a
// connection is taken and never answered, or the file stops half-way.
enum class Stall { none, everything, file_body };
class FeedServer {
 public:
  FeedServer(std::string appcast, std::string file, Stall stall = Stall::none)
      : appcast_(std::move(appcast)), file_(std::move(file)), stall_(stall) {
    auto listener = platform::listen_loopback({.backlog = 8});
    EXPECT_TRUE(listener);
    listener_.emplace(std::move(*listener));
    thread_ = std::thread([this] { serve(); });
  }
  ~FeedServer() {
    stopping_ = true;
    listener_->shut_down();
    thread_.join();
  }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(listener_->port()) + std::string(path);
  }
  std::vector<std::string> paths() {
    std::lock_guard held(lock_);
    return paths_;
  }

 private:
  void serve() {
    while (!stopping_) {
      const int fd = listener_->accept();
      if (fd < 0) continue;
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      const std::size_t sp = head.find(' '), sp2 = head.find(' ', sp + 1);
      const std::string path = sp == std::string::npos ? "" : head.substr(sp + 1, sp2 - sp - 1);
      {
        std::lock_guard held(lock_);
        paths_.push_back(path);
      }
      const bool feed = path.starts_with("/appcast.xml");
      if (stall_ == Stall::everything) {
        while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      } else {
        std::string body = feed ? appcast_ : file_;
        for (std::size_t at; (at = body.find("@BASE@")) != std::string::npos;) body.replace(at, 6, url(""));
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\nConnection: close\r\n\r\n" + body;
        const bool half = !feed && stall_ == Stall::file_body;
        if (half) reply.resize(reply.size() - body.size() / 2);
        [[maybe_unused]] const auto sent = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        while (half && !stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ::close(fd);
    }
  }

  std::string appcast_, file_;
  Stall stall_;
  std::atomic<bool> stopping_{false};
  std::optional<platform::LoopbackListener> listener_;
  std::thread thread_;
  std::mutex lock_;
  std::vector<std::string> paths_;
};

std::string appcast_of(std::string_view build, const std::string& url, std::size_t length,
                       const std::string& signature) {
  return R"(<?xml version="1.0"?><rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>)"
         "<item><title>old</title><sparkle:version>2025.01.01.0000</sparkle:version>"
         R"(<enclosure url="http://127.0.0.1:1/old" length="1" sparkle:edSignature="AAAA"/></item>)"
         "<item><title>Tallyfern next</title><sparkle:version>" +
         std::string(build) + R"(</sparkle:version><enclosure url=")" + url + R"(" length=")" + std::to_string(length) +
         R"(" sparkle:edSignature=")" + signature + R"("/></item></channel></rss>)";
}

// A folder holding a copy of the application stand-in and the update
// library, run with a local folder of its own.
class UpdateRun {
 public:
  UpdateRun() {
    std::error_code ec;
    const fs::path built = fs::read_symlink("/proc/self/exe", ec).parent_path();
    fs::create_directories(app);
    fs::copy_file(built / "fennick_update_test_host", app / "fennick_windows");
    fs::copy_file(built / std::string(kLibraryName), app / std::string(kLibraryName));
    fs::create_directories(local);
    program_size = fs::file_size(app / "fennick_windows");
  }
  void settings(const std::string& text) const { std::ofstream(local / "updates.conf") << text; }
  platform::CapturedRun run(int wait_ms = 10000) const {
    platform::SpawnOptions opts;
    opts.program = app / "fennick_windows";
    opts.env = {{"XDG_DATA_HOME", (tmp / "data").string()},
                {"HOME", tmp.path().string()},
                {"QM_UPDATE_HOST_WAIT_MS", std::to_string(wait_ms)}};
    opts.out = opts.err = platform::Stdio::pipe;
    auto run = platform::run_captured(opts, std::chrono::seconds(60));
    EXPECT_TRUE(run);
    return *run;
  }
  std::string log() const { return testing::TempDir::read(local / "Logs" / "Tallyfern.log"); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(app)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  testing::TempDir tmp;
  fs::path app = tmp / "app";
  fs::path local = tmp / "data" / "Tallyfern";
  std::uintmax_t program_size = 0;
};

const std::string kNewProgram = "#!/bin/sh\necho the new build\n";

// The feed of one newer build whose file the server serves.
std::string feed_of(const TestKey& signer, std::string_view bytes) {
  return appcast_of("2026.12.01.0900", "@BASE@/file", bytes.size(), signer.sign(bytes));
}

std::string settings_text(const FeedServer& feed, const std::string& key) {
  return "feed=" + feed.url("/appcast.xml") + "\npublic_key=" + key + "\ntime_limit_secs=2\n";
}

TEST(SelfUpdate, AGoodSignatureInstallsTheUpdateByMovingTheRunningProgramAside) {
  TestKey key;
  UpdateRun run;
  FeedServer feed(feed_of(key, kNewProgram), kNewProgram);
  run.settings(settings_text(feed, key.public_base64()));
  const platform::CapturedRun done = run.run();
  EXPECT_EQ(done.status.code, 0) << done.out << done.err;
  EXPECT_NE(done.out.find("update item: on"), std::string::npos);
  // The new build is in place; the old program lies beside it as .old-N.
  EXPECT_EQ(testing::TempDir::read(run.app / "fennick_windows"), kNewProgram);
  const auto names = run.names();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_TRUE(is_update_leftover(names[1])) << names[1];
  EXPECT_TRUE(names[1].starts_with("fennick_windows.old-")) << names[1];
  const std::string log = run.log();
  EXPECT_NE(log.find("[updates] automatic checks: on by default (nothing stored yet)"), std::string::npos) << log;
  EXPECT_NE(log.find("[updates] channel configured: " + feed.url("/appcast.xml") + ", this build is 2026.11.21.1230"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[updates] checking for updates from now on"), std::string::npos) << log;
  EXPECT_EQ(log.find("checking for updates from now on"), log.rfind("checking for updates from now on"));
  EXPECT_NE(log.find("installed build 2026.12.01.0900; the old program is " + names[1]), std::string::npos) << log;
  EXPECT_NE(log.find("[updates] an update is ready — quitting so it can install"), std::string::npos) << log;
  // The feed was asked with this installation's id, which stays for the next run.
  const std::string id = testing::TempDir::read(run.local / "install-id");
  EXPECT_TRUE(is_install_id(id)) << id;
  EXPECT_EQ(feed.paths().front(), "/appcast.xml?installID=" + id);
}

TEST(SelfUpdate, WithoutAVerifiedSignatureNothingIsInstalledAndTheLogSaysWhy) {
  TestKey key, stranger;
  struct Case {
    std::string name;
    std::string settings_key;  // "" = none configured
    std::string signer;        // whose signature the feed carries
    std::string expected;
    int code;
  };
  const Case cases[] = {
      {"another key's signature", key.public_base64(), "stranger",
       "build 2026.12.01.0900 is not signed by the update key — not installed", 3},
      {"no key configured", "", "key",
       "updates are OFF: no update public key was built in. This is deliberate — libfennick_update.so with no key "
       "INSTALLS a payload whose signature is corrupt (measured), and it does no Authenticode check of its own, so an "
       "unkeyed channel is worse than none",
       2},
      {"a key that is not 32 bytes", "AAAA", "key",
       "updates are OFF: libfennick_update.so is there and would not load: libfennick_update.so refused the built-in "
       "public key as malformed. Updates are OFF rather than unverified: an unkeyed channel installs a corrupt payload "
       "(measured)",
       2},
  };
  for (const Case& c : cases) {
    UpdateRun run;
    FeedServer feed(feed_of(c.signer == "stranger" ? stranger : key, kNewProgram), kNewProgram);
    run.settings(settings_text(feed, c.settings_key));
    const platform::CapturedRun done = run.run(3000);
    EXPECT_EQ(done.status.code, c.code) << c.name << done.err;
    EXPECT_EQ(run.names(), (std::vector<std::string>{"fennick_windows", std::string(kLibraryName)})) << c.name;
    EXPECT_EQ(fs::file_size(run.app / "fennick_windows"), run.program_size) << c.name;  // the program stayed
    EXPECT_NE(run.log().find(c.expected), std::string::npos) << c.name << "\n" << run.log();
  }
}

TEST(SelfUpdate, AStalledFeedOrFileTimesOutAndInstallsNothing) {
  TestKey key;
  const std::pair<Stall, std::string> cases[] = {
      {Stall::everything, "could not read the update feed: "},
      {Stall::file_body, "could not download build 2026.12.01.0900: "},
  };
  for (const auto& [stall, said] : cases) {
    UpdateRun run;
    const std::string big(64 * 1024, 'x');
    FeedServer feed(feed_of(key, big), big, stall);
    run.settings(settings_text(feed, key.public_base64()));
    const auto started = std::chrono::steady_clock::now();
    const platform::CapturedRun done = run.run(6000);
    EXPECT_EQ(done.status.code, 3) << said;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_NE(run.log().find(said), std::string::npos) << run.log();
    EXPECT_NE(run.log().find("timed out"), std::string::npos) << run.log();
    EXPECT_EQ(run.names().size(), 2u);
  }
}

TEST(SelfUpdate, TheBindingRefusesBeforeLoadingAnything) {
  testing::TempDir tmp;
  fs::create_directories(tmp / "local");
  std::ofstream(tmp / "local" / "updates.conf") << "feed=https://updates.example/linux/appcast.xml\n";
  struct Case {
    std::string stamp;
    bool library_beside;
    std::string line;
  };
  const Case cases[] = {
      {"2026.4294967296.1", true,
       "updates are OFF: this build reports version 2026.4294967296.1, whose largest run of digits is over atoi's "
       "signed ceiling (2147483647)."},
      {"2026.11.21.1230", false,
       "updates are OFF: libfennick_update.so is not beside the app — this install is missing a bundled file and "
       "cannot be updated in place"},
  };
  for (const Case& c : cases) {
    fs::remove(app_log_path());
    if (c.library_beside) std::ofstream(tmp / std::string(kLibraryName)) << "not a library";
    std::optional<bool> item;
    bind_update_library(
        {.exe_dir = tmp.path(), .local_dir = tmp / "local", .build_stamp = c.stamp, .set_update_item = [&](bool bound) {
           item = bound;
         }});
    EXPECT_EQ(item, false) << c.stamp;
    EXPECT_FALSE(update_library_bound());
    const std::string log = testing::TempDir::read(app_log_path());
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    fs::remove(tmp / std::string(kLibraryName));
  }
  // No feed set: off as well.
  fs::remove(app_log_path());
  std::ofstream(tmp / "local" / "updates.conf") << "public_key=AAAA\n";
  bind_update_library({.exe_dir = tmp.path(), .local_dir = tmp / "local"});
  EXPECT_NE(testing::TempDir::read(app_log_path()).find("updates are OFF: no update feed is configured"),
            std::string::npos);
  EXPECT_EQ(largest_digit_run("2026.11.21.1230"), 2026u);
  EXPECT_EQ(largest_digit_run("v99999999999999999999999.7"), 7u);  // a run beyond 64 bits is skipped
}

TEST(SelfUpdate, ALibraryWithoutAnEntryPointIsRefusedByThatName) {
  std::error_code ec;
  const fs::path built = fs::read_symlink("/proc/self/exe", ec).parent_path();
  struct Case {
    fs::path library;
    std::string missing;
  };
  const Case cases[] = {
      {built / "libfennick_update_without_lang.so", "win_sparkle_set_lang"},
      {"/lib/x86_64-linux-gnu/libz.so.1", "win_sparkle_set_appcast_url"},
  };
  ASSERT_TRUE(fs::exists(cases[0].library));
  for (const Case& c : cases) {
    if (!fs::exists(c.library)) continue;  // a machine without that libz
    testing::TempDir tmp;
    tmp.write("local/updates.conf", "feed=https://updates.example/a\npublic_key=" + TestKey().public_base64() + "\n");
    fs::copy_file(c.library, tmp / std::string(kLibraryName));
    fs::remove(app_log_path());
    std::optional<bool> item;
    bind_update_library(
        {.exe_dir = tmp.path(), .local_dir = tmp / "local", .set_update_item = [&](bool on) { item = on; }});
    EXPECT_FALSE(update_library_bound());
    EXPECT_EQ(item, false);
    EXPECT_NE(testing::TempDir::read(app_log_path())
                  .find("updates are OFF: libfennick_update.so is there and would not load: " + c.missing +
                        " is not in libfennick_update.so"),
              std::string::npos)
        << c.missing;
  }
}

// The library bound in this process (it lies beside the test program): the
// stored choice of automatic checks stands, the schedule starts once, and
// the tray's ask brings up a dialog when one opens.
TEST(SelfUpdate, TheTraysAskStartsTheChecksOnceAndRaisesANewWindow) {
  testing::TempDir tmp;
  std::error_code ec;
  const fs::path built = fs::read_symlink("/proc/self/exe", ec).parent_path();
  // The product's default key does not decode to 32 bytes: without a key
  // of its own an installation stays off.
  tmp.write("local/updates.conf", "feed=https://127.0.0.1:1/linux/appcast.xml\ncheck_for_updates=0\n");
  fs::remove(app_log_path());
  bind_update_library({.exe_dir = built, .local_dir = tmp / "local"});
  EXPECT_FALSE(update_library_bound());
  EXPECT_NE(testing::TempDir::read(app_log_path()).find("refused the built-in public key as malformed"),
            std::string::npos);
  forget_update_binding_for_tests();
  TestKey key;
  tmp.write("local/updates.conf", "feed=https://127.0.0.1:1/linux/appcast.xml\ncheck_for_updates=0\npublic_key=" +
                                      key.public_base64() + "\n");
  fs::remove(app_log_path());
  std::optional<bool> item;
  bind_update_library({.exe_dir = built, .local_dir = tmp / "local", .set_update_item = [&](bool on) { item = on; }});
  ASSERT_TRUE(update_library_bound());
  EXPECT_EQ(item, true);
  std::atomic<int> listed{0};
  std::atomic<bool> raised{false};
  WindowList windows{.list = [&]() -> std::vector<std::uint64_t> {
                       // The dialog appears at the third look.
                       return ++listed >= 3 ? std::vector<std::uint64_t>{1, 9} : std::vector<std::uint64_t>{1};
                     },
                     .raise = [&](std::uint64_t w) { return raised = w == 9; },
                     .poll = std::chrono::milliseconds(5),
                     .rounds = 60};
  check_for_updates_with_ui(windows);
  start_update_checks();
  for (int i = 0; i < 400 && !raised; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(raised);
  // No dialog at all: the ask says so after its rounds.
  check_for_updates_with_ui({.list = [] { return std::vector<std::uint64_t>{1}; },
                             .raise = {},
                             .poll = std::chrono::milliseconds(1),
                             .rounds = 3});
  std::string log;
  for (int i = 0; i < 400; ++i) {
    log = testing::TempDir::read(app_log_path());
    if (log.find("no update dialog appeared") != std::string::npos &&
        log.find("raised the update") != std::string::npos)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  update_cleanup();
  EXPECT_NE(
      log.find("[updates] raised the update dialog (foreground: true) — it opens behind the main window otherwise"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("[updates] no update dialog appeared within 6s of asking — the check may still be running"),
            std::string::npos);
  EXPECT_EQ(log.find("checking for updates from now on"), log.rfind("checking for updates from now on"));
  EXPECT_EQ(log.find("automatic checks:"), std::string::npos) << log;  // a stored choice is left alone
  forget_update_binding_for_tests();
}

TEST(SelfUpdate, InstallIdsKeepTheirFormAndAreMadeOnce) {
  const std::pair<std::string_view, bool> ids[] = {
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {"0f8fad5b-d9cb-469f-a165-70867728950e", false},
      {"0F8FAD5B-D9CB-469F-A165-70867728950", false},
      {"0F8FAD5BD-9CB-469F-A165-70867728950E", false},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E-", false},
      {"0G8FAD5B-D9CB-469F-A165-70867728950E", false},
      {"", false},
  };
  for (const auto& [id, ok] : ids) EXPECT_EQ(is_install_id(id), ok) << id;
  for (int i = 0; i < 20; ++i) {
    const std::string id = new_install_id();
    EXPECT_TRUE(is_install_id(id)) << id;
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos) << id;
  }
  EXPECT_NE(new_install_id(), new_install_id());

  testing::TempDir tmp;
  EXPECT_EQ(install_id(std::nullopt), std::nullopt);
  // Lower case is replaced; an upper-case id with a line end is used trimmed
  // and the file is left as it was.
  tmp.write("install-id", "0f8fad5b-d9cb-469f-a165-70867728950e");
  const auto made = install_id(tmp.path());
  ASSERT_TRUE(made);
  EXPECT_NE(*made, "0F8FAD5B-D9CB-469F-A165-70867728950E");
  EXPECT_EQ(testing::TempDir::read(tmp / "install-id"), *made);
  tmp.write("install-id", "0F8FAD5B-D9CB-469F-A165-70867728950E\n");
  EXPECT_EQ(install_id(tmp.path()), "0F8FAD5B-D9CB-469F-A165-70867728950E");
  EXPECT_EQ(testing::TempDir::read(tmp / "install-id"), "0F8FAD5B-D9CB-469F-A165-70867728950E\n");

  const std::string id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
  EXPECT_EQ(feed_with_install_id("https://u.example/linux/appcast.xml", id),
            "https://u.example/linux/appcast.xml?installID=" + id);
  EXPECT_EQ(feed_with_install_id("https://u.example/a?ch=beta", id), "https://u.example/a?ch=beta&installID=" + id);
  EXPECT_EQ(feed_with_install_id("https://u.example/a", std::nullopt), "https://u.example/a");
}

TEST(SelfUpdate, LeftoversOfAnUpdateAreRemovedAtStart) {
  const std::pair<std::string_view, bool> names[] = {
      {"fennick_windows.exe.old-1234567890", true},
      {"FENNICK_WINDOWS.EXE.OLD-7", true},
      {"fennick_windows.old-3", true},
      {"fennick_windows.exe.old-", false},
      {"fennick_windows.exe.old-12a", false},
      {".old-5", false},
      {"fennick_windows", false},
  };
  testing::TempDir tmp;
  for (const auto& [name, leftover] : names) {
    EXPECT_EQ(is_update_leftover(name), leftover) << name;
    tmp.write(std::string(name), "x");
  }
  fs::remove(app_log_path());
  remove_update_leftovers(tmp.path());
  for (const auto& [name, leftover] : names) EXPECT_EQ(fs::exists(tmp / std::string(name)), !leftover) << name;
  const std::string log = testing::TempDir::read(app_log_path());
  EXPECT_NE(log.find("[update] removed FENNICK_WINDOWS.EXE.OLD-7, left by an update"), std::string::npos) << log;
  remove_update_leftovers(std::nullopt);  // nothing to look in: nothing happens
}

TEST(SelfUpdate, TheStoredChoiceOfAutomaticChecks) {
  testing::TempDir tmp;
  EXPECT_FALSE(read_update_settings(tmp / "none.conf").check_for_updates);
  const auto stored = read_update_settings(tmp.write("a.conf", "# mine\ncheck_for_updates=0\nfeed= https://x\n"));
  EXPECT_EQ(stored.check_for_updates, "0");
  EXPECT_EQ(stored.feed, " https://x");
  EXPECT_FALSE(stored.stored_error);
  const auto long_value = read_update_settings(tmp.write("b.conf", "check_for_updates=0123456789abcdef\n"));
  EXPECT_TRUE(long_value.stored_error);
}

}  // namespace
}  // namespace qm::desktop::update
