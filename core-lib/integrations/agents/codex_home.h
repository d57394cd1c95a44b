// Codex's own files: its home folder, config.toml (where a working folder is
// marked trusted), auth.json (sign-in, account, plan), a project's .mcp.json,
// and the copy of the project's skills where Codex reads them.
//
// config.toml is replaced atomically: a temporary file in the same folder,
// the file's mode kept, the file read again just before the rename (a change
// by Codex in between makes the edit start over on the new text).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "platform/error.h"

namespace qm::agents {

enum class SignInState { signed_in, signed_out, unknown };

struct CodexAccount {
  std::optional<std::string> email;
  std::optional<std::string> plan_type;
  friend bool operator==(const CodexAccount&, const CodexAccount&) = default;
};

struct McpServerEntry {
  std::string name;
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  friend bool operator==(const McpServerEntry&, const McpServerEntry&) = default;
};

// The vendor's namespace key under which the plan claim lies.
inline constexpr std::string_view kCodexAuthClaimKey = "https://api.openai.com/auth";

std::string toml_basic_string(std::string_view text);
// The rounds' own Codex home, "codex" in the configuration folder; not
// checked or made. A round's sandbox shows it where Codex looks
// (codex_home_seen_by_codex).
std::optional<std::filesystem::path> rounds_codex_home_path();
// Codex's home as the daemon reads and edits it: the rounds' own once it
// exists, else where Codex itself looks.
std::optional<std::filesystem::path> codex_home_dir();
// Where Codex looks for its home: CODEX_HOME when set and not blank, else
// .codex in the home folder.
std::optional<std::filesystem::path> codex_home_seen_by_codex();
Result<void> trust_codex_project(const std::filesystem::path& folder);
// The header a folder's trust table starts with.
std::string codex_trust_header(std::string_view folder_text);
// The folder text without an extended-length prefix ("\\?\", "\\?\UNC\").
std::string without_extended_prefix(std::string_view text);
SignInState codex_signed_in();
bool auth_file_signed_in(const std::filesystem::path& auth_file);
bool auth_value_signed_in(const json::Value& auth);
std::optional<json::Value> codex_id_token_claims(const std::filesystem::path& auth_file);
std::optional<CodexAccount> read_codex_account();
std::optional<std::string> codex_plan_tier(const CodexAccount& account);
Result<void> mirror_skills_for_codex(const std::filesystem::path& folder);
Result<void> copy_folder_tree(const std::filesystem::path& source, const std::filesystem::path& target);
std::vector<McpServerEntry> read_project_mcp_servers(const std::filesystem::path& folder);
// Strict base64url without padding; none on any fault.
std::optional<std::string> decode_base64url(std::string_view text);

}  // namespace qm::agents
