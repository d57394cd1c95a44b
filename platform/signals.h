// The signals that end the daemon: SIGINT (the terminal's Ctrl+C), SIGHUP
// (the terminal closed) and SIGTERM (the system or another daemon asks it to
// stop). The program blocks them in main before any thread starts, so that no
// thread is interrupted by them, and one thread receives them through a
// signal fd. Children inherit a blocked mask: code that starts a program
// resets it there (unblock_shutdown_signals).
#pragma once

#include "platform/error.h"
#include "platform/processes.h"

namespace qm::platform {

// Ignores, for the whole process, the signals a failed write would end it
// with: SIGPIPE (the reader has gone) and SIGXFSZ (the file-size limit was
// reached). Such a write then fails with EPIPE or EFBIG, as a full disk
// fails it, and the caller reports it and cleans up. Children get the
// default dispositions back when they start.
void ignore_write_signals();

// Blocks SIGINT, SIGHUP and SIGTERM in the calling thread and in the threads
// it starts afterwards; ignore_write_signals.
void block_shutdown_signals();
// Undoes the blocking in the calling thread (for a child before exec).
void unblock_shutdown_signals();

enum class ShutdownCause { interrupt, hangup, terminate, app_gone };

// Waits until a shutdown signal arrives or, with `app`, until that process
// has ended. Only a real end of `app` counts: when waiting on it fails, it is
// no longer watched and the signals still are. Fails when the signals cannot
// be received at all.
Result<ShutdownCause> wait_for_shutdown(const ProcessHandle* app);

}  // namespace qm::platform
