#include "core-lib/integrations/agents/codex_home.h"

#include <cstdlib>

#include "codec/codec.h"
#include "core-lib/integrations/agents/agent_file_edit.h"
#include "core-lib/integrations/agents/choice_menu.h"
#include "core-lib/services/config/config_service.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "platform/files.h"

namespace qm::agents {
namespace {

bool codex_folder_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

constexpr std::string_view kCodexHomeLog = "quillmoor::integrations::claude::codex";

bool non_empty_text(const json::Value* v) { return v && v->is_string() && !v->as_string().empty(); }

}  // namespace

std::string toml_basic_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out.push_back(c);
    }
  }
  return out + "\"";
}

std::optional<std::filesystem::path> rounds_codex_home_path() {
  auto folder = config::configuration_folder();
  if (!folder) return std::nullopt;
  return *folder / "codex";
}

std::optional<std::filesystem::path> codex_home_dir() {
  if (auto own = rounds_codex_home_path(); own && codex_folder_exists(*own)) return own;
  return codex_home_seen_by_codex();
}

std::optional<std::filesystem::path> codex_home_seen_by_codex() {
  if (const char* v = std::getenv("CODEX_HOME")) {
    std::string value(v);
    if (base::is_valid_utf8(value) && !base::trim(value).empty()) return std::filesystem::path(value);
  }
  auto home = base::home_dir();
  if (!home) return std::nullopt;
  return *home / ".codex";
}

std::string without_extended_prefix(std::string_view text) {
  if (text.starts_with("\\\\?\\UNC\\")) return "\\\\" + std::string(text.substr(8));
  if (text.starts_with("\\\\?\\") && text.size() > 5 && text[5] == ':') return std::string(text.substr(4));
  return std::string(text);
}

std::string codex_trust_header(std::string_view folder_text) {
  return "[projects." + toml_basic_string(folder_text) + "]";
}

Result<void> trust_codex_project(const std::filesystem::path& folder) {
  auto home = codex_home_dir();
  if (!home) return fail("no home directory to find Codex's config in");
  auto config = *home / "config.toml";
  std::error_code ec;
  auto resolved = std::filesystem::canonical(folder, ec);
  if (ec) resolved = folder;
  std::string header = codex_trust_header(without_extended_prefix(base::lossy_utf8(resolved.string())));

  for (int attempt = 0; attempt < 3; ++attempt) {
    auto read = platform::read_file(config);
    std::string old = read ? *read : std::string();
    for (std::string_view line : screen_lines(old))
      if (base::trim(line) == header) return {};
    std::string text = old;
    if (!text.empty()) {
      if (!text.ends_with('\n')) text += '\n';
      text += '\n';
    }
    text += header + "\ntrust_level = \"trusted\"\n";
    std::filesystem::create_directories(config.parent_path(), ec);
    auto written = replace_if_unchanged(config, read ? std::optional<std::string>(old) : std::nullopt, text);
    if (!written) return fail(written.error().context("replacing Codex config"));
    if (*written) {
      log::info(kCodexHomeLog, "codex: trusted {} in {}", resolved.string(), config.string());
      return {};
    }
  }
  return fail("replacing Codex config: it kept changing while it was edited");
}

bool auth_value_signed_in(const json::Value& auth) {
  if (!auth.is_object()) return false;
  if (const json::Value* tokens = auth.find("tokens"); tokens && tokens->is_object())
    if (non_empty_text(tokens->find("access_token"))) return true;
  return non_empty_text(auth.find("OPENAI_API_KEY"));
}

bool auth_file_signed_in(const std::filesystem::path& auth_file) {
  auto value = read_json_file(auth_file);
  return value && auth_value_signed_in(*value);
}

SignInState codex_signed_in() {
  auto home = codex_home_dir();
  if (!home) return SignInState::unknown;
  return auth_file_signed_in(*home / "auth.json") ? SignInState::signed_in : SignInState::signed_out;
}

