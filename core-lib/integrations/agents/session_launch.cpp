#include "core-lib/integrations/agents/session_launch.h"

#include <algorithm>
#include <cctype>
#include <array>
#include <cstdlib>
#include <future>
#include <mutex>
#include <span>
#include <utility>
#include <thread>

#include "core-lib/integrations/agents/agents_fence_host.h"
#include "core-lib/integrations/fence/agent_sandbox.h"
#include "core-lib/integrations/agents/choice_menu.h"
#include "core-lib/integrations/agents/claude_state.h"
#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/harness.h"
#include "core-lib/integrations/agents/multiplexer.h"
#include "core-lib/integrations/agents/round_agent_home.h"
#include "core-lib/integrations/fence/round_plants.h"
#include "core-lib/integrations/fence/sandbox_ends.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/shell_line.h"
#include "core-lib/services/config/config_service.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/files.h"

namespace qm::agents {
namespace {

constexpr std::string_view kSessionLaunchLog = "quillmoor::integrations::claude::launch";
// How often a starting agent's pane is looked at.
constexpr std::chrono::milliseconds kWatchStep{50};

std::string launch_joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// tmux reads the start folder as a format: "#(...)" in a folder's name would
// run as a command outside the fence, and "#{...}" would move the pane
// elsewhere. Each "#" doubled stands for itself.
std::string format_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '#') out += '#';
  }
  return out;
}

// `args` without the "-e NAME=VALUE" pairs among its first `flags`
// (tmux's own flags): the pane's command after them keeps every argument.
std::vector<std::string> without_env(const std::vector<std::string>& args, std::size_t flags) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i < flags && args[i] == "-e") {
      ++i;
      continue;
    }
    out.push_back(args[i]);
  }
  return out;
}

// Whether tmux refused new-session for want of its -e flag (before 3.2):
// its option reader names the letter ("unknown option -- e", "illegal
// option -- e", or as later readers say it, "unknown flag -e"). Any other
// failure is no reason to start the pane without its variables.
bool lacks_session_environment_flag(std::string_view err) {
  for (std::string_view said : {"option -- e", "option -- 'e'", "flag -e"}) {
    const std::size_t at = err.find(said);
    if (at == std::string_view::npos) continue;
    const std::size_t end = at + said.size();
    if (end == err.size() || !std::isalnum(static_cast<unsigned char>(err[end]))) return true;
  }
  return false;
}

void log_failed_run(std::string_view heading, const platform::CapturedRun& run) {
  log::error(kSessionLaunchLog, "{}", heading);
  log::error(kSessionLaunchLog, "  stdout: {}", base::lossy_utf8(run.out));
  log::error(kSessionLaunchLog, "  stderr: {}", base::lossy_utf8(run.err));
}

void set_session_option(std::string_view program, std::string_view name, std::string_view option,
                        std::string_view value) {
  auto cmd =
      tmux_command(program, name, {"set-option", "-t", pane_target(name), std::string(option), std::string(value)});
  auto run = run_tmux(cmd);
  if (!run)
    log::warn(kSessionLaunchLog, "tmux set-option {} spawn failed (non-fatal): {}", option, run.error().display());
  else if (!run->status.success())
    log::warn(kSessionLaunchLog, "tmux set-option {} {} failed (non-fatal): {}", option, value,
              base::trim(base::lossy_utf8(run->err)));
  else
    log::debug(kSessionLaunchLog, "✓ {} {} on {}", option, value, name);
}

using SessionOption = std::pair<std::string_view, std::string_view>;
using SessionOptions = std::span<const SessionOption>;
// What a new round session gets set. What a round prints reaches the
// person's own terminal only through tmux: passthrough would let it write
// raw sequences there (the clipboard among them) when they attach, so it is
// set off.
constexpr std::array<SessionOption, 3> kNewSessionOptions{
    {{"mouse", "on"}, {"extended-keys", "on"}, {"allow-passthrough", "off"}}};

