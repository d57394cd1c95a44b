#include "core-lib/integrations/agents/sweeper.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <thread>

#include <unistd.h>

#include "core-lib/integrations/agents/agents_fence_host.h"
#include "codec/codec.h"
#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "core-lib/integrations/agents/choice_menu.h"
#include "core-lib/integrations/agents/claude_state.h"
#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/harness.h"
#include "core-lib/integrations/agents/held_rounds.h"
#include "core-lib/integrations/agents/multiplexer.h"
#include "core-lib/integrations/agents/persisted_list.h"
#include "core-lib/integrations/agents/round_agent_home.h"
#include "core-lib/integrations/fence/round_plants.h"
#include "core-lib/integrations/fence/sandbox_ends.h"
#include "core-lib/integrations/fence/vault_supervisor.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/unattended.h"
#include "core-lib/services/period_close/period_close_runs.h"
#include "core-lib/services/config/config_service.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/round_places.h"
#include "base/text.h"
#include "core-lib/vault/question_cards.h"
#include "platform/files.h"
#include "core-lib/runtime/background.h"

namespace qm::agents {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kSweeperLog = "quillmoor::integrations::claude::sweeper";
constexpr std::int64_t kBareShellAge = 90;
constexpr std::int64_t kMaxAge = 7200;
constexpr std::int64_t kCeiling = 86400;
constexpr std::int64_t kStillMoving = 1200;
constexpr std::int64_t kNoteAnswer = 180;
constexpr std::int64_t kStall = 600;
constexpr std::int64_t kDialogStall = 60;
constexpr std::size_t kNudges = 3;
constexpr std::int64_t kNudgeWindow = 3600;

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::uint64_t hash_lines(const std::vector<std::string_view>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += '\n';
    joined += lines[i];
  }
  return fnv1a(joined);
}

std::string last_line(std::string_view screen) {
  auto lines = screen_lines(screen);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (!base::trim(*it).empty()) return std::string(base::trim(*it));
  return {};
}

std::optional<std::int64_t> parse_signed(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  return parse_session_integer(text);
}

std::optional<platform::CapturedRun> run(const std::string& tmux, const std::string& session,
                                         std::vector<std::string> args) {
  auto cmd = tmux_command(tmux, session, std::move(args));
  auto ran = run_tmux(cmd);
  if (!ran) return std::nullopt;
  return std::move(*ran);
}

void key(const std::string& tmux, const std::string& name, std::string_view k) { (void)press_key(tmux, name, k); }

std::string local_text(const LocalTime& t) {
  const int off = t.utc_offset_seconds;
  return base::format_rfc3339(base::UtcTime{t.unix_seconds + off, 0}, base::rfc3339_offset(off));
}

// The sweeper's own idea of a bare shell: what a pane runs once its agent
// is gone. "pwsh" or "node" are something else.
bool sweeper_bare_shell(std::string_view command) {
  while (command.starts_with('-')) command.remove_prefix(1);
  static constexpr std::string_view kShells[] = {"sh", "bash", "zsh", "fish", "dash", "ksh", "tcsh"};
  return std::find(std::begin(kShells), std::end(kShells), command) != std::end(kShells);
}

fs::path normal(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : out;
}

// The screens of many sessions from one tmux run: each capture is preceded
// by a marker line that no screen can hold by chance. A capture that fails
// ends tmux's command list, so the sessions after it get none here.
std::map<std::string, std::string> capture_panes(const std::string& tmux, const std::vector<std::string>& names) {
  std::map<std::string, std::string> out;
  if (names.empty()) return out;
  const std::string nonce = fmt::format(
      "qm-capture-{:016x}", fnv1a(fmt::format("{}-{}", std::time(nullptr), static_cast<const void*>(&out))) ^
                                static_cast<std::uint64_t>(::getpid()));
  std::vector<std::string> args;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) args.push_back(";");
    args.insert(args.end(), {"display-message", "-p", nonce + "-" + std::to_string(i), ";", "capture-pane", "-p", "-t",
                             pane_target(names[i])});
  }
  args.insert(args.end(), {";", "display-message", "-p", nonce + "-end"});
  auto ran = run(tmux, "", std::move(args));
  if (!ran) return out;
  const std::string text = base::lossy_utf8(ran->out);
  std::optional<std::size_t> current;
  std::string screen;
  auto close = [&] {
    if (current && *current < names.size()) out[names[*current]] = std::move(screen);
    screen.clear();
  };
  for (std::string_view line : screen_lines(text)) {
    if (line.starts_with(nonce + "-")) {
      const std::string_view tag = line.substr(nonce.size() + 1);
      close();
      current = tag == "end" ? std::optional<std::size_t>(names.size())
                             : std::optional<std::size_t>(
                                   parse_session_integer(tag).value_or(static_cast<std::int64_t>(names.size())));
      continue;
    }
    if (!current) continue;
    screen += line;
    screen += '\n';
  }
  // The last capture counts only when the closing marker came after it.
  if (text.find(nonce + "-end") == std::string::npos) screen.clear(), current.reset();
  close();
  return out;
}

}  // namespace

