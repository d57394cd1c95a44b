#include "core-lib/integrations/agents/harness.h"

#include <ctime>
#include <set>
#include <span>

#include "core-lib/integrations/agents/choice_menu.h"
#include "core-lib/services/config/config_service.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/terminal_text.h"

namespace qm::agents {

const std::string_view kStallNudgeText =
    "Your last step stopped moving for ten minutes — a request that never answered, or a turn that ended without "
    "asking or finishing — so it was interrupted. Carry on from where your notes say you are. If a sign-in has "
    "expired, ask for it again with a login card. If you are done, signal that you are done.";
const std::string_view kClaudeResumeText =
    "Your Claude usage limit has reset — continue the workflow exactly where you left off.";
const std::string_view kCodexResumeText =
    "Your usage limit has reset — continue the workflow exactly where you left off.";
const std::string_view kCodexApiHost = "api.openai.com";

namespace {

using Lines = std::vector<std::string_view>;

std::span<const std::string_view> last_lines(const Lines& lines, std::size_t n) {
  std::size_t from = lines.size() > n ? lines.size() - n : 0;
  return std::span<const std::string_view>(lines).subspan(from);
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

std::string joined(std::span<const std::string_view> lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// Trims white space and "│" at the start.
std::string_view trim_start_with_bar(std::string_view s) {
  for (;;) {
    std::string_view t = base::trim_start(s);
    if (t.starts_with("│")) {
      s = t.substr(std::string_view("│").size());
      continue;
    }
    return t;
  }
}

std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > 0xFFFFFFFFULL) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && base::is_white_space(base::decode_utf8_at(s, i).cp)) i += base::decode_utf8_at(s, i).len;
    std::size_t start = i;
    while (i < s.size() && !base::is_white_space(base::decode_utf8_at(s, i).cp)) i += base::decode_utf8_at(s, i).len;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// The one instant whose local wall clock reads `wall` (given as if UTC).
std::optional<LocalTime> resolve_local(std::int64_t wall) {
  std::set<long> offsets;
  for (std::int64_t probe : {wall - 2 * 86400, wall - 86400, wall, wall + 86400, wall + 2 * 86400}) {
    if (const auto local = base::local_reading(probe)) offsets.insert(local->offset_seconds);
  }
  std::set<std::int64_t> found;
  std::optional<LocalTime> answer;
  for (long off : offsets) {
    std::int64_t candidate = wall - off;
    const auto local = base::local_reading(candidate);
    if (local && local->offset_seconds == off && found.insert(candidate).second)
      answer = LocalTime{candidate, static_cast<int>(off)};
  }
  if (found.size() != 1) return std::nullopt;
  return answer;
}

std::string_view strip_trailing(std::string_view w, std::string_view chars) {
  while (!w.empty() && chars.find(w.back()) != std::string_view::npos) w.remove_suffix(1);
  return w;
}

bool is_word_char(char32_t c) { return c == U'_' || base::is_alphabetic(c) || base::is_numeric(c); }

bool starts_with_tool_call(std::string_view rest) {
  std::size_t i = 0;
  while (i < rest.size()) {
    auto ch = base::decode_utf8_at(rest, i);
    if (!is_word_char(ch.cp)) break;
    i += ch.len;
  }
  return i > 0 && i < rest.size() && rest[i] == '(';
}

class ClaudeCodeHarness final : public AgentHarness {
 public:
  std::string id() const override { return "claude-code"; }
  bool needs_login(std::string_view s) const override { return claude_needs_login(s); }
  std::optional<UsageLimitNotice> usage_limit(std::string_view s) const override { return claude_usage_limit(s); }
  std::string resume_text() const override { return std::string(kClaudeResumeText); }
  bool is_busy(std::string_view s) const override { return claude_screen_busy(s); }
  bool blocking_dialog(std::string_view s) const override { return claude_blocking_dialog(s); }
  bool dialog_wants_enter(std::string_view s) const override { return claude_dialog_wants_enter(s); }
  bool input_ready(std::string_view screen) const override { return claude_prompt_ready(screen); }
  std::vector<FirstRunScreen> first_run_screens() const override {
    return {{"theme picker", claude_theme_screen, true}, {"folder trust", claude_folder_trust_screen, false}};
  }
};

class CodexHarness final : public AgentHarness {
 public:
  std::string id() const override { return "codex"; }
  bool needs_login(std::string_view s) const override { return codex_needs_login(s); }
  std::optional<UsageLimitNotice> usage_limit(std::string_view s) const override { return codex_usage_limit(s); }
  std::string resume_text() const override { return std::string(kCodexResumeText); }
  bool is_busy(std::string_view s) const override { return codex_screen_busy(s); }
  bool blocking_dialog(std::string_view s) const override { return codex_rate_limit_dialog(s); }
  bool dialog_wants_enter(std::string_view) const override { return false; }
  std::vector<FirstRunScreen> first_run_screens() const override {
    return {{"codex folder trust", codex_folder_trust_screen, true}};
  }
};

}  // namespace

std::optional<std::string> AgentHarness::activity_line(std::string_view screen) const {
  return agents::activity_line(screen);
}
std::string AgentHarness::stall_nudge_text() const { return std::string(kStallNudgeText); }

const AgentHarness& claude_code_harness() {
  static const ClaudeCodeHarness h;
  return h;
}
const AgentHarness& codex_harness() {
  static const CodexHarness h;
  return h;
}
const AgentHarness& agent_harness_impl() {
  auto config = config::load_config();
  if (config && config->agent_harness == models::AgentHarnessKind::codex) return codex_harness();
  return claude_code_harness();
}

bool claude_needs_login(std::string_view screen) {
  std::string lower = base::unicode_lower(screen);
  for (std::string_view p :
       {"select login method", "please run /login", "not logged in", "invalid api key", "not authenticated",
        "authentication_error", "oauth token has expired", "oauth token revoked", "token has been revoked",
        "login interrupted", "oauth session expired"})
    if (contains(lower, p)) return true;
  return false;
}

bool codex_needs_login(std::string_view screen) {
  std::string lower = base::unicode_lower(screen);
  return contains(lower, "sign in with chatgpt to use codex") ||
         (contains(lower, "401 unauthorized") && contains(lower, kCodexApiHost)) ||
         contains(lower, "auth error code: invalid_api_key") || contains(lower, "refresh_token_invalidated") ||
         contains(lower, "workspace routing discovery unauthorized");
}

std::optional<UsageLimitNotice> claude_usage_limit(std::string_view screen) {
  Lines lines = screen_lines(screen);
  auto tail = last_lines(lines, 40);
  for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
    std::string lower = base::unicode_lower(*it);
    if ((contains(lower, "hit your") || contains(lower, "reached your")) && contains(lower, "limit") &&
        contains(lower, "reset")) {
      std::string notice(base::trim(*it));
      auto resets = parse_reset_time(notice);
      return UsageLimitNotice{std::move(notice), resets};
    }
  }
  return std::nullopt;
}

