#include "core-lib/integrations/agents/round_agent_home.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <system_error>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core-lib/integrations/agents/claude_state.h"
#include "core-lib/integrations/agents/codex_home.h"
#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/fence/round_limits.h"
#include "core-lib/services/config/config_service.h"
#include "base/atomic_write.h"
#include "base/log.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace qm::agents {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRoundAgentHomeLog = "quillmoor::integrations::agents::round_agent_home";
constexpr std::size_t kSignInMostMembers = 64;
constexpr std::size_t kSignInMostText = 1024;
constexpr std::size_t kCredentialMostText = 16 * 1024;
constexpr auto kStaleHome = std::chrono::minutes(10);

constexpr std::string_view kClaudeCredentials = ".credentials.json";
constexpr std::string_view kCodexAuth = "auth.json";
// Beside the session's home, never shown to the round: the sign-in files as
// they were given, so that only what the round's agent changed goes back.
constexpr std::string_view kGivenFolder = "given";
// Beside it too: the configuration folder of the daemon that made the home.
// Every daemon of this user shares the sessions folder (two vaults, a test's
// daemon beside the person's), and each takes back only the homes it made,
// into its own agent folder.
constexpr std::string_view kOwnerFile = "owner";
constexpr std::uint64_t kOwnerMostBytes = 4096;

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

std::string_view agent_folder_name(AgentHome agent) { return agent == AgentHome::claude ? "claude" : "codex"; }

fs::path session_homes_folder(std::string_view session_name) {
  return round_agent_homes_folder_path() / std::string(session_name);
}

// This daemon's mark on the homes it makes; empty without a configuration
// folder.
std::string own_owner_mark() {
  const auto folder = config::configuration_folder();
  return folder ? folder->lexically_normal().string() : std::string();
}

// The mark on a session's homes folder; none when it has none that can be
// read as one (a home made before homes were marked, a link, a FIFO).
std::optional<std::string> owner_mark_of(const fs::path& folder) {
  auto text = platform::read_regular_file_not_through_link(folder / kOwnerFile, kOwnerMostBytes);
  if (!text) return std::nullopt;
  return std::move(*text);
}

bool home_is_ours(const fs::path& folder) {
  const std::string mine = own_owner_mark();
  const auto mark = owner_mark_of(folder);
  return !mine.empty() && mark && *mark == mine;
}

// One sign-in file and what makes it one the daemon may keep.
struct SignInFile {
  std::string_view name;
  std::function<std::optional<json::Value>(const json::Value&)> checked;
};

SignInFile sign_in_file(AgentHome agent) {
  if (agent == AgentHome::claude) return {kClaudeCredentials, checked_claude_credentials};
  return {kCodexAuth,
          [](const json::Value& v) { return v.is_object() ? std::optional<json::Value>(v) : std::nullopt; }};
}

// Copies the shared home's sign-in file into the round's home and beside it
// as given; nothing when the shared home has none.
void seed_sign_in_file(std::string_view session, AgentHome agent, const fs::path& home, const fs::path& given) {
  const auto shared = shared_agent_home(agent);
  if (!shared) return;
  const std::string_view file = sign_in_file(agent).name;
  auto text = platform::read_regular_file_not_through_link(*shared / file, kRoundSignInMostBytes);
  if (!text) {
    if (text.error().os_error() != ENOENT)
      log::warn(kRoundAgentHomeLog, "round {}: the sign-in {} could not be read ({}); its agent starts without it",
                session, (*shared / file).string(), text.error().display());
    return;
  }
  for (const fs::path& folder : {home, given})
    if (auto written = platform::write_new_private_file(folder / file, *text); !written)
      log::warn(kRoundAgentHomeLog, "round {}: {} could not be made: {}", session, (folder / file).string(),
                written.error().display());
}