struct SessionSweeper::Pass {
  std::string tmux;
  std::int64_t now = 0;
  std::map<std::string, std::string> screens;
  std::vector<std::string> live;
  std::size_t signed_out = 0;
  // Whether tmux told which sessions run (a list, or no server at all):
  // only then is what a session left removed as no longer its.
  bool sessions_known = false;
};

std::string stall_duration_text(std::int64_t seconds) {
  if (seconds > 119) return fmt::format("{} min", seconds / 60);
  return fmt::format("{} s", seconds);
}

bool round_session_has_open_card(std::string_view session) {
  auto parsed = parse_round_session_name(session);
  if (!parsed) return false;
  auto config = config::load_config();
  if (!config || config->quillmoor_path.empty()) return false;
  const std::string asked = "asked_by: dreamer:" + parsed->cadence;
  bool found = false;
  auto names_this_round = [&](const std::string& text) {
    if (text.find("status: open") == std::string::npos) return false;
    if (text.find(asked) == std::string::npos && !card_asked_under_alias(text, parsed->cadence)) return false;
    if (!parsed->slug) return true;
    for (std::string_view line : screen_lines(text)) {
      line = base::trim(line);
      if (line == "books: " + *parsed->slug || line == "books: \"" + *parsed->slug + "\"") return true;
    }
    return false;
  };
  const fs::path registry = fs::path(config->quillmoor_path) / "Registry";
  vault::walk_question_cards(registry, {}, [&](const fs::path&, const std::string& text) {
    found = names_this_round(text);
    return !found;
  });
  return found;
}

std::vector<fs::path> agent_settings_locations() {
  std::vector<fs::path> out;
  auto add_folder = [&](const fs::path& folder) {
    out.push_back(normal(folder / "settings.json"));
    out.push_back(normal(folder / "settings.local.json"));
  };
  // The rounds' shared agent folder, whose settings every round's agent
  // is shown read-only where it looks, and the folders the person's own
  // agent reads.
  if (auto own = rounds_claude_folder_path()) add_folder(*own);
  if (const char* dir = std::getenv("CLAUDE_CONFIG_DIR"); dir && *dir) add_folder(dir);
  if (auto home = base::home_dir()) add_folder(*home / ".claude");
  if (auto config = config::load_config(); config && !config->quillmoor_path.empty())
    add_folder(fs::path(config->quillmoor_path) / ".claude");
  return out;
}

SessionSweeper::SessionSweeper(SweeperOptions options) : options_(std::move(options)) {}

std::int64_t SessionSweeper::now() const {
  if (options_.clock) return options_.clock();
  return static_cast<std::int64_t>(std::time(nullptr));
}

void SessionSweeper::pause(std::chrono::milliseconds ms) const {
  if (options_.pause)
    options_.pause(ms);
  else
    std::this_thread::sleep_for(ms);
}

bool SessionSweeper::open_card(std::string_view session) const {
  return options_.has_open_card ? options_.has_open_card(session) : round_session_has_open_card(session);
}

std::optional<std::string> SessionSweeper::capture(const std::string& tmux, const std::string& name) const {
  auto ran = run(tmux, name, {"capture-pane", "-p", "-t", pane_target(name)});
  if (!ran || !ran->status.success()) return std::nullopt;
  return base::lossy_utf8(ran->out);
}

