// The setup screen: what is ready and what is still missing before the
// system can work for the person (the engine installed, someone paying for
// the AI, the onboarding checks), from the facts the page keeps. The model
// is pure: the page sends its whole `Facts` with every call and the model
// answers the finished screen.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "codec/json_value.h"
#include "decisions/text_tables.h"
#include "desktop-app/setup/engine_words.h"
#include "desktop-app/setup/setup_replies.h"
#include "platform/error.h"

namespace qm::desktop {

struct AnswerFact {
  std::optional<std::string> text;
  std::string origin;
  std::optional<double> seconds;
  bool has_clip = false;
};

struct CheckFact {
  std::optional<bool> ok;
  bool skipped = false;
  std::optional<std::string> message;
  std::optional<bool> reached_daemon;
};

struct VoiceFact {
  std::optional<std::string> bytes_label;
  double fraction = 0;
};

struct SetupFacts {
  bool mic_granted = false;
  std::optional<bool> engine_chosen;
  std::optional<AnswerFact> answer;
  std::optional<std::string> clip_read;
  std::optional<std::string> engine_kind;
  std::optional<CheckFact> engine_check;
  std::optional<CheckFact> browser_check;
  std::optional<bool> engine_when_browser_checked;
  bool browser_withheld = false;
  bool engine_check_running = false;
  bool browser_check_running = false;
  bool acceptance_owed = false;
  bool engine_choice_pressed = false;
  std::optional<std::string> install_run;
  std::optional<double> install_ago;
  std::optional<double> install_quiet_for;
  std::optional<bool> claude_installed;
  std::optional<std::string> signin_run;
  std::optional<double> signin_ago;
  std::optional<std::string> account_email;
  std::optional<double> checks_started_ago;
  std::optional<double> checks_ended_ago;
  std::optional<std::string> opened_by_hand;
  std::optional<std::string> collapsed_by_hand;
  std::optional<VoiceFact> voice;
};

// Reads the page's facts: an absent or null member is none (a flag false);
// unknown keys are ignored; a member of the wrong type or a nested record
// without its required member fails with the reason.
qm::Result<SetupFacts> read_setup_facts(const json::Value& value);

// `codex`: the configured coding agent is Codex (every text but the
// person's own answer written for it, the address kept).
SetupScreenReply setup_screen_model(const SetupFacts& facts, const decisions::TextLocale& locale,
                                    const std::string& backend, bool codex);

// Every text of `value` (but the top-level `answer`) with the engine words
// of Claude written for Codex; an `email` inside a text stays as it is.
void adapt_engine_words(json::Value& value, const std::optional<std::string>& email, bool codex);

}  // namespace qm::desktop