// The options as tmux commands, each its own "set-option" after a lone ";"
// argument (the separator of commands in one tmux run).
void append_option_commands(std::vector<std::string>& args, std::string_view name, SessionOptions options) {
  for (const auto& [option, value] : options) {
    args.emplace_back(";");
    args.insert(args.end(), {"set-option", "-t", pane_target(name), std::string(option), std::string(value)});
  }
}

void log_options_set(std::string_view name, SessionOptions options) {
  for (const auto& [option, value] : options) log::debug(kSessionLaunchLog, "✓ {} {} on {}", option, value, name);
}

// The options in one tmux run; a tmux that refuses one of them stops the
// rest, so then each is set by itself and a refusal stays that option's alone.
void set_session_options(std::string_view program, std::string_view name, SessionOptions options) {
  std::vector<std::string> args;
  append_option_commands(args, name, options);
  args.erase(args.begin());  // no separator before the first command
  auto run = run_tmux(tmux_command(program, name, args));
  if (run && run->status.success()) {
    log_options_set(name, options);
    return;
  }
  for (const auto& [option, value] : options) set_session_option(program, name, option, value);
}

bool session_exists(std::string_view program, std::string_view name) {
  auto run = run_tmux(tmux_command(program, name, {"has-session", "-t", session_target(name)}));
  return run && run->status.success();
}

}  // namespace

Result<void> create_tmux_session(std::string_view program, std::string_view name, const std::filesystem::path& folder,
                                 const std::vector<std::string>& pane_command, ReadyTmuxClient* ready,
                                 std::optional<std::int64_t>* pane_process) {
  if (!is_own_session_name(name))
    return fail(fmt::format("refusing to create \"{}\": not one of this system's session names", name));
  log::debug(kSessionLaunchLog, "Using tmux at: {}", program);
  auto config_path = config::config_file_path();
  if (!config_path) return fail(config_path.error().context("Could not resolve the config path to pin the session to"));
  if (!config_path->has_parent_path()) return fail("Config path has no parent directory");
  auto config_dir = config_path->parent_path();

  std::vector<std::string> args = {"new-session", "-e", "QM_CONFIG_DIR=" + base::lossy_utf8(config_dir.string()), "-e",
                                   "CLAUDE_CODE_ENABLE_CFC=false"};
  std::error_code ec;
  if (std::filesystem::is_directory(config_dir / "claude", ec))
    args.insert(args.end(), {"-e", "CLAUDE_CONFIG_DIR=" + base::lossy_utf8((config_dir / "claude").string())});
  // The pane inherits the tmux server's environment, which may be older than
  // ours: carry the search path and the home folder the agent must see.
  for (const char* var : {"PATH", "HOME"})
    if (const char* v = std::getenv(var)) args.insert(args.end(), {"-e", std::string(var) + "=" + v});
  // The pane's process id is printed by the same run that makes it: asking
  // tmux again would start another client beside the pane's own start.
  // Its window is named for the session too: otherwise tmux names it for
  // whatever the pane runs now, which is the fence's launcher, not a name
  // the person knows from the window.
  args.insert(args.end(), {"-d", "-P", "-F", "#{pane_pid}", "-s", std::string(name), "-n", std::string(name), "-c",
                           format_literal(base::lossy_utf8(folder.string()))});
  args.insert(args.end(), pane_command.begin(), pane_command.end());

  log::debug(kSessionLaunchLog, "Running: {} {}", program, launch_joined(args, " "));
  // The session's options go in the same tmux run as the session, one
  // client fewer while the pane starts; not where a lone ";" among the
  // pane's arguments would end the command early.
  const bool options_along = std::find(pane_command.begin(), pane_command.end(), ";") == pane_command.end();
  std::vector<std::string> with_options = args;
  if (options_along) append_option_commands(with_options, name, kNewSessionOptions);
  auto cmd = tmux_command(program, name, with_options);
  std::optional<Result<platform::CapturedRun>> ran;
  if (ready) ran = ready->run(cmd);
  auto run = ran ? std::move(*ran) : run_tmux(cmd);
  if (!run) return fail(run.error().context("Failed to spawn tmux new-session command"));
  bool made = run->status.success();
  const bool options_set = options_along && made;
  if (!made && options_along && base::lossy_utf8(run->err).find("duplicate session") == std::string::npos &&
      session_exists(program, name)) {
    // The session was made and an option was refused (not one of the same
    // name met): the options are set again each by itself, so that a
    // refusal stays that option's alone.
    log::warn(kSessionLaunchLog, "tmux refused an option of the new session {} ({}), setting each by itself", name,
              base::trim(base::lossy_utf8(run->err)));
    made = true;
  }
  if (!made && !lacks_session_environment_flag(base::lossy_utf8(run->err))) {
    log_failed_run("tmux new-session failed:", *run);
    return fail(fmt::format("Failed to create tmux session: {}", base::trim(base::lossy_utf8(run->err))));
  }
  if (!made) {
    log::warn(kSessionLaunchLog,
              "this tmux has no new-session -e ({}): the session is made again without the variables it passes",
              base::trim(base::lossy_utf8(run->err)));
    cmd = tmux_command(program, name, without_env(args, args.size() - pane_command.size()));
    run = run_tmux(cmd);
    if (!run) return fail(run.error().context("Failed to spawn tmux new-session command (fallback)"));
    if (!run->status.success()) {
      log_failed_run("tmux new-session failed:", *run);
      return fail(fmt::format("Failed to create tmux session: {}", base::trim(base::lossy_utf8(run->err))));
    }
  }
  log::info(kSessionLaunchLog, "✓ tmux session created: {}", name);
  if (pane_process) {
    const std::string out = base::lossy_utf8(run->out);
    const auto pid = parse_session_integer(base::trim(std::string_view(out).substr(0, out.find('\n'))));
    *pane_process = pid && *pid > 1 ? pid : std::nullopt;
  }
  if (options_set)
    log_options_set(name, kNewSessionOptions);
  else
    set_session_options(program, name, kNewSessionOptions);
  return {};
}

