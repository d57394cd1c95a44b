#include "core-lib/integrations/agents/multiplexer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "core-lib/integrations/agents/agent_program.h"
#include "core-lib/integrations/agents/harness.h"
#include "core-lib/integrations/agents/session_names.h"
#include "base/log.h"
#include "base/log_rate.h"
#include "base/text.h"
#include "base/paths.h"
#include "base/unicode.h"
#include "platform/program_guard.h"

namespace qm::agents {
namespace {

constexpr std::string_view kMultiplexerLog = "quillmoor::integrations::claude::multiplexer";
constexpr std::string_view kTmuxPage = "https://packages.debian.org/bookworm/tmux";
constexpr std::string_view kPasteMarker = "[Pasted text #";
// How long one tmux run may take.
constexpr std::chrono::seconds kTmuxRunLimit{60};

struct VerifiedPrograms {
  std::mutex mutex;
  std::vector<std::string> paths;
};

VerifiedPrograms& verified() {
  static VerifiedPrograms v;
  return v;
}

std::atomic<std::uint32_t> probe_counter{0};

bool probe_local(const std::string& program) {
  std::uint32_t n = probe_counter.fetch_add(1);
  std::string probe = "qm-probe-" + std::to_string(::getpid()) + "-" + std::to_string(n);
  platform::SpawnOptions opts;
  opts.program = program;
  opts.env = {{"PSMUX_NO_WARM", "1"}, {"TMUX", std::nullopt}};
  opts.out = opts.err = platform::Stdio::null;
  opts.args = {"-L", probe, "new-session", "-d", "true"};
  auto started = platform::run_captured(opts, std::chrono::seconds(30));
  bool ok = started && started->status.success();
  opts.args = {"-L", probe, "kill-server"};
  (void)platform::run_captured(opts, std::chrono::seconds(30));
  return ok;
}

std::string comparison_key(const std::string& path) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(path, ec);
  std::string text = ec ? path : canonical.string();
  return base::unicode_lower(base::lossy_utf8(text));
}

std::optional<std::string> machine_multiplexer() {
  if (auto p = resolve_program("psmux")) return p;
  return resolve_program("tmux");
}

Error not_found_error() { return Error(fmt::format("tmux not found — see {}", kTmuxPage)); }

std::size_t count_occurrences(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return 0;
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + needle.size())) ++n;
  return n;
}

std::string probe_of(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::string_view cut = base::utf8_prefix(line, 24);
  return std::string(base::trim(cut));
}

Error own_name_error(std::string_view what, std::string_view name) {
  return Error(fmt::format("refusing to {} \"{}\": not one of this system's session names", what, std::string(name)));
}

}  // namespace

Result<std::string> tmux_binary() {
  auto local = platform::find_program_beside_exe("psmux");
  if (!local) local = platform::find_program_beside_exe("tmux");
  if (!local) {
    if (auto found = machine_multiplexer()) return *found;
    return fail(not_found_error());
  }
  std::string path = local->string();
  {
    std::unique_lock lock(verified().mutex);
    auto& paths = verified().paths;
    if (std::find(paths.begin(), paths.end(), path) != paths.end()) return path;
  }
  if (probe_local(path)) {
    std::unique_lock lock(verified().mutex);
    verified().paths.push_back(path);
    return path;
  }
  auto other = machine_multiplexer();
  if (!other) {
    log::error(kMultiplexerLog, "bundled tmux cannot start a server, and there is no other tmux (path={})", path);
    return fail(not_found_error());
  }
  if (comparison_key(*other) == comparison_key(path)) {
    std::string message = fmt::format(
        "bundled tmux at {} failed its start probe and there is no other tmux on this machine; using it anyway", path);
    if (base::should_log_again("tmux.probe_failed_no_alt", message)) log::warn(kMultiplexerLog, "{}", message);
    return path;
  }
  log::error(kMultiplexerLog,
             "bundled tmux cannot start a server; falling back to the machine's tmux (path={}, fallback={})", path,
             *other);
  return *other;
}

