// What the system reads from a coding agent's screen. One stateless rules
// object per agent (Claude Code, Codex); callers never branch on the agent
// themselves but ask the object the configuration selects.
//
//   const AgentHarness& h = agent_harness_impl();
//   if (h.needs_login(screen)) ...
//   if (auto limit = h.usage_limit(screen)) wait_until(limit->resets_at);
//
// Every test is a pure function of the captured screen text (the reset-time
// reader also reads the clock).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::agents {

// A moment in the machine's local time zone: Unix seconds and the zone's
// offset from UTC at that moment.
struct LocalTime {
  std::int64_t unix_seconds = 0;
  int utc_offset_seconds = 0;
  friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

struct UsageLimitNotice {
  std::string notice;
  std::optional<LocalTime> resets_at;
  friend bool operator==(const UsageLimitNotice&, const UsageLimitNotice&) = default;
};

struct FirstRunScreen {
  std::string name;
  std::function<bool(std::string_view)> matches;
  bool enter_alone = false;
};

class AgentHarness {
 public:
  virtual ~AgentHarness() = default;
  virtual std::string id() const = 0;
  virtual bool needs_login(std::string_view screen) const = 0;
  virtual std::optional<UsageLimitNotice> usage_limit(std::string_view screen) const = 0;
  virtual std::string resume_text() const = 0;
  virtual bool is_busy(std::string_view screen) const = 0;
  virtual std::optional<std::string> activity_line(std::string_view screen) const;
  virtual bool blocking_dialog(std::string_view screen) const = 0;
  virtual bool dialog_wants_enter(std::string_view screen) const = 0;
  virtual std::string stall_nudge_text() const;
  virtual std::vector<FirstRunScreen> first_run_screens() const = 0;
  // True once the screen shows the agent's own input box: its start-up,
  // first-run screens included, is over. False where the agent's box is not
  // known, so a caller waits out its own time instead.
  virtual bool input_ready(std::string_view) const { return false; }
  virtual void prepare_round() const {}
};

const AgentHarness& claude_code_harness();
const AgentHarness& codex_harness();
// The harness of the configured agent; Claude Code when the configuration
// cannot be read.
const AgentHarness& agent_harness_impl();

extern const std::string_view kStallNudgeText;
extern const std::string_view kClaudeResumeText;
extern const std::string_view kCodexResumeText;
// The lower-case host of the Codex vendor's public API, for its sign-in rule.
extern const std::string_view kCodexApiHost;

bool claude_needs_login(std::string_view screen);
bool codex_needs_login(std::string_view screen);
std::optional<UsageLimitNotice> claude_usage_limit(std::string_view screen);
std::optional<UsageLimitNotice> codex_usage_limit(std::string_view screen);
bool claude_screen_busy(std::string_view screen);
bool codex_screen_busy(std::string_view screen);
std::optional<std::string> activity_line(std::string_view screen);
bool claude_blocking_dialog(std::string_view screen);
bool codex_rate_limit_dialog(std::string_view screen);
bool claude_dialog_wants_enter(std::string_view screen);
bool claude_theme_screen(std::string_view screen);
bool codex_folder_trust_screen(std::string_view screen);
bool claude_prompt_ready(std::string_view screen);
std::optional<std::string> claude_settings_error_file(std::string_view screen);

// The reset time named after "reset" in `text`, the next such local time
// after now; none when it cannot be read or is not one local time.
std::optional<LocalTime> parse_reset_time(std::string_view text);
std::optional<LocalTime> parse_reset_time_at(std::string_view text, std::int64_t now_unix);

bool is_activity_marker_line(std::string_view line);
std::vector<std::string_view> lines_without_activity_markers(std::string_view screen);
std::vector<std::string_view> lines_without_context_meter(std::string_view screen);

// True when a card asked under an alias of `cadence` ("asked_by: dreamer:map-scan"
// counts for a "growth-round" session).
bool card_asked_under_alias(std::string_view card, std::string_view cadence);

}  // namespace qm::agents