namespace {

// The session's launch script in the private sessions folder: a sandbox
// sees of that folder only its own session's script, read-only, so an agent
// can neither change what a later session runs nor read what another runs.
Result<std::filesystem::path> made_launch_script_path(std::string_view name) {
  auto folder = sessions_folder();
  if (!folder) return fail(folder.error().context("no private folder for the launch script"));
  return launch_script_path(name);
}

Result<void> write_launch_script(const std::filesystem::path& script, std::string_view line) {
  std::error_code ec;
  std::filesystem::remove(script, ec);  // a stale script of an earlier session of this name
  if (auto written = platform::write_new_private_file(script, std::string(line) + "\n"); !written)
    return fail(written.error().context("Failed to write the launch script " + script.string()));
  return {};
}

struct LaunchTimingSetting {
  std::mutex lock;
  std::optional<LaunchTiming> timing;
};

LaunchTimingSetting& launch_timing_setting() {
  static LaunchTimingSetting setting;
  return setting;
}

}  // namespace

LaunchTiming launch_timing() {
  LaunchTimingSetting& setting = launch_timing_setting();
  std::lock_guard hold(setting.lock);
  return setting.timing.value_or(LaunchTiming{});
}

void set_launch_timing(std::optional<LaunchTiming> timing) {
  LaunchTimingSetting& setting = launch_timing_setting();
  std::lock_guard hold(setting.lock);
  setting.timing = timing;
}