namespace {

// A tmux server reads its settings (which may run programs: run-shell,
// default-command, hooks) from these files when it starts. One an agent
// round could have written is not read: the server starts without settings.
bool tmux_settings_round_written() {
  const auto home = base::home_dir();
  std::vector<std::filesystem::path> files;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') files.push_back(std::filesystem::path(xdg) / "tmux" / "tmux.conf");
  if (home) files.insert(files.end(), {*home / ".tmux.conf", *home / ".config" / "tmux" / "tmux.conf"});
  for (const auto& file : files) {
    if (!platform::round_could_replace(file)) continue;
    const std::string message =
        fmt::format("tmux's settings {} are writable by an agent round: the server starts without them", file.string());
    if (base::should_log_again("tmux.settings_round_written", message)) log::warn(kMultiplexerLog, "{}", message);
    return true;
  }
  return false;
}

}  // namespace

platform::SpawnOptions tmux_command(std::string_view program, std::string_view /*session_name*/,
                                    std::vector<std::string> args) {
  platform::SpawnOptions opts;
  opts.program = std::string(program);
  opts.args = {"-L", std::string(kTmuxServerName)};
  if (tmux_settings_round_written()) opts.args.insert(opts.args.begin(), {"-f", "/dev/null"});
  // tmux reads an argument that ends in ";" as the end of a command, so a
  // folder name ending in one would start another command; escaped, it is
  // the text it is. A lone ";" stays the separator the caller put between
  // two commands, and one the caller escaped already stays as it is.
  for (std::string& arg : args) {
    if (arg.size() > 1 && arg.back() == ';' && arg[arg.size() - 2] != '\\') arg.insert(arg.size() - 1, 1, '\\');
  }
  opts.args.insert(opts.args.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  opts.env = {{"TMUX", std::nullopt}};
  opts.out = opts.err = platform::Stdio::pipe;
  return opts;
}

Result<platform::CapturedRun> run_tmux(const platform::SpawnOptions& command) {
  return platform::run_captured(command, kTmuxRunLimit);
}

namespace {

// What the client prints once the server runs its commands: the server is
// there, and reads the rest from the client's standard input. No session
// name holds a ":", so no line of a listing before it reads so.
constexpr std::string_view kReadyMark = "::ready\n";

}  // namespace

std::optional<std::string> tmux_command_text(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& given : args) {
    if (!text.empty()) text += ' ';
    if (given == ";") {
      text += ';';
      continue;
    }
    // From an argument list tmux reads a final "\;" as ";".
    std::string_view arg = given;
    std::string literal;
    if (arg.ends_with("\\;")) {
      literal.assign(arg.substr(0, arg.size() - 2));
      literal += ';';
      arg = literal;
    }
    if (!base::is_valid_utf8(arg)) return std::nullopt;
    text += '\'';
    for (char c : arg) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7f) return std::nullopt;
      // Inside single quotes everything stands as it is; a quote ends them,
      // so one is written as quote, escaped quote, quote.
      if (c == '\'')
        text += "'\\''";
      else
        text += c;
    }
    text += '\'';
  }
  text += '\n';
  return text;
}

std::optional<ReadyTmuxClient> ReadyTmuxClient::start(std::string_view program, bool lists) {
  std::vector<std::string> args;
  if (lists) args = {"list-sessions", "-F", "#{session_name}", ";"};
  args.insert(args.end(), {"display-message", "-p", std::string(base::trim(kReadyMark)), ";", "source-file", "-"});
  auto command = tmux_command(program, "", std::move(args));
  command.in = platform::Stdio::pipe;
  auto child = platform::Child::spawn(command);
  if (!child) return std::nullopt;
  return ReadyTmuxClient(std::move(*child), std::string(program), lists);
}

Result<platform::CapturedRun> ReadyTmuxClient::listing() {
  if (!lists_) return fail("this tmux client lists nothing");
  if (reached_server()) {
    platform::CapturedRun listed;
    listed.status.code = 0;
    listed.out = before_mark_;
    return listed;
  }
  // It ended before its mark: what it said is the listing's own outcome.
  used_ = true;
  if (timed_out_) {
    platform::CapturedRun late;
    late.timed_out = true;
    late.status = child_.kill_and_wait();
    return late;
  }
  platform::CapturedRun ended = platform::capture_run(child_, kTmuxRunLimit);
  ended.out.insert(0, before_mark_);
  return ended;
}