void SessionSweeper::sweep() {
  auto tmux = tmux_binary();
  if (!tmux) {
    if (!logged_no_tmux_)
      log::error(kSweeperLog, "sweeper: no tmux, so no session is watched: {}", tmux.error().message());
    logged_no_tmux_ = true;
    return;
  }
  // One run gives every session's name, start and what its pane runs, so a
  // pass costs one list and one capture per session. With no server's
  // socket there, the list is known empty without a run.
  std::string output;
  bool sessions_known = true;
  // Taken before the list: a round whose session is made after it is not
  // settled by what the list lacks.
  const std::uint64_t listing = round_listing_begins();
  if (tmux_server_may_run()) {
    auto listed = run(*tmux, "", {"list-sessions", "-F", "#{session_name} #{session_created} #{pane_current_command}"});
    if (!listed) return;
    if (listed->status.success()) output = base::lossy_utf8(listed->out);
    sessions_known = listed->status.success() || listed->err.find("no server running") != std::string::npos ||
                     listed->err.find("error connecting to") != std::string::npos;
  }
  Pass pass;
  pass.tmux = *tmux;
  pass.now = now();

  struct Line {
    std::string name;
    std::int64_t created;
    std::string command;
  };
  std::vector<Line> lines;
  std::map<std::string, std::int64_t> sessions;
  for (std::string_view line : screen_lines(output)) {
    auto blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    std::string name(line.substr(0, blank));
    if (!(name.starts_with(kSessionPrefix) || name.starts_with(kLegacySessionPrefix))) continue;
    std::string_view rest = line.substr(blank + 1);
    const auto second = rest.find(' ');
    const std::int64_t created = parse_signed(rest.substr(0, second)).value_or(pass.now);
    std::string command(second == std::string_view::npos ? std::string_view() : base::trim(rest.substr(second + 1)));
    lines.push_back({name, created, std::move(command)});
    sessions[name] = created;
  }
  if (!logged_first_pass_) log::info(kSweeperLog, "sweeper: first pass sees {} session(s) of ours", sessions.size());
  logged_first_pass_ = true;

  std::map<std::string, std::int64_t> old_map;
  {
    std::lock_guard lock(previous_mutex_);
    old_map = std::exchange(previous_sessions_, sessions);
  }
  pass.sessions_known = sessions_known;
  // A round that ended gives back its sign-in and its home goes; a failed
  // list says nothing about which rounds still run in theirs.
  if (pass.sessions_known)
    for (const auto& [name, created] : old_map)
      if (!sessions.contains(name)) take_back_round_agent_home(name);
  ended_since_last_pass(old_map, sessions, pass.now);
  std::vector<std::string> ours;
  for (const Line& line : lines)
    if (is_own_session_name(line.name)) ours.push_back(line.name);
  pass.screens = capture_panes(pass.tmux, ours);
  reaped_this_pass_.clear();
  for (const Line& line : lines) {
    // A name the system could not hand to tmux safely is never acted on.
    if (!is_own_session_name(line.name)) continue;
    session_pipeline(pass, line.name, pass.now - line.created, line.command);
  }
  // Rounds that ended, here or since the last pass, leave nothing behind
  // that the person's tools load. Only a list tmux gave (or no server,
  // so no session at all) tells which rounds still run.
  if (pass.sessions_known) {
    std::vector<std::string> live;
    for (const auto& [name, created] : sessions)
      if (std::find(reaped_this_pass_.begin(), reaped_this_pass_.end(), name) == reaped_this_pass_.end())
        live.push_back(name);
    settle_round_plants(live, agents_fence_host(), listing);
  }
  end_of_pass(pass);
}

void SessionSweeper::ended_since_last_pass(const std::map<std::string, std::int64_t>& old_map,
                                           const std::map<std::string, std::int64_t>& new_map, std::int64_t now) {
  auto stamp = [](std::int64_t seconds) { return base::format_rfc3339({.seconds = seconds}, "+00:00"); };
  for (const auto& [name, created] : old_map) {
    if (new_map.contains(name)) continue;
    auto parsed = name.starts_with(kSessionPrefix) ? parse_round_session_name(name) : std::nullopt;
    if (!parsed || !parsed->period) {
      log::debug(kSweeperLog, "session {} ended; no period in its name to record against", name);
      continue;
    }
    auto config = config::load_config();
    if (!config) continue;
    // A creation time tmux cannot have meant (before 1970, or past year
    // 9999) is taken as now.
    const std::int64_t started = created >= 0 && created < 253'402'300'800 ? created : now;
    auto recorded = services::note_period_close_interruption(fs::path(config->quillmoor_path), *parsed->period,
                                                             stamp(started), stamp(now), /*only_running=*/true);
    if (!recorded) {
      log::warn(kSweeperLog, "session {} ended; failed to record the interruption for {}: {}", name, *parsed->period,
                recorded.error().display());
    } else if (!*recorded) {
      log::debug(kSweeperLog, "session {} ended; {} is not a run that still claims to be running", name,
                 *parsed->period);
    } else {
      log::info(kSweeperLog, "session {} ended while {} still said running \u2014 recorded in {}", name,
                *parsed->period, (*recorded)->string());
    }
  }
}

