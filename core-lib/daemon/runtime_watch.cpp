#include "core-lib/daemon/runtime_watch.h"

#include <fmt/core.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core-lib/runtime/async.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/loopback.h"
#include "core-lib/runtime/background.h"

namespace qm::daemon {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kRuntimeWatchLog = "quillmoor::daemon::runtime_watch";
constexpr std::string_view kProbeRequest = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
constexpr std::string_view kProbeOk = "HTTP/1.1 200";

Clock::time_point anchor() {
  static const Clock::time_point a = Clock::now();
  return a;
}

std::atomic<std::uint64_t> g_heartbeat{0};
std::atomic<std::uint16_t> g_port{0};
std::atomic<bool> g_started{false};
std::atomic<std::uint64_t> g_next_request{0};

struct InFlight {
  std::string name;
  Clock::time_point since;
};

// The requests in flight, kept without a lock on the way of a request: each
// thread that serves requests owns a block of slots, and a request's record
// goes into a free slot of its thread's block. Only the owner fills a slot
// (any thread may empty one), so a request's start and end are one atomic
// store each. The watch, which lists them now and then, counts itself in
// `g_readers` while it reads; a record emptied out of its slot meanwhile is
// freed by a later end on that thread, once no reader is counted in. A
// thread with a whole block of requests in flight at once puts more in the
// locked map below.
constexpr std::size_t kSlotsPerBlock = 128;
struct SlotBlock {
  std::array<std::atomic<InFlight*>, kSlotsPerBlock> slots{};
  std::atomic<bool> owned{false};
  SlotBlock* next = nullptr;  // set before the block is published, then fixed
};
// Blocks are never freed: a thread's block goes back for another thread to
// take when the thread ends.
std::atomic<SlotBlock*> g_blocks{nullptr};
std::atomic<int> g_readers{0};

SlotBlock* take_block() {
  for (SlotBlock* b = g_blocks.load(std::memory_order_acquire); b != nullptr; b = b->next) {
    bool free = false;
    if (b->owned.compare_exchange_strong(free, true)) return b;
  }
  auto* b = new SlotBlock;
  b->owned.store(true);
  b->next = g_blocks.load(std::memory_order_relaxed);
  while (!g_blocks.compare_exchange_weak(b->next, b, std::memory_order_release, std::memory_order_relaxed)) {}
  return b;
}

// This thread's block and the records emptied while the watch was reading.
struct ThreadSlots {
  SlotBlock* block = take_block();
  std::vector<InFlight*> retired;
  void free_retired() {
    for (InFlight* r : retired) delete r;
    retired.clear();
  }
  ~ThreadSlots() {
    while (!retired.empty() && g_readers.load() != 0) std::this_thread::yield();
    free_retired();
    block->owned.store(false);
  }
};
ThreadSlots& thread_slots() {
  thread_local ThreadSlots slots;
  return slots;
}

// Requests beyond a full block; their ids are odd (slot addresses are even).
std::mutex g_overflow_mutex;
std::map<std::uint64_t, InFlight> g_overflow;

double secs_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) {
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

// One probe of GET /status: none on success, else the failure text.
std::optional<std::string> probe(std::uint16_t port, std::chrono::milliseconds timeout) {
  auto reply = platform::loopback_exchange(port, kProbeRequest, kProbeOk.size(), timeout);
  if (!reply) {
    constexpr const char* kStages[] = {"connect", "write", "read"};
    return fmt::format("{}: {}", kStages[reply.error().stage], reply.error().error.display());
  }
  if (*reply == kProbeOk) return std::nullopt;
  return fmt::format("answered {}", base::lossy_utf8(*reply));
}

}  // namespace

std::uint64_t watch_clock_ms() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - anchor()).count());
}

void set_runtime_watch_port(std::uint16_t port) { g_port.store(port); }

std::uint64_t begin_request_tracking(std::string name) {
  SlotBlock& block = *thread_slots().block;
  for (std::atomic<InFlight*>& slot : block.slots) {
    if (slot.load(std::memory_order_relaxed) != nullptr) continue;
    slot.store(new InFlight{std::move(name), Clock::now()});
    return reinterpret_cast<std::uintptr_t>(&slot);
  }
  const std::uint64_t id = (g_next_request.fetch_add(1) << 1) | 1;
  std::lock_guard guard(g_overflow_mutex);
  g_overflow.emplace(id, InFlight{std::move(name), Clock::now()});
  return id;
}

void end_request_tracking(std::uint64_t id) {
  if (id & 1) {
    std::lock_guard guard(g_overflow_mutex);
    g_overflow.erase(id);
    return;
  }
  if (id == 0) return;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the id is the slot's address, handed out as a number
  InFlight* record = reinterpret_cast<std::atomic<InFlight*>*>(static_cast<std::uintptr_t>(id))->exchange(nullptr);
  if (record == nullptr) return;
  ThreadSlots& mine = thread_slots();
  // Emptied before this look: a reader counted out now cannot have the
  // record, and one that counts in later cannot find it.
  if (g_readers.load() != 0) {
    mine.retired.push_back(record);
    return;
  }
  delete record;
  mine.free_retired();
}

