// Settings of the allocator the daemon links (mimalloc), made before main.
// Compiled only into the programs that link it.
#include <mimalloc.h>

#include <thread>

#include "platform/idle_memory.h"

namespace {

// The thread that makes the settings: the main thread, before main.
const std::thread::id kMainThread = std::this_thread::get_id();

// mimalloc hands the pages of freed blocks back to the system 25 ms after
// they empty. A document parsed and dropped is followed by the next one a
// moment later, which then faults every page back in (zeroed by the kernel)
// and spends as long on that as on the parse. Kept for a second, the heap is
// reused by work that follows closely, and an idle daemon still returns it.
// Defaults only: MIMALLOC_DECOMMIT_DELAY in the environment still decides.
const bool kSettingsMade = [] {
  mi_option_set_default(mi_option_decommit_delay, 1000);
  // A thread that ends (a builder of a large index update, a release that
  // hands its heap over) leaves its segments to whichever thread takes them
  // up next, with the pages it freed within that second still in them:
  // nobody may take them up again for as long as the daemon runs, and after
  // a burst of work they were most of what a grown daemon held beyond a
  // fresh one. Handed back as the thread leaves them.
  mi_option_set_enabled_default(mi_option_abandoned_page_decommit, true);
  // An idle thread's freed pages go back only when it asks for them to;
  // forced, so that blocks other threads freed are taken back too.
  //
  // The collect alone empties the thread's pages but leaves them committed:
  // mimalloc (2.0) hands a live thread's emptied pages to the system only
  // when that same thread next takes a new page, which a thread that now
  // waits does not do. Ending the thread's heap hands its segments over as a
  // departing thread's are, and the collect of the fresh heap gives back
  // what they no longer use; the thread's next allocation takes the
  // segments up again as it needs them. In an idle daemon about 1 MB. The
  // main thread's heap is never handed over (ending it does nothing).
  //
  // What is held is read from the system: the process's private resident
  // pages. The allocator's own count of its committed memory is no measure
  // of it: a live thread's commits join that count only when the thread
  // ends or hands its heap over, while the pages of segments freed on
  // another thread leave it at once, so with threads that never end (a
  // watcher's, a worker's) it reads far below what is held and even below
  // zero, and a release judged by it was never made.
  qm::platform::set_thread_memory_release(
      [] {
        mi_collect(true);
        if (std::this_thread::get_id() == kMainThread) return;
        mi_thread_done();
        mi_thread_init();
        mi_collect(true);
      },
      qm::platform::private_resident_bytes);
  // A prompt return: freed pages go back at once, the delay in force
  // before it put back after.
  qm::platform::set_prompt_memory_return([](bool prompt) {
    static long kept_delay = 0;
    if (prompt) {
      kept_delay = mi_option_get(mi_option_decommit_delay);
      mi_option_set(mi_option_decommit_delay, 0);
    } else {
      mi_option_set(mi_option_decommit_delay, kept_delay);
    }
  });
  return true;
}();

}  // namespace