void SessionSweeper::session_pipeline(Pass& pass, const std::string& name, std::int64_t age,
                                      const std::string& command) {
  // One capture serves every check of the pass; a check that acts on the
  // screen leaves the rest to the next pass's fresh look.
  auto batched = pass.screens.find(name);
  const std::optional<std::string> screen =
      batched != pass.screens.end() ? std::optional<std::string>(batched->second) : capture(pass.tmux, name);
  if (screen && check_sign_in(pass, name, age, *screen)) return;
  const bool round = parse_round_session_name(name).has_value();
  if (age >= kBareShellAge && round && check_bare_shell(pass, name, command, screen)) return;
  pass.live.push_back(name);
  if (screen) {
    check_usage_limit(pass, name, *screen);
    if (is_unattended_session(name)) check_permission_dialog(pass, name, *screen);
    check_settings_error(pass, name, *screen);
  }
  // Only the done file in the session's own folder ends it, and only a
  // regular file there.
  if (done_marker_present(name)) {
    reap(name, true);
    return;
  }
  if (round && screen && stall_watch(pass, name, *screen)) return;
  if (age > kMaxAge) backstop(pass, name, age, screen);
}

bool SessionSweeper::check_sign_in(Pass& pass, const std::string& name, std::int64_t age, const std::string& screen) {
  const AgentHarness& harness = agent_harness_impl();
  if (!harness.needs_login(screen)) {
    bool had = false;
    {
      std::lock_guard lock(signed_out_mutex_);
      had = signed_out_.erase(name) > 0;
    }
    (void)had;
    if (age > kBareShellAge) clear_hold_for_session(name);
    return false;
  }
  std::string reason = "Claude Code is asking to be signed in";
  auto lines = screen_lines(screen);
  const std::size_t from = lines.size() > 40 ? lines.size() - 40 : 0;
  for (std::size_t i = lines.size(); i-- > from;) {
    if (harness.needs_login(lines[i])) {
      reason = std::string(base::trim(lines[i]));
      break;
    }
  }
  {
    std::lock_guard lock(signed_out_mutex_);
    auto [it, fresh] = signed_out_.insert_or_assign(name, reason);
    if (fresh) log::warn(kSweeperLog, "session {} is signed out: {}", name, reason);
  }
  if (hold_round_for_session(name, "signed_out", reason, pass.now))
    log::warn(kSweeperLog, "sweeper: ended {} (signed out) and held its round to start again by itself", name);
  record_ended_session(name, "signed-out");
  if (auto killed = kill_tmux_session(name); !killed)
    log::warn(kSweeperLog, "sweeper: could not end signed-out {}: {}", name, killed.error().display());
  ++pass.signed_out;
  return true;
}

bool SessionSweeper::check_bare_shell(Pass& pass, const std::string& name, const std::string& command,
                                      const std::optional<std::string>& screen) {
  if (!sweeper_bare_shell(command)) return false;
  const std::string line = last_line(screen.value_or(""));
  log::warn(kSweeperLog, "sweeper: {} is a bare shell ({}), the agent is not running: ending it and holding its round",
            name, command);
  record_ended_session(name, "did-not-start");
  hold_round_for_session(name, "did_not_start", line, pass.now);
  if (auto killed = kill_tmux_session(name); !killed)
    log::warn(kSweeperLog, "sweeper: could not end {}: {}", name, killed.error().display());
  return true;
}