std::optional<UsageLimitNotice> codex_usage_limit(std::string_view screen) {
  Lines lines = screen_lines(screen);
  std::size_t from = lines.size() > 40 ? lines.size() - 40 : 0;
  for (std::size_t i = lines.size(); i-- > from;) {
    std::string lower = base::unicode_lower(lines[i]);
    if (!contains(lower, "hit your usage limit") && !contains(lower, "usage limit reached")) continue;
    if (contains(lower, "claude")) continue;
    std::string notice;
    for (std::size_t j = i; j < lines.size() && j <= i + 3; ++j) {
      std::string_view t = base::trim(lines[j]);
      if (j > i && (t.empty() || t.starts_with("›"))) break;
      if (j == i && t.empty()) break;
      if (!notice.empty()) notice += ' ';
      notice += t;
    }
    std::optional<LocalTime> resets;
    std::string lower_notice = base::unicode_lower(notice);
    if (auto at = lower_notice.find("try again at"); at != std::string::npos) {
      auto ws = words(std::string_view(lower_notice).substr(at + 12));
      if (!ws.empty() && contains(ws[0], ":") && ws[0][0] >= '0' && ws[0][0] <= '9') {
        std::string_view first = strip_trailing(ws[0], ".,");
        std::optional<std::string> time;
        if (first.ends_with("am") || first.ends_with("pm"))
          time = std::string(first);
        else if (ws.size() > 1) {
          std::string_view second = strip_trailing(ws[1], ".,");
          if (second == "am" || second == "pm") time = std::string(first) + std::string(second);
        }
        if (time) resets = parse_reset_time("resets " + *time);
      }
    }
    return UsageLimitNotice{std::move(notice), resets};
  }
  return std::nullopt;
}

