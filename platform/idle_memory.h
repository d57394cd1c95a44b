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

namespace qm::platform {

using ThreadMemoryRelease = void (*)();

// Installed once, before threads start; later calls replace it.
void set_thread_memory_release(ThreadMemoryRelease release);

// Returns the calling thread's free pages to the system, where a release is installed.
void release_idle_thread_memory();

}  // namespace qm::platform
