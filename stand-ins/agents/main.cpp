// Stand-in coding agents: "claude" and "codex" as this machine has them. Each
// draws, in a real terminal, exactly the screens the session host reads (the
// first-run screens, the prompt line, busy and activity lines, sign-in, usage
// limits, dialogs and permission menus), answers the keys tmux types, and
// writes its conversation log where the real program keeps it.
//
// It is driven by a scenario file found through $HOME:
//   $HOME/.standin/<claude|codex>.json
//   {"first_run": ["theme", "trust", "mcp"],     // screens before the prompt
//    "state": "idle",                             // what the screen shows then
//    "after_prompt": "busy",                      // what it shows after a prompt
//    "exit_after_prompt": false,                  // end after the first prompt
//    "reset": "3pm", "settings_file": "/x/settings.json",
//    "tool_calls": [{"tool_name": "Read", "tool_input": {...}}],  // after a prompt
//    "permission_request": {"tool_name": "Bash", "tool_input": {...}},
//    "one_shot": {"stdout": "4", "stderr": "", "exit": 0, "delay_ms": 0}}  // -p / exec runs
// Each tool call after a prompt first runs the PreToolUse hooks whose
// matcher takes its tool name, from --settings and from the project's
// .claude/settings.json, as Claude Code does; it logs
// {"pre_tool_use": {"tool_name": ..., "decision": "allow"|"deny", "reason": ...}}.
// In the proceed_menu state a claude with PermissionRequest hooks in its
// --settings runs them with that request, unless the project's
// .claude/settings.local.json allows its exact rule.
// States: idle, busy, activity, login, usage_limit, rate_limit,
// settings_error, proceed_menu, blocking_dialog, billing.
//
// Everything it sees goes to $HOME/.standin/<name>.log (or, with "log":
// "round" in the scenario, to $QM_ROUND_LOGS/standin/<name>.log, where a
// fenced round may write) as JSON lines, so tests
// can assert what arrived byte for byte: {"argv": [...]}, {"cwd": ...},
// {"env": {...}}, {"keys": "<hex of one read>"}, {"prompt": ...},
// {"answer": ...} and {"screen": ...}.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codec/codec.h"
#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "base/rfc3339.h"
#include "platform/child_process.h"

#ifndef STANDIN_KIND
#define STANDIN_KIND "claude"
#endif

namespace {

namespace fs = std::filesystem;
using qm::json::Value;

const std::string kKind = STANDIN_KIND;
const bool kClaude = kKind == "claude";

std::string env_or(const char* name, std::string fallback = {}) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : fallback;
}

fs::path standin_dir() { return fs::path(env_or("HOME", "/nonexistent")) / ".standin"; }

fs::path log_dir();

