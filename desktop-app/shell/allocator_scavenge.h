// How often WebKit's allocator hands freed memory back to the system, in the
// window's process and in its web processes.
#pragma once

#include <dlfcn.h>

namespace qm::desktop {

// Once anything is freed, WebKit's allocator wakes every 100 ms to give
// memory back, walking every thread's cache each time, and sleeps only after
// ten seconds with nothing to give: a page that asks a command every few
// seconds keeps it waking ten times a second for good. Once a second hands
// back the same memory. The setting is the allocator's own variable, looked
// up in the process, so that a WebKit without it changes nothing.
inline void slow_allocator_scavenger() {
  constexpr double kScavengeEveryMs = 1000;
  if (auto* period = static_cast<double*>(::dlsym(RTLD_DEFAULT, "pas_scavenger_period_in_milliseconds")))
    *period = kScavengeEveryMs;
}

}  // namespace qm::desktop
