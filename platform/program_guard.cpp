#include "platform/program_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace qm::platform {
namespace fs = std::filesystem;

namespace {

struct Guard {
  RoundWritable test;
  RefusalReport report;
};

std::mutex& guard_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const Guard>& guard_slot() {
  static std::shared_ptr<const Guard> slot;
  return slot;
}

std::shared_ptr<const Guard> current_guard() {
  std::lock_guard lock(guard_mutex());
  return guard_slot();
}

// Links followed further than this are not a program anyone installed.
constexpr int kMaxLinkHops = 40;
// Linux runs an interpreter that is itself a script a few levels deep.
constexpr int kMaxInterpreterDepth = 4;

// The path as given, every link met on the way to its target (each hop,
// also links of folders in the middle), and the target.
std::vector<fs::path> link_trail(const fs::path& given) {
  std::error_code ec;
  fs::path path = given;
  if (!path.is_absolute()) path = fs::current_path(ec) / path;
  std::vector<fs::path> trail{path.lexically_normal()};
  std::deque<std::string> rest;
  for (const fs::path& part : path.relative_path()) rest.push_back(part.string());
  fs::path done = "/";
  int hops = 0;
  while (!rest.empty()) {
    const std::string part = rest.front();
    rest.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      done = done.parent_path();
      continue;
    }
    const fs::path next = done / part;
    if (!fs::is_symlink(fs::symlink_status(next, ec)) || ++hops > kMaxLinkHops) {
      done = next;
      continue;
    }
    trail.push_back(next);
    const fs::path target = fs::read_symlink(next, ec);
    if (ec) {
      done = next;
      continue;
    }
    std::vector<std::string> head;
    for (const fs::path& t : target.relative_path()) head.push_back(t.string());
    rest.insert(rest.begin(), head.begin(), head.end());
    if (target.is_absolute()) done = "/";
  }
  trail.push_back(done);
  return trail;
}

// The first place of `trail` (or a folder above it) that the test calls
// round-writable.
std::optional<fs::path> writable_place(const Guard& guard, const fs::path& path) {
  for (const fs::path& step : link_trail(path)) {
    for (fs::path at = step;; at = at.parent_path()) {
      if (guard.test(at)) return at;
      if (at == at.parent_path() || at.empty()) break;
    }
  }
  return std::nullopt;
}

// The words of a "#!" line: the interpreter and its one argument (as the
// kernel splits it, but at every blank, for env -S).
std::vector<std::string> interpreter_line(const fs::path& program) {
  const int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  char buf[256];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n < 2 || buf[0] != '#' || buf[1] != '!') return {};
  std::string_view line(buf + 2, static_cast<size_t>(n) - 2);
  line = line.substr(0, line.find('\n'));
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    if (j > i) words.emplace_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

// `name` on the search path, as env finds it (no guard asked: the caller judges it).
std::optional<fs::path> search_path_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      const fs::path candidate = fs::path(dir) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::string base_name(const fs::path& program) {
  std::string name = program.filename().string();
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

// Shells and script interpreters whose first operand is a file they run.
bool runs_script_file(std::string_view name) {
  constexpr std::string_view kInterpreters[] = {"sh",     "bash", "dash", "zsh",  "ksh", "node", "nodejs",
                                                "python", "perl", "ruby", "deno", "bun", "php",  "osascript"};
  std::string_view bare = name;
  // "python3", "python3.11"
  while (!bare.empty() && (std::isdigit(static_cast<unsigned char>(bare.back())) || bare.back() == '.')) {
    bare.remove_suffix(1);
  }
  return std::find(std::begin(kInterpreters), std::end(kInterpreters), bare) != std::end(kInterpreters);
}

bool is_shell(std::string_view name) {
  return name == "sh" || name == "bash" || name == "dash" || name == "zsh" || name == "ksh";
}

// The script a shell or interpreter is handed: its first operand, unless an
// option gives it code inline (then there is no file to judge): a shell's
// "-c" (also in a cluster such as "-ec"), the interpreters' -c, -e, -m,
// --eval, -p and --print.
std::optional<std::string> script_operand(std::string_view interpreter, const std::vector<std::string>& args) {
  const bool shell = is_shell(interpreter);
  for (const std::string& a : args) {
    if (a == "--") continue;
    if (!a.starts_with('-')) return a;
    if (shell) {
      if (!a.starts_with("--") && a.find('c') != std::string::npos) return std::nullopt;
    } else if (a == "-c" || a == "-e" || a == "-m" || a == "--eval" || a == "-p" || a == "--print") {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::string> program_refusal(const Guard& guard, const fs::path& program, int depth) {
  if (auto place = writable_place(guard, program)) {
    return fmt::format("refused to start {}: {} is writable by an agent round", program.string(), place->string());
  }
  if (depth >= kMaxInterpreterDepth) return std::nullopt;
  const std::vector<std::string> line = interpreter_line(program);
  if (line.empty()) return std::nullopt;
  const fs::path interpreter = line.front();
  if (auto why = program_refusal(guard, interpreter, depth + 1)) {
    return fmt::format("refused to start {}: its interpreter line names {} ({})", program.string(),
                       interpreter.string(), *why);
  }
  if (base_name(interpreter) != "env") return std::nullopt;
  for (size_t i = 1; i < line.size(); ++i) {
    const std::string& word = line[i];
    if (word.starts_with('-') || word.find('=') != std::string::npos) continue;
    const std::optional<fs::path> found =
        word.find('/') != std::string::npos ? std::optional<fs::path>(word) : search_path_program(word);
    if (!found) return std::nullopt;
    if (auto why = program_refusal(guard, *found, depth + 1)) {
      return fmt::format("refused to start {}: its interpreter line runs {} ({})", program.string(), found->string(),
                         *why);
    }
    break;
  }
  return std::nullopt;
}

void report(const Guard& guard, const std::string& why) {
  if (guard.report) guard.report(why);
}

}  // namespace

void set_round_writable(RoundWritable test, RefusalReport report) {
  auto next = test ? std::make_shared<const Guard>(Guard{std::move(test), std::move(report)}) : nullptr;
  std::lock_guard lock(guard_mutex());
  guard_slot() = std::move(next);
}

bool round_could_replace(const fs::path& path) {
  const auto guard = current_guard();
  return guard && writable_place(*guard, path).has_value();
}

std::optional<std::string> program_start_refusal(const fs::path& program, const std::vector<std::string>& args,
                                                 const std::optional<fs::path>& folder) {
  const auto guard = current_guard();
  if (!guard) return std::nullopt;
  std::optional<std::string> why = program_refusal(*guard, program, 0);
  const std::string name = base_name(program);
  if (!why && runs_script_file(name)) {
    if (const auto script = script_operand(name, args)) {
      fs::path file = *script;
      if (file.is_relative() && folder) file = *folder / file;
      std::error_code ec;
      if (fs::is_regular_file(file, ec)) {
        if (auto place = writable_place(*guard, file)) {
          why = fmt::format("refused to run {} with {}: {} is writable by an agent round", file.string(),
                            program.string(), place->string());
        }
      }
    }
  }
  if (why) report(*guard, *why);
  return why;
}

std::optional<std::string> file_use_refusal(const fs::path& file, std::string_view use) {
  const auto guard = current_guard();
  if (!guard) return std::nullopt;
  const auto place = writable_place(*guard, file);
  if (!place) return std::nullopt;
  std::string why =
      fmt::format("refused to use {} as {}: {} is writable by an agent round", file.string(), use, place->string());
  report(*guard, why);
  return why;
}

}  // namespace qm::platform
