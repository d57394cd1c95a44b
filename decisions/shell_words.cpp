#include "decisions/shell_words.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <tuple>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/text_rules.h"

namespace qm::decisions {
namespace {

// Substitutions nested deeper than this are not read; no real command line
// comes near it.
constexpr int kMaxNesting = 64;

class Splitter {
 public:
  Splitter(std::string_view text, bool full, int depth, bool* too_deep = nullptr)
      : text_(text), full_(full), depth_(depth), too_deep_(too_deep) {}

  std::vector<ShellWords> run() {
    enum class Quote { none, single, dbl } quote = Quote::none;
    size_t i = 0;
    while (i < text_.size()) {
      const char c = text_[i];
      const char next = i + 1 < text_.size() ? text_[i + 1] : '\0';
      if (quote == Quote::single) {
        if (c == '\'') {
          quote = Quote::none;
        } else {
          word_ += c;
        }
        ++i;
      } else if (quote == Quote::dbl) {
        if (c == '"') {
          quote = Quote::none;
          ++i;
        } else if (c == '\\' && next != '\0' && std::string_view("\"$\\`").find(next) != std::string_view::npos) {
          word_ += next;
          i += 2;
        } else if (full_ && c == '$' && next == '(') {
          i = substitution(i, i + 2, false);
        } else if (full_ && c == '`') {
          i = substitution(i, i + 1, true);
        } else {
          word_ += c;
          ++i;
        }
      } else if (c == '$' && next == '\'') {
        i = ansi_c_quoted(i + 2);
      } else if (c == '$' && next == '"') {
        ++i;  // a translated string reads as a double-quoted one
      } else if (full_ && c == '\n' && !heredocs_.empty()) {
        end_segment();
        i = heredoc_bodies(i + 1);
      } else if (full_ && c == '<' && next == '<') {
        i = redirection_from_text(i);
      } else if (full_ && c == '|' && i > 0 && text_[i - 1] == '>' && !(i > 1 && text_[i - 2] == '\\') &&
                 word_.ends_with('>')) {
        add(c);  // ">|": a redirection that overwrites even under noclobber (an unquoted ">" just before)
        ++i;
      } else if (c == '\n' || c == ';' || c == '|') {
        end_segment();
        ++i;
      } else if (c == '&') {
        const bool redirection = full_ && ((i > 0 && (text_[i - 1] == '>' || text_[i - 1] == '<')) || next == '>');
        if (redirection) {
          add(c);
        } else {
          end_segment();
        }
        ++i;
      } else if (full_ && (c == '$' || c == '<' || c == '>') && next == '(') {
        i = substitution(i, i + 2, false);
      } else if (full_ && c == '`') {
        i = substitution(i, i + 1, true);
      } else if (full_ && (c == '(' || c == ')')) {
        end_segment();
        ++i;
      } else if (c == '\'' || c == '"') {
        quote = c == '\'' ? Quote::single : Quote::dbl;
        started_ = true;
        ++i;
      } else if (c == '\\') {
        if (next != '\0' && next != '\n') add(next);
        i += 2;
      } else {
        const auto d = base::decode_utf8_at(text_, i);
        if (!d.bad && base::is_white_space(d.cp)) {
          end_word();
        } else {
          word_.append(text_.substr(i, d.len));
          started_ = true;
        }
        i += d.len;
      }
    }
    end_segment();
    return std::move(out_);
  }

 private:
  void add(char c) {
    word_ += c;
    started_ = true;
  }

  void end_word() {
    if (!started_) return;
    if (delimiter_next_) {
      delimiter_next_ = false;
      heredocs_.back().delimiter = word_;
    }
    segment_.push_back(std::move(word_));
    word_.clear();
    started_ = false;
  }

  void end_segment() {
    end_word();
    // A here-document belongs to the command that names it; one named by
    // no command (a line of "<<E" alone) is read and dropped.
    for (auto& h : heredocs_) {
      if (!h.placed) {
        h.placed = true;
        if (!segment_.empty()) h.target = out_.size();
      }
    }
    if (!segment_.empty()) out_.push_back(std::move(segment_));
    segment_.clear();
    for (auto& n : nested_) out_.push_back(std::move(n));
    nested_.clear();
  }

