// Claude Code's own state file, ~/.claude.json: whether it is signed in and
// with which account, whether its first-run questions were answered, and the
// edits that let a session open without stopping on questions nobody answers
// (the folder trusted, the full-screen offer seen, the first-run flow done).
//
// Every edit replaces the file atomically: a temporary file in the same
// folder keeps the file's mode, and the file is read again just before the
// rename; when Claude Code changed it in between, the edit starts over on the
// new content instead of overwriting it. The result is compact JSON with
// sorted keys.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "codec/json_value.h"

namespace qm::agents {

struct PaidPlan {
  friend bool operator==(const PaidPlan&, const PaidPlan&) = default;
};
struct OtherPlan {
  std::string text;
  friend bool operator==(const OtherPlan&, const OtherPlan&) = default;
};
using AccountPlan = std::variant<PaidPlan, OtherPlan>;

struct ClaudeAccount {
  std::optional<std::string> email;
  std::optional<AccountPlan> plan;
  friend bool operator==(const ClaudeAccount&, const ClaudeAccount&) = default;
};

inline constexpr std::string_view kNeverRun = "it has never been run on this Mac";
inline constexpr std::string_view kQuestionsUnanswered = "its first-run questions are unanswered";

// The rounds' own agent configuration folder, "claude" in the
// configuration folder: every agent session is pointed at it, never at the
// person's ~/.claude. Not checked or made.
std::optional<std::filesystem::path> rounds_claude_folder_path();
// Claude Code's configuration folder as the daemon reads it (transcripts,
// settings): the rounds' folder once it exists, else CLAUDE_CONFIG_DIR,
// else ~/.claude.
std::optional<std::filesystem::path> claude_config_folder();
// .claude.json in the rounds' folder once it exists, else in the home folder.
std::optional<std::filesystem::path> claude_state_path();
bool claude_signed_in();
std::optional<std::string> claude_onboarding_gap();
std::optional<ClaudeAccount> read_claude_account();
std::optional<ClaudeAccount> parse_claude_account(const json::Value& state);
void ensure_claude_project_state(const std::filesystem::path& folder);
void complete_claude_onboarding_in_home();
void pre_trust_folder(const std::filesystem::path& file, std::string_view folder);
void mark_fullscreen_upsell_seen(const std::filesystem::path& file);
void complete_claude_onboarding(const std::filesystem::path& file);
// Sets "oauthAccount" to `account` in the state file, when it differs.
void set_claude_sign_in(const std::filesystem::path& file, const json::Value& account);

}  // namespace qm::agents
