#include "platform/idle_memory.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

namespace qm::platform {
namespace {

std::atomic<ThreadMemoryRelease> g_release{nullptr};
std::atomic<HeldMemory> g_held{nullptr};
std::atomic<std::uint64_t> g_releases{0};

void make_release(ThreadMemoryRelease release) {
  release();
  g_releases.fetch_add(1, std::memory_order_relaxed);
}

// The releases so far that handed back as much as a release is worth: one
// that found what was held in use knows by it whether memory was freed
// anywhere since.
std::atomic<std::uint64_t> g_gainful_releases{0};

// Held beyond the level of the last release before another is worth its
// cost: a quarter more, and never less than this.
constexpr std::size_t kLeastWorthRelease = 32u << 20;

// A release whose memory the same thread's next job takes back this soon
// was no gain: the memory is what the process works with between its polls
// (a screen asked every few seconds, its jobs spread over the pool's
// threads), and handing it back again would only be paid for again. Longer
// apart (a pass made each minute) it is handed back each time.
constexpr std::chrono::seconds kTakenBackWithin{30};

// The level after the last release, and the threads owing one now.
struct ReleaseLevel {
  std::mutex lock;
  std::size_t after_release = 0;
  int owing = 0;
  // A release was made while others owed one, which then set no level.
  bool released_while_owed = false;
};

ReleaseLevel& level() {
  static ReleaseLevel l;
  return l;
}

bool worth_releasing(std::size_t held, std::size_t after_release) {
  return held >= after_release + std::max(kLeastWorthRelease, after_release / 4);
}

// A release's yield, counted when it was worth it: whether it found what
// was held in use.
bool found_in_use(std::size_t before, std::size_t after) {
  if (!worth_releasing(before, after)) return true;
  g_gainful_releases.fetch_add(1, std::memory_order_relaxed);
  return false;
}

// A process is quiet when its threads together spent at most this share of
// the time since the last step (a daemon between its sweeps spends a few
// tenths of a percent).
constexpr long long kQuietShare = 20;  // 1/20: 5% of a core

// Set once a waiting main thread steps (the daemon's): the level after
// releases made while several threads owed one is then taken at its next
// quiet step rather than when the last of those debts ends, which may fall
// in the middle of a pass on a thread that owes nothing yet.
std::atomic<bool> g_quiet_steps{false};

// What a quiet process holds is what it uses, or more: the level every
// release is judged by. A level taken while another thread's pass was still
// under way (that thread owed no release yet) would have that thread's own
// release, once its pass is over, found not worth it, and its freed pages
// would stay on its heap while it waits.
void take_quiet_level(std::size_t held) {
  ReleaseLevel& l = level();
  std::lock_guard lock(l.lock);
  if (l.released_while_owed ? l.owing == 0 : l.after_release == 0 || held <= l.after_release) {
    l.after_release = held;
    l.released_while_owed = false;
  }
}

// After a release on a thread of its own, which reaches only the heaps that
// threads handed over: what it leaves may be more than the process uses.
void lower_level_to(std::size_t held) {
  ReleaseLevel& l = level();
  std::lock_guard lock(l.lock);
  if (l.after_release != 0 && held > l.after_release) return;
  l.after_release = held;
  l.released_while_owed = false;
}

long long process_cpu_ns() {
  timespec t{};
  if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return -1;
  return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

}  // namespace

std::size_t private_resident_bytes() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  unsigned long long size = 0, resident = 0, shared = 0;
  if (std::sscanf(text, "%llu %llu %llu", &size, &resident, &shared) != 3 || shared > resident) return 0;
  return static_cast<std::size_t>(resident - shared) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

void set_thread_memory_release(ThreadMemoryRelease release, HeldMemory held) {
  g_held.store(held, std::memory_order_release);
  g_release.store(release, std::memory_order_release);
}

void release_idle_thread_memory() {
  if (ThreadMemoryRelease release = g_release.load(std::memory_order_acquire)) make_release(release);
}

namespace {

struct PromptReturn {
  std::mutex lock;
  PromptReturnSetting setting = nullptr;
  int scopes = 0;
};

PromptReturn& prompt_return() {
  static PromptReturn p;
  return p;
}

}  // namespace

void set_prompt_memory_return(PromptReturnSetting setting) {
  PromptReturn& p = prompt_return();
  std::lock_guard lock(p.lock);
  p.setting = setting;
}

PromptMemoryReturn::PromptMemoryReturn() {
  PromptReturn& p = prompt_return();
  std::lock_guard lock(p.lock);
  if (p.scopes++ == 0 && p.setting != nullptr) p.setting(true);
}

PromptMemoryReturn::~PromptMemoryReturn() {
  PromptReturn& p = prompt_return();
  std::lock_guard lock(p.lock);
  if (--p.scopes == 0 && p.setting != nullptr) p.setting(false);
}

std::uint64_t memory_releases_made() { return g_releases.load(std::memory_order_relaxed); }

bool much_more_held() {
  HeldMemory held = g_held.load(std::memory_order_acquire);
  if (held == nullptr || g_release.load(std::memory_order_acquire) == nullptr) return false;
  std::size_t after_release = 0;
  {
    std::lock_guard lock(level().lock);
    after_release = level().after_release;
  }
  return worth_releasing(held(), after_release);
}

void OwedMemoryRelease::owe() {
  if (owed_) return;
  owed_ = true;
  owed_at_ = std::chrono::steady_clock::now();
  HeldMemory held = g_held.load(std::memory_order_acquire);
  const bool soon = released_at_ && owed_at_ - *released_at_ < kTakenBackWithin;
  const std::size_t now = soon && held != nullptr ? held() : 0;
  std::lock_guard lock(level().lock);
  ++level().owing;
  // This thread's job soon after its release took most of what it handed
  // back: what was held before that release is the level from now on, so
  // that the next release is made only for memory beyond it.
  std::size_t& after = level().after_release;
  if (soon && before_release_ > after && now >= after + (before_release_ - after) * 3 / 4) {
    if (put_off_from_ == 0) put_off_from_ = after;
    after = before_release_;
  }
}

void OwedMemoryRelease::forgive() {
  if (!owed_) return;
  owed_ = false;
  HeldMemory held = g_held.load(std::memory_order_acquire);
  std::lock_guard lock(level().lock);
  // The last thread to owe one takes the level: what is held now, with every
  // owed release made or found not worth it. Where releases were made while
  // several owed one, what is held now is what they left (the level before
  // them may be below what the process uses, and would have every later
  // job owe a release); otherwise the level never rises without a release.
  if (--level().owing == 0 && held != nullptr) {
    const std::size_t now = held();
    if (level().released_while_owed && !g_quiet_steps.load(std::memory_order_relaxed)) {
      level().after_release = now;
      level().released_while_owed = false;
    } else {
      // Where a quiet step follows, it takes the level those releases left.
      level().after_release = std::min(level().after_release, now);
    }
  }
}

bool QuietProcessRelease::step() {
  ThreadMemoryRelease release = g_release.load(std::memory_order_acquire);
  HeldMemory held = g_held.load(std::memory_order_acquire);
  if (release == nullptr || held == nullptr) return false;
  const auto at = std::chrono::steady_clock::now();
  const long long cpu = process_cpu_ns();
  const long long wall = std::chrono::duration_cast<std::chrono::nanoseconds>(at - at_).count();
  const bool quiet = cpu_ns_ >= 0 && cpu >= cpu_ns_ && (cpu - cpu_ns_) * kQuietShare <= wall;
  cpu_ns_ = cpu;
  at_ = at;
  const std::size_t now = held();
  if (now < level_) level_ = now;
  g_quiet_steps.store(true, std::memory_order_relaxed);
  if (quiet) take_quiet_level(now);
  if (!quiet || !worth_releasing(now, level_)) return false;
  try {
    std::thread(make_release, release).join();
  } catch (const std::system_error&) {
    return false;  // no thread to be had: the next quiet step tries again
  }
  level_ = held();
  (void)found_in_use(now, level_);
  lower_level_to(level_);
  return true;
}

bool OwedMemoryRelease::settle_put_off(std::chrono::steady_clock::time_point now) {
  if (owed_ || put_off_from_ == 0) return false;
  if (now - owed_at_ < kTakenBackWithin) return false;
  const std::size_t from = put_off_from_;
  put_off_from_ = 0;
  ThreadMemoryRelease release = g_release.load(std::memory_order_acquire);
  HeldMemory held = g_held.load(std::memory_order_acquire);
  if (release == nullptr || held == nullptr) return false;
  const std::size_t before = held();
  // Handed back some other way meanwhile: what is held now is in use.
  if (!worth_releasing(before, from)) {
    lower_level_to(before);
    return false;
  }
  make_release(release);
  const std::size_t after = held();
  found_in_use_ = found_in_use(before, after);
  gainful_seen_ = g_gainful_releases.load(std::memory_order_relaxed);
  after_own_release_ = after;
  before_release_ = before;
  released_at_ = now;
  // The raise kept this thread's memory as the process's working size; what
  // is held now it no longer is.
  lower_level_to(after);
  return true;
}

bool OwedMemoryRelease::settle(bool last) {
  if (!owed_) return false;
  ThreadMemoryRelease release = g_release.load(std::memory_order_acquire);
  HeldMemory held = g_held.load(std::memory_order_acquire);
  bool released = false;
  if (release != nullptr) {
    std::size_t after_release = 0;
    {
      std::lock_guard lock(level().lock);
      after_release = level().after_release;
    }
    const std::size_t before = held != nullptr ? held() : 0;
    // This thread's last release found what was held in use, and none since
    // handed much back: another would hand back no more until the process
    // holds much more than it left. The debt's last release, made once the
    // thread has been quiet for long, is made all the same: what was in use
    // may have been let go meanwhile (a screen left).
    const bool in_use = held != nullptr && !last && found_in_use_ &&
                        gainful_seen_ == g_gainful_releases.load(std::memory_order_relaxed) &&
                        !worth_releasing(before, after_own_release_);
    if (held == nullptr || (worth_releasing(before, after_release) && !in_use)) {
      make_release(release);
      released = true;
      put_off_from_ = 0;
      if (held != nullptr) {
        const std::size_t after = held();
        found_in_use_ = found_in_use(before, after);
        gainful_seen_ = g_gainful_releases.load(std::memory_order_relaxed);
        std::lock_guard lock(level().lock);
        after_own_release_ = after;
        before_release_ = before;
        released_at_ = std::chrono::steady_clock::now();
        // Alone in owing, this thread's release sets the level; otherwise
        // the others are still judged against the one before, where there
        // is one (the first release's sets it).
        if (level().owing == 1 || level().after_release == 0) {
          level().after_release = after;
          level().released_while_owed = false;
        } else {
          level().released_while_owed = true;
        }
      }
    } else if (held != nullptr) {
      // Put off: judged again, by the lowest level there is reason for,
      // once this thread has been quiet long enough (settle_put_off).
      std::size_t from = after_release;
      if (put_off_from_ != 0) from = std::min(from, put_off_from_);
      if (after_own_release_ != 0) from = std::min(from, after_own_release_);
      put_off_from_ = from;
    }
  }
  if (last) forgive();
  return released;
}

}  // namespace qm::platform