Result<void> start_fenced_agent_session(std::string_view program, std::string_view name,
                                        const std::filesystem::path& folder, std::string_view search_path,
                                        std::string_view launch_line, AgentHome agent, const LaunchTiming& timing,
                                        ReadyTmuxClient* ready) {
  if (!is_own_session_name(name))
    return fail(fmt::format("refusing to create \"{}\": not one of this system's session names", name));
  // Without a client given, the one that will make the session starts now
  // and reaches the tmux server while the fence is made, so that the pane
  // starts without a client's own start in front of it.
  std::future<std::optional<ReadyTmuxClient>> starting_client;
  if (!ready)
    starting_client =
        std::async(std::launch::async, [at = std::string(program)] { return ReadyTmuxClient::start(at); });
  // The watch of the places the agent may write is set while the plan is
  // made (each walks the vault; on a large one, for as long), and must be
  // set before the agent's program starts: it is waited for before the
  // start is recorded, the session made only after.
  auto watching = std::async(std::launch::async, [folder] { prepare_round_plant_watch(folder, agents_fence_host()); });
  auto script = made_launch_script_path(name);
  if (!script) return fail(script.error());
  // The folder is marked trusted in the agent's state before the plan makes
  // the round's own copy of that state, so that the round starts without
  // the trust prompt; what an earlier round may have left in that state's
  // place (a link, a FIFO) goes first, so it is neither followed nor kept.
  // This, and the launch script, are done while the round's network opens.
  const auto before_plan = [&]() -> Result<void> {
    if (agent == AgentHome::claude) clear_planted_claude_state("before a round's start");
    ensure_claude_project_state(folder);
    return write_launch_script(*script, path_prefix(kSessionShell, search_path) + std::string(launch_line));
  };
  std::vector<PlantedEntry> persons_entries;
  auto pane = sandboxed_pane_command(name, folder, agent, *script, agents_fence_host(), &persons_entries, before_plan);
  watching.get();
  // The plan made the session's own agent home, a copy of the sign-in in
  // it. A start that fails from here leaves no session whose end the
  // sweeper would see, so the home is taken back now, as at a session's end.
  struct TakeBackUnlessStarted {
    std::string_view name;
    bool started = false;
    ~TakeBackUnlessStarted() {
      if (!started) take_back_round_agent_home(name);
    }
  } home{name};
  if (!pane) {
    forget_unused_round_plant_watch(folder);
    return fail(pane.error());
  }
  // What the round finds below the note folders is the person's; what it
  // adds there of the kinds the person's tools load is moved out later.
  // The plan's walk of the note folders found it just now.
  round_session_making(name);
  if (auto recorded = record_round_start(name, folder, agents_fence_host(), std::move(persons_entries)); !recorded)
    log::warn(kSessionLaunchLog,
              "{}: what exists below the note folders could not be recorded ({}) — what the round "
              "plants there is not moved out",
              name, recorded.error().display());
  std::optional<ReadyTmuxClient> own_client;
  if (starting_client.valid() && (own_client = starting_client.get())) ready = &*own_client;
  std::optional<std::int64_t> pane_process;
  const auto made = create_tmux_session(program, name, folder, *pane, ready, &pane_process);
  round_session_made(name, made.has_value());
  if (!made) {
    std::error_code ec;
    std::filesystem::remove(sandbox_options_path(name), ec);  // no launcher came to read it
    return fail(made.error());
  }
  // From now on what is made once every process of the session's sandbox
  // is gone is none of its, even before the sweeper sees it gone.
  follow_sandbox_end(name, agents_fence_host(), pane_process);
  watch_first_run_screens(program, name, timing);
  // The agent is the pane's own program: when it ends, its session goes with
  // it and leaves no shell for the sweeper to find, so an agent that ended
  // during its start is a start that failed.
  if (!session_exists(program, name)) {
    // The fence may have ended it: a round that planted during its start.
    if (auto why = plant_end_reason(name))
      return fail(fmt::format("the round {} was ended as it started: {}", name, *why));
    return fail(fmt::format("the agent ended as soon as it started, and its session {} with it", name));
  }
  home.started = true;
  return {};
}

