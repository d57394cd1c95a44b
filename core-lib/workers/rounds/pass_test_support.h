// Test support for the round scheduler's passes: a temporary vault, the
// local zone pinned, the clocks set by the test, and the launcher replaced
// by a recorder that answers as the launcher does.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/services/consent/testing/persons_acceptance.h"
#include "core-lib/services/maps/wakeups.h"
#include "core-lib/workers/rounds/round_passes.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::workers::rounds::testing {

// Sets TZ for the scope and makes the C library read it, both ways.
class PinnedZone {
 public:
  explicit PinnedZone(const std::string& zone) : env_(std::make_unique<qm::testing::ScopedEnv>()) {
    env_->set("TZ", zone);
    ::tzset();
  }
  ~PinnedZone() {
    env_.reset();
    ::tzset();
  }

 private:
  std::unique_ptr<qm::testing::ScopedEnv> env_;
};

// The instant of a local "YYYY-MM-DD HH:MM:SS" in the pinned zone.
inline std::chrono::system_clock::time_point local_instant(const std::string& text) {
  std::tm tm{};
  ::strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

struct PassBench {
  PinnedZone zone{"Europe/Berlin"};
  qm::testing::TempDir dir;
  SchedulerMemory memory;
  std::chrono::system_clock::time_point now = local_instant("2026-03-07 12:00:00");
  SteadyTime steady = SteadyTime{} + std::chrono::hours(1000);
  std::vector<qm::rounds::SpawnRequest> starts;
  std::vector<std::string> sessions;
  bool listing_fails = false;
  std::vector<std::string> parked;
  std::vector<models::HeldRound> held;
  // (cadence, map) of the live rounds find_live answers with.
  std::vector<std::pair<std::string, std::optional<std::string>>> live;
  // Starts of these maps (or of these cadences) fail.
  std::vector<std::string> failing;

  PassBench() { qm::testing::accept_as_the_person(dir.path()); }

  const std::filesystem::path& vault() const { return dir.path(); }

  void at(const std::string& local) { now = local_instant(local); }
  void later(std::chrono::seconds by) {
    now += by;
    steady += by;
  }

  void map(const std::string& slug, const std::string& extra_front = "") {
    dir.write("Notes/lurewell/maps/" + slug + "/map.md",
              "---\nrecord: map\nname: " + slug + "\n" + extra_front + "---\n");
  }

  void wakeup(const std::string& id, const std::string& at, const std::string& cadence,
              std::optional<std::string> map = std::nullopt) {
    models::Wakeup w;
    w.id = id;
    w.at = at;
    w.cadence = cadence;
    w.map = std::move(map);
    w.instruction = "look again";
    w.created_at = "2026-01-01T00:00";
    ASSERT_TRUE(services::write_wakeup(vault(), w));
  }

  PassContext context() {
    // The system's own effects first (the wake-up record, the configuration),
    // then the ones a test drives.
    PassContext c = with_system_defaults({});
    c.vault = vault();
    c.agent_program = "claude";
    c.memory = &memory;
    c.clock.system = [this] { return now; };
    c.clock.steady = [this] { return steady; };
    c.start = [this](const qm::rounds::SpawnRequest& r) -> Result<qm::rounds::SpawnedRound> {
      starts.push_back(r);
      for (const std::string& f : failing) {
        if (r.map == f || r.cadence == f) return fail("the agent would not start");
      }
      return qm::rounds::SpawnedRound{.session = "tf-dreamer-" + r.cadence + "-v00000000-1"};
    };
    c.list_sessions = [this]() -> Result<std::vector<std::string>> {
      if (listing_fails) return fail("no tmux server");
      return sessions;
    };
    c.find_live = [this](std::string_view cadence, const std::optional<std::string>&,
                         const std::optional<std::string>& map) -> std::optional<std::string> {
      for (const auto& [c2, m] : live) {
        if (c2 == cadence && m == map) return "tf-dreamer-" + c2 + "-live";
      }
      return std::nullopt;
    };
    c.session_done = [](std::string_view) { return false; };
    c.resolve_agent = [](std::string_view p) { return std::string(p); };
    c.held_rounds = [this] { return held; };
    c.parked_sessions = [this] { return parked; };
    c.load_config = [] { return Result<models::AppConfig>(models::AppConfig{}); };
    return c;
  }
};

}  // namespace qm::workers::rounds::testing