void log_line(Value v) {
  std::error_code ec;
  // Only the last folder is made: an agent that outlives its test's home
  // does not make the removed home again.
  fs::create_directory(log_dir(), ec);
  std::string line = qm::json::to_text(v) + "\n";
  int fd = ::open((log_dir() / (kKind + ".log")).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

// A whole file; empty when it cannot be read.
std::string file_text(const fs::path& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

Value one(std::string key, Value v) {
  Value o = Value::object();
  o[key] = std::move(v);
  return o;
}

Value read_scenario() {
  auto v = qm::codec::read_from_text<Value>(file_text(standin_dir() / (kKind + ".json")));
  return v && v->is_object() ? *v : Value::object();
}

std::string text_of(const Value& scenario, const char* key, std::string fallback) {
  const Value* v = scenario.find(key);
  return v && v->is_string() ? v->as_string().str() : fallback;
}

// Where the log goes: $HOME/.standin, or, when the scenario says
// "log": "round" and the round's own log folder is named (QM_ROUND_LOGS),
// the folder "standin" in it: a fenced round writes nothing else of the log
// folder.
fs::path log_dir() {
  static const fs::path dir = [] {
    const char* own = std::getenv("QM_ROUND_LOGS");
    if (own && *own == '/' && text_of(read_scenario(), "log", "") == "round") return fs::path(own) / "standin";
    return standin_dir();
  }();
  return dir;
}

std::string hex(std::string_view bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

std::string iso_now() { return qm::base::now_utc_seconds_text(); }

std::string new_uuid() {
  std::random_device rd;
  std::string out;
  static const char* d = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) out.push_back('-');
    out.push_back(d[rd() & 15]);
  }
  return out;
}

// The conversation log where the real program keeps it.
struct Transcript {
  fs::path path;
  void append(Value line) {
    if (path.empty()) return;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::string text = qm::json::to_text(line) + "\n";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
  }
  void said(const std::string& role, const std::string& text) {
    Value line = Value::object();
    line["timestamp"] = iso_now();
    Value part = Value::object();
    if (kClaude) {
      line["type"] = role;
      part["type"] = "text";
      part["text"] = text;
      line["message"]["role"] = role;
      line["message"]["content"].push_back(part);
    } else {
      line["type"] = "response_item";
      part["type"] = role == "assistant" ? "output_text" : "input_text";
      part["text"] = text;
      line["payload"]["type"] = "message";
      line["payload"]["role"] = role;
      line["payload"]["content"].push_back(part);
    }
    append(std::move(line));
  }
};

struct Menu {
  std::vector<std::string> options;
  std::size_t cursor = 0;
};

class Agent {
 public:
  Agent(std::vector<std::string> args, Value scenario) : args_(std::move(args)), scenario_(std::move(scenario)) {
    if (const Value* fr = scenario_.find("first_run"); fr && fr->is_array())
      for (const Value& s : fr->as_array())
        if (s.is_string()) stages_.push_back(s.as_string());
    state_ = text_of(scenario_, "state", "idle");
    after_prompt_ = text_of(scenario_, "after_prompt", "busy");
    const Value* e = scenario_.find("exit_after_prompt");
    exit_after_prompt_ = e && e->is_bool() && e->as_bool();
    cwd_ = fs::current_path().string();
    open_transcript();
    enter_stage();
  }

  bool running() const { return running_; }

  void on_bytes(std::string_view bytes) {
    log_line(one("keys", hex(bytes)));
    for (std::size_t i = 0; i < bytes.size() && running_; ++i) {
      char c = bytes[i];
      if (c == '\x1b') {
        if (i + 2 < bytes.size() && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
          char k = bytes[i + 2];
          i += 2;
          if (k == 'A')
            key("Up");
          else if (k == 'B')
            key("Down");
          continue;
        }
        key("Escape");
        continue;
      }
      if (c == '\r')
        key("Enter");
      else if (c == 0x15)
        key("C-u");
      else if (c == 0x7f || c == 0x08)
        key("Backspace");
      else if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t')
        key("control");
      else
        text(c);
    }
    draw();
  }

  void draw() {
    std::vector<std::string> lines = screen();
    // Drawn at the bottom of the terminal, as a terminal program whose
    // output scrolled up shows it: the rules read the last lines.
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > lines.size())
      lines.insert(lines.begin(), ws.ws_row - lines.size(), "");
    std::string out = "\x1b[H\x1b[2J";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) out += "\r\n";
      out += lines[i];
    }
    (void)!::write(STDOUT_FILENO, out.data(), out.size());
  }

 private:
  void open_transcript() {
    if (kClaude) {
      for (std::size_t i = 0; i + 1 < args_.size(); ++i)
        if (args_[i] == "--session-id") session_id_ = args_[i + 1];
      if (session_id_.empty()) return;
      std::string config = env_or("CLAUDE_CONFIG_DIR");
      fs::path dir = config.empty() ? fs::path(env_or("HOME")) / ".claude" : fs::path(config);
      std::string project = cwd_;
      for (char& ch : project)
        if (ch == '/' || ch == '.') ch = '-';
      transcript_.path = dir / "projects" / project / (session_id_ + ".jsonl");
    } else {
      std::string home = env_or("CODEX_HOME");
      fs::path dir = home.empty() ? fs::path(env_or("HOME")) / ".codex" : fs::path(home);
      const std::int64_t now = qm::base::unix_now();
      transcript_.path = dir / "sessions" / qm::base::utc_day_folder(now) /
                         ("rollout-" + qm::base::utc_dashed_stamp(now) + "-" + new_uuid() + ".jsonl");
      Value meta = Value::object();
      meta["type"] = "session_meta";
      meta["timestamp"] = iso_now();
      meta["payload"]["cwd"] = cwd_;
      transcript_.append(std::move(meta));
    }
    // The prompt given on the command line is the first message.
    if (auto p = argv_prompt()) {
      transcript_.said("user", *p);
      transcript_.said("assistant", "Working on it.");
      log_line(one("prompt_arg", *p));
    }
  }

  // The last argument that is not an option or an option's value.
  std::optional<std::string> argv_prompt() const {
    static const std::vector<std::string> kWithValue = {
        "--permission-mode", "--settings", "--setting-sources", "--session-id", "-s", "-a", "-c", "--model"};
    std::optional<std::string> prompt;
    bool positional_only = false;
    for (std::size_t i = 0; i < args_.size(); ++i) {
      const std::string& a = args_[i];
      if (positional_only) {
        prompt = a;
        continue;
      }
      if (a == "--") {
        positional_only = true;
        continue;
      }
      if (std::find(kWithValue.begin(), kWithValue.end(), a) != kWithValue.end()) {
        ++i;
        continue;
      }
      if (a.starts_with("-")) continue;
      prompt = a;
    }
    return prompt;
  }

  void enter_stage() {
    if (stage_ < stages_.size()) {
      const std::string& s = stages_[stage_];
      if (s == "theme")
        menu_ = Menu{{"1. Dark mode", "2. Light mode", "3. Dark mode (colorblind-friendly)"}, 0};
      else if (s == "trust" && kClaude)
        menu_ = Menu{{"1. Yes, proceed", "2. No, exit"}, 0};
      else if (s == "trust")
        menu_ = Menu{{"1. Trust and continue", "2. Quit"}, 0};
      else if (s == "mcp")
        menu_ = Menu{{"1. Use this and all future MCP servers in this project", "2. Use this MCP server",
                      "3. Continue without using this MCP server"},
                     0};
      return;
    }
    set_state(state_);
  }

  // The settings given with --settings: a JSON text or a file holding one.
  Value settings() const {
    for (std::size_t i = 0; i + 1 < args_.size(); ++i) {
      if (args_[i] != "--settings") continue;
      std::string text = args_[i + 1];
      if (!text.starts_with("{")) text = file_text(text);
      if (auto v = qm::codec::read_from_text<Value>(text); v && v->is_object()) return *v;
    }
    return Value::object();
  }

  // The command texts of one hook group.
  static std::vector<std::string> hook_commands(const Value& group) {
    std::vector<std::string> out;
    const Value* inner = group.find("hooks");
    if (!inner || !inner->is_array()) return out;
    for (const Value& hook : inner->as_array()) {
      const Value* command = hook.find("command");
      if (command && command->is_string()) out.push_back(command->as_string());
    }
    return out;
  }

  // One hook run as Claude Code runs it: the event as JSON on standard
  // input, its standard output the answer.
  static std::string run_hook(const std::string& command, const Value& event, const std::string& project) {
    qm::platform::SpawnOptions opts;
    opts.program = "/bin/sh";
    opts.args = {"-c", command};
    if (!project.empty()) opts.env = {{"CLAUDE_PROJECT_DIR", project}};
    opts.in = opts.out = qm::platform::Stdio::pipe;
    opts.err = qm::platform::Stdio::null;
    auto run = qm::platform::run_captured(opts, std::chrono::seconds(60), qm::json::to_text(event));
    return run ? run->out : std::string();
  }

  // The exact rule of a shell request ("Bash(git status)") when the
  // project's local settings allow it, as Claude Code matches exact rules.
  bool request_allowed(const Value& request) const {
    const Value* tool = request.find("tool_name");
    const Value* input = request.find("tool_input");
    const Value* command = input ? input->find("command") : nullptr;
    if (!tool || !tool->is_string() || !command || !command->is_string()) return false;
    const std::string rule = tool->as_string() + "(" + command->as_string() + ")";
    std::FILE* f = std::fopen((fs::path(cwd_) / ".claude" / "settings.local.json").c_str(), "rb");
    if (!f) return false;
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    auto local = qm::codec::read_from_text<Value>(text);
    const Value* permissions = local ? local->find("permissions") : nullptr;
    const Value* allow = permissions ? permissions->find("allow") : nullptr;
    if (!allow || !allow->is_array()) return false;
    for (const Value& r : allow->as_array()) {
      if (r.is_string() && r.as_string() == rule) {
        log_line(one("permission_allowed", rule));
        return true;
      }
    }
    return false;
  }

  // Runs the PermissionRequest hooks of the settings as Claude Code does: the
  // request as JSON on standard input, the decision read from standard
  // output. Answers true when a hook decided (the menu is not shown).
  bool run_permission_hooks() {
    Value s = settings();
    const Value* hooks = s.find("hooks");
    const Value* list = hooks ? hooks->find("PermissionRequest") : nullptr;
    if (!list || !list->is_array()) return false;
    // The request comes from the scenario ("permission_request": {"tool_name",
    // "tool_input", "permission_suggestions"}); rm -rf build otherwise.
    Value request = Value::object();
    if (const Value* given = scenario_.find("permission_request"); given && given->is_object()) request = *given;
    if (!request.find("tool_name")) {
      request["tool_name"] = "Bash";
      request["tool_input"]["command"] = "rm -rf build";
    }
    if (!request.find("permission_suggestions")) request["permission_suggestions"] = Value::array();
    request["session_id"] = session_id_;
    request["hook_event_name"] = "PermissionRequest";
    request["cwd"] = cwd_;
    if (request_allowed(request)) {
      state_ = "busy";
      menu_.reset();
      return true;
    }
    for (const Value& group : list->as_array()) {
      for (const std::string& command : hook_commands(group)) {
        std::string out = run_hook(command, request, cwd_);
        log_line(one("hook_output", out));
        auto decision = qm::codec::read_from_text<Value>(out);
        const Value* hso = decision ? decision->find("hookSpecificOutput") : nullptr;
        const Value* d = hso ? hso->find("decision") : nullptr;
        const Value* behavior = d ? d->find("behavior") : nullptr;
        if (!behavior || !behavior->is_string()) continue;
        const Value* message = d->find("message");
        log_line(one("hook_decision",
                     behavior->as_string() + (message && message->is_string() ? ": " + message->as_string() : "")));
        state_ = behavior->as_string() == "deny" ? "idle" : "busy";
        menu_.reset();
        return true;
      }
    }
    return false;
  }

  // The PreToolUse hook groups of the --settings and of the project's own
  // settings file.
  std::vector<Value> pre_tool_groups() const {
    std::vector<Value> groups;
    Value project = Value::object();
    const std::string text = file_text(fs::path(cwd_) / ".claude" / "settings.json");
    if (auto v = qm::codec::read_from_text<Value>(text); v && v->is_object()) project = *v;
    for (const Value& s : {settings(), project}) {
      const Value* hooks = s.find("hooks");
      const Value* list = hooks ? hooks->find("PreToolUse") : nullptr;
      if (!list || !list->is_array()) continue;
      for (const Value& g : list->as_array()) groups.push_back(g);
    }
    return groups;
  }

  static bool matcher_takes(const Value& group, const std::string& tool) {
    const Value* m = group.find("matcher");
    if (!m || !m->is_string() || m->as_string().empty() || m->as_string() == "*") return true;
    std::string_view rest = m->as_string();
    while (!rest.empty()) {
      const std::size_t bar = rest.find('|');
      if (rest.substr(0, bar) == tool) return true;
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
    return false;
  }

  // Runs the tool calls of the scenario: each passes the PreToolUse hooks
  // first; a hook that answers "deny" refuses it.
  void run_tool_calls() {
    const Value* calls = scenario_.find("tool_calls");
    if (!kClaude || !calls || !calls->is_array()) return;
    const std::vector<Value> groups = pre_tool_groups();
    for (const Value& call : calls->as_array()) {
      const Value* name = call.find("tool_name");
      if (!name || !name->is_string()) continue;
      Value input = Value::object();
      input["session_id"] = session_id_;
      input["hook_event_name"] = "PreToolUse";
      input["tool_name"] = name->as_string();
      if (const Value* ti = call.find("tool_input")) input["tool_input"] = *ti;
      input["cwd"] = cwd_;
      Value result = Value::object();
      result["tool_name"] = name->as_string();
      result["decision"] = "allow";
      for (const Value& group : groups) {
        if (!matcher_takes(group, name->as_string())) continue;
        for (const std::string& command : hook_commands(group)) {
          auto reply = qm::codec::read_from_text<Value>(run_hook(command, input, cwd_));
          const Value* hso = reply ? reply->find("hookSpecificOutput") : nullptr;
          const Value* d = hso ? hso->find("permissionDecision") : nullptr;
          if (!d || !d->is_string() || d->as_string() != "deny") continue;
          result["decision"] = "deny";
          if (const Value* why = hso->find("permissionDecisionReason")) result["reason"] = *why;
        }
      }
      log_line(one("pre_tool_use", result));
    }
  }

  void set_state(const std::string& s) {
    state_ = s;
    if (s == "proceed_menu" && kClaude && run_permission_hooks()) return;
    if (s == "proceed_menu")
      menu_ = Menu{{"1. Yes", "2. Yes, and don't ask again for rm commands in " + cwd_,
                    "3. No, and tell " + std::string(kClaude ? "Claude" : "Codex") + " what to do differently (esc)"},
                   0};
    else if (s == "settings_error")
      menu_ = Menu{{"1. Exit and fix manually", "2. Continue without these settings"}, 0};
    else if (s == "rate_limit")
      menu_ = Menu{{"1. Switch to a smaller model", "2. Keep current model"}, 0};
    else
      menu_.reset();
  }

  bool in_first_run() const { return stage_ < stages_.size(); }

  void key(const std::string& k) {
    if (menu_) {
      if (k == "Up" && menu_->cursor > 0)
        --menu_->cursor;
      else if (k == "Down" && menu_->cursor + 1 < menu_->options.size())
        ++menu_->cursor;
      else if (k == "Enter")
        choose(menu_->cursor);
      else if (k == "Escape")
        choose(menu_->options.size() - 1);
      return;
    }
    if (k == "Enter") {
      if (in_first_run()) return;
      submit();
    } else if (k == "C-u") {
      input_.clear();
    } else if (k == "Backspace") {
      while (!input_.empty() && (static_cast<unsigned char>(input_.back()) & 0xC0) == 0x80) input_.pop_back();
      if (!input_.empty()) input_.pop_back();
    } else if (k == "Escape") {
      if (state_ == "busy" || state_ == "blocking_dialog" || state_ == "billing") set_state("idle");
    } else if (k == "control") {
    }
  }

  void text(char c) {
    if (menu_) {
      if (c >= '1' && c <= '9' && static_cast<std::size_t>(c - '1') < menu_->options.size())
        menu_->cursor = static_cast<std::size_t>(c - '1');
      return;
    }
    if (in_first_run()) return;
    input_.push_back(c);
  }

  void choose(std::size_t index) {
    std::string option = menu_->options[index];
    log_line(one("answer", option));
    if (in_first_run()) {
      const std::string& s = stages_[stage_];
      if (s == "trust" && index != 0) {
        running_ = false;
        return;
      }
      log_line(one("screen_answered", s));
      ++stage_;
      menu_.reset();
      enter_stage();
      return;
    }
    if (state_ == "settings_error" && index == 0) {
      running_ = false;
      return;
    }
    set_state(state_ == "proceed_menu" ? "busy" : "idle");
  }

  void submit() {
    if (input_.empty()) return;
    log_line(one("prompt", input_));
    transcript_.said("user", input_);
    transcript_.said("assistant", "Noted.");
    ++prompts_;
    run_tool_calls();
    input_.clear();
    if (exit_after_prompt_) {
      running_ = false;
      return;
    }
    set_state(after_prompt_);
  }

  std::string input_display() const {
    std::size_t newlines = static_cast<std::size_t>(std::count(input_.begin(), input_.end(), '\n'));
    if (newlines > 0 || input_.size() > 400)
      return "[Pasted text #" + std::to_string(prompts_ + 1) + " +" + std::to_string(newlines + 1) + " lines]";
    return input_;
  }

  void add_menu(std::vector<std::string>& out) const {
    const char* glyph = kClaude ? "❯" : "›";
    for (std::size_t i = 0; i < menu_->options.size(); ++i)
      out.push_back(std::string(i == menu_->cursor ? std::string(" ") + glyph + " " : "   ") + menu_->options[i]);
  }

  std::vector<std::string> screen() const {
    std::vector<std::string> out;
    if (in_first_run()) {
      const std::string& s = stages_[stage_];
      if (s == "theme") {
        out = {" Welcome to Claude Code",
               "",
               " Let's get started.",
               "",
               " Choose the text style that looks best with your terminal",
               ""};
        add_menu(out);
        out.push_back("");
        out.push_back(" To change this later, run /theme");
      } else if (s == "trust" && kClaude) {
        out = {" Do you trust the files in this folder?",
               "",
               " " + cwd_,
               "",
               " Claude Code may read, write, or execute files contained in this directory.",
               ""};
        add_menu(out);
        out.push_back("");
        out.push_back(" Enter to confirm · Esc to cancel");
      } else if (s == "trust") {
        out = {"> You are running Codex in " + cwd_, "", "  Do you trust this folder?", ""};
        add_menu(out);
        out.push_back("");
        out.push_back("  Press enter to continue");
      } else if (s == "mcp") {
        out = {" New MCP server found in .mcp.json: tools", "",
               " MCP servers may execute code or access system resources.", ""};
        add_menu(out);
        out.push_back("");
        out.push_back(" Enter to confirm · Esc to reject");
      }
      return out;
    }
    out.push_back(kClaude ? " ✻ Welcome to Claude Code!" : ">_ OpenAI Codex (stand-in)");
    out.push_back("   cwd: " + cwd_);
    out.push_back("");
    const std::string reset = text_of(scenario_, "reset", kClaude ? "3pm" : "3:45 PM");
    if (state_ == "busy") {
      out.push_back(kClaude ? "✻ Thinking… (12s · esc to interrupt)" : "• Working (3s • esc to interrupt)");
    } else if (state_ == "activity") {
      out.push_back(kClaude ? "⏺ Bash(ls -la)" : "• Ran ls -la");
      out.push_back(kClaude ? "⏺ Reading the weekly note. Then the cards."
                            : "• Reading the weekly note. Then the cards.");
    } else if (state_ == "login") {
      out.push_back(kClaude ? "Invalid API key · Please run /login"
                            : "Sign in with ChatGPT to use Codex as part of your paid plan");
    } else if (state_ == "usage_limit") {
      out.push_back(kClaude ? "⎿  You've hit your limit · resets " + reset + " (Europe/Berlin)"
                            : "■ You've hit your usage limit. Try again at " + reset + ".");
    } else if (state_ == "blocking_dialog") {
      out.push_back("● How is Claude doing this session? (optional)");
      out.push_back("  1: Bad    2: Fine   3: Good   0: Dismiss");
    } else if (state_ == "billing") {
      out.push_back(" Auto mode uses a classifier (auto-mode-classifier-billing).");
      out.push_back(" Enter to continue");
    } else if (state_ == "proceed_menu") {
      out.push_back(" Bash command");
      out.push_back("   rm -rf build");
      out.push_back(" Do you want to proceed?");
      add_menu(out);
      return out;
    } else if (state_ == "settings_error") {
      out = {" Settings Error",
             "",
             " " + text_of(scenario_, "settings_file", env_or("HOME") + "/.claude/settings.json"),
             "  └ permissions",
             "    └ allow: not a list",
             "",
             " Files with errors are skipped entirely, not just the invalid settings.",
             ""};
      add_menu(out);
      return out;
    } else if (state_ == "rate_limit") {
      out.push_back("  Approaching rate limits");
      out.push_back("  Switch to a smaller model for lower credit usage?");
      add_menu(out);
      return out;
    }
    out.push_back("");
    if (kClaude) {
      out.push_back("╭────────────────────────────────────────────╮");
      out.push_back("│ ❯ " + input_display());
      out.push_back("╰────────────────────────────────────────────╯");
      out.push_back("  ? for shortcuts");
    } else {
      out.push_back("› " + input_display());
      out.push_back("");
      out.push_back("  ⏎ send   ⌃J newline   ⌃C quit");
    }
    return out;
  }

  std::vector<std::string> args_;
  Value scenario_;
  std::vector<std::string> stages_;
  std::size_t stage_ = 0;
  std::string state_, after_prompt_, cwd_, input_, session_id_;
  bool exit_after_prompt_ = false;
  bool running_ = true;
  int prompts_ = 0;
  std::optional<Menu> menu_;
  Transcript transcript_;
};