  // A "$'...'" string from `from` (just past the quote), its escapes
  // resolved as bash resolves them; a NUL ends what the string holds.
  size_t ansi_c_quoted(size_t from) {
    started_ = true;
    bool cut = false;
    size_t i = from;
    const auto put = [&](std::string_view bytes) {
      if (!cut) word_.append(bytes);
    };
    const auto digits = [&](size_t at, size_t most, int base) {
      uint32_t value = 0;
      size_t n = 0;
      for (; n < most && at + n < text_.size(); ++n) {
        const int d = digit_value(text_[at + n], base);
        if (d < 0) break;
        value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
      }
      return std::pair<uint32_t, size_t>(value, n);
    };
    while (i < text_.size() && text_[i] != '\'') {
      if (text_[i] != '\\' || i + 1 >= text_.size()) {
        put(text_.substr(i, 1));
        ++i;
        continue;
      }
      const char e = text_[i + 1];
      i += 2;
      std::string_view simple;
      switch (e) {
        case 'a':
          simple = "\a";
          break;
        case 'b':
          simple = "\b";
          break;
        case 'e':
        case 'E':
          simple = "\x1b";
          break;
        case 'f':
          simple = "\f";
          break;
        case 'n':
          simple = "\n";
          break;
        case 'r':
          simple = "\r";
          break;
        case 't':
          simple = "\t";
          break;
        case 'v':
          simple = "\v";
          break;
        case '\\':
          simple = "\\";
          break;
        case '\'':
          simple = "'";
          break;
        case '"':
          simple = "\"";
          break;
        case '?':
          simple = "?";
          break;
        default:
          break;
      }
      if (!simple.empty()) {
        put(simple);
        continue;
      }
      uint32_t code = 0;
      bool unicode = false;
      size_t used = 0;
      if (e >= '0' && e <= '7') {
        std::tie(code, used) = digits(i - 1, 3, 8);
        i = i - 1 + used;
      } else if (e == 'x' || e == 'u' || e == 'U') {
        std::tie(code, used) = digits(i, e == 'x' ? 2 : e == 'u' ? 4 : 8, 16);
        if (used == 0) {  // no digits: the escape stands as written
          put(text_.substr(i - 2, 2));
          continue;
        }
        i += used;
        unicode = e != 'x';
      } else if (e == 'c' && i < text_.size()) {
        code = static_cast<unsigned char>(text_[i]) & 0x1F;
        ++i;
      } else {
        put(text_.substr(i - 2, 2));
        continue;
      }
      if (code == 0) {
        cut = true;
      } else if (unicode) {
        if (!cut) base::append_utf8(word_, code > 0x10FFFF ? U'\uFFFD' : static_cast<char32_t>(code));
      } else {
        const char byte = static_cast<char>(code & 0xFF);
        put(std::string_view(&byte, 1));
      }
    }
    return std::min(i + 1, text_.size());
  }

  // "<<<" (a here-string: the next word is the command's input) or "<<"
  // and "<<-" (a here-document: the next word is its delimiter). Either
  // stands as a word of its own.
  size_t redirection_from_text(size_t at) {
    end_word();
    if (at + 2 < text_.size() && text_[at + 2] == '<') {
      segment_.emplace_back("<<<");
      return at + 3;
    }
    segment_.emplace_back("<<");
    size_t i = at + 2;
    Heredoc h;
    if (i < text_.size() && text_[i] == '-') {
      h.strip_tabs = true;
      ++i;
    }
    heredocs_.push_back(std::move(h));
    delimiter_next_ = true;
    return i;
  }

  // The bodies of the here-documents the line named, from `from` (the start
  // of the next line); each is given to its command as "<<<" and the body.
  // Answers where reading goes on.
  size_t heredoc_bodies(size_t from) {
    size_t i = from;
    for (auto& h : heredocs_) {
      std::string body;
      while (i < text_.size()) {
        const size_t eol = std::min(text_.find('\n', i), text_.size());
        std::string_view line = text_.substr(i, eol - i);
        i = std::min(eol + 1, text_.size());
        if (h.strip_tabs) {
          while (line.starts_with('\t')) line.remove_prefix(1);
        }
        if (line == h.delimiter) break;
        body.append(line);
        body += '\n';
      }
      if (h.target) {
        out_[*h.target].emplace_back("<<<");
        out_[*h.target].push_back(std::move(body));
      }
    }
    heredocs_.clear();
    delimiter_next_ = false;
    return i;
  }

  static int digit_value(char c, int base) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return d < base ? d : -1;
  }

