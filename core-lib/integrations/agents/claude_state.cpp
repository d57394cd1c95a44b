#include "core-lib/integrations/agents/claude_state.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core-lib/integrations/agents/agent_file_edit.h"
#include "core-lib/services/config/config_service.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "platform/files.h"

namespace qm::agents {
namespace {

bool claude_folder_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

constexpr std::string_view kClaudeStateLog = "quillmoor::integrations::claude::claude_state";
constexpr int kEditAttempts = 3;

// What an edit sees of the file.
struct Snapshot {
  bool missing = false;
  std::string text;
};

std::optional<Snapshot> snapshot(const std::filesystem::path& file) {
  auto text = read_agent_file(file);
  if (text) return Snapshot{false, std::move(*text)};
  if (text.error().os_error() == ENOENT) return Snapshot{true, {}};
  return std::nullopt;
}

// One read, change and replace of the file. `change` answers whether it
// changed the value; it is given none when the text is not JSON and then
// answers false. Starts over when the file changed under the edit.
void edit_state(const std::filesystem::path& file, bool missing_as_empty,
                const std::function<bool(std::optional<json::Value>&)>& change,
                const std::function<void(const Error&)>& on_write_failure, const std::function<void()>& on_written) {
  for (int attempt = 0; attempt < kEditAttempts; ++attempt) {
    auto seen = snapshot(file);
    if (!seen || (seen->missing && !missing_as_empty)) return;
    std::optional<json::Value> value;
    if (seen->missing)
      value = json::Value::object();
    else if (auto parsed = codec::read_from_text<json::Value>(seen->text))
      value = std::move(*parsed);
    if (!change(value) || !value) return;
    auto written = replace_if_unchanged(file, seen->missing ? std::nullopt : std::optional<std::string>(seen->text),
                                        json::to_text(*value));
    if (!written) {
      on_write_failure(written.error());
      return;
    }
    if (*written) {
      on_written();
      return;
    }
  }
  log::warn(kClaudeStateLog, "{} kept changing while it was edited; left as it is", file.string());
}

}  // namespace

std::optional<std::filesystem::path> rounds_claude_folder_path() {
  auto folder = config::configuration_folder();
  if (!folder) return std::nullopt;
  return *folder / "claude";
}

std::optional<std::filesystem::path> claude_config_folder() {
  if (auto own = rounds_claude_folder_path(); own && claude_folder_exists(*own)) return own;
  if (const char* v = std::getenv("CLAUDE_CONFIG_DIR"); v && *v) return std::filesystem::path(v);
  if (auto home = base::home_dir()) return *home / ".claude";
  return std::nullopt;
}

std::optional<std::filesystem::path> claude_state_path() {
  // Claude Code keeps its state file in its configuration folder when it is
  // pointed at one, as every round's is at the rounds' own.
  if (auto own = rounds_claude_folder_path(); own && claude_folder_exists(*own)) return *own / ".claude.json";
  auto home = base::home_dir();
  if (!home) return std::nullopt;
  return *home / ".claude.json";
}

bool claude_signed_in() {
  auto path = claude_state_path();
  if (!path) return false;
  auto state = read_json_file(*path);
  if (!state) return false;
  const json::Value* account = state->find("oauthAccount");
  return account && account->is_object();
}

std::optional<std::string> claude_onboarding_gap() {
  auto path = claude_state_path();
  if (!path) return std::nullopt;
  auto text = read_agent_file(*path);
  if (!text) return std::string(kNeverRun);
  auto state = codec::read_from_text<json::Value>(*text);
  if (!state) return std::nullopt;
  const json::Value* done = state->find("hasCompletedOnboarding");
  if (done && done->is_bool() && done->as_bool()) return std::nullopt;
  return std::string(kQuestionsUnanswered);
}

std::optional<ClaudeAccount> read_claude_account() {
  auto path = claude_state_path();
  if (!path) return std::nullopt;
  auto state = read_json_file(*path);
  if (!state) return std::nullopt;
  return parse_claude_account(*state);
}

std::optional<ClaudeAccount> parse_claude_account(const json::Value& state) {
  const json::Value* account = state.find("oauthAccount");
  if (!account || !account->is_object()) return std::nullopt;
  ClaudeAccount out;
  if (const json::Value* email = account->find("emailAddress"); email && email->is_string()) {
    std::string_view t = base::trim(email->as_string());
    if (!t.empty()) out.email = std::string(t);
  }
  if (const json::Value* kind = account->find("organizationType"); kind && kind->is_string()) {
    std::string_view t = base::trim(kind->as_string());
    if (t == "claude_max" || t == "claude_pro" || t == "claude_team" || t == "claude_enterprise")
      out.plan = PaidPlan{};
    else if (!t.empty())
      out.plan = OtherPlan{std::string(t)};
  }
  return out;
}

void ensure_claude_project_state(const std::filesystem::path& folder) {
  auto path = claude_state_path();
  if (!path) return;
  std::string text = base::lossy_utf8(folder.string());
  pre_trust_folder(*path, text);
  mark_fullscreen_upsell_seen(*path);
  complete_claude_onboarding(*path);
}

void complete_claude_onboarding_in_home() {
  if (auto path = claude_state_path()) complete_claude_onboarding(*path);
}

void pre_trust_folder(const std::filesystem::path& file, std::string_view folder) {
  std::vector<std::string> keys = {std::string(folder)};
  if (folder.find('\\') != std::string_view::npos) {
    std::string slashed(folder);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    keys.push_back(std::move(slashed));
  }
  edit_state(
      file, true,
      [&](std::optional<json::Value>& value) {
        if (!value || !value->is_object()) return false;
        json::Value* projects = value->find("projects");
        if (!projects) projects = &((*value)["projects"] = json::Value::object());
        if (!projects->is_object()) return false;
        bool changed = false;
        for (const std::string& key : keys) {
          json::Value* entry = projects->find(key);
          if (!entry) entry = &((*projects)[key] = json::Value::object());
          if (!entry->is_object()) continue;
          const json::Value* accepted = entry->find("hasTrustDialogAccepted");
          if (accepted && accepted->is_bool() && accepted->as_bool()) continue;
          (*entry)["hasTrustDialogAccepted"] = true;
          changed = true;
        }
        return changed;
      },
      [&](const Error& e) { log::warn(kClaudeStateLog, "could not pre-trust {}: {}", folder, e.display()); },
      [&] {
        log::info(kClaudeStateLog, "pre-trusted {} in {} — a directory this daemon created", folder, file.string());
      });
}

void mark_fullscreen_upsell_seen(const std::filesystem::path& file) {
  edit_state(
      file, false,
      [](std::optional<json::Value>& value) {
        if (!value || !value->is_object()) return false;
        const json::Value* count = value->find("fullscreenUpsellSeenCount");
        if (count && ((count->kind() == json::Kind::u64 && count->as_u64() >= 99 &&
                       count->as_u64() <= static_cast<std::uint64_t>(INT64_MAX))))
          return false;
        (*value)["fullscreenUpsellSeenCount"] = 99;
        return true;
      },
      [](const Error&) {}, [] {});
}

void complete_claude_onboarding(const std::filesystem::path& file) {
  edit_state(
      file, false,
      [&](std::optional<json::Value>& value) {
        if (!value) {
          log::warn(kClaudeStateLog, "not completing Claude Code's onboarding flag: {} is not JSON", file.string());
          return false;
        }
        if (!value->is_object()) return false;
        const json::Value* done = value->find("hasCompletedOnboarding");
        if (done && done->is_bool() && done->as_bool()) return false;
        (*value)["hasCompletedOnboarding"] = true;
        return true;
      },
      [&](const Error& e) {
        log::warn(kClaudeStateLog, "could not write the onboarding flag to {}: {}", file.string(), e.display());
      },
      [&] {
        log::info(kClaudeStateLog,
                  "completed Claude Code's onboarding flag in {} — the wizard is flag-gated, and skipping it is how "
                  "the sign-in step shows only the sign-in",
                  file.string());
      });
}

void set_claude_sign_in(const std::filesystem::path& file, const json::Value& account) {
  edit_state(
      file, true,
      [&](std::optional<json::Value>& value) {
        if (!value || !value->is_object()) return false;
        if (const json::Value* now = value->find("oauthAccount"); now && *now == account) return false;
        (*value)["oauthAccount"] = account;
        return true;
      },
      [&](const Error& e) {
        log::warn(kClaudeStateLog, "could not keep the sign-in in {}: {}", file.string(), e.display());
      },
      [&] { log::info(kClaudeStateLog, "kept the rounds' sign-in in {}", file.string()); });
}

}  // namespace qm::agents
