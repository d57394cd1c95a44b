#include "core-lib/mcp/handlers/configuration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "codec/json_reader.h"
#include "core-lib/daemon/support/log_tails.h"
#include "core-lib/mcp/handlers/daemon_calls.h"
#include "core-lib/mcp/handlers/daemon_requests.h"
#include "core-lib/mcp/handlers/language_choice.h"
#include "core-lib/mcp/handlers/support.h"
#include "base/bounded_read.h"
#include "base/round_places.h"
#include "base/text.h"
#include "base/unicode.h"
#include "core/models/config_codec.h"

namespace qm::mcp::handlers {

const std::string_view kGetConfigDescription =
    "Read the current Quillmoor app configuration. Shows all settings including paths, model config, and feature "
    "flags.";
const std::string_view kUpdateConfigDescription =
    "Update app configuration fields. Pass a JSON object with the fields to update \u2014 they will be merged into "
    "the current config. Example: {\"updates\": {\"whisper_model\": \"large-v3-turbo\", \"vlm_provider\": "
    "\"ollama\"}}";
const std::string_view kSetLanguageDescription =
    "Set the language the app speaks and the countries the person lives in. Call this when the person tells you "
    "which language they want, or where they live. The app's screens switch at once, on this Mac and on their "
    "phone. Language and country are independent: a Swede living in Finland is language \"sv\" with countries "
    "[\"FI\"].";
const std::string_view kReadAppLogsDescription =
    "Read the last N lines of this app's own log and of the background daemon's log (daemon.log), from the app's "
    "log folder on this platform. Useful for troubleshooting without needing terminal access.";

namespace {

constexpr std::array<std::string_view, 4> kSecretKeys = {"auth_token", "known_tokens", "token",
                                                         "current_account_token"};

bool is_secret_key(std::string_view key) { return std::ranges::find(kSecretKeys, key) != kSecretKeys.end(); }

void mask_value(json::Value& value) {
  if (value.is_object()) {
    for (auto& [key, member] : value.as_object()) {
      if (is_secret_key(key))
        member = json::Value(kSecretMask);
      else
        mask_value(member);
    }
  } else if (value.is_array()) {
    for (json::Value& element : value.as_array()) mask_value(element);
  }
}

// The end of the JSON string or bracketed list that starts at `at`, or npos.
std::size_t end_of_value(std::string_view text, std::size_t at) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"') {
        in_string = false;
        if (depth == 0) return i + 1;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::string_view::npos;
}

std::string mask_raw(std::string_view text) {
  std::string out(text);
  for (std::string_view key : kSecretKeys) {
    const std::string quoted = "\"" + std::string(key) + "\"";
    for (std::size_t at = out.find(quoted); at != std::string::npos; at = out.find(quoted, at + 1)) {
      std::size_t i = at + quoted.size();
      while (i < out.size() && std::strchr(" \t\r\n", out[i]) != nullptr) ++i;
      if (i >= out.size() || out[i] != ':') continue;
      ++i;
      while (i < out.size() && std::strchr(" \t\r\n", out[i]) != nullptr) ++i;
      // A list of credentials is masked whole, like a single one.
      if (i >= out.size() || (out[i] != '"' && out[i] != '[')) continue;
      const std::size_t end = end_of_value(out, i);
      const std::string mask = "\"" + std::string(kSecretMask) + "\"";
      out.replace(i, end == std::string::npos ? out.size() - i : end - i, mask);
    }
  }
  return out;
}

// The daemon's answer to a change of the configuration: its refusals are
// the tool's errors, anything else that went wrong an internal error.
// Whether config.json holds every update as sent (a key set to null: none).
bool config_holds(const std::filesystem::path& config_path, const json::Value& updates) {
  if (!updates.is_object() || updates.as_object().empty()) return false;
  auto text = base::read_bounded(config_path, base::FileKind::configuration);
  if (!text) return false;
  const auto config = json::parse(*text);
  if (!config || !config->is_object()) return false;
  for (const auto& [key, value] : updates.as_object()) {
    const json::Value* held = config->find(key.view());
    if (value.is_null() ? held != nullptr && !held->is_null() : held == nullptr || !(*held == value)) return false;
  }
  return true;
}

ToolAnswer config_change_answer(const std::filesystem::path& config_path, const json::Value& body,
                                std::string_view done) {
  constexpr std::string_view kPath = "/config/update";
  auto post = send_to_vault_daemon(kPath, body, kDaemonRequestTimeout);
  // A key the tools may not set is refused with 403 and the daemon's answer.
  RpcResult<std::string> sent =
      post ? daemon_answer_text(std::move(*post), kPath, 403) : std::unexpected(std::move(post.error()));
  if (!sent) {
    // No reply is not "not changed": the daemon may have written the change
    // and gone before it answered. What the file holds now settles it.
    if (const json::Value* updates = body.find("updates"); updates && config_holds(config_path, *updates))
      return reply(std::string(done));
    return std::unexpected(std::move(sent.error()));
  }
  auto reply_json = json::parse(*sent);
  if (!reply_json || !reply_json->is_object()) return std::unexpected(internal_error("The app answered: " + *sent));
  const json::Value* ok = reply_json->find("ok");
  if (ok != nullptr && ok->is_bool() && ok->as_bool()) return reply(std::string(done));
  const json::Value* error = reply_json->find("error");
  const std::string text = error != nullptr && error->is_string() ? std::string(error->as_string().view()) : *sent;
  const json::Value* kind = reply_json->find("refused");
  if (kind != nullptr && kind->is_string() && kind->as_string().view() == "refused") return tool_error(text);
  return std::unexpected(internal_error(text));
}

}  // namespace

