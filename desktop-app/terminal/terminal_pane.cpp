#include "desktop-app/terminal/terminal_pane.h"

#include <filesystem>
#include <memory>
#include <thread>
#include <utility>

#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "core-lib/integrations/agents/session_host.h"
#include "base/text.h"
#include "base/unicode.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/session_folders.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

constexpr std::string_view kSessionLog = "session";
constexpr std::string_view kPaneTerminalType = "xterm-256color";

// Where the trailing bytes of `bytes` begin a character that the next chunk
// completes; bytes.size() when nothing is cut.
std::size_t cut_character_start(std::string_view bytes) {
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto c = static_cast<unsigned char>(bytes[size - back]);
    if ((c & 0xC0) == 0x80) continue;
    const std::size_t need = (c >= 0xC2 && c <= 0xDF)   ? 2
                             : (c >= 0xE0 && c <= 0xEF) ? 3
                             : (c >= 0xF0 && c <= 0xF4) ? 4
                                                        : 1;
    return need > back ? size - back : size;
  }
  return size;
}

// The program's output to the page, chunk by chunk, then one end event.
void relay_pane_output(Shell& shell, std::string window, platform::PtyReader reader) {
  PaneTextDecoder decoder;
  char buffer[kPaneChunkBytes];
  for (;;) {
    // Room is left for the bytes held back, so that no chunk carries more
    // than kPaneChunkBytes of output.
    const std::size_t got = reader.read(buffer, kPaneChunkBytes - decoder.held());
    if (got == 0) break;
    std::string text = decoder.decode(std::string_view(buffer, got));
    if (!text.empty()) shell.emit("session:data", json::to_text(json::Value(std::move(text))), window);
  }
  shell.emit("session:exit", "null", window);
}

std::string joined_command(const std::string& program, const std::vector<std::string>& args) {
  std::string out = program + " ";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ' ';
    out += args[i];
  }
  return out;
}

}  // namespace

std::string PaneTextDecoder::decode(std::string_view bytes) {
  std::string all = std::exchange(held_, std::string());
  all.append(bytes);
  const std::size_t cut = cut_character_start(all);
  held_ = all.substr(cut);
  return base::lossy_utf8(std::string_view(all).substr(0, cut));
}

qm::Result<std::string> attached_session_name(std::string_view program, const std::vector<std::string>& args) {
  const std::string file = std::filesystem::path(std::string(program)).filename().string();
  if (file != "tmux" && file != "psmux" && file != "psmux.exe")
    return qm::fail("the pane runs only the terminal multiplexer, not " + std::string(program));
  if (args.size() != 3 || (args[0] != "attach-session" && args[0] != "attach") || args[1] != "-t")
    return qm::fail(std::string("the pane only attaches to a session (attach-session -t <name>)"));
  if (!agents::is_app_session_name(args[2])) return qm::fail(args[2] + " is not one of this app's sessions");
  return args[2];
}

qm::Result<void> terminal_session_name(std::string_view name) {
  if (check_session_name(name)) return {};
  return qm::fail("not a session name: " + json::to_text(json::Value(std::string(name))));
}

void close_pty_session(pty::Session& session) {
  std::unique_ptr<platform::PtyChild> child;
  {
    std::lock_guard lock(session.child_lock);
    child = std::move(session.child);
  }
  if (child) child->kill();
  child.reset();
  {
    std::lock_guard lock(session.writer_lock);
    session.writer.reset();
  }
  {
    std::lock_guard lock(session.master_lock);
    session.master.reset();
  }
}

