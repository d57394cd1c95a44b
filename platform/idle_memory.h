// Handing the memory a thread freed back to the system once the thread goes
// idle. The daemon's allocator keeps each thread's freed pages for the
// thread to reuse and returns them only when that thread calls into it
// again, so a pool thread that built one large reply and then waits holds
// the reply's pages for as long as it waits. Threads that serve work call
// release_idle_thread_memory when they have had nothing to do for a while.
//
// Programs that link the allocator install its release (allocator_settings.cpp);
// elsewhere the call does nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace qm::platform {

// The process's resident pages that no file backs (its heaps and stacks),
// from /proc/self/statm: resident less shared. One short read that takes no
// memory from the allocator it measures; 0 where it cannot be read.
std::size_t private_resident_bytes();

using ThreadMemoryRelease = void (*)();
// The bytes the allocator holds from the system now (the daemon's programs
// measure the process's private resident pages).
using HeldMemory = std::size_t (*)();

// Installed once, before threads start; later calls replace it. Without a
// measure of what is held, every release asked for is made.
void set_thread_memory_release(ThreadMemoryRelease release, HeldMemory held = nullptr);

// Returns the calling thread's free pages to the system, where a release is installed.
void release_idle_thread_memory();

// While a piece of work runs that frees large blocks as it goes and takes
// up others of other sizes or on other threads (a first index: its rows
// parsed on every core, then each index's sort and the full-text table),
// the allocator hands freed pages back to the system at once rather than
// keeping them a while for reuse: kept, the freed pages of every stage sat
// beside the next one's and the work's peak was two to three times what
// it used at any moment. Nested and concurrent scopes share one setting;
// the allocator's own is back once the last ends. Where no setting is
// installed, a scope does nothing.
using PromptReturnSetting = void (*)(bool prompt);
void set_prompt_memory_return(PromptReturnSetting setting);

class PromptMemoryReturn {
 public:
  PromptMemoryReturn();
  ~PromptMemoryReturn();
  PromptMemoryReturn(const PromptMemoryReturn&) = delete;
  PromptMemoryReturn& operator=(const PromptMemoryReturn&) = delete;
};

// The releases made so far in the process, by any of the ways below: each
// walks the allocator's heaps, however little it hands back.
std::uint64_t memory_releases_made();

// Whether the allocator holds much more now than after the last release,
// as a release judges it; false where nothing measures what is held. A job
// that took up no new pages of its own may still have freed much (blocks
// that a thread which has ended took up), which only a release hands back.
bool much_more_held();

// A release owed by a thread that took up new memory, made when the thread
// goes quiet only if it is worth it: when the allocator holds much more than
// it held after the last release (which handed back what was free, so what
// it held then is what the process used). A release hands a thread's heap
// over and takes it up again, which the thread's next job pays for in new
// pages: judged by what is held rather than by those pages, a release never
// causes the next one. While several threads owe one, what is held is judged
// against the level before any of them released, so that each of them still
// hands its own heap back; the level is taken again once none owes. Where a
// thread's next job soon after its release takes most of it back (a screen
// polled every few seconds), what was held before that release becomes the
// level: the same memory is not handed back and faulted in again each time.
// Where a thread's release handed back less than a release is worth (what
// was held is in use: a large page kept while its screen is polled), the
// thread makes no other before its debt's last (settle(true)) until the
// process holds much more than that release left or another release handed
// much back, however low the level others are judged by: each would walk
// every heap for nothing.
class OwedMemoryRelease {
 public:
  OwedMemoryRelease() = default;
  OwedMemoryRelease(const OwedMemoryRelease&) = delete;
  OwedMemoryRelease& operator=(const OwedMemoryRelease&) = delete;
  ~OwedMemoryRelease() { forgive(); }

  bool owed() const { return owed_; }
  // After a job that took up new memory.
  void owe();
  // At a quiet moment: releases when it is worth it; `last` ends the debt.
  // True when a release was made.
  bool settle(bool last);
  // Ends the debt without a release.
  void forgive();
  // At a quiet moment of a thread whose jobs may come far apart (a worker's
  // passes): a release found not worth it (this thread's previous one soon
  // taken back, or a level raised while another thread's pass was under
  // way) is made once no job has come for as long as counts as soon, where
  // what is held is still worth it against the lowest of the level before
  // that raise, the level it was judged by and what this thread's own last
  // release left. Memory kept for jobs that come close together is not kept
  // for good once they stop. True when made.
  bool settle_put_off(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

 private:
  bool owed_ = false;
  // This thread's last release: what was held before it, and when.
  std::size_t before_release_ = 0;
  std::optional<std::chrono::steady_clock::time_point> released_at_;
  // When this thread last owed a release (the end of its last job).
  std::chrono::steady_clock::time_point owed_at_{};
  // What is held is judged against this once a release was put off; 0
  // when none is.
  std::size_t put_off_from_ = 0;
  // What was held after this thread's own last release; 0 before one.
  std::size_t after_own_release_ = 0;
  // That release handed back less than a release is worth, and how many
  // releases that handed back more had been made then.
  bool found_in_use_ = false;
  std::uint64_t gainful_seen_ = 0;
};

// The release of a program whose main thread only waits for its end (the
// daemon's), made by that thread every few seconds. Memory that one thread
// took up and handed over with its release, and that others freed since,
// comes back only in a release: the threads that freed it took up nothing
// for it and owe none, and the level they are judged by was taken while it
// was still in use. A step releases when the process has been quiet since
// the last step and holds much more than after this one's last release (or
// than the least held since, as other releases lower it), so that the
// release comes once a quiet period and a quiet process pays only a look at
// what it holds. It is made on a thread of its own: the main thread's
// forced collect would take the segments every released heap handed over
// into its own heap, whose emptied pages the allocator keeps. A quiet step
// also lowers the level the threads' own releases are judged by to what is
// held then, where that is less: a level taken while a pass was under way
// on another thread would have that thread's release found not worth it.
class QuietProcessRelease {
 public:
  static constexpr std::chrono::seconds kStep{5};
  // True when a release was made.
  bool step();

 private:
  std::size_t level_ = 0;
  long long cpu_ns_ = -1;  // the process's CPU time at the last step
  std::chrono::steady_clock::time_point at_{};
};

}  // namespace qm::platform