void SessionSweeper::check_usage_limit(Pass& pass, const std::string& name, const std::string& screen) {
  const AgentHarness& harness = agent_harness_impl();
  auto notice = harness.usage_limit(screen);
  std::lock_guard lock(parked_mutex_);
  if (!notice) {
    usage_parked_.erase(name);
    return;
  }
  auto it = usage_parked_.find(name);
  if (it == usage_parked_.end()) {
    SessionLimit limit{name, notice->notice, std::nullopt, local_rfc3339(static_cast<std::time_t>(now()))};
    if (notice->resets_at) limit.resets_at = local_text(*notice->resets_at);
    log::warn(kSweeperLog, "session {} hit a usage limit (resets {}): {}", name, limit.resets_at.value_or("unknown"),
              notice->notice);
    it = usage_parked_.emplace(name, std::move(limit)).first;
  }
  std::int64_t deadline = 0;
  if (it->second.resets_at) {
    auto at = base::parse_rfc3339(*it->second.resets_at);
    if (!at) return;
    deadline = at->seconds + 120;
  } else {
    auto at = base::parse_rfc3339(it->second.detected_at);
    if (!at) return;
    deadline = at->seconds + 3600;
  }
  if (deadline >= now()) return;
  log::info(kSweeperLog, "usage-limit reset passed — nudging {}", name);
  if (harness.blocking_dialog(screen)) {
    key(pass.tmux, name, "Escape");
    pause(std::chrono::milliseconds(600));
  }
  (void)send_text(name, harness.resume_text());
  usage_parked_.erase(it);
}

void SessionSweeper::check_permission_dialog(Pass& pass, const std::string& name, const std::string& screen) {
  auto keys = unattended_permission_keys(screen);
  std::int64_t waited = 0;
  {
    std::lock_guard lock(dialog_mutex_);
    if (!keys) {
      permission_dialog_seen_.erase(name);
      return;
    }
    auto [it, fresh] = permission_dialog_seen_.try_emplace(name, pass.now);
    waited = pass.now - it->second;
  }
  if (waited < 30) return;
  log::warn(kSweeperLog, "sweeper: {} has sat {} s on a permission dialog nobody can see - answering No ({})", name,
            waited, fmt::join(*keys, " "));
  for (const std::string& k : *keys) {
    key(pass.tmux, name, k);
    pause(std::chrono::milliseconds(120));
  }
  std::lock_guard lock(dialog_mutex_);
  permission_dialog_seen_.erase(name);
}

void SessionSweeper::check_settings_error(Pass& pass, const std::string& name, const std::string& screen) {
  auto shown = claude_settings_error_file(screen);
  if (!shown) return;
  {
    std::lock_guard lock(settings_mutex_);
    if (!settings_errors_handled_.insert(name).second) return;
  }
  // The screen is the agent's to write: only a path that is one of the
  // agent's own settings files is ever rewritten.
  const fs::path path = normal(fs::path(*shown));
  const auto own = agent_settings_locations();
  auto repaired = [&]() -> Result<std::size_t> {
    if (std::find(own.begin(), own.end(), path) == own.end())
      return fail(fmt::format("{} is not one of the agent's own settings files", path.string()));
    auto text = platform::read_file(path);
    if (!text) return fail(text.error());
    auto doc = codec::read_from_text<json::Value>(*text);
    if (!doc) return fail(doc.error());
    std::size_t count = 0;
    if (json::Value* perms = doc->is_object() ? doc->find("permissions") : nullptr; perms && perms->is_object()) {
      json::Object& members = perms->as_object();
      for (auto it = members.begin(); it != members.end();) {
        if (it->second.is_null()) {
          it = members.erase(it);
          ++count;
        } else {
          ++it;
        }
      }
    }
    if (count > 0) {
      if (auto written = base::write_file_atomically(path, json::to_text(*doc, json::Layout::pretty) + "\n"); !written)
        return fail(written.error());
    }
    return count;
  }();
  if (!repaired) {
    log::error(kSweeperLog,
               "sweeper: {} stopped on Claude Code's Settings Error for {}, and it could not be repaired: {}", name,
               *shown, repaired.error().display());
    return;
  }
  log::error(kSweeperLog,
             "sweeper: {} stopped on Claude Code's Settings Error for {} — removed {} null value(s), restarting "
             "the round",
             name, *shown, *repaired);
  key(pass.tmux, name, "2");
  pause(std::chrono::milliseconds(600));
  if (auto again = capture(pass.tmux, name); again && claude_settings_error_file(*again)) key(pass.tmux, name, "Enter");
  pause(std::chrono::milliseconds(3000));
  key(pass.tmux, name, "Up");
  pause(std::chrono::milliseconds(300));
  key(pass.tmux, name, "Enter");
}