  struct Heredoc {
    std::string delimiter;
    bool strip_tabs = false;
    bool placed = false;
    std::optional<size_t> target;  // the command it feeds, in out_
  };

  // The end of a body that opened at `from`: the closing backtick, or the
  // ")" that balances the opening "(" outside quotes; the text's end when
  // there is none.
  size_t body_end(size_t from, bool backtick) const {
    size_t j = from;
    int open = 1;
    while (j < text_.size()) {
      const char ch = text_[j];
      if (ch == '\\') {
        j += 2;
        continue;
      }
      if (backtick) {
        if (ch == '`') return j;
      } else if (ch == '\'' || ch == '"') {
        size_t k = j + 1;
        while (k < text_.size() && text_[k] != ch) k += (ch == '"' && text_[k] == '\\') ? 2 : 1;
        j = k;
      } else if (ch == '(') {
        ++open;
      } else if (ch == ')' && --open == 0) {
        return j;
      }
      ++j;
    }
    return text_.size();
  }

  // Reads the substitution whose opening starts at `at` and whose body
  // starts at `from`; the word keeps its raw text. Answers where reading
  // goes on.
  size_t substitution(size_t at, size_t from, bool backtick) {
    const size_t end = std::min(body_end(from, backtick), text_.size());
    const std::string_view body = text_.substr(from, end - from);
    const size_t after = std::min(end + 1, text_.size());
    word_.append(text_.substr(at, after - at));
    started_ = true;
    if (depth_ >= kMaxNesting) {
      if (too_deep_) *too_deep_ = true;
      return after;
    }
    auto commands = Splitter(body, true, depth_ + 1, too_deep_).run();
    for (auto& c : commands) nested_.push_back(std::move(c));
    return after;
  }

