#include "core-lib/integrations/ollama/ollama_sidecar.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <thread>

#include <fmt/core.h>

#include "core-lib/integrations/ollama/testing/standin_server.h"
#include "base/bounded_read.h"
#include "platform/loopback_listener.h"
#include "platform/testing/build_paths.h"

namespace qm::integrations::ollama {
namespace {

namespace fs = std::filesystem;

bool can_bind(std::uint16_t port) { return platform::listen_loopback({.port = port}).has_value(); }

class OllamaSidecarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("qm-sidecar-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    // Four ports in a row that are free now (the user's own, ours, then a
    // range of two), below the kernel's range for outgoing connections, so
    // that the busy connections of tests running beside this one never take
    // them in the meantime.
    std::mt19937 pick(std::random_device{}());
    for (;;) {
      const auto base = static_cast<std::uint16_t>(std::uniform_int_distribution<int>(20000, 32000)(pick));
      if (!can_bind(base) || !can_bind(base + 1) || !can_bind(base + 2) || !can_bind(base + 3)) continue;
      places_.first_port = base + 1;
      places_.range_begin = base + 2;
      places_.range_end = base + 4;
      places_.users_own_port = base;
      break;
    }
    places_.port_file = folder_ / "cache" / "ollama.port";
    places_.log_file = folder_ / "logs" / "ollama-sidecar.log";
    places_.pause = std::chrono::milliseconds(100);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string port_file_text() { return port_file_text_of(places_.port_file); }
  static std::string port_file_text_of(const fs::path& file) {
    auto text = base::read_bounded(file, base::FileKind::data).value_or("");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

  fs::path folder_;
  OllamaPlaces places_;
};

TEST_F(OllamaSidecarTest, SpawnsOnOurPortPublishesItAndStops) {
  {
    OllamaSidecar sidecar(places_);
    ASSERT_TRUE(start_ollama_sidecar(sidecar, qm::build_paths::standin_ollama()));
    ASSERT_TRUE(sidecar.child_pid());
    EXPECT_EQ(port_file_text(), std::to_string(places_.first_port));
    EXPECT_TRUE(port_is_ours(places_.first_port));
    EXPECT_EQ(read_ollama_port_file(places_), places_.first_port);
    EXPECT_EQ(ollama_base_url(places_), "http://localhost:" + std::to_string(places_.first_port));
    EXPECT_TRUE(ollama_server_alive(sidecar));

    // A second daemon adopts the running server instead of spawning one.
    OllamaSidecar second(places_);
    ASSERT_TRUE(start_ollama_sidecar(second, qm::build_paths::standin_ollama()));
    EXPECT_FALSE(second.child_pid());
    EXPECT_TRUE(ollama_server_alive(second));

    ASSERT_TRUE(stop_ollama_sidecar(sidecar));
    EXPECT_FALSE(sidecar.child_pid());
    EXPECT_TRUE(stop_ollama_sidecar(sidecar));  // twice is harmless
  }
  EXPECT_FALSE(port_answers(places_.first_port));
  EXPECT_EQ(port_file_text(), std::to_string(places_.first_port));  // stopping leaves the file
  EXPECT_FALSE(read_ollama_port_file(places_));
}

// The log folder is open to the agents' rounds: a link there in place of
// the log never carries the server's output into the file it points at, and
// a FIFO does not hold the start.
TEST_F(OllamaSidecarTest, ALinkOrFifoInPlaceOfTheLogIsRefused) {
  fs::create_directories(places_.log_file.parent_path());
  const fs::path persons = folder_ / "profile";
  std::ofstream(persons) << "# mine\n";
  fs::create_symlink(persons, places_.log_file);
  OllamaSidecar linked(places_);
  EXPECT_FALSE(start_ollama_sidecar(linked, qm::build_paths::standin_ollama()));
  EXPECT_FALSE(linked.child_pid());
  EXPECT_EQ(base::read_bounded(persons, base::FileKind::data).value_or(""), "# mine\n");

  fs::remove(places_.log_file);
  ASSERT_EQ(::mkfifo(places_.log_file.c_str(), 0600), 0);
  OllamaSidecar fifo(places_);
  auto started = start_ollama_sidecar(fifo, qm::build_paths::standin_ollama());
  EXPECT_FALSE(started);
  EXPECT_FALSE(port_answers(places_.first_port));
}

TEST_F(OllamaSidecarTest, AdoptsAServerOfThisUserAndIgnoresForeignPortNumbers) {
  testing::StandinServer squatter("{}", places_.first_port);
  // The file names a port outside our set: ignored; our first port answers
  // and is this user's, so it is adopted.
  fs::create_directories(places_.port_file.parent_path());
  std::ofstream(places_.port_file) << "8080\n";
  EXPECT_EQ(read_ollama_port_file(places_), places_.first_port);
}

TEST_F(OllamaSidecarTest, MissingProgramFailsWithoutTryingFurtherPorts) {
  OllamaSidecar sidecar(places_);
  auto started = start_ollama_sidecar(sidecar, (folder_ / "no-such-ollama").string());
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().message().starts_with("Failed to start Ollama: ")) << started.error().message();
  EXPECT_TRUE(fs::exists(places_.log_file));
}

TEST_F(OllamaSidecarTest, ProgramThatNeverListensIsReportedWithEveryPortTried) {
  const fs::path fake = folder_ / "ollama";
  std::ofstream(fake) << "#!/bin/sh\nexit 0\n";
  fs::permissions(fake, fs::perms::owner_all);
  OllamaSidecar sidecar(places_);
  auto started = start_ollama_sidecar(sidecar, fake.string());
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().message().find("but nothing answered within 5s"), std::string::npos);
  EXPECT_TRUE(
      started.error().message().starts_with(fmt::format("Ollama sidecar could not bind :{} or any of {}..{}",
                                                        places_.first_port, places_.range_begin, places_.range_end)));
}

// A port free when it was tried, taken by another server before the
// program binds it: what answers there is not the sidecar, whose program
// still runs and never listens.
TEST_F(OllamaSidecarTest, AnotherServerOnThePortTriedIsNoStart) {
  const fs::path asked = folder_ / "asked", bound = folder_ / "bound", fake = folder_ / "ollama";
  std::ofstream(fake) << "#!/bin/sh\necho \"${OLLAMA_HOST##*:}\" > '" << asked.string() << "'\n"
                      << "while [ ! -e '" << bound.string() << "' ]; do sleep 0.01; done\nexec sleep 30\n";
  fs::permissions(fake, fs::perms::owner_all);
  std::optional<testing::StandinServer> squatter;
  std::jthread take([&](std::stop_token stop) {
    while (!stop.stop_requested() && port_file_text_of(asked).empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (stop.stop_requested()) return;
    squatter.emplace("{}", static_cast<std::uint16_t>(std::stoi(port_file_text_of(asked))));
    std::ofstream{bound};
  });
  OllamaSidecar sidecar(places_);
  auto started = start_ollama_sidecar(sidecar, fake.string());
  take.request_stop();
  take.join();
  ASSERT_FALSE(started) << "the other server was taken for the sidecar";
  EXPECT_NE(started.error().message().find("but nothing answered within 5s"), std::string::npos)
      << started.error().message();
  EXPECT_EQ(port_file_text(), "");
}

TEST(OllamaBinary, VersionAndPlacesBesideTheExecutable) {
  EXPECT_EQ(ollama_binary_version(qm::build_paths::standin_ollama()), "0.5.7");
  EXPECT_FALSE(ollama_binary_version("/bin/true"));
  const fs::path root = fs::temp_directory_path() / ("qm-locate-" + std::to_string(::getpid()));
  const fs::path exe_folder = root / "a" / "b" / "c";
  fs::create_directories(exe_folder);
  EXPECT_FALSE(locate_ollama_binary_from(exe_folder));
  fs::create_directories(root / "a" / "binaries" / "ollama-x86_64-apple-darwin");
  std::ofstream(root / "a" / "binaries" / "ollama-x86_64-apple-darwin" / "ollama") << "";
  EXPECT_EQ(locate_ollama_binary_from(exe_folder), root / "a" / "binaries" / "ollama-x86_64-apple-darwin" / "ollama");
  std::ofstream(exe_folder / "ollama") << "";
  EXPECT_EQ(locate_ollama_binary_from(exe_folder), exe_folder / "ollama");
  fs::remove_all(root);
}

}  // namespace
}  // namespace qm::integrations::ollama
