#include "desktop-app/spoken/tonewell_frame.h"

#include "core-lib/utils/edition.h"
#include "decisions/card_answer_pieces.h"
#include "decisions/language.h"
#include "decisions/setup_gates.h"
#include "desktop-app/dispatch/edition_gate.h"
#include "desktop-app/setup/first_run_screen.h"
#include "desktop-app/daemon_link/vault_folders.h"

namespace qm::desktop {

json::Value tonewell_shell(bool daemon_ok) {
  json::Value out = json::Value::object();
  out["app"] = json::Value(build_product());
  json::Value items = json::Value::array();
  for (const auto& item : decisions::shell_nav_items()) {
    if (item.target != "transcribe") continue;
    json::Value entry = json::Value::object();
    entry["target"] = json::Value(item.target);
    entry["title"] = json::Value(item.title);
    items.push_back(std::move(entry));
  }
  out["items"] = std::move(items);
  out["default"] = json::Value(decisions::default_nav_target());
  out["daemon"] = json::Value(daemon_ok ? "Daemon running" : "Daemon offline");
  out["daemon_ok"] = json::Value(daemon_ok);
  json::Value t = json::Value::object();
  t["record_title"] = json::Value("Record");
  t["hold_hint"] = json::Value("Hold to record (push-to-talk)");
  t["or"] = json::Value("or");
  t["record"] = json::Value("Record");
  t["saving"] = json::Value("Saving\u2026");
  t["how_title"] = json::Value("How transcription works");
  json::Value how = json::Value::object();
  how["title"] = json::Value("Push-to-talk");
  how["body"] = json::Value("transcribed immediately");
  json::Value hows = json::Value::array();
  hows.push_back(std::move(how));
  t["how"] = std::move(hows);
  t["how_footer"] = json::Value("All transcription is local Whisper. Higher-priority items preempt lower-priority ones.");
  t["history_title"] = json::Value("Transcription history");
  t["empty"] = json::Value("No transcriptions yet. Record a voice memo to get started.");
  out["transcribe"] = std::move(t);
  return out;
}

json::Value tonewell_shell() {
  const json::Value facts = first_run_facts();
  const json::Value* port = facts.find("daemon_port");
  const json::Value* ok = facts.find("daemon_ok");
  return tonewell_shell(port != nullptr && !port->is_null() && ok != nullptr && ok->is_bool() && ok->as_bool());
}

json::Value tonewell_first_run_words() {
  const decisions::SetupHeading setup =
      decisions::setup_heading_texts(false, true, utils::Edition::Tonewell, decisions::text_locale_of_setting("en"));
  json::Value out = json::Value::object();
  out["brief"] = first_run_view(std::nullopt);
  const std::pair<const char*, const char*> before[] = {
      {"get_started", "That's it \u2014 get started"},
      {"placeholder", "Answer \u2014 or hold to speak"},
      {"report_lead", "Is the app itself misbehaving?"},
      {"report_link", "Report a problem"},
      {"checking_lead", "Did a check not pass?"},
      {"tell_me", "Tell me what happened"},
      {"stuck_lead", "Stuck here?"},
      {"stuck_tail", "I'll send it on with which step failed."},
      {"got_it", "GOT IT"},
  };
  for (const auto& [key, text] : before) out[key] = json::Value(text);
  out["setup_title"] = json::Value(setup.title);
  out["setup_sub"] = json::Value(setup.sub);
  const std::pair<const char*, const char*> after[] = {
      {"handover", "All set \u2014 let's go"},
      {"voice_model_heading", "Getting the voice model."},
      {"voice_model_sub", "It's 1.6 GB and downloads once. Then everything is transcribed here on this PC."},
      {"voice_model_row", "Voice model"},
      {"voice_model_ready", "ready"},
      {"voice_model_downloading", "downloading \u00b7 {present} of {expected}"},
      {"waiting_for_model", "I'll read it once the voice model is here."},
      {"where_recordings_go", "Anything you record here shows up on Transcribe, under Transcription history."},
  };
  for (const auto& [key, text] : after) out[key] = json::Value(text);
  return out;
}

}  // namespace qm::desktop