// The round's Claude Code state: its sign-in keys go back into the daemon's.
void take_back_claude_state(std::string_view session, const fs::path& home) {
  const fs::path copy = home / ".claude.json";
  if (!entry_kind(copy)) return;
  auto text = platform::read_regular_file_not_through_link(copy, kRoundStateMostBytes);
  if (!text) {
    log::warn(kRoundAgentHomeLog, "round {}: its copy of the agent's state was refused ({}); nothing taken back",
              session, text.error().display());
    return;
  }
  auto value = codec::read_from_text<json::Value>(*text);
  if (!value) {
    log::warn(kRoundAgentHomeLog, "round {}: its copy of the agent's state is not JSON; nothing taken back", session);
    return;
  }
  const auto sign_in = checked_sign_in(*value);
  if (!sign_in) return;
  // Only into the rounds' own agent folder: a daemon whose rounds started
  // from the person's own state (no such folder yet) never writes the
  // person's file.
  const auto folder = shared_agent_home(AgentHome::claude);
  std::error_code ec;
  if (!folder || !fs::is_directory(*folder, ec)) {
    log::info(kRoundAgentHomeLog, "round {}: its sign-in was not kept: the rounds' agent folder {} does not exist",
              session, folder ? folder->string() : std::string("(none)"));
    return;
  }
  set_claude_sign_in(*folder / ".claude.json", *sign_in);
}

// The round's sign-in file goes back into the shared home when its agent
// changed it (refreshed its tokens, signed in) and it is of the expected
// shape; a round that left it as given changes nothing, so that an older
// sign-in never covers one that another round refreshed meanwhile.
void take_back_sign_in_file(std::string_view session, AgentHome agent, const fs::path& home, const fs::path& given) {
  const SignInFile file = sign_in_file(agent);
  const fs::path path = home / file.name;
  if (!entry_kind(path)) return;
  const auto refuse = [&](std::string_view why) {
    log::warn(kRoundAgentHomeLog, "round {}: its {} was refused ({}); the shared sign-in stays as it was", session,
              file.name, why);
  };
  auto text = platform::read_regular_file_not_through_link(path, kRoundSignInMostBytes);
  if (!text) return refuse(text.error().display());
  if (entry_kind(given / file.name)) {
    auto before = platform::read_regular_file_not_through_link(given / file.name, kRoundSignInMostBytes);
    if (before && *before == *text) return;
  }
  auto value = codec::read_from_text<json::Value>(*text);
  if (!value) return refuse("not JSON");
  const auto checked = file.checked(*value);
  if (!checked) return refuse("not the shape of a sign-in");
  const auto shared = shared_agent_home(agent);
  if (!shared) return;
  json::Value kept = *checked;
  if (agent == AgentHome::claude) {
    // Only the sign-in changes: whatever else the shared file holds stays.
    if (auto now = platform::read_regular_file_not_through_link(*shared / file.name, kRoundSignInMostBytes))
      if (auto value = codec::read_from_text<json::Value>(*now); value && value->is_object()) {
        kept = std::move(*value);
        kept["claudeAiOauth"] = *checked->find("claudeAiOauth");
      }
  }
  base::AtomicWriteOptions options;
  options.mode = 0600;
  if (auto written = base::write_file_atomically(*shared / file.name, json::to_text(kept), options); !written) {
    log::warn(kRoundAgentHomeLog, "round {}: its refreshed {} could not be kept: {}", session, file.name,
              written.error().display());
    return;
  }
  log::info(kRoundAgentHomeLog, "round {}: kept its refreshed {} in {}", session, file.name, shared->string());
}

struct HomesInUse {
  std::mutex lock;
  std::multiset<std::string> names;
};

HomesInUse& homes_in_use() {
  static HomesInUse in_use;
  return in_use;
}

bool home_in_use(const std::string& name) {
  HomesInUse& in_use = homes_in_use();
  std::lock_guard hold(in_use.lock);
  return in_use.names.contains(name);
}

}  // namespace

std::string fenced_run_name(std::string_view given) {
  static std::atomic<unsigned> runs{0};
  return fmt::format("{}-{}-{}", given, ::getpid(), ++runs);
}