std::string masked_config_text(std::string_view text, bool& was_json) {
  auto parsed = json::parse(text);
  was_json = parsed.has_value();
  if (!parsed) return mask_raw(text);
  mask_value(*parsed);
  return pretty_json(*parsed);
}

ToolAnswer get_config(const ToolServer& server) {
  const std::string path = base::lossy_utf8(server.config_path.string());
  std::error_code ec;
  (void)std::filesystem::status(server.config_path, ec);
  if (ec || !std::filesystem::exists(server.config_path, ec)) return tool_error("Config file not found at: " + path);
  auto text = base::read_bounded(server.config_path, base::FileKind::configuration);
  if (!text) return std::unexpected(internal_error("Failed to read config: " + text.error().display()));
  bool was_json = false;
  std::string shown = masked_config_text(*text, was_json);
  if (was_json) return reply("## App Config\nPath: " + path + "\n\n```json\n" + shown + "\n```");
  return reply("## App Config (raw)\nPath: " + path + "\n\n" + shown);
}

// The tool server runs inside the agents' sandbox: the daemon makes the
// change, with the same refusals, and config.json is never written from here.
ToolAnswer update_config(const ToolServer& server, const models::UpdateConfigParams& p) {
  if (!p.updates.is_object()) return tool_error("updates must be a JSON object");
  json::Value body = json::Value::object();
  body["updates"] = p.updates;
  return config_change_answer(server.config_path, body, "Config updated successfully. Use get_config to verify.");
}

ToolAnswer set_language(const ToolServer& server, const models::SetLanguageParams& p) {
  auto choice = check_language_choice(p.language, p.countries);
  if (!choice) return tool_error(choice.error().message());
  const std::string locale = decisions::format_locale_setting(*choice);
  json::Value body = json::Value::object();
  body["updates"] = json::Value::object();
  body["updates"]["locale"] = locale;
  return config_change_answer(server.config_path, body,
                              "Language set to " + locale + ". The app picks it up within a few seconds.");
}

LogSection log_tail_section(std::string_view title, const std::filesystem::path& path, std::uint32_t lines) {
  const std::string shown = base::lossy_utf8(path.string());
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status))
    return {fmt::format("## {}\nPath: {}\n\n(no file at this path \u2014 not the same as an empty log)", title, shown),
            false};
  const daemon::LogTail tail = daemon::read_log_tail(path, lines);
  if (tail.outcome != daemon::LogTail::Outcome::lines)
    return {fmt::format("## {}\nPath: {}\n\n(could not read it: {})", title, shown, tail.error), true};
  return {fmt::format("## {} (last {} of {} lines)\nPath: {}\n\n{}", title, tail.kept, tail.total, shown, tail.text),
          true};
}

std::filesystem::path tool_server_daemon_log(const ToolServer& server) {
  if (auto own = base::round_own_folder(base::kRoundLogsVariable)) return *own / base::kProgramLogFileName;
  const std::filesystem::path parent = server.log_path.parent_path();
  return parent.empty() ? std::filesystem::path(base::kProgramLogFileName) : parent / base::kProgramLogFileName;
}

ToolAnswer read_app_logs(const ToolServer& server, const models::ReadAppLogsParams& p) {
  const std::uint32_t n = p.lines.value_or(100);
  const std::filesystem::path daemon_log = tool_server_daemon_log(server);
  const LogSection app = log_tail_section("App log", server.log_path, n);
  const LogSection daemon = log_tail_section("Daemon log", daemon_log, n);
  std::string text = app.text + "\n\n" + daemon.text;
  if (!app.exists && !daemon.exists) return tool_error(std::move(text));
  return reply(std::move(text));
}

}  // namespace qm::mcp::handlers
