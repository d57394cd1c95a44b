// GET /status on the real program, watched by strace: a burst of requests
// costs no look at what cannot change while the daemon runs (its own program
// file, its version, the speech models shipped beside it) and at most one
// look at the settings a second.
#include <set>
#include <sstream>

#include "daemon-program/daemon_process_fixture.h"

namespace daemon_process {
namespace {

class StatusCalls : public OnboardedVault {
 protected:
  // strace following every thread of `pid`, its file calls written to `trace`.
  pid_t start_tracer(pid_t pid, const fs::path& trace, const fs::path& messages) {
    std::vector<std::string> args = {"/usr/bin/strace",  "-f", "-e", "trace=%file,readlink", "-o", trace.string(), "-p",
                                     std::to_string(pid)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t tracer = 0;
    EXPECT_EQ(::posix_spawn(&tracer, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return tracer;
  }
};

std::size_t lines_naming(const std::string& trace, const std::string& name) {
  std::size_t n = 0;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    if (line.find(name) != std::string::npos) ++n;
  }
  return n;
}

// The lines of `trace` (strace -f: each begins with its thread's id) that
// name `name`, leaving out the threads that work in the vault's repository:
// its snapshot, slow on a loaded machine, reads the settings on its own
// schedule, and may do so while the burst runs.
std::size_t lines_naming_outside_the_repository(const std::string& trace, const std::string& name) {
  std::set<std::string> repository;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("/.git/") != std::string::npos) repository.insert(line.substr(0, line.find(' ')));
  }
  std::size_t n = 0;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    if (line.find(name) != std::string::npos && !repository.contains(line.substr(0, line.find(' ')))) ++n;
  }
  return n;
}

TEST_F(StatusCalls, ABurstOfStatusRequestsLooksAtTheSettingsAtMostOnceASecondAndNotAtTheProgramFile) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  write_config(true);
  write_notes(1);
  const pid_t daemon = start({}, std::nullopt, {});
  ASSERT_TRUE(eventually([&] { return listening(0) && has(0, "background workers") && port_file(); }, 120s)) << err(0);
  // The workers read the settings on their own schedule: out of the way.
  EXPECT_EQ(call("POST", "/process/stop").body, R"({"message":"Workers stopping","ok":true})");
  ASSERT_EQ(call("GET", "/status").status, 200u);

  const fs::path trace = dir_ / "trace", messages = dir_ / "strace-messages";
  const pid_t tracer = start_tracer(daemon, trace, messages);
  ASSERT_TRUE(eventually([&] { return slurp(messages).find("attached") != std::string::npos; })) << slurp(messages);
  // Each request is answered whole before the next: any look it took is in
  // the trace. Between the first and the last request, the settings may be
  // looked at once a second.
  const auto began = std::chrono::steady_clock::now();
  constexpr int kRequests = 200;
  for (int i = 0; i < kRequests; ++i) ASSERT_EQ(call("GET", "/status").status, 200u);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
  // strace detaches on SIGINT; one that does not leave within its bound is
  // killed (the kernel lets its tracees go), so the test cannot hang here.
  ::kill(tracer, SIGINT);
  if (!eventually([&] { return ::waitpid(tracer, nullptr, WNOHANG) == tracer; }, 20s)) {
    ::kill(tracer, SIGKILL);
    ::waitpid(tracer, nullptr, 0);
    ADD_FAILURE() << "strace did not stop on SIGINT: " << slurp(messages);
  }

  // The daemon's other threads (the vault's repository, say) may look at the
  // program file once or twice meanwhile; a look per request would be
  // hundreds.
  const std::string calls = slurp(trace);
  constexpr std::size_t kFew = kRequests / 20;
  EXPECT_LT(lines_naming(calls, "/proc/self/exe"), kFew) << calls;
  EXPECT_LT(lines_naming(calls, "Info.plist"), kFew) << calls;
  EXPECT_LT(lines_naming(calls, "/models"), kFew) << calls;
  // A look at the settings is a few calls (the file and its folder): a few
  // per second elapsed, never a few per request.
  const std::size_t settings = lines_naming_outside_the_repository(calls, "config.json");
  EXPECT_LE(settings, 4u * (static_cast<std::size_t>(seconds.count()) + 2)) << calls;
  EXPECT_LT(settings, static_cast<std::size_t>(kRequests)) << calls;
}

// The libraries only photos need are not loaded for the first answers: each
// shared object the loader opens before main is time before the listen.
TEST_F(StatusCalls, TheFirstAnswersLoadNoLibraryOnlyPhotosNeed) {
  write_config(true);
  write_notes(1);
  const pid_t daemon = start({}, std::nullopt, {});
  ASSERT_TRUE(eventually([&] { return listening(0) && port_file(); }, 120s)) << err(0);
  ASSERT_EQ(call("GET", "/status").status, 200u);
  const std::string maps = slurp("/proc/" + std::to_string(daemon) + "/maps");
  ASSERT_FALSE(maps.empty());
  std::vector<const char*> libraries = {"libexiv2"};
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitizer build links the image library, for its leak checker
  // cannot walk the threads of one opened later.
  libraries.push_back("libvips");
#endif
  for (const char* library : libraries) EXPECT_EQ(maps.find(library), std::string::npos) << library;
}

}  // namespace
}  // namespace daemon_process