std::optional<int> fenced_run_process(std::string_view name) {
  // "<given>-<pid>-<count>": the second number from the end.
  const auto number_before = [&](std::size_t end) -> std::optional<std::pair<std::size_t, std::string_view>> {
    const std::size_t dash = name.rfind('-', end == 0 ? 0 : end - 1);
    if (dash == std::string_view::npos || dash + 1 >= end) return std::nullopt;
    const std::string_view digits = name.substr(dash + 1, end - dash - 1);
    if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    return std::pair{dash, digits};
  };
  const auto count = number_before(name.size());
  if (!count) return std::nullopt;
  const auto pid = number_before(count->first);
  if (!pid) return std::nullopt;
  const int value = std::stoi(std::string(pid->second));
  return value > 0 ? std::optional<int>(value) : std::nullopt;
}

RoundAgentHomeInUse::RoundAgentHomeInUse(std::string session_name) : name_(std::move(session_name)) {
  HomesInUse& in_use = homes_in_use();
  std::lock_guard hold(in_use.lock);
  in_use.names.insert(name_);
}

RoundAgentHomeInUse::~RoundAgentHomeInUse() {
  HomesInUse& in_use = homes_in_use();
  std::lock_guard hold(in_use.lock);
  if (auto it = in_use.names.find(name_); it != in_use.names.end()) in_use.names.erase(it);
}

fs::path round_agent_homes_folder_path() { return sessions_folder_path() / "agent-homes"; }

fs::path round_agent_home_path(std::string_view session_name, AgentHome agent) {
  return session_homes_folder(session_name) / std::string(agent_folder_name(agent));
}

std::optional<fs::path> shared_agent_home(AgentHome agent) {
  return agent == AgentHome::claude ? rounds_claude_folder_path() : rounds_codex_home_path();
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
  log::warn(kRoundAgentHomeLog, "{}: {} was no regular file (a link, FIFO, device or folder); refused and removed{}",
            who, place->string(), ec ? " — the removal failed: " + ec.message() : std::string());
}

Result<fs::path> make_round_agent_home_for(std::string_view session_name, AgentHome agent) {
  if (!plain_session_name(session_name)) return fail(fmt::format("\"{}\" is no session name", session_name));
  auto sessions = sessions_folder();
  if (!sessions) return fail(sessions.error());
  const fs::path folder = session_homes_folder(session_name);
  const fs::path home = round_agent_home_path(session_name, agent);
  const fs::path given = folder / std::string(kGivenFolder);
  const std::string mark = own_owner_mark();
  if (mark.empty()) return fail("the round's own agent home needs a configuration folder to belong to");
  std::error_code ec;
  // What an earlier session of this name left goes, unless another daemon
  // made it: that one is still its own.
  if (entry_kind(folder)) {
    if (const auto other = owner_mark_of(folder); other && *other != mark)
      return fail(fmt::format("a round named {} has a home of another daemon's ({})", session_name, *other));
    fs::remove_all(folder, ec);
  }
  for (const fs::path& made : {round_agent_homes_folder_path(), folder, home, given})
    if (auto ok = platform::make_private_folder(made); !ok)
      return fail(ok.error().context("the round's own agent home could not be made"));
  if (auto written = platform::write_new_private_file(folder / kOwnerFile, mark); !written)
    return fail(written.error().context("the round's own agent home could not be marked as this daemon's"));
  if (agent == AgentHome::claude) {
    std::string text = "{}";
    if (const auto own = claude_state_path()) {
      auto read = platform::read_regular_file_not_through_link(*own, kRoundStateMostBytes);
      if (read)
        text = std::move(*read);
      else if (read.error().os_error() != ENOENT)
        log::warn(kRoundAgentHomeLog,
                  "round {}: the agent's state {} could not be read ({}); the round starts from {{}}", session_name,
                  own->string(), read.error().display());
    }
    if (auto written = platform::write_new_private_file(home / ".claude.json", text); !written)
      return fail(written.error().context("the round's copy of the agent's state could not be made"));
  }
  seed_sign_in_file(session_name, agent, home, given);
  return home;
}

