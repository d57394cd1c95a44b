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
  // main thread's heap is never handed over (ending it does nothing). What
  // the allocator holds is its committed memory, which it counts as it goes
  // (no walk of the heaps).
  qm::platform::set_thread_memory_release(
      [] {
        mi_collect(true);
        if (std::this_thread::get_id() == kMainThread) return;
        mi_thread_done();
        mi_thread_init();
        mi_collect(true);
      },
      [] {
        std::size_t elapsed = 0, user = 0, system = 0, rss = 0, peak_rss = 0, commit = 0, peak_commit = 0, faults = 0;
        mi_process_info(&elapsed, &user, &system, &rss, &peak_rss, &commit, &peak_commit, &faults);
        return commit;
      });
  return true;
}();

}  // namespace