  std::string_view text_;
  bool full_;
  int depth_;
  bool* too_deep_;
  std::vector<ShellWords> out_;
  std::vector<ShellWords> nested_;
  ShellWords segment_;
  std::string word_;
  bool started_ = false;
  std::vector<Heredoc> heredocs_;  // named on the line being read
  bool delimiter_next_ = false;    // the next word is a here-document's delimiter
};

struct WrapperSpec {
  std::string_view name;
  std::string_view short_values = "";  // option letters that take a value
  std::string_view long_values = "";   // long options that take a value, each with a blank after it
  int operands = 0;                    // words between the options and the command
  char script_short = 0;               // the option whose value is a command text
  std::string_view script_long = "";
  std::string_view user_short = "";   // option letters that name the target user
  std::string_view user_long = "";    // long options that do, each with a blank after it
  std::string_view shell_short = "";  // letters that start a login shell
  std::string_view shell_long = "";
  bool runs_words = true;    // false: what follows is no command (su's user, script's file)
  bool joins_words = false;  // the words that follow are joined into one command text (watch)
};

// su, and runuser that takes su's options and also "-u user command".
constexpr WrapperSpec su_like(std::string_view name, bool user_command) {
  return WrapperSpec{.name = name,
                     .short_values = "sgGw",
                     .long_values = "--shell --group --supp-group --whitelist-environment ",
                     .script_short = 'c',
                     .script_long = "--command",
                     .user_short = user_command ? "u" : "",
                     .user_long = user_command ? "--user " : "",
                     .runs_words = user_command};
}

constexpr std::array kWrappers = {
    WrapperSpec{.name = "nice", .short_values = "n", .long_values = "--adjustment "},
    WrapperSpec{.name = "nohup"},
    WrapperSpec{.name = "timeout", .short_values = "sk", .long_values = "--signal --kill-after ", .operands = 1},
    WrapperSpec{.name = "gtimeout", .short_values = "sk", .long_values = "--signal --kill-after ", .operands = 1},
    WrapperSpec{.name = "time", .short_values = "fo", .long_values = "--format --output "},
    WrapperSpec{.name = "command"},
    WrapperSpec{.name = "builtin"},
    WrapperSpec{.name = "exec", .short_values = "a"},
    WrapperSpec{.name = "stdbuf", .short_values = "ioe", .long_values = "--input --output --error "},
    WrapperSpec{.name = "setsid"},
    WrapperSpec{.name = "ionice", .short_values = "cnpPu", .long_values = "--class --classdata --pid --pgid --uid "},
    WrapperSpec{.name = "taskset", .operands = 1},
    WrapperSpec{.name = "flock",
                .short_values = "wE",
                .long_values = "--timeout --wait --conflict-exit-code ",
                .operands = 1,
                .script_short = 'c',
                .script_long = "--command"},
    WrapperSpec{.name = "chrt",
                .short_values = "TPD",
                .long_values = "--sched-runtime --sched-period --sched-deadline ",
                .operands = 1},
    WrapperSpec{.name = "env",
                .short_values = "uCP",
                .long_values = "--unset --chdir ",
                .script_short = 'S',
                .script_long = "--split-string"},
    WrapperSpec{.name = "sudo",
                .short_values = "ugCDprtTUR",
                .long_values = "--user --group --close-from --chdir --prompt --role --type --command-timeout "
                               "--other-user --chroot --host ",
                .user_short = "u",
                .user_long = "--user ",
                .shell_short = "is",
                .shell_long = "--login --shell "},
    WrapperSpec{.name = "doas", .short_values = "uC", .user_short = "u", .shell_short = "s"},
    WrapperSpec{.name = "pkexec", .long_values = "--user ", .user_long = "--user "},
    su_like("su", false),
    su_like("runuser", true),
    WrapperSpec{.name = "xargs",
                .short_values = "adEILnPs",
                .long_values = "--arg-file --delimiter --eof --replace --max-lines --max-args --max-procs --max-chars "
                               "--process-slot-var "},
    WrapperSpec{.name = "busybox"},
    WrapperSpec{.name = "toybox"},
    WrapperSpec{.name = "nocache"},
    WrapperSpec{.name = "eatmydata"},
    WrapperSpec{.name = "unbuffer"},
    WrapperSpec{.name = "catchsegv"},
    WrapperSpec{.name = "torsocks"},
    WrapperSpec{.name = "dbus-run-session"},
    WrapperSpec{.name = "fakeroot"},
    WrapperSpec{.name = "proxychains", .short_values = "f"},
    WrapperSpec{.name = "proxychains4", .short_values = "f"},
    WrapperSpec{.name = "caffeinate", .short_values = "tw"},
    WrapperSpec{.name = "strace", .short_values = "abeEIoOpPsSUX"},
    WrapperSpec{.name = "valgrind"},
    WrapperSpec{.name = "chroot", .long_values = "--userspec --groups ", .operands = 1},
    WrapperSpec{.name = "watch", .short_values = "n", .long_values = "--interval ", .joins_words = true},
    WrapperSpec{.name = "parallel",
                .short_values = "aIjSnNLsEdCP",
                .long_values = "--arg-file --jobs --sshlogin --sshloginfile --slf --max-args --max-lines --max-chars "
                               "--eof --delimiter --colsep --joblog --tmpdir --results --workdir --wd --basefile "
                               "--env --halt --timeout --retries --delay --tagstring --block --load --memfree "
                               "--nice --max-procs --arg-sep --arg-file-sep "},
    WrapperSpec{.name = "screen", .short_values = "SctpehT"},
    WrapperSpec{.name = "systemd-run",
                .short_values = "pEMHu",
                .long_values = "--property --setenv --machine --host --unit --uid --gid --working-directory "},
    WrapperSpec{.name = "script", .script_short = 'c', .script_long = "--command", .runs_words = false},
    WrapperSpec{.name = "unshare",
                .short_values = "RwSGl",
                .long_values = "--root --wd --setuid --setgid --map-user --map-group --map-users --map-groups "
                               "--propagation --setgroups --load-interp --mount-binfmt "},
    WrapperSpec{.name = "nsenter", .short_values = "tSGrwFZ", .long_values = "--target --setuid --setgid --root --wd "},
    WrapperSpec{.name = "setpriv",
                .long_values = "--reuid --regid --ruid --rgid --euid --egid --groups --inh-caps --ambient-caps "
                               "--bounding-set --securebits --selinux-label --apparmor-profile --landlock-access "
                               "--landlock-rule --pdeathsig "},
    WrapperSpec{.name = "prlimit", .long_values = "--pid "},
    WrapperSpec{.name = "numactl",
                .short_values = "CNmpiP",
                .long_values = "--cpunodebind --membind --preferred "
                               "--interleave --physcpubind "},
    WrapperSpec{.name = "firejail"},
    WrapperSpec{.name = "sg", .operands = 1, .script_short = 'c'},
    WrapperSpec{.name = "xvfb-run",
                .short_values = "fnpswe",
                .long_values = "--auth-file --server-num --xauth-protocol --server-args --wait --error-file "},
};

constexpr std::string_view kKeywords[] = {"!",    "{",  "}",     "if",    "then",  "else",
                                          "elif", "do", "while", "until", "coproc"};

constexpr std::string_view kShells[] = {"sh",   "bash", "zsh",  "dash", "ksh",  "mksh", "ash",
                                        "fish", "csh",  "tcsh", "yash", "posh", "rbash"};

bool listed_in(std::string_view blank_list, std::string_view name) {
  for (size_t pos = 0; (pos = blank_list.find(name, pos)) != std::string_view::npos; ++pos) {
    const bool start = pos == 0 || blank_list[pos - 1] == ' ';
    const size_t end = pos + name.size();
    if (start && end < blank_list.size() && blank_list[end] == ' ') return true;
  }
  return false;
}

bool is_assignment(std::string_view word) {
  const size_t eq = word.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  std::string_view name = word.substr(0, eq);
  if (name.ends_with('+')) name.remove_suffix(1);
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

const WrapperSpec* wrapper_spec(std::string_view name) {
  for (const auto& spec : kWrappers) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

// Reads the options of a wrapper from words[i] on; answers the index of the
// first word that is not one of them.
size_t wrapper_options(const WrapperSpec& spec, const ShellWords& words, size_t i, ShellWrapper& w,
                       std::optional<std::string>& script) {
  while (i < words.size()) {
    const std::string& word = words[i];
    if (word == "--") return i + 1;
    if (word == "-") {  // env and su: the same as -i and -l
      ++i;
      continue;
    }
    if (word.size() < 2 || word[0] != '-') return i;
    if (word.starts_with("--")) {
      const size_t eq = word.find('=');
      const std::string name = word.substr(0, eq);
      std::optional<std::string> value;
      if (eq != std::string::npos) {
        value = word.substr(eq + 1);
      } else if ((listed_in(spec.long_values, name) || (!spec.script_long.empty() && name == spec.script_long)) &&
                 i + 1 < words.size()) {
        value = words[++i];
      }
      if (listed_in(spec.shell_long, name)) w.login_shell = true;
      if (value && listed_in(spec.user_long, name)) w.user = value;
      if (value && !spec.script_long.empty() && name == spec.script_long) script = value;
      ++i;
      continue;
    }
    for (size_t k = 1; k < word.size(); ++k) {
      const char c = word[k];
      if (spec.shell_short.find(c) != std::string_view::npos) w.login_shell = true;
      const bool takes_value = spec.short_values.find(c) != std::string_view::npos ||
                               spec.user_short.find(c) != std::string_view::npos ||
                               (spec.script_short != 0 && c == spec.script_short);
      if (!takes_value) continue;
      std::optional<std::string> value;
      if (k + 1 < word.size()) {
        value = word.substr(k + 1);
      } else if (i + 1 < words.size()) {
        value = words[++i];
      }
      if (value && spec.user_short.find(c) != std::string_view::npos) w.user = value;
      if (value && spec.script_short != 0 && c == spec.script_short) script = value;
      break;
    }
    ++i;
  }
  return i;
}

// A redirection word: "<f", ">f", "2>&1", "&>f".
bool is_redirection(std::string_view w) {
  size_t i = 0;
  while (i < w.size() && w[i] >= '0' && w[i] <= '9') ++i;
  return i < w.size() && (w[i] == '<' || w[i] == '>' || (i == 0 && w[i] == '&' && w.size() > 1 && w[1] == '>'));
}

// The script of a shell program run with -c (its first operand), of eval,
// and of pwsh/cmd given -Command or /c.
std::optional<std::string> program_script(const ShellWords& words, size_t program) {
  const std::string name = program_name(words[program]);
  if (name == "eval") {
    const ShellWords rest(words.begin() + static_cast<std::ptrdiff_t>(program) + 1, words.end());
    return rest.empty() ? std::nullopt : std::optional<std::string>(join(rest, " "));
  }
  if (name == "find") {
    // -exec and its kin run the words up to ";" or "+"; given back quoted,
    // so that reading the script again gives the same words.
    for (size_t i = program + 1; i < words.size(); ++i) {
      const std::string& w = words[i];
      if (w != "-exec" && w != "-execdir" && w != "-ok" && w != "-okdir") continue;
      std::string script;
      for (size_t k = i + 1; k < words.size() && words[k] != ";" && words[k] != "+"; ++k) {
        script += (script.empty() ? "" : " ") + base::shell_single_quoted(words[k]);
      }
      return script.empty() ? std::nullopt : std::optional<std::string>(script);
    }
    return std::nullopt;
  }
  if (name == "pwsh" || name == "powershell" || name == "cmd") {
    for (size_t i = program + 1; i < words.size(); ++i) {
      const std::string w = base::ascii_lower(words[i]);
      if (w == "-c" || w == "-command" || w == "/c" || w == "/k") {
        const ShellWords rest(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
        return join(rest, " ");
      }
    }
    return std::nullopt;
  }
  if (!is_shell_program(name)) return std::nullopt;
  // What a here-string or here-document gives the shell is its script,
  // unless -c names another.
  std::optional<std::string> input;
  for (size_t i = program + 1; i + 1 < words.size(); ++i) {
    if (words[i] == "<<<") input = words[i + 1];
  }
  bool dash_c = false;
  for (size_t i = program + 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "<<" || w == "<<<") {  // with the delimiter or the string after it
      ++i;
      continue;
    }
    if (is_redirection(w)) continue;
    if (w == "--") {
      if (dash_c && i + 1 < words.size()) return words[i + 1];
      return input;
    }
    if (w == "--rcfile" || w == "--init-file") {
      ++i;
      continue;
    }
    if (w.starts_with("--")) continue;
    if (w.size() >= 2 && (w[0] == '-' || w[0] == '+')) {
      if (w[0] == '-' && w.find('c') != std::string::npos) dash_c = true;
      if (w.find_first_of("oO") != std::string::npos) ++i;
      continue;
    }
    return dash_c ? std::optional<std::string>(w) : std::nullopt;
  }
  return input;
}

}  // namespace

bool is_shell_program(std::string_view name) {
  return std::find(std::begin(kShells), std::end(kShells), name) != std::end(kShells);
}

std::vector<ShellWords> shell_segments(std::string_view text) { return Splitter(text, false, 0).run(); }

std::optional<std::vector<ShellWords>> shell_commands_run(std::string_view text) {
  bool too_deep = false;
  auto commands = Splitter(text, true, 0, &too_deep).run();
  if (too_deep) return std::nullopt;
  return commands;
}

bool has_shell_control(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == ';' || c == '|' || c == '`' || c == '\n' || c == '\r') return true;
    if ((c == '$' || c == '<' || c == '>') && next == '(') return true;
    if (c == '&') {
      const bool redirection = (i > 0 && (text[i - 1] == '>' || text[i - 1] == '<')) || next == '>';
      if (!redirection) return true;
    }
  }
  return false;
}