std::optional<Result<platform::CapturedRun>> ReadyTmuxClient::run(const platform::SpawnOptions& command) {
  if (used_) return std::nullopt;
  used_ = true;
  // The server's name comes first in every command; the rest is what the
  // server runs.
  const std::vector<std::string>& args = command.args;
  const bool ours = command.program == program_ && args.size() > 2 && args[0] == "-L" && args[1] == kTmuxServerName;
  auto text = ours ? tmux_command_text({args.begin() + 2, args.end()}) : std::nullopt;
  if (text && reached_server())
    return Result<platform::CapturedRun>(platform::capture_run(child_, kTmuxRunLimit, *text));
  // Killed before it reads any command: nothing of this client runs.
  child_.kill_and_wait();
  return std::nullopt;
}

bool ReadyTmuxClient::reached_server() {
  // Without the mark the client never reached a server, or a command before
  // it failed: nothing it would be given could run.
  if (marked_) return true;
  const auto until = std::chrono::steady_clock::now() + kTmuxRunLimit;
  std::string& seen = before_mark_;
  platform::Fd& out = child_.stdout_pipe();
  const auto at_mark = [&] {
    return seen.ends_with(kReadyMark) &&
           (seen.size() == kReadyMark.size() || seen[seen.size() - kReadyMark.size() - 1] == '\n');
  };
  while (out && !at_mark()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd ready{out.get(), POLLIN, 0};
    const int polled = left.count() <= 0 ? 0 : ::poll(&ready, 1, static_cast<int>(left.count()) + 1);
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) timed_out_ = true;
    if (polled <= 0) return false;
    // Nothing follows the mark until the commands are given, so a read
    // never takes anything past it.
    char buffer[4096];
    const ssize_t n = ::read(out.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  if (!at_mark()) return false;
  seen.resize(seen.size() - kReadyMark.size());
  marked_ = true;
  return true;
}

std::string session_target(std::string_view name) { return "=" + std::string(name); }
std::string pane_target(std::string_view name) { return "=" + std::string(name) + ":"; }

std::vector<std::string_view> utf8_chunks(std::string_view text, std::size_t max_bytes) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t n = std::min(max_bytes, text.size());
    if (n < text.size()) {
      // Step back over continuation bytes so no character is split.
      std::size_t cut = n;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
      if (cut > 0) n = cut;
    }
    out.push_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  return out;
}

std::vector<std::string> literal_keys_args(std::string_view name, std::string_view text) {
  std::string literal(text);
  // tmux ends a command at an argument that ends in ";" unless it is "\;".
  if (literal.ends_with(';')) literal.insert(literal.size() - 1, "\\");
  return {"send-keys", "-t", pane_target(name), "-l", "--", std::move(literal)};
}

Result<void> type_literal(std::string_view program, std::string_view name, std::string_view text) {
  for (std::string_view chunk : utf8_chunks(text, kLiteralChunkBytes)) {
    auto cmd = tmux_command(program, name, literal_keys_args(name, chunk));
    auto run = run_tmux(cmd);
    if (!run) return fail(run.error().context("Failed to send text to tmux session"));
    if (!run->status.success())
      return fail(fmt::format("tmux send-keys (text) failed for {}: {}", name, base::lossy_utf8(run->err)));
  }
  return {};
}

Result<platform::CapturedRun> press_key(std::string_view program, std::string_view name, std::string_view key) {
  auto cmd = tmux_command(program, name, {"send-keys", "-t", pane_target(name), std::string(key)});
  return run_tmux(cmd);
}

std::vector<std::string> own_session_names(std::string_view list_output) {
  std::string text = base::lossy_utf8(list_output);
  std::vector<std::string> out;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view piece = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (!(piece.starts_with(kSessionPrefix) || piece.starts_with(kLegacySessionPrefix))) continue;
    if (std::find(out.begin(), out.end(), piece) == out.end()) out.emplace_back(piece);
  }
  return out;
}