std::optional<LocalTime> parse_reset_time(std::string_view text) {
  return parse_reset_time_at(text, static_cast<std::int64_t>(std::time(nullptr)));
}

std::optional<LocalTime> parse_reset_time_at(std::string_view text, std::int64_t now_unix) {
  std::string lower = base::unicode_lower(text);
  auto at = lower.find("reset");
  if (at == std::string::npos) return std::nullopt;
  auto ws = words(std::string_view(lower).substr(at));
  std::optional<std::string_view> word;
  for (std::size_t i = 1; i < ws.size(); ++i) {
    if (ws[i].size() >= 2 && (ws[i].ends_with("am") || ws[i].ends_with("pm"))) {
      word = ws[i];
      break;
    }
  }
  if (!word) return std::nullopt;
  bool pm = word->ends_with("pm");
  std::string_view body = word->substr(0, word->size() - 2);
  std::string_view hour_text = body, minute_text;
  bool has_minutes = false;
  if (auto colon = body.find(':'); colon != std::string_view::npos) {
    hour_text = body.substr(0, colon);
    std::string_view after = body.substr(colon + 1);
    minute_text = after.substr(0, after.find(':'));
    has_minutes = true;
  }
  if (hour_text.empty() || (has_minutes && minute_text.empty())) return std::nullopt;
  auto hour = parse_u32(hour_text);
  if (!hour) return std::nullopt;
  std::uint32_t minutes = 0;
  if (has_minutes) {
    auto m = parse_u32(minute_text);
    if (!m || *m > 59) return std::nullopt;
    minutes = *m;
  }
  std::int64_t seconds_of_day = (pm ? 43200 : 0) + static_cast<std::int64_t>(*hour % 12) * 3600 + minutes * 60;

  const std::optional<base::LocalReading> local = base::local_reading(now_unix);
  if (!local) return std::nullopt;
  // Midnight of the day the reset falls on, read as if UTC.
  const std::int64_t midnight = (local->days() + (local->seconds_of_day() >= seconds_of_day ? 1 : 0)) * 86400;
  return resolve_local(midnight + seconds_of_day);
}

bool claude_screen_busy(std::string_view screen) {
  std::string plain = decisions::strip_ansi(screen);
  Lines lines = screen_lines(plain);
  auto tail = last_lines(lines, 20);
  for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
    std::string_view t = base::trim_start(*it);
    if (t.empty()) continue;
    bool spinner = false;
    for (std::string_view g : {"*", "·", "✢", "✳", "✶", "✻", "✽"})
      if (t.starts_with(g)) spinner = true;
    if (!spinner || !contains(t, "…") || !contains(t, " (")) continue;
    if (contains(t, "s ·") || contains(t, "s)") || contains(t, "esc to interrupt")) return true;
  }
  return false;
}

bool codex_screen_busy(std::string_view screen) {
  Lines lines = screen_lines(screen);
  auto tail = last_lines(lines, 20);
  for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
    std::string_view t = base::trim_start(*it);
    if (t.starts_with("•") && contains(t, "esc to interrupt")) return true;
  }
  return false;
}

std::optional<std::string> activity_line(std::string_view screen) {
  std::string plain = decisions::strip_ansi(screen);
  Lines lines = screen_lines(plain);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    std::string_view t = base::trim_start(*it);
    std::string_view rest;
    if (t.starts_with("⏺ "))
      rest = t.substr(std::string_view("⏺ ").size());
    else if (t.starts_with("• "))
      rest = t.substr(std::string_view("• ").size());
    else
      continue;
    rest = base::trim(rest);
    if (rest.empty() || rest.starts_with("Running") || contains(rest, "esc to interrupt") ||
        starts_with_tool_call(rest))
      continue;
    if (auto stop = rest.find(". "); stop != std::string_view::npos) rest = rest.substr(0, stop + 1);
    rest = base::utf8_prefix(rest, 120);
    while (rest.ends_with(':')) rest.remove_suffix(1);
    return std::string(rest);
  }
  return std::nullopt;
}