void log_start(const std::vector<std::string>& args) {
  Value argv = Value::array();
  for (const std::string& a : args) argv.push_back(a);
  log_line(one("argv", std::move(argv)));
  log_line(one("cwd", fs::current_path().string()));
  Value env = Value::object();
  for (const char* name :
       {"QM_CONFIG_DIR", "CLAUDE_CODE_ENABLE_CFC", "CLAUDE_CONFIG_DIR", "QM_COMPLETION_SENTINEL",
        "QM_UNATTENDED_SESSION", "PSExecutionPolicyPreference", "CODEX_HOME", "PATH", "HOME", "QM_SANDBOXED"})
    if (const char* v = std::getenv(name)) env[name] = std::string(v);
  log_line(one("env", std::move(env)));
}

// A one-shot run ("claude -p <question>", "codex exec ... <question>"): the
// scenario's "one_shot" {"stdout", "stderr", "exit", "delay_ms"} is what it
// answers; without one it prints "4" and exits with 0.
int answer_once(const std::vector<std::string>& args, const Value& scenario) {
  if (!args.empty()) log_line(one("prompt", args.back()));
  const Value* script = scenario.find("one_shot");
  if (!script || !script->is_object()) {
    std::puts("4");
    return 0;
  }
  if (const Value* delay = script->find("delay_ms"); delay && delay->is_number())
    std::this_thread::sleep_for(std::chrono::milliseconds(delay->as_u64()));
  const std::string out = text_of(*script, "stdout", ""), err = text_of(*script, "stderr", "");
  (void)!::write(STDOUT_FILENO, out.data(), out.size());
  (void)!::write(STDERR_FILENO, err.data(), err.size());
  const Value* code = script->find("exit");
  return code && code->is_number() ? static_cast<int>(code->as_u64()) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  log_start(args);
  const bool one_shot =
      kClaude ? std::ranges::any_of(args, [](const std::string& a) { return a == "-p" || a == "--print"; })
              : !args.empty() && args[0] == "exec";
  if (one_shot) return answer_once(args, read_scenario());
  termios saved{};
  bool tty = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (tty) {
    termios raw = saved;
    ::cfmakeraw(&raw);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  Agent agent(args, read_scenario());
  agent.draw();
  char buf[65536];
  while (agent.running()) {
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) break;
    agent.on_bytes(std::string_view(buf, static_cast<std::size_t>(n)));
  }
  log_line(one("exit", 0));
  const char* bye = "\x1b[H\x1b[2J";
  (void)!::write(STDOUT_FILENO, bye, std::strlen(bye));
  if (tty) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return 0;
}
