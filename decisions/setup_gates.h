// The setup screen's gates (what must be true before the system can work for
// the person), the onboarding checks run on this platform, and the texts of
// its heading and of the problem-report lines. Pure: every answer is a
// function of its arguments.
//
//   gate_state(SetupGate::funding, facts);          // settled, open or waiting
//   gate_title(SetupGate::engine, true, locale);    // "The engine — Codex, by OpenAI"
//   clock_text(75.4);                               // "1:15"
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/edition.h"
#include "decisions/text_tables.h"

namespace qm::decisions {

enum class SetupGate { microphone, full_disk_access, engine, funding, checks };
enum class GateState { settled, open, waiting };
enum class SetupCheck { engine, browser, photos };
enum class AnswerOrigin { typed, transcribed, spoken, phone };
enum class EngineInstall { installed, missing, unknown };
// The desktop build runs on `desktop`; `headless` runs no checks, and the
// two with a photo library offer the photos check when it is wanted.
enum class SetupPlatform { desktop, headless, photos_desktop, photos_phone };

// "transcribed", "spoken" or "phone"; any other word is typed.
AnswerOrigin answer_origin_of(std::string_view word);

struct GateFacts {
  std::string backend;
  std::optional<bool> engine_ok;
  std::optional<bool> browser_ok;
  std::optional<bool> photos_ok;
  bool answer_given = false;
  AnswerOrigin answer_origin = AnswerOrigin::typed;
  bool mic_granted = false;
  bool disk_access_granted = true;
  bool browser_withheld = false;
  bool checks_need_you = false;
  bool engine_choice_pressed = false;
  bool photos_wanted = false;
  EngineInstall engine_install = EngineInstall::unknown;
  SetupPlatform platform = SetupPlatform::desktop;
};

inline constexpr SetupGate kSetupGates[] = {SetupGate::microphone, SetupGate::full_disk_access, SetupGate::engine,
                                            SetupGate::funding, SetupGate::checks};

GateState gate_state(SetupGate gate, const GateFacts& facts);
std::vector<SetupCheck> setup_check_kinds(SetupPlatform platform, bool browser_withheld, bool photos_wanted);
// "microphone", "full_disk_access", "engine", "funding", "checks".
std::string_view gate_name(SetupGate gate);
std::string_view check_name(SetupCheck check);
// The gate with exactly that name: no trimming, case counts.
std::optional<SetupGate> parse_gate(std::string_view name);
// The key for the coding agent in use: Codex forms of the six keys that
// name Claude's maker, every other key as it is.
std::string engine_text_key(bool codex, std::string_view key);
std::string gate_title(SetupGate gate, bool codex, const TextLocale& locale);
std::string check_label(SetupCheck check, const TextLocale& locale);
// Whole minutes and two-digit seconds, rounded; negative or not a number is 0.
std::string clock_text(double seconds);
bool has_text(const std::optional<std::string>& text);

struct SetupHeading {
  std::string title;
  std::string sub;
  bool operator==(const SetupHeading&) const = default;
};
SetupHeading setup_heading_texts(bool pending, bool ready, base::Edition edition, const TextLocale& locale);

// Where a problem report is made from: a first-run phase, a failed check,
// or the app in use.
enum class ReportKind { question, setup, read_back, check, other, working };

struct ReportLead {
  std::string lead;
  std::string link;
  std::optional<std::string> tail;
  bool operator==(const ReportLead&) const = default;
};
ReportLead report_lead_texts(ReportKind kind, const TextLocale& locale);
std::string report_context_texts(ReportKind kind, const std::optional<std::string>& what, const TextLocale& locale);

}  // namespace qm::decisions