bool SessionSweeper::stall_watch(Pass& pass, const std::string& name, const std::string& screen) {
  const AgentHarness& harness = agent_harness_impl();
  const std::uint64_t print = hash_lines(lines_without_context_meter(screen));
  const bool dialog = harness.blocking_dialog(screen);
  const bool wants_enter = dialog && harness.dialog_wants_enter(screen);
  const std::int64_t now = pass.now;
  std::int64_t stalled = 0;
  std::optional<std::int64_t> note_at;
  int changes = 0;
  {
    std::lock_guard lock(watch_mutex_);
    auto [it, fresh] = watches_.try_emplace(name);
    SessionWatch& w = it->second;
    if (fresh) {
      w.fingerprint = print;
      w.last_change = now;
    }
    if (w.fingerprint != print) {
      w.fingerprint = print;
      w.last_change = now;
      if (!(w.note_typed_at && w.changes_since_note == 0)) w.note_typed_at.reset();
      w.changes_since_note = 1;
    }
    if (!dialog)
      w.dialog_since.reset();
    else if (!w.dialog_since)
      w.dialog_since = now;
    stalled = dialog ? now - *w.dialog_since : now - w.last_change;
    note_at = w.note_typed_at;
    changes = w.changes_since_note;
  }
  auto parked = [&] {
    std::lock_guard lock(parked_mutex_);
    return usage_parked_.contains(name);
  };
  auto signed_out = [&] {
    std::lock_guard lock(signed_out_mutex_);
    return signed_out_.contains(name);
  };
  auto spared = [&] {
    if (parked()) return true;
    if (dialog) return false;
    return open_card(name) || signed_out() || parse_choice_menu(screen).has_value();
  };
  auto end_it = [&](std::string_view reason, std::string_view kill_message) {
    record_ended_session(name, reason);
    hold_round_for_session(name, reason, last_line(screen), now);
    if (auto killed = kill_tmux_session(name); !killed)
      log::warn(kSweeperLog, "sweeper: failed to kill {} {}: {}", name, kill_message, killed.error().display());
  };

  if (note_at && changes < 2 && stalled >= kNoteAnswer && now - *note_at >= kNoteAnswer) {
    const bool spare = spared();
    {
      std::lock_guard lock(watch_mutex_);
      watches_[name].note_typed_at.reset();
    }
    if (!spare) {
      log::warn(kSweeperLog,
                "sweeper: {} has not reacted to the person's note for {} — ending it to start again on what was "
                "asked",
                name, stall_duration_text(stalled));
      end_it("no_answer", "that was not answering");
      return true;
    }
  }

  if (stalled < (dialog ? kDialogStall : kStall)) return false;
  const bool held = spared();
  std::size_t n = 0;
  {
    std::lock_guard lock(watch_mutex_);
    SessionWatch& w = watches_[name];
    std::erase_if(w.nudge_times, [&](std::int64_t t) { return now - t >= kNudgeWindow; });
    n = w.nudge_times.size();
    if (n < kNudges && !held) {
      if (!wants_enter) w.nudge_times.push_back(now);
      w.last_change = now;
      if (dialog) w.dialog_since = now;
    }
  }
  if (held) return false;
  const bool busy = dialog || harness.is_busy(screen);
  if (n < kNudges && wants_enter) {
    log::info(kSweeperLog, "sweeper: {} held {} by the harness's own notice — pressing Enter", name,
              stall_duration_text(stalled));
    key(pass.tmux, name, "Enter");
    return false;
  }
  if (n < kNudges) {
    log::warn(kSweeperLog, "sweeper: {} has not moved for {} ({}) — interrupting and nudging", name,
              stall_duration_text(stalled),
              dialog ? "held in the harness's own dialog"
              : busy ? "frozen mid-turn"
                     : "idle at its prompt");
    if (busy) {
      key(pass.tmux, name, "Escape");
      pause(std::chrono::milliseconds(1500));
    }
    if (auto sent = send_text(name, harness.stall_nudge_text()); !sent)
      log::warn(kSweeperLog, "sweeper: could not nudge {}: {}", name, sent.error().display());
    return false;
  }
  log::warn(kSweeperLog, "sweeper: {} still stalled after {} nudges in {} min — stopping it", name, kNudges, 60);
  end_it("stalled", "stalled");
  return true;
}