std::string program_name(std::string_view word) {
  const size_t sep = word.find_last_of("/\\");
  std::string name = base::ascii_lower(sep == std::string_view::npos ? word : word.substr(sep + 1));
  if (name.size() > 4 && (name.ends_with(".exe") || name.ends_with(".com"))) name.resize(name.size() - 4);
  return name;
}

CommandRun command_run(const ShellWords& words) {
  CommandRun run;
  size_t i = 0;
  while (i < words.size()) {
    const std::string& word = words[i];
    if (is_assignment(word) || std::find(std::begin(kKeywords), std::end(kKeywords), word) != std::end(kKeywords)) {
      ++i;
      continue;
    }
    if (word == "function") {  // "function name {": the body's first command follows
      i += 2;
      continue;
    }
    const WrapperSpec* spec = wrapper_spec(program_name(word));
    if (!spec) break;
    ShellWrapper w{program_name(word), std::nullopt, false};
    std::optional<std::string> script;
    i = wrapper_options(*spec, words, i + 1, w, script);
    if (spec->operands > 0) {
      i = std::min(words.size(), i + static_cast<size_t>(spec->operands));
      i = wrapper_options(*spec, words, i, w, script);  // options may follow the operand
    }
    run.wrappers.push_back(std::move(w));
    if (spec->joins_words && i < words.size()) {
      script = join(ShellWords(words.begin() + static_cast<std::ptrdiff_t>(i), words.end()), " ");
    }
    if (script) run.script = std::move(script);
    if (!spec->runs_words || run.script) return run;
  }
  if (i < words.size()) {
    run.program = i;
    run.script = program_script(words, i);
  }
  return run;
}

}  // namespace qm::decisions
