#include "base/command_helpers.h"

#include <cstdlib>
#include <system_error>

#include "base/text.h"

namespace qm::base {

std::string strip_latest_tag(std::string_view model) {
  constexpr std::string_view kTag = ":latest";
  std::string out;
  out.reserve(model.size());
  for (std::size_t i = 0; i < model.size();) {
    if (model.substr(i, kTag.size()) == kTag) {
      i += kTag.size();
    } else {
      out.push_back(model[i++]);
    }
  }
  return out;
}

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> agent_project_dir(const std::optional<std::string>& claude_project_dir) {
  if (claude_project_dir) return claude_project_dir;
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;
  return lossy_utf8(cwd.native());
}

std::optional<std::string> user_or_logname() {
  if (auto user = env_text("USER")) return user;
  return env_text("LOGNAME");
}

std::string env_var_or_user(const std::optional<std::string>& value) { return value.value_or("user"); }

std::filesystem::path current_dir_or_unknown() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path("?") : cwd;
}

std::optional<std::string> staging_error_text(const Result<void>& made) {
  if (made) return std::nullopt;
  return "staging: " + made.error().message();
}

}  // namespace qm::base
