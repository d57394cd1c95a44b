// The frame of the dezozodirud's Transcribe screen (its navigation entry,
// the daemon's state, the record control's words) and the words of its
// first run. Fixed English texts.
#pragma once

#include "codec/json_value.h"
#include "desktop-app/spoken/spoken_replies.h"

namespace qm::desktop {

// `daemon_ok`: the vault's port file names a daemon that answered.
TonewellShellReply tonewell_shell_reply(bool daemon_ok);
bool tonewell_daemon_ok();
TonewellFirstRunWords tonewell_first_run_words_reply();

}  // namespace qm::desktop
