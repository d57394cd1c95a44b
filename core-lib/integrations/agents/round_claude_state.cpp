#include "core-lib/integrations/agents/round_claude_state.h"

#include <sys/stat.h>

#include <chrono>
#include <system_error>

#include "core-lib/codec/codec.h"
#include "core-lib/codec/json_writer.h"
#include "core-lib/integrations/agents/claude_state.h"
#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/utils/log.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace qm::agents {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRoundClaudeStateLog = "quillmoor::integrations::agents::round_claude_state";
constexpr std::size_t kSignInMostMembers = 64;
constexpr std::size_t kSignInMostText = 1024;
constexpr auto kStaleCopy = std::chrono::minutes(10);

// What kind of entry lies at `path`, never following a link; none when
// nothing does.
std::optional<fs::file_type> entry_kind(const fs::path& path) {
  std::error_code ec;
  const auto kind = fs::symlink_status(path, ec).type();
  if (ec || kind == fs::file_type::not_found) return std::nullopt;
  return kind;
}

bool plain_session_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

fs::path round_claude_states_folder_path() { return sessions_folder_path() / "agent-state"; }

fs::path round_claude_state_path(std::string_view session_name) {
  return round_claude_states_folder_path() / (std::string(session_name) + ".claude.json");
}

std::optional<fs::path> rounds_claude_state_place() {
  auto folder = rounds_claude_folder_path();
  if (!folder) return std::nullopt;
  return *folder / ".claude.json";
}

void clear_planted_claude_state(std::string_view who) {
  const auto place = rounds_claude_state_place();
  if (!place) return;
  const auto kind = entry_kind(*place);
  if (!kind || *kind == fs::file_type::regular) return;
  std::error_code ec;
  // A folder there is no state either; whatever is in it goes with it.
  fs::remove_all(*place, ec);
  log::warn(kRoundClaudeStateLog, "{}: {} was no regular file (a link, FIFO, device or folder); refused and removed{}",
            who, place->string(), ec ? " — the removal failed: " + ec.message() : std::string());
}

Result<fs::path> make_round_claude_state(std::string_view session_name) {
  if (!plain_session_name(session_name)) return fail(fmt::format("\"{}\" is no session name", session_name));
  auto sessions = sessions_folder();
  if (!sessions) return fail(sessions.error());
  const fs::path folder = *sessions / "agent-state";
  if (auto made = platform::make_private_folder(folder); !made) return fail(made.error());
  std::string text = "{}";
  if (const auto own = claude_state_path()) {
    auto read = platform::read_regular_file_not_through_link(*own, kRoundStateMostBytes);
    if (read) text = std::move(*read);
    else if (read.error().os_error() != ENOENT)
      log::warn(kRoundClaudeStateLog, "round {}: the agent's state {} could not be read ({}); the round starts from {{}}",
                session_name, own->string(), read.error().display());
  }
  const fs::path copy = round_claude_state_path(session_name);
  std::error_code ec;
  fs::remove(copy, ec);  // a stale copy of an earlier session of this name
  if (auto written = platform::write_new_private_file(copy, text); !written)
    return fail(written.error().context("the round's copy of the agent's state could not be made"));
  return copy;
}

std::optional<json::Value> checked_sign_in(const json::Value& state) {
  if (!state.is_object()) return std::nullopt;
  const json::Value* account = state.find("oauthAccount");
  if (!account || !account->is_object()) return std::nullopt;
  json::Value out = json::Value::object();
  std::size_t kept = 0;
  for (const auto& [key, value] : account->as_object()) {
    if (kept == kSignInMostMembers || key.size() > kSignInMostText) break;
    const bool plain = value.is_bool() || value.is_number() ||
                       (value.is_string() && value.as_string().size() <= kSignInMostText);
    if (!plain) continue;
    out[key] = value;
    ++kept;
  }
  return out;
}

namespace {

// The empty file the sandbox made to bind a round's copy over, where the
// agent had no state yet: it stands for no state, and goes.
void remove_empty_mount_point() {
  const auto place = rounds_claude_state_place();
  std::error_code ec;
  if (place && entry_kind(*place) == fs::file_type::regular && fs::file_size(*place, ec) == 0 && !ec)
    fs::remove(*place, ec);
}

}  // namespace

void take_back_round_claude_state(std::string_view session_name) {
  if (!plain_session_name(session_name)) return;
  const fs::path copy = round_claude_state_path(session_name);
  if (!entry_kind(copy)) return;
  remove_empty_mount_point();
  auto text = platform::read_regular_file_not_through_link(copy, kRoundStateMostBytes);
  std::error_code ec;
  fs::remove(copy, ec);
  if (!text) {
    log::warn(kRoundClaudeStateLog, "round {}: its copy of the agent's state was refused ({}); nothing taken back",
              session_name, text.error().display());
    return;
  }
  auto value = codec::read_from_text<json::Value>(*text);
  if (!value) {
    log::warn(kRoundClaudeStateLog, "round {}: its copy of the agent's state is not JSON; nothing taken back",
              session_name);
    return;
  }
  const auto sign_in = checked_sign_in(*value);
  const auto own = claude_state_path();
  if (!sign_in || !own) return;
  set_claude_sign_in(*own, *sign_in);
}

void take_back_stale_round_claude_states(const std::function<bool(const std::string&)>& is_live) {
  constexpr std::string_view kEnding = ".claude.json";
  const auto wall = fs::file_time_type::clock::now();
  std::error_code ec;
  for (fs::directory_iterator it(round_claude_states_folder_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (!file.ends_with(kEnding)) continue;
    const std::string name = file.substr(0, file.size() - kEnding.size());
    std::error_code tec;
    const auto modified = fs::last_write_time(it->path(), tec);
    if (tec || wall - modified <= kStaleCopy || is_live(name)) continue;
    take_back_round_claude_state(name);
  }
}

}  // namespace qm::agents