qm::Result<std::string> open_agent_pty(AppContext& app, const std::string& window, const std::string& program,
                                       const std::vector<std::string>& args, std::uint16_t cols, std::uint16_t rows,
                                       const std::optional<std::string>& workspace) {
  auto name = attached_session_name(program, args);
  if (!name) return qm::fail(name.error());
  auto folder = step_session_folder(workspace);
  if (!folder) return qm::fail(folder.error());
  append_app_log(kSessionLog, "opening a session in " + *folder);
  if (auto prepared = daemon_post(models::routes::kClaudePrepare, models::NoBody{}); !prepared) {
    append_app_log(kSessionLog, "could not pre-answer Claude's prompts for " + *folder + ": " +
                                    prepared.error().display() + " —" + std::string(23, ' ') +
                                    "expect the trust dialog in the pane");
  }
  close_pty_session(app.session);

  auto pty = platform::open_pty(rows, cols);
  if (!pty) return qm::fail("openpty: " + pty.error().display());
  auto client = agents::attach_client_command(*name);
  if (!client) return qm::fail("spawn " + program + ": " + client.error().display());
  platform::PtyCommand command{client->program.string(), client->args, client->env, *folder};
  // The pane is an xterm: the client draws for one, whatever terminal the
  // application was started from (a desktop launcher gives none, and tmux
  // refuses to attach without one).
  command.env.emplace_back("TERM", std::string(kPaneTerminalType));
  auto child = platform::spawn_on_pty(*pty, command);
  if (!child) return qm::fail("spawn " + program + ": " + child.error().display());
  auto reader = pty->reader();
  if (!reader) {
    (*child)->kill();
    return qm::fail("reader: " + reader.error().display());
  }
  auto writer = pty->writer();
  if (!writer) {
    (*child)->kill();
    return qm::fail("writer: " + writer.error().display());
  }
  {
    std::lock_guard lock(app.session.writer_lock);
    app.session.writer = std::make_unique<platform::PtyWriter>(std::move(*writer));
  }
  {
    std::lock_guard lock(app.session.child_lock);
    app.session.child = std::move(*child);
  }
  {
    std::lock_guard lock(app.session.master_lock);
    app.session.master = std::make_unique<platform::Pty>(std::move(*pty));
  }
  {
    std::lock_guard lock(app.session.fields);
    app.session.name = *name;
  }
  std::thread(relay_pane_output, std::ref(app.shell), window, std::move(*reader)).detach();
  return joined_command(program, args);
}

void write_pty_session(pty::Session& session, std::string_view data) {
  std::lock_guard lock(session.writer_lock);
  if (session.writer) (void)session.writer->write_all(data);
}

qm::Result<void> send_pty_line(pty::Session& session, std::string_view line) {
  std::lock_guard lock(session.writer_lock);
  if (!session.writer) return qm::fail(std::string("no session is open"));
  std::string bytes(line);
  bytes += '\r';
  (void)session.writer->write_all(bytes);
  return {};
}

void resize_pty_session(pty::Session& session, std::uint16_t cols, std::uint16_t rows) {
  std::lock_guard lock(session.master_lock);
  if (session.master) (void)session.master->resize(rows, cols);
}

qm::Result<void> end_multiplexer_session(std::string_view name) {
  if (auto ok = terminal_session_name(name); !ok) return ok;
  auto ended = daemon_step(models::routes::kDreamerKill, models::DreamerKillBody{.name = std::string(name)},
                           "the daemon refused");
  if (!ended) return qm::fail(std::move(ended.error()));
  return {};
}

std::optional<ConsoleTerminal> find_console_terminal(
    std::string_view desktop, const std::function<std::optional<std::filesystem::path>(std::string_view)>& find) {
  struct Known {
    std::string_view program;
    std::string_view before;
  };
  std::vector<Known> known = {{"x-terminal-emulator", "-e"}, {"xdg-terminal-exec", ""}};
  // The desktop's own terminal, then the one nearly every X system has.
  static constexpr std::pair<std::string_view, Known> kDesktops[] = {{"gnome", {"gnome-terminal", "--"}},
                                                                     {"kde", {"konsole", "-e"}},
                                                                     {"xfce", {"xfce4-terminal", "-x"}},
                                                                     {"mate", {"mate-terminal", "-x"}},
                                                                     {"lxqt", {"qterminal", "-e"}}};
  const std::string named = base::ascii_lower(desktop);
  for (const auto& [name, terminal] : kDesktops) {
    if (named.find(name) != std::string::npos) known.push_back(terminal);
  }
  known.push_back({"xterm", "-e"});
  for (const Known& k : known) {
    if (auto found = find(k.program)) {
      ConsoleTerminal t{*found, {}};
      if (!k.before.empty()) t.before.emplace_back(k.before);
      return t;
    }
  }
  return std::nullopt;
}

std::vector<std::string> console_attach_command(const ConsoleTerminal& terminal, const std::string& program,
                                                const std::vector<std::string>& args) {
  std::vector<std::string> line{terminal.program.string()};
  line.insert(line.end(), terminal.before.begin(), terminal.before.end());
  for (const char* word : {"env", "-u", "TMUX"}) line.emplace_back(word);
  line.push_back(program);
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

}  // namespace qm::desktop