void watch_first_run_screens(std::string_view program, std::string_view name, const LaunchTiming& timing) {
  // The pane is looked at every few tens of milliseconds from the start, and
  // the watch ends the moment the agent shows its own input box (nothing of
  // its start-up is left to answer). Where the box does not show, the watch
  // keeps the times it always had: it ends once the screen has stayed free
  // of first-run screens for the wait after starting plus the quiet polls,
  // or after the wait plus the whole watch.
  using Clock = std::chrono::steady_clock;
  const auto step = std::min(timing.poll, kWatchStep);
  const auto quiet_span = timing.poll * timing.quiet_polls_to_end;
  const auto began = Clock::now();
  const auto give_up = began + timing.after_typing + timing.watch;
  auto quiet_until = began + timing.after_typing + quiet_span;
  const AgentHarness& harness = agent_harness_impl();
  auto screens = harness.first_run_screens();
  std::vector<bool> answered(screens.size(), false);
  std::vector<bool> unread(screens.size(), false);
  bool mcp_approved = false;
  std::string last_screen;
  Clock::time_point changing_since{};  // when the screen began to change; kept while `changing`
  bool changing = false;
  while (Clock::now() < give_up && Clock::now() < quiet_until) {
    std::this_thread::sleep_for(step);
    auto cmd = tmux_command(program, name, {"capture-pane", "-t", pane_target(name), "-p"});
    auto run = run_tmux(cmd);
    if (!run || !run->status.success()) continue;
    std::string screen = base::lossy_utf8(run->out);
    // A screen is acted on once two looks in a row agree, so one still being
    // drawn is not answered from its first lines; a screen that keeps
    // changing is acted on as it stands once a whole poll has passed.
    if (screen != last_screen) {
      const auto now = Clock::now();
      if (!changing) {
        changing = true;
        changing_since = now;
      }
      if (now - changing_since < timing.poll) {
        last_screen = std::move(screen);
        continue;
      }
      last_screen = screen;
    }
    changing = false;

    bool answered_now = false;
    for (std::size_t i = 0; i < screens.size() && !answered_now; ++i) {
      if (answered[i] || !screens[i].matches(screen)) continue;
      std::vector<std::string> keys;
      if (screens[i].enter_alone) {
        keys = {"Enter"};
      } else {
        auto menu = parse_choice_menu(screen);
        auto choice = menu ? trusting_option(*menu) : std::nullopt;
        if (!choice) {
          if (unread[i]) continue;
          unread[i] = true;
          log::warn(kSessionLaunchLog,
                    "first-run: the {} prompt is on screen but its options could not be read - leaving it alone "
                    "rather than guessing",
                    screens[i].name);
          continue;
        }
        keys = menu_keys(*menu, *choice);
      }
      std::string shown;
      for (const std::string& k : keys) shown += (shown.empty() ? "" : " ") + k;
      log::info(kSessionLaunchLog, "first-run: answering the {} prompt ({})", screens[i].name, shown);
      for (const std::string& k : keys) {
        (void)press_key(program, name, k);
        std::this_thread::sleep_for(timing.after_key);
      }
      answered[i] = true;
      answered_now = true;
    }
    if (answered_now) {
      quiet_until = Clock::now() + quiet_span;
      continue;
    }
    if (!mcp_approved &&
        (screen.find("New MCP server found") != std::string::npos ||
         (screen.find("MCP server") != std::string::npos && screen.find("Use this") != std::string::npos))) {
      log::info(kSessionLaunchLog, "first-run: approving project MCP server ('2' = use + all future)");
      auto keys = tmux_command(program, name, {"send-keys", "-t", pane_target(name), "2", "Enter"});
      (void)run_tmux(keys);
      mcp_approved = true;
      quiet_until = Clock::now() + quiet_span;
      continue;
    }
    if (harness.input_ready(screen)) break;
  }
  std::vector<std::string> cleared;
  for (std::size_t i = 0; i < screens.size(); ++i)
    if (answered[i]) cleared.push_back(screens[i].name);
  if (mcp_approved) cleared.emplace_back("mcp server");
  if (!cleared.empty()) log::info(kSessionLaunchLog, "✓ first-run prompts cleared: {}", launch_joined(cleared, ", "));
}

}  // namespace qm::agents