std::optional<json::Value> checked_sign_in(const json::Value& state) {
  if (!state.is_object()) return std::nullopt;
  const json::Value* account = state.find("oauthAccount");
  if (!account || !account->is_object()) return std::nullopt;
  json::Value out = json::Value::object();
  std::size_t kept = 0;
  for (const auto& [key, value] : account->as_object()) {
    if (kept == kSignInMostMembers || key.size() > kSignInMostText) break;
    const bool plain =
        value.is_bool() || value.is_number() || (value.is_string() && value.as_string().size() <= kSignInMostText);
    if (!plain) continue;
    out[key] = value;
    ++kept;
  }
  return out;
}

std::optional<json::Value> checked_claude_credentials(const json::Value& credentials) {
  if (!credentials.is_object()) return std::nullopt;
  const json::Value* oauth = credentials.find("claudeAiOauth");
  if (!oauth || !oauth->is_object() || oauth->as_object().size() > kSignInMostMembers) return std::nullopt;
  const auto short_text = [](const json::Value& v) {
    return v.is_string() && v.as_string().size() <= kCredentialMostText;
  };
  for (const auto& [key, value] : oauth->as_object()) {
    if (key.size() > kSignInMostText) return std::nullopt;
    bool plain = value.is_number() || short_text(value);
    if (value.is_array()) {
      plain = value.as_array().size() <= kSignInMostMembers;
      for (const json::Value& item : value.as_array()) plain = plain && short_text(item);
    }
    if (!plain) return std::nullopt;
  }
  json::Value out = json::Value::object();
  out["claudeAiOauth"] = *oauth;
  return out;
}

void take_back_round_agent_home(std::string_view session_name) {
  if (!plain_session_name(session_name)) return;
  const fs::path folder = session_homes_folder(session_name);
  if (!entry_kind(folder)) return;
  // Another daemon's round, or a home no daemon marked: not this daemon's to
  // take back or remove.
  if (!home_is_ours(folder)) return;
  // The round has ended: the cgroups that held it go too, as nothing else
  // ends them for a round in tmux.
  release_round_limits(session_name);
  const fs::path given = folder / std::string(kGivenFolder);
  for (AgentHome agent : {AgentHome::claude, AgentHome::codex}) {
    const fs::path home = round_agent_home_path(session_name, agent);
    if (entry_kind(home) != fs::file_type::directory) continue;
    if (agent == AgentHome::claude) take_back_claude_state(session_name, home);
    take_back_sign_in_file(session_name, agent, home, given);
  }
  // Whatever the round left in its home goes with it; links in it are
  // removed, never followed.
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec)
    log::warn(kRoundAgentHomeLog, "round {}: its agent home {} could not be removed: {}", session_name, folder.string(),
              ec.message());
}

void take_back_stale_round_agent_homes(const std::function<bool(const std::string&)>& is_live) {
  const auto wall = fs::file_time_type::clock::now();
  std::error_code ec;
  for (fs::directory_iterator it(round_agent_homes_folder_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code tec;
    if (it->symlink_status(tec).type() != fs::file_type::directory) continue;
    const auto modified = fs::last_write_time(it->path(), tec);
    if (tec || wall - modified <= kStaleHome || is_live(name) || home_in_use(name)) continue;
    // A run outside tmux that another daemon of this user still runs.
    if (const auto pid = fenced_run_process(name); pid && *pid != ::getpid() && ::kill(*pid, 0) == 0) continue;
    take_back_round_agent_home(name);
  }
  // The copies of the agent's state file that rounds were once given, before
  // each round had a home of its own: nothing reads them any more.
  fs::remove_all(sessions_folder_path() / "agent-state", ec);
}

void release_limits_of_ended_rounds(const std::function<bool(const std::string&)>& is_live) {
  std::error_code ec;
  for (fs::directory_iterator it(round_agent_homes_folder_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code tec;
    if (it->symlink_status(tec).type() != fs::file_type::directory || is_live(name) || home_in_use(name)) continue;
    if (plain_session_name(name) && home_is_ours(it->path())) release_round_limits_left_empty(name);
  }
}

}  // namespace qm::agents