void SessionSweeper::backstop(Pass& pass, const std::string& name, std::int64_t age,
                              const std::optional<std::string>& screen) {
  std::optional<std::string_view> reason;
  {
    std::lock_guard lock(parked_mutex_);
    if (usage_parked_.contains(name)) reason = "parked on a usage limit";
  }
  if (!reason && open_card(name)) reason = "waiting on an open card";
  if (!reason) {
    if (screen) {
      const std::uint64_t print = hash_lines(lines_without_activity_markers(*screen));
      std::lock_guard lock(movement_mutex_);
      auto it = pane_movement_.find(name);
      if (it != pane_movement_.end() && it->second.first == print) {
        if (pass.now - it->second.second < kStillMoving) reason = "pane still active";
      } else {
        pane_movement_[name] = {print, pass.now};
        reason = "pane still active";
      }
    }
  }
  if (reason && age <= kCeiling) {
    log::debug(kSweeperLog, "sweeper: {} past max-age but {} — sparing", name, *reason);
    return;
  }
  if (reason)
    log::warn(kSweeperLog,
              "sweeper: {} is {}h old — past the {}h ceiling, reaped although {} (an answer to its card revives "
              "the cadence)",
              name, age / 3600, 24, *reason == "pane still active" ? "its pane still moves" : "waiting on a card");
  reap(name, false);
}

void SessionSweeper::reap(const std::string& name, bool sentinel) {
  log::info(kSweeperLog, "session sweeper: reaping {} ({})", name,
            sentinel ? "completion sentinel" : "max-age backstop");
  record_ended_session(name, sentinel ? "sentinel" : "max-age-backstop");
  if (auto killed = kill_tmux_session(name); !killed)
    log::warn(kSweeperLog, "session sweeper: failed to kill {}: {}", name, killed.error().display());
  else
    reaped_this_pass_.push_back(name);
  remove_done_marker(name);
}

void SessionSweeper::end_of_pass(Pass& pass) {
  if (pass.signed_out > 0) {
    auto left = run(pass.tmux, "", {"list-sessions", "-F", "#{session_name}"});
    bool any = false;
    if (left && left->status.success()) {
      // The lines are views into the text: it must outlive the loop.
      const std::string listed = base::lossy_utf8(left->out);
      for (std::string_view line : screen_lines(listed)) any = any || !base::trim(line).empty();
    }
    // The sessions share the person's tmux server, which this system did not
    // start: it is never killed. Once its last session is gone, tmux ends
    // the server by itself, so the next start still gets a fresh one.
    if (!any)
      log::warn(kSweeperLog,
                "sweeper: ended {} signed-out round(s) and no session is left on tmux, so the next start runs on "
                "a fresh server",
                pass.signed_out);
  }
  auto is_live = [&](const std::string& n) {
    return std::find(pass.live.begin(), pass.live.end(), n) != pass.live.end();
  };
  {
    std::lock_guard lock(parked_mutex_);
    std::erase_if(usage_parked_, [&](const auto& e) { return !is_live(e.first); });
  }
  {
    std::lock_guard lock(watch_mutex_);
    std::erase_if(watches_, [&](const auto& e) { return !is_live(e.first); });
  }
  {
    std::lock_guard lock(waiting_mutex_);
    std::erase_if(waiting_on_system_, [&](const auto& e) { return !is_live(e.first); });
  }
  first_pass_done_ = true;

  clean_sessions_folder(is_live);
  // A round's home holds its agent while it runs, and its log folder is
  // what its diagnostics read: both stay while tmux may still run it.
  if (pass.sessions_known) {
    take_back_stale_round_agent_homes(is_live);
    base::prune_ended_round_logs(is_live);
    // A daemon that died mid-session left its record; its launcher, while
    // it lives, holds it.
    sweep_supervisor_end_records(is_live, agents_fence_host());
  }
}

namespace {

// What end_of_pass's clean-up makes of an entry of the sessions folder or
// the done folder: the session it belongs to, and whether it is a done
// file (or a session's own done folder, holding one).
struct SessionLeftover {
  std::string stem;
  bool done = false;
  bool done_folder = false;
};

std::optional<SessionLeftover> session_leftover(const fs::directory_entry& entry, bool in_done_folder) {
  const std::string file = entry.path().filename().string();
  std::error_code ec;
  // A session's own done folder (done/<name>/<name>.done).
  if (in_done_folder && entry.symlink_status(ec).type() == fs::file_type::directory)
    return SessionLeftover{file, false, true};
  for (const auto& [ending, done] : {std::pair<std::string_view, bool>{".done", true},
                                     {".launch.sh", false},
                                     {".seccomp", false},
                                     {std::string_view(kSandboxOptionsEnding), false}})
    if (file.ends_with(ending)) return SessionLeftover{file.substr(0, file.size() - ending.size()), done, false};
  return std::nullopt;
}

}  // namespace

