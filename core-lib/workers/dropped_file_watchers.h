// The two workers that notice files the moment they are dropped in, on the
// platform's folder watcher.
//
// `photo_watcher` watches the vault's `Media` folder (its own entries) and
// the configured media folders (whole trees, as the media watcher walks
// them); a batch that brings a media file, or one the kernel could not keep
// up with, asks the media watcher for a scan at once (media_rescan_signal),
// which gives the new files their pending notes. The media watcher's own
// minute scan stays the net for whatever the notifications miss.
//
// `voice_watcher` watches the recordings folder of the voice-memo watch
// (QM_VOICE_MEMOS_DIR, else the Voice Memos folder under HOME), its own
// entries only: finished recordings lie there, the one in progress below
// Capture/. Each recording file written there, once quiet for two seconds,
// becomes a pending voice note as a finished live watch files one (the same
// writer, so a recording already filed, by content or by path, is left
// alone); a new note gets its index row, "registry-updated" and
// "timeline-updated", and wakes the transcription scanner. While a live
// watch runs (context.live_watch_tasks) recordings wait: the watch files its
// own with the text it heard. Recordings that arrived while the daemon was
// not running are not looked for. A recording whose note cannot be written
// (a full disk, a folder it may not write) waits on the list of
// waiting_recordings.h, tried again each second once its wait is over and
// at the start.
//
//   if (auto handle = start_worker("voice_watcher", context)) ...;   // via the manager
//
// Each worker owns its folder watchers: they stop when its task ends. A
// folder that does not exist (or cannot be watched) is logged and left out;
// the voice watcher then ends.
#pragma once

#include "core-lib/workers/worker_context.h"

namespace qm::workers {

WorkerHandle start_photo_watcher(const WorkerContext& context);
WorkerHandle start_voice_watcher(const WorkerContext& context);

}  // namespace qm::workers
