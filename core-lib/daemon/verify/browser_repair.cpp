#include "core-lib/daemon/verify/browser_repair.h"

#include <fmt/core.h>

#include "codec/json_reader.h"
#include "core-lib/daemon/verify/browser_check_progress.h"
#include "core-lib/integrations/agents/session_host.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/services/config/config_service.h"
#include "base/log.h"
#include "base/text.h"
#include "base/unicode.h"

namespace qm::daemon {

namespace {

constexpr std::string_view kBrowserRepairLog = "quillmoor::daemon::verify";

constexpr std::string_view kPromptTemplate =
    R"(Browser automation is not working on [[machine]] and you are here to REPAIR it, as part of app onboarding. Work autonomously and finish quickly.

The app has already tried to drive Chrome itself and failed. It will try again the moment you are done, and **its attempt is the verdict** — you are not being asked for an opinion about whether it works, only to make it work.

1. Read the `browser-automation` skill in `.claude/skills/browser-automation/SKILL.md` — it documents the CLI.
2. Resolve the CLI with `command -v browser-automation`. Do NOT search the filesystem with `find /` or similar sweeps — [[why no sweep]].
3. If it is missing, OR `browser-automation --version` is older than [[oldest version]], OR it is [[first unsupported version]] or newer, install the version this app is tested with: `npm install -g "@lanternfold/browser-automation@[[version range]]"`. [[node line]] Node is the app's responsibility, not the person's: never tell them to install Node, Homebrew or anything else from a terminal. If `node --version` does not answer, report that as the failure in `error` and keep `message` to a plain sentence that the app could not get the browser helper ready.
[[step 4]]
5. Confirm your repair worked the same way the app will:
   `browser-automation goto -s onboarding-check [[page address]]`
   then `browser-automation read -s onboarding-check` and confirm the page text mentions "[[page text]]".
   Use `goto`, NOT `new`: `goto` reuses this session's tab and creates one only if it is absent, so a retry after a failure lands in the same tab instead of opening a second one.
   [[after the check]]
6. Clean up: `browser-automation close -s onboarding-check --tab`. **Do this whatever happened in step 5** — including when it failed. A check that leaves a tab behind every time it fails is how somebody ends up looking at two of that tab and concluding the app has run twice.

Then write to `[[result file]]` (create parent dirs if needed) and stop. **This file only tells the app you have finished; it is not read as a verdict.** Say what you did so it lands in the log:

{"ok": true|false,
  "message": "<one short sentence a non-technical user understands>",
  "detail": "<what you changed, or why you could not>",
  "cli_version": "<browser-automation --version output, or omit>",
  "error": "<only when ok=false: the concrete blocker>"}

Rules:
- Do NOT open, log into, or touch any of the user's real accounts, banks, or email. [[page address]] only.
- Do NOT modify anything in the vault other than the JSON result file.
- If you cannot make it work, that is a legitimate outcome — say so with a specific error. `message` is read by somebody who has never opened a terminal: never ask them to run a command or install a tool. There is no advantage in claiming success: the app checks for itself immediately afterwards, and a false claim only costs the person the real reason.[[language line]])";

void fill(std::string& text, std::string_view placeholder, std::string_view value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether the backslash at `at` starts a JSON escape. A "u" escape counts
// only with its four hex digits, so a Windows path into a folder such as
// "users" is repaired rather than refused.
bool starts_escape(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size()) return false;
  const char c = text[at + 1];
  if (c != 'u') return c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't';
  if (at + 6 > text.size()) return false;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    if (!hex_digit(text[i])) return false;
  }
  return true;
}

// Every backslash that does not start a JSON escape doubled.
std::string double_lone_backslashes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
    } else if (starts_escape(text, i)) {
      out += text[i];
      out += text[++i];
    } else {
      out += "\\\\";
    }
  }
  return out;
}

// Leading run of spaces and the agent's bullet marks.
std::string_view drop_marks(std::string_view line) {
  static constexpr std::string_view kMarks[] = {" ", "\u00b7", "\u23bf", "\u23fa", "\u273b"};
  for (bool again = true; again;) {
    again = false;
    for (std::string_view mark : kMarks) {
      if (line.starts_with(mark)) {
        line.remove_prefix(mark.size());
        again = true;
      }
    }
  }
  return base::trim(line);
}

bool interface_line(std::string_view line) {
  if (line.size() < 13) return true;
  for (std::string_view start : {"\u276f", "\u2500", "\u23f5"}) {
    if (line.starts_with(start)) return true;
  }
  for (std::string_view hint : {"auto mode on", "esc to interrupt", "Check in from your phone", "Still working",
                                "shift+tab to cycle", "? for shortcuts"}) {
    if (line.find(hint) != std::string_view::npos) return true;
  }
  std::string_view rest = line;
  while (rest.starts_with("\u203b") || rest.starts_with(" ")) rest.remove_prefix(rest.starts_with(" ") ? 1 : 3);
  return rest.starts_with("Tip:");
}

void kill_sessions_containing(std::string_view part, std::string_view log_format_kind, bool shutdown) {
  auto host = agents::tmux_session_host();
  auto sessions = host->list_sessions();
  if (!sessions) return;
  for (const std::string& name : *sessions) {
    if (name.find(part) == std::string::npos) continue;
    if (shutdown)
      log::info(kBrowserRepairLog, "browser verify: reaping session {} on shutdown", name);
    else
      log::info(kBrowserRepairLog, "browser verify: reaping {} session {}", log_format_kind, name);
    (void)host->kill_session(name);
  }
}

}  // namespace