std::filesystem::path tmux_socket_folder() {
  const auto real = [](const char* path) -> std::optional<std::string> {
    if (path == nullptr || *path == '\0') return std::nullopt;
    char* resolved = ::realpath(path, nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
  };
  const std::string root = real(std::getenv("TMUX_TMPDIR")).value_or(real("/tmp").value_or("/tmp"));
  return std::filesystem::path(root) / ("tmux-" + std::to_string(::getuid()));
}

std::filesystem::path tmux_server_socket() { return tmux_socket_folder() / std::string(kTmuxServerName); }

bool tmux_server_may_run() {
  std::error_code ec;
  // Whatever stands there (a socket, or something tmux would refuse) is
  // tmux's to judge, and so is a path that cannot be looked at.
  const auto status = std::filesystem::symlink_status(tmux_server_socket(), ec);
  return status.type() != std::filesystem::file_type::not_found;
}

Result<std::vector<std::string>> list_tmux_sessions() {
  auto program = tmux_binary();
  if (!program) return fail(program.error());
  if (!tmux_server_may_run()) return std::vector<std::string>{};
  auto cmd = tmux_command(*program, "", {"list-sessions", "-F", "#{session_name}"});
  auto run = run_tmux(cmd);
  if (!run) return fail(run.error().context("Failed to list tmux sessions"));
  if (!run->status.success()) return std::vector<std::string>{};
  return own_session_names(run->out);
}

std::vector<std::string> sessions_of_vault(const std::vector<std::string>& names,
                                           const std::optional<std::string>& tag) {
  if (!tag) return names;
  std::vector<std::string> out;
  for (const std::string& n : names) {
    bool keep;
    if (auto parsed = parse_round_session_name(n))
      keep = !parsed->vault_tag || parsed->vault_tag == tag;
    else {
      auto t = session_name_vault_tag(n);
      keep = !t || t == tag;
    }
    if (keep) out.push_back(n);
  }
  return out;
}

Result<std::vector<std::string>> list_round_sessions() {
  auto names = list_tmux_sessions();
  if (!names) return names;
  return sessions_of_vault(*names, current_vault_tag());
}

Result<std::vector<SessionPane>> list_round_session_panes() {
  auto program = tmux_binary();
  if (!program) return fail(program.error());
  if (!tmux_server_may_run()) return std::vector<SessionPane>{};
  auto cmd = tmux_command(*program, "", {"list-panes", "-a", "-F", "#{pane_pid} #{session_name}"});
  auto run = run_tmux(cmd);
  if (!run) return fail(run.error().context("Failed to list tmux panes"));
  if (!run->status.success()) return std::vector<SessionPane>{};
  std::vector<std::string> names;
  std::vector<SessionPane> panes;
  std::istringstream lines(run->out);
  for (std::string line; std::getline(lines, line);) {
    const auto space = line.find(' ');
    if (space == std::string::npos) continue;
    const auto pid = parse_session_integer(std::string_view(line).substr(0, space));
    const std::string name = line.substr(space + 1);
    if (!pid || *pid <= 1 || !is_own_session_name(name)) continue;
    panes.push_back({name, *pid});
    names.push_back(name);
  }
  const std::vector<std::string> kept = sessions_of_vault(names, current_vault_tag());
  std::erase_if(
      panes, [&](const SessionPane& pane) { return std::find(kept.begin(), kept.end(), pane.session) == kept.end(); });
  return panes;
}

Result<void> kill_tmux_session(std::string_view name) {
  if (!is_own_session_name(name)) return fail(own_name_error("kill", name));
  auto program = tmux_binary();
  if (!program) return fail(program.error());
  auto cmd = tmux_command(*program, name, {"kill-session", "-t", session_target(name)});
  cmd.out = cmd.err = platform::Stdio::null;
  auto child = platform::Child::spawn(cmd);
  if (!child) return fail(child.error().context("Failed to kill tmux session"));
  child->wait();
  log::info(kMultiplexerLog, "Killed tmux session: {}", name);
  return {};
}

Result<std::string> capture_pane(std::string_view name) {
  auto names = list_round_sessions();
  if (!names) return fail(names.error());
  if (std::find(names->begin(), names->end(), name) == names->end() || !is_own_session_name(name))
    return fail(fmt::format("session {} is not one of this vault's ({} running)", name, names->size()));
  auto program = tmux_binary();
  if (!program) return fail(program.error());
  auto cmd = tmux_command(*program, name, {"capture-pane", "-p", "-e", "-t", pane_target(name)});
  auto run = run_tmux(cmd);
  if (!run) return fail(run.error().context("Failed to capture tmux pane"));
  if (!run->status.success())
    return fail(fmt::format("capture-pane failed for {}: {}", name, base::trim(base::lossy_utf8(run->err))));
  return base::lossy_utf8(run->out);
}

std::string capture_pane_text(std::string_view program, std::string_view name) {
  auto cmd = tmux_command(program, name, {"capture-pane", "-p", "-t", pane_target(name)});
  auto run = run_tmux(cmd);
  if (!run || !run->status.success()) return {};
  return base::lossy_utf8(run->out);
}

Result<std::string> pane_current_command(std::string_view program, std::string_view name) {
  auto cmd = tmux_command(program, name, {"display-message", "-p", "-t", pane_target(name), "#{pane_current_command}"});
  auto run = run_tmux(cmd);
  if (!run) return fail(run.error().context("Failed to ask tmux what the pane runs"));
  if (!run->status.success())
    return fail(fmt::format("display-message failed for {}: {}", name, base::trim(base::lossy_utf8(run->err))));
  return std::string(base::trim(base::lossy_utf8(run->out)));
}

bool is_bare_shell(std::string_view command) {
  static constexpr std::string_view kShells[] = {"sh",  "zsh",   "bash", "fish", "-zsh", "pwsh", "powershell",
                                                 "-sh", "-bash", "dash", "ksh",  "mksh", "tcsh", "csh"};
  return std::find(std::begin(kShells), std::end(kShells), command) != std::end(kShells);
}

std::string strip_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\t' && c != '\n') continue;
    // DEL is the terminal's Backspace: typed, it would erase what stands
    // before it in the input, such as the marker a round's note starts with.
    if (u == 0x7f) continue;
    // U+0080 to U+009F, the C1 controls (CSI among them), encoded C2 80..9F.
    if (u == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

bool typed_text_arrived(std::string_view text, std::string_view before, std::string_view after) {
  std::string probe = probe_of(text);
  if (probe.empty()) return true;
  if (count_occurrences(after, probe) > count_occurrences(before, probe)) return true;
  return count_occurrences(after, kPasteMarker) > count_occurrences(before, kPasteMarker);
}

Result<void> send_text(std::string_view name, std::string_view raw_text, const SendTiming& timing) {
  if (!is_own_session_name(name)) return fail(own_name_error("type into", name));
  auto program = tmux_binary();
  if (!program) return fail(program.error());
  if (auto running = pane_current_command(*program, name); running && is_bare_shell(*running))
    return fail(fmt::format(
        "{} shows a bare shell ({}): its agent has ended, so the text was not typed (it would run as commands)", name,
        *running));
  std::string text = strip_control_characters(raw_text);

  for (int attempt = 1; attempt <= timing.attempts; ++attempt) {
    std::string before = capture_pane_text(*program, name);
    if (auto typed = type_literal(*program, name, text); !typed) {
      // Chunks typed before the failure would run together with the next
      // text typed into this input.
      (void)press_key(*program, name, "C-u");
      return typed;
    }
    std::string after;
    for (int check = 0; check < timing.checks; ++check) {
      std::this_thread::sleep_for(timing.check_pause);
      after = capture_pane_text(*program, name);
      if (!typed_text_arrived(text, before, after)) continue;
      auto enter = press_key(*program, name, "Enter");
      if (!enter) return fail(enter.error().context("Failed to send Enter to tmux session"));
      log::info(kMultiplexerLog, "Sent answer into tmux session: {} (attempt {})", name, attempt);
      return {};
    }
    log::warn(kMultiplexerLog, "send_text: the typed text is not in {}'s input (attempt {}) — clearing and retyping",
              name, attempt);
    if (claude_blocking_dialog(after) || agent_harness_impl().blocking_dialog(after)) {
      (void)press_key(*program, name, "Escape");
      std::this_thread::sleep_for(timing.after_escape);
    }
    (void)press_key(*program, name, "C-u");
    std::this_thread::sleep_for(timing.after_clear);
  }
  return fail(fmt::format("the text never showed in {}'s input after three tries; Enter was not pressed", name));
}

}  // namespace qm::agents