std::vector<std::string> in_flight_requests(double min_age_secs) {
  const auto now = Clock::now();
  std::vector<std::pair<double, std::string>> aged;
  auto consider = [&](const InFlight& entry) {
    const double age = secs_between(entry.since, now);
    if (age >= min_age_secs) aged.emplace_back(age, entry.name);
  };
  g_readers.fetch_add(1);
  for (SlotBlock* b = g_blocks.load(std::memory_order_acquire); b != nullptr; b = b->next) {
    for (std::atomic<InFlight*>& slot : b->slots) {
      if (const InFlight* entry = slot.load()) consider(*entry);
    }
  }
  g_readers.fetch_sub(1);
  {
    std::lock_guard guard(g_overflow_mutex);
    for (const auto& [id, entry] : g_overflow) consider(entry);
  }
  std::stable_sort(aged.begin(), aged.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> out;
  for (const auto& [age, name] : aged) out.push_back(fmt::format("{} {:.1f}s", name, age));
  return out;
}

runtime::Task<> run_runtime_heartbeat(std::chrono::milliseconds every) {
  runtime::Ticker tick(co_await runtime::asio::this_coro::executor, every);
  for (;;) {
    co_await tick.next();
    g_heartbeat.store(watch_clock_ms());
  }
}

void run_watch_loop(const RuntimeWatchTimings& timings, std::stop_token stop) {
  auto last_probe = Clock::now();
  int failures = 0;
  // When /status first failed twice; zero while it answers. (A plain time
  // point: g++ 12 misreads an optional one as possibly uninitialised.)
  Clock::time_point failing_since{};
  bool stalled = false;
  std::uint64_t stalled_at_beat = 0;
  while (!stop.stop_requested()) {
    std::this_thread::sleep_for(timings.check_every);
    const std::uint16_t port = g_port.load();
    if (port != 0 && !stalled && Clock::now() - last_probe >= timings.probe_every) {
      last_probe = Clock::now();
      if (auto failure = probe(port, timings.probe_timeout)) {
        if (++failures == 2) {
          failing_since = Clock::now();
          const std::uint64_t now_ms = watch_clock_ms();
          const std::uint64_t beat = g_heartbeat.load();
          log::warn(
              kRuntimeWatchLog,
              "runtime watch: /status on port {} did not answer twice ({}) while the runtime heartbeat is {:.1f}s "
              "old: requests in flight: [{}]",
              port, *failure, static_cast<double>(now_ms > beat ? now_ms - beat : 0) / 1000.0,
              joined(in_flight_requests(1.0)));
        }
      } else {
        if (failing_since != Clock::time_point{}) {
          log::warn(kRuntimeWatchLog, "runtime watch: /status answers again after about {:.0f}s",
                    secs_between(failing_since, Clock::now()));
          failing_since = {};
        }
        failures = 0;
      }
    }
    const std::uint64_t now_ms = watch_clock_ms();
    const std::uint64_t beat = g_heartbeat.load();
    const std::uint64_t lag = now_ms > beat ? now_ms - beat : 0;
    const bool late = lag >= static_cast<std::uint64_t>(timings.stall_after.count());
    if (!late && stalled) {
      log::warn(kRuntimeWatchLog, "runtime watch: the runtime is answering again after about {:.0f}s",
                static_cast<double>(now_ms - std::min(now_ms, stalled_at_beat)) / 1000.0);
    } else if (late && !stalled) {
      log::warn(kRuntimeWatchLog,
                "runtime watch: the async runtime has run no task for {:.1f}s — requests in flight: [{}]",
                static_cast<double>(lag) / 1000.0, joined(in_flight_requests(2.0)));
      stalled_at_beat = beat;
    }
    stalled = late;
  }
}

void start_runtime_watch(const boost::asio::any_io_executor& executor) {
  if (g_started.exchange(true)) return;
  g_heartbeat.store(watch_clock_ms());
  runtime::asio::co_spawn(executor, run_runtime_heartbeat(), runtime::LogFailure{"the runtime's heartbeat"});
  try {
    std::thread([] {
      ::pthread_setname_np(::pthread_self(), "runtime-watch");
      runtime::run_guarded("the runtime watch", [] { run_watch_loop(RuntimeWatchTimings{}, std::stop_token()); });
    }).detach();
  } catch (const std::system_error& e) {
    log::warn(kRuntimeWatchLog, "runtime watch: could not start its thread: {}", e.what());
  }
}

}  // namespace qm::daemon