bool claude_blocking_dialog(std::string_view screen) {
  Lines lines = screen_lines(screen);
  for (std::string_view line : last_lines(lines, 40))
    for (std::string_view p :
         {"Teach auto mode about your environment", "/auto-mode-setup", "How is Claude doing this session",
          "Claude wants to use your browser", "auto-mode-classifier-billing"})
      if (contains(line, p)) return true;
  return false;
}

bool codex_rate_limit_dialog(std::string_view screen) {
  Lines lines = screen_lines(screen);
  std::string lower = base::unicode_lower(joined(last_lines(lines, 40)));
  return contains(lower, "approaching rate limits") && contains(lower, "keep current model");
}

bool claude_dialog_wants_enter(std::string_view screen) {
  Lines lines = screen_lines(screen);
  std::string tail = joined(last_lines(lines, 40));
  return contains(tail, "auto-mode-classifier-billing") && contains(tail, "Enter to continue");
}

bool claude_theme_screen(std::string_view screen) {
  std::string lower = base::unicode_lower(screen);
  return contains(lower, "choose the text style") || contains(lower, "run /theme");
}

bool codex_folder_trust_screen(std::string_view screen) {
  std::string lower = base::unicode_lower(screen);
  return contains(lower, "trust this folder?") && contains(lower, "trust and continue");
}

bool claude_prompt_ready(std::string_view screen) {
  std::string plain = decisions::strip_ansi(screen);
  if (claude_blocking_dialog(plain) || claude_theme_screen(plain) || claude_needs_login(plain)) return false;
  Lines lines = screen_lines(plain);
  auto tail = last_lines(lines, 20);
  for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
    std::string_view t = trim_start_with_bar(*it);
    if (!t.starts_with("❯")) continue;
    std::string_view after = base::trim_start(t.substr(std::string_view("❯").size()));
    if (after.empty() || after[0] < '0' || after[0] > '9') return true;
  }
  return false;
}

std::optional<std::string> claude_settings_error_file(std::string_view screen) {
  std::string plain = decisions::strip_ansi(screen);
  Lines lines = screen_lines(plain);
  std::size_t heading = lines.size();
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (base::trim(lines[i]) == "Settings Error") {
      heading = i;
      break;
    }
  }
  if (heading == lines.size()) return std::nullopt;
  bool has_exit = false;
  for (std::size_t i = heading + 1; i < lines.size(); ++i)
    if (contains(lines[i], "Exit and fix manually")) has_exit = true;
  if (!has_exit) return std::nullopt;
  for (std::size_t i = heading + 1; i < lines.size(); ++i) {
    std::string_view t = base::trim(lines[i]);
    if (t.empty()) continue;
    if (!t.starts_with("/") && !contains(t, ":\\")) return std::nullopt;
    // A path longer than the pane is wide goes on over the next lines
    // (wrapped by the terminal or by the agent itself), up to a blank line.
    std::string path(t);
    for (std::size_t next = i + 1; !path.ends_with(".json") && next < lines.size() && next <= i + 8; ++next) {
      std::string_view more = base::trim(lines[next]);
      if (more.empty() || more.starts_with("└")) break;
      path += more;
    }
    if (path.ends_with(".json")) return path;
    return std::nullopt;
  }
  return std::nullopt;
}

bool is_activity_marker_line(std::string_view line) {
  for (std::string_view m : {"tokens", "esc to interrupt", "ctx:", "✻", "✶", "✽", "✳"})
    if (contains(line, m)) return true;
  return false;
}

std::vector<std::string_view> lines_without_activity_markers(std::string_view screen) {
  std::vector<std::string_view> out;
  for (std::string_view l : screen_lines(screen))
    if (!is_activity_marker_line(l)) out.push_back(l);
  return out;
}

std::vector<std::string_view> lines_without_context_meter(std::string_view screen) {
  std::vector<std::string_view> out;
  for (std::string_view l : screen_lines(screen))
    if (!contains(l, "ctx:")) out.push_back(l);
  return out;
}

bool card_asked_under_alias(std::string_view card, std::string_view cadence) {
  static constexpr std::pair<std::string_view, std::string_view> kAliases[] = {{"map-scan", "growth-round"}};
  for (const auto& [alias, canonical] : kAliases) {
    if (canonical != cadence) continue;
    if (contains(card, "asked_by: dreamer:" + std::string(alias))) return true;
  }
  return false;
}

}  // namespace qm::agents