std::optional<std::string> decode_base64url(std::string_view text) {
  auto value_of = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = value_of(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::optional<json::Value> codex_id_token_claims(const std::filesystem::path& auth_file) {
  auto auth = read_json_file(auth_file);
  if (!auth || !auth->is_object()) return std::nullopt;
  const json::Value* tokens = auth->find("tokens");
  const json::Value* token = tokens && tokens->is_object() ? tokens->find("id_token") : nullptr;
  if (!token || !token->is_string()) return std::nullopt;
  std::string_view jwt = token->as_string();
  auto dot = jwt.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view piece = jwt.substr(dot + 1);
  piece = piece.substr(0, piece.find('.'));
  while (piece.ends_with('=')) piece.remove_suffix(1);
  auto bytes = decode_base64url(piece);
  if (!bytes) return std::nullopt;
  auto claims = codec::read_from_text<json::Value>(*bytes);
  if (!claims) return std::nullopt;
  return std::move(*claims);
}

std::optional<CodexAccount> read_codex_account() {
  auto home = codex_home_dir();
  if (!home) return std::nullopt;
  auto auth = *home / "auth.json";
  if (!auth_file_signed_in(auth)) return std::nullopt;
  auto claims = codex_id_token_claims(auth);
  if (!claims) return std::nullopt;
  CodexAccount out;
  if (const json::Value* e = claims->find("email"); e && e->is_string()) out.email = e->as_string();
  if (auto again = codex_id_token_claims(auth)) {
    const json::Value* ns = again->find(kCodexAuthClaimKey);
    const json::Value* plan = ns && ns->is_object() ? ns->find("chatgpt_plan_type") : nullptr;
    if (plan && plan->is_string()) out.plan_type = plan->as_string();
  }
  return out;
}

std::optional<std::string> codex_plan_tier(const CodexAccount& account) {
  if (!account.plan_type) return std::nullopt;
  const std::string& p = *account.plan_type;
  for (std::string_view paid : {"pro", "edu", "plus", "team", "business", "enterprise"})
    if (p == paid) return "paid";
  if (p == "free") return "none";
  return std::nullopt;
}

Result<void> copy_folder_tree(const std::filesystem::path& source, const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::create_directories(target, ec);
  if (ec) return fail(Error(ec.message()).context("creating " + target.string()));
  std::filesystem::directory_iterator it(source, ec), end;
  if (ec) return fail(Error(ec.message()).context("listing " + source.string()));
  for (; it != end; it.increment(ec)) {
    if (ec) return fail(Error(ec.message()).context("listing " + source.string()));
    auto status = it->symlink_status(ec);
    if (ec) return fail(Error(ec.message()).context("reading " + it->path().string()));
    auto to = target / it->path().filename();
    if (status.type() == std::filesystem::file_type::directory) {
      if (auto copied = copy_folder_tree(it->path(), to); !copied) return copied;
      continue;
    }
    std::filesystem::copy_file(it->path(), to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return fail(Error(ec.message()).context("copying " + it->path().string()));
  }
  return {};
}

Result<void> mirror_skills_for_codex(const std::filesystem::path& folder) {
  std::error_code ec;
  auto skills = folder / ".claude" / "skills";
  if (!std::filesystem::is_directory(skills, ec)) return {};
  std::filesystem::create_directories(folder / ".agents", ec);
  if (ec) return fail(Error(ec.message()).context("creating .agents"));
  if (auto copied = copy_folder_tree(skills, folder / ".agents" / "skills"); !copied) return copied;
  if (!std::filesystem::is_directory(folder / ".git", ec)) return {};
  auto exclude = folder / ".git" / "info" / "exclude";
  auto read = platform::read_file(exclude);
  std::string text = read ? *read : std::string();
  for (std::string_view line : screen_lines(text))
    if (base::trim(line) == "/.agents/") return {};
  if (!text.empty() && !text.ends_with('\n')) text += '\n';
  text += "/.agents/\n";
  std::filesystem::create_directories(exclude.parent_path(), ec);
  if (auto written = platform::write_file_synced(exclude, text); !written)
    log::warn(kCodexHomeLog, "codex: could not add /.agents/ to {}: {}", exclude.string(), written.error().display());
  return {};
}

std::vector<McpServerEntry> read_project_mcp_servers(const std::filesystem::path& folder) {
  auto text = platform::read_file(folder / ".mcp.json");
  if (!text) {
    log::debug(kCodexHomeLog, "codex: no .mcp.json in {} (the app is reached as `<app> tool`)", folder.string());
    return {};
  }
  auto value = codec::read_from_text<json::Value>(*text);
  if (!value) {
    log::warn(kCodexHomeLog, "codex: .mcp.json does not parse — no MCP tools for this round");
    return {};
  }
  const json::Value* servers = value->find("mcpServers");
  if (!servers || !servers->is_object()) return {};
  std::vector<McpServerEntry> out;
  for (const auto& [name, server] : servers->as_object()) {
    const json::Value* command = server.find("command");
    if (!command || !command->is_string()) continue;
    McpServerEntry entry{name, command->as_string(), {}, {}};
    if (const json::Value* args = server.find("args"); args && args->is_array())
      for (const json::Value& a : args->as_array())
        if (a.is_string()) entry.args.push_back(a.as_string());
    if (const json::Value* env = server.find("env"); env && env->is_object())
      for (const auto& [k, v] : env->as_object())
        if (v.is_string()) entry.env[k] = v.as_string();
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace qm::agents
