#include "desktop-app/spoken/tonewell_frame.h"

#include "codec/codec.h"
#include "base/edition.h"
#include "decisions/card_answer_pieces.h"
#include "decisions/language.h"
#include "decisions/setup_gates.h"
#include "desktop-app/dispatch/edition_gate.h"
#include "desktop-app/setup/first_run_screen.h"
#include "desktop-app/daemon_link/vault_folders.h"

namespace qm::desktop {

TonewellShellReply tonewell_shell_reply(bool daemon_ok) {
  TonewellShellReply out{.app = std::string(build_product()),
                         .daemon = daemon_ok ? "Daemon running" : "Daemon offline",
                         .daemon_ok = daemon_ok,
                         .default_ = std::string(decisions::default_nav_target())};
  for (const auto& item : decisions::shell_nav_items()) {
    if (item.target != "transcribe") continue;
    out.items.push_back({.target = std::string(item.target), .title = std::string(item.title)});
  }
  out.transcribe = {
      .empty = "No transcriptions yet. Record a voice memo to get started.",
      .history_title = "Transcription history",
      .hold_hint = "Hold to record (push-to-talk)",
      .how = {{.body = "transcribed immediately", .title = "Push-to-talk"}},
      .how_footer = "All transcription is local Whisper. Higher-priority items preempt lower-priority ones.",
      .how_title = "How transcription works",
      .or_ = "or",
      .record = "Record",
      .record_title = "Record",
      .saving = "Saving\u2026",
  };
  return out;
}

bool tonewell_daemon_ok() {
  const FirstRunFacts facts = first_run_facts();
  return facts.daemon_port.has_value() && facts.daemon_ok;
}

TonewellFirstRunWords tonewell_first_run_words_reply() {
  const decisions::SetupHeading setup =
      decisions::setup_heading_texts(false, true, base::Edition::Tonewell, decisions::text_locale_of_setting("en"));
  return {
      .brief = first_run_brief_view(std::nullopt),
      .checking_lead = "Did a check not pass?",
      .get_started = "That's it \u2014 get started",
      .got_it = "GOT IT",
      .handover = "All set \u2014 let's go",
      .placeholder = "Answer \u2014 or hold to speak",
      .report_lead = "Is the app itself misbehaving?",
      .report_link = "Report a problem",
      .setup_sub = setup.sub,
      .setup_title = setup.title,
      .stuck_lead = "Stuck here?",
      .stuck_tail = "I'll send it on with which step failed.",
      .tell_me = "Tell me what happened",
      .voice_model_downloading = "downloading \u00b7 {present} of {expected}",
      .voice_model_heading = "Getting the voice model.",
      .voice_model_ready = "ready",
      .voice_model_row = "Voice model",
      .voice_model_sub = "It's 1.6 GB and downloads once. Then everything is transcribed here on this PC.",
      .waiting_for_model = "I'll read it once the voice model is here.",
      .where_recordings_go = "Anything you record here shows up on Transcribe, under Transcription history.",
  };
}

}  // namespace qm::desktop