void SessionSweeper::clean_sessions_folder(const std::function<bool(const std::string&)>& is_live) {
  const auto wall = fs::file_time_type::clock::now();
  for (const fs::path& folder : {sessions_folder_path(), done_files_folder_path()}) {
    const bool in_done_folder = folder == done_files_folder_path();
    std::error_code ec;
    fs::directory_iterator entries(folder, ec);
    if (ec) continue;
    for (const auto& entry : entries) {
      const auto leftover = session_leftover(entry, in_done_folder);
      if (!leftover) continue;
      std::error_code tec;
      auto modified = fs::last_write_time(entry.path(), tec);
      if (tec) continue;
      if (std::chrono::duration_cast<std::chrono::seconds>(wall - modified).count() <= 600) continue;
      if (is_live(leftover->stem)) continue;
      if (leftover->done_folder) {
        if (done_marker_present(leftover->stem)) record_ended_session(leftover->stem, "sentinel");
        remove_done_marker(leftover->stem);
        continue;
      }
      if (leftover->done) record_ended_session(leftover->stem, "sentinel");
      fs::remove(entry.path(), tec);
    }
  }
}

std::vector<SessionLimit> SessionSweeper::usage_parked_sessions_snapshot() {
  std::lock_guard lock(parked_mutex_);
  std::vector<SessionLimit> out;
  for (const auto& [n, l] : usage_parked_) out.push_back(l);
  return out;
}

std::vector<std::pair<std::string, std::string>> SessionSweeper::swept_sessions_snapshot() {
  std::lock_guard lock(signed_out_mutex_);
  return {signed_out_.begin(), signed_out_.end()};
}

std::vector<std::pair<std::string, std::string>> SessionSweeper::seen_sessions_snapshot() {
  std::lock_guard lock(waiting_mutex_);
  return {waiting_on_system_.begin(), waiting_on_system_.end()};
}

void SessionSweeper::note_typed_into_session(std::string_view session, std::int64_t at) {
  std::lock_guard lock(watch_mutex_);
  auto [it, fresh] = watches_.try_emplace(std::string(session));
  if (fresh) it->second.last_change = at;
  it->second.note_typed_at = at;
  it->second.changes_since_note = 0;
}

std::optional<std::int64_t> SessionSweeper::session_last_moved_at(std::string_view session) {
  std::lock_guard lock(watch_mutex_);
  auto it = watches_.find(std::string(session));
  if (it == watches_.end()) return std::nullopt;
  return it->second.last_change;
}

SessionSweeper& session_sweeper() {
  static SessionSweeper sweeper;
  return sweeper;
}

void start_session_sweeper(std::chrono::milliseconds poll) {
  static std::once_flag once;
  std::call_once(once, [poll] {
    std::thread([poll] {
      // What earlier daemons' sessions left running goes at once, before
      // the first pass settles anything.
      runtime::run_guarded("the end of sandboxes earlier daemons left", [] {
        if (auto panes = list_round_session_panes())
          if (const std::size_t ended = end_sandboxes_outliving_their_sessions(*panes, agents_fence_host()))
            log::warn(kSweeperLog, "sweeper: ended {} sandbox(es) that outlived their sessions", ended);
      });
      for (;;) {
        std::this_thread::sleep_for(poll);
        runtime::run_guarded("the session sweeper", [] { session_sweeper().sweep(); });
      }
    }).detach();
    if (poll.count() % 1000 == 0)
      log::info(kSweeperLog, "session sweeper started (poll {}s)", poll.count() / 1000);
    else
      log::info(kSweeperLog, "session sweeper started (poll {}ms)", poll.count());
  });
}

std::vector<SessionLimit> usage_parked_sessions_snapshot() {
  return session_sweeper().usage_parked_sessions_snapshot();
}
std::vector<std::pair<std::string, std::string>> swept_sessions_snapshot() {
  return session_sweeper().swept_sessions_snapshot();
}
void note_typed_into_session(std::string_view session, std::int64_t at) {
  session_sweeper().note_typed_into_session(session, at);
}
std::optional<std::int64_t> session_last_moved_at(std::string_view session) {
  return session_sweeper().session_last_moved_at(session);
}
bool sweeper_first_pass_done() { return session_sweeper().first_pass_done(); }

void release_limits_of_ended_rounds_now() {
  auto live = list_tmux_sessions();
  if (!live) return;
  release_limits_of_ended_rounds(
      [&](const std::string& name) { return std::find(live->begin(), live->end(), name) != live->end(); });
}

}  // namespace qm::agents