std::string first_characters(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == limit) return std::string(text.substr(0, i));
    ++count;
  }
  return std::string(text);
}

std::string browser_check_prompt(std::string_view result_file, const std::optional<std::string>& language,
                                 const integrations::NodeRuntime& node, bool codex) {
  const BrowserCheckPage page = browser_check_page();
  std::string text(kPromptTemplate);
  const std::string node_line =
      node.kind == integrations::NodeRuntime::Kind::system
          ? fmt::format("Node.js {} is installed on this machine and is new enough; use it. Never use sudo.",
                        node.version)
          : fmt::format(
                "The app has already put Node.js {} on your PATH (`{}`), and `npm install -g` installs into "
                "that Node's own folder, which this account owns — so it needs no sudo. Never use sudo.",
                node.version, node.bin_dir.string());
  const std::string step4 =
      codex ? "4. The app has already started Chrome for this check. This session cannot inspect other processes, so "
              "do NOT run `browser-automation launch` or `browser-automation doctor`: their ownership warnings here "
              "are expected and are not a failure. Go straight to step 5."
            : "4. Run `browser-automation launch` then `browser-automation doctor`, and fix whatever they complain "
              "about.";
  // On this platform the page opens in the browser through xdg-open.
  const std::string after =
      codex ? "The app shows the page to the person itself after you finish; do not try to open or bring Chrome "
              "forward."
            : fmt::format(
                  "**After the goto and read succeed, run `{}`** ({}). This both brings Chrome to the front AND opens "
                  "the page in a visible, selected tab. Foregrounding alone is not enough — measured on a real first "
                  "run: the `-s` session tab holds the page but is NOT the active tab, so the person watching saw "
                  "Chrome come forward showing `about:blank`, which reads as the check doing nothing. The URL-open is "
                  "a deliberate second copy of the page (the page itself tells the person they can close it); the "
                  "`-s` session tab is still the one step 6 cleans up.",
                  fmt::format("xdg-open \"{}\"", page.address), "the desktop's opener, no permission prompt");
  const std::string language_line =
      language ? fmt::format(
                     "\n- Write \"message\" in the language whose BCP 47 tag is \"{}\" — the person reads that "
                     "language — in the same register as the app's own screens (German \"du\", never \"Sie\"; "
                     "Spanish \"tú\"; Italian \"tu\"; Dutch \"je\"; the Nordic \"du\"; the informal singular in "
                     "Russian, Ukrainian, Czech, Polish and Turkish; French \"vous\"; Portuguese \"você\"; Japanese "
                     "and Korean polite). Keep \"detail\" and \"error\" in English.",
                     *language)
               : std::string();
  // Values that hold placeholders of their own go in first.
  fill(text, "[[step 4]]", step4);
  fill(text, "[[after the check]]", after);
  fill(text, "[[node line]]", node_line);
  fill(text, "[[machine]]", "this PC");
  fill(text, "[[why no sweep]]", "they are slow and wander into other accounts' folders");
  fill(text, "[[oldest version]]", "0.7.2");
  fill(text, "[[first unsupported version]]", "0.8.0");
  fill(text, "[[version range]]", "^0.7.2");
  fill(text, "[[page address]]", page.address);
  fill(text, "[[page text]]", page.text);
  fill(text, "[[result file]]", result_file);
  fill(text, "[[language line]]", language_line);
  return text;
}

RepairRead classify_result_file(std::string_view text, const std::optional<std::string>& previous) {
  std::string_view body = text;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  if (auto parsed = json::parse(body)) return RepairParsed{std::move(*parsed)};
  if (auto repaired = json::parse(double_lone_backslashes(body))) return RepairParsed{std::move(*repaired)};
  if (previous && !base::trim(text).empty() && *previous == text) {
    json::Object o;
    o["ok"] = json::Value(false);
    o["detail"] = json::Value(first_characters(text, 2000));
    return RepairSettled{json::Value(std::move(o))};
  }
  return RepairNotYet{};
}

std::optional<std::string> screen_last_line(std::string_view screen) {
  const std::string text = base::lossy_utf8(screen);
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t end = rest.size();
    if (rest.back() == '\n') end = rest.size() - 1;
    std::string_view content = rest.substr(0, end);
    const std::size_t start = content.rfind('\n');
    std::string_view line = start == std::string_view::npos ? content : content.substr(start + 1);
    rest = start == std::string_view::npos ? std::string_view() : content.substr(0, start + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = drop_marks(line);
    if (interface_line(line)) continue;
    return first_characters(line, 140);
  }
  return std::nullopt;
}

std::optional<std::string> browser_session_last_line(std::string_view session) {
  return screen_last_line(agents::session_pane_text(session));
}

void reap_browser_sessions(std::string_view kind) { kill_sessions_containing(kRepairRoundKind, kind, false); }

void reap_browser_sessions_on_shutdown() {
  auto config = config::load_config();
  if (!config || config->quillmoor_path.empty()) return;
  kill_sessions_containing(fmt::format("{}-{}-", kRepairRoundKind, agents::vault_tag(config->quillmoor_path)), "",
                           true);
}

void BrowserSessionGuard::reap() {
  if (!name_) return;
  const std::string name = std::exchange(name_, std::nullopt).value();
  log::info(kBrowserRepairLog, "browser verify: reaping session {}", name);
  (void)agents::tmux_session_host()->kill_session(name);
}

}  // namespace qm::daemon
