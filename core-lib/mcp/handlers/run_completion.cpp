#include "core-lib/mcp/handlers/run_completion.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/mcp/handlers/question_tools.h"
#include "core-lib/mcp/handlers/round_tools.h"
#include "core-lib/mcp/handlers/strategy_reply_card.h"
#include "core-lib/services/studios/strategy_replies.h"
#include "core-lib/services/studios/strategy_studio.h"
#include "base/bounded_read.h"
#include "base/log.h"
#include "base/text.h"
#include "core-lib/workers/questions/run_end.h"
#include "decisions/maps/map_facts.h"
#include "decisions/text_rules.h"

namespace qm::mcp::handlers {
namespace fs = std::filesystem;

const std::string_view kSignalRunCompleteDescription =
    "Signal that this background session has COMPLETELY finished its run \u2014 every file written, "
    "every question asked. Call this once, as your very last action. It lets the app detect the run "
    "finished and clean up the background session. Prefer this over the `touch` shell fallback mentioned "
    "in your prompt: it needs no shell access, so it works even where Bash is gated (e.g. local-model "
    "backends, where permission-mode auto cannot classify shell commands and denies them outright). "
    "Takes no arguments \u2014 the session identifies itself.";

namespace {

constexpr std::string_view kRunCompletionLog = "quillmoor::mcp::run_completion";
constexpr std::chrono::seconds kCompleteTimeout{5};

// True when the map folder's map.md can be read and says no first scan is done.
bool map_awaiting_first_scan(const fs::path& map_folder) {
  auto text = base::read_bounded(map_folder / "map.md", base::FileKind::note);
  return text && !decisions::maps::first_scan_done_on(*text);
}

// Whether the text of a file under the vault's Registry is an open card
// raised by a growth round or a map scan, read by its lines, trimmed,
// exactly: asked by one of the two, not a favour ask, and open, or picked up
// by no one yet (no `picked_up_at:`).
bool is_open_growth_round_card(std::string_view text) {
  const std::vector<std::string_view> lines = decisions::split_lines(text);
  const auto has = [&](std::string_view wanted) {
    return std::any_of(lines.begin(), lines.end(), [&](std::string_view l) { return base::trim(l) == wanted; });
  };
  if (!has("asked_by: dreamer:growth-round") && !has("asked_by: dreamer:map-scan")) return false;
  if (has("kind: favour")) return false;
  if (has("status: open")) return true;
  return has("status: picked_up") && std::none_of(lines.begin(), lines.end(), [](std::string_view l) {
           return base::trim(l).starts_with("picked_up_at:");
         });
}

// Such a card anywhere under the vault's Registry, at every depth; a folder
// that cannot be read counts as holding none.
bool growth_round_card_open(const fs::path& vault) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(vault / "Registry", fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_regular_file(kind)) continue;
    auto text = base::read_bounded(it->path(), base::FileKind::note);
    if (text && is_open_growth_round_card(*text)) return true;
  }
  return false;
}

std::optional<std::string> unfinished_first_scans(const fs::path& vault) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(vault / "Notes/lurewell/maps", ec), end; !ec && it != end; it.increment(ec))
    if (map_awaiting_first_scan(it->path())) names.push_back(base::lossy_utf8(it->path().filename().string()));
  std::sort(names.begin(), names.end());
  if (names.empty()) return std::nullopt;
  return decisions::maps::first_scan_not_ended_text(names, growth_round_card_open(vault));
}

// The round's start from the stamp of its name; now when the stamp is no
// time the clock can hold.
std::chrono::system_clock::time_point round_start(std::int64_t stamp, std::chrono::system_clock::time_point now) {
  using Clock = std::chrono::system_clock;
  constexpr auto kLimit = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count() - 1;
  if (stamp > kLimit || stamp < -kLimit) return now;
  return Clock::time_point(std::chrono::seconds(stamp));
}

// Strategy's talk is to end with a reply card; when it ended without one,
// the app sends one itself from what the talk left behind. Nothing here
// changes how the run ends.
void send_missing_strategy_reply(const ToolServer& server, std::string_view session,
                                 std::chrono::system_clock::time_point now) {
  const auto round = agents::parse_round_session_name(session);
  if (!round || round->cadence != "studio" || !round->slug || !services::is_strategy_studio(*round->slug)) return;
  const auto vault = configured_vault_root(server);
  const auto questions = active_questions_dir(server);
  if (!vault || !questions) return;
  const auto text = services::missing_reply(*vault, round_start(round->stamp, now));
  if (!text) return;
  if (auto slug = write_strategy_reply_card(*vault, *questions, *text))
    log::info(kRunCompletionLog, "Strategy ended without a reply card; the app sent {}", *slug);
  else
    log::warn(kRunCompletionLog, "Strategy ended without a reply card, and the app's could not be written: {}",
              slug.error().message());
}

// Creates the file when missing and leaves an existing one as it is; never
// follows a link.
std::optional<std::string> touch_sentinel(const fs::path& sentinel) {
  const int fd = ::open(sentinel.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::error_code(errno, std::generic_category()).message();
  ::close(fd);
  return std::nullopt;
}

}  // namespace

ToolAnswer signal_run_complete(const ToolServer& server) {
  const char* variable = std::getenv("QM_COMPLETION_SENTINEL");
  if (!variable)
    return tool_error(
        "No QM_COMPLETION_SENTINEL in this session's environment, so there is nothing to signal. This tool only works "
        "inside an app-spawned background session. If your prompt gave you a `touch <path>` fallback, use that "
        "instead.");
  const fs::path sentinel(variable);
  const std::string session = sentinel.has_filename() ? base::lossy_utf8(sentinel.stem().string()) : std::string();
  const auto now = std::chrono::system_clock::now();

  // Answers that reached this session while it was finishing.
  if (auto questions = active_questions_dir(server)) {
    auto late = workers::questions::answers_picked_up_at_run_end(*questions, session, now);
    if (auto notice = workers::questions::run_end_answer_notice(late, now)) return tool_error(*notice);
  }

  // A growth round does not leave a first scan half done without a card.
  if (session.find("growth-round") != std::string::npos || session.find("map-scan") != std::string::npos)
    if (auto vault = configured_vault_root(server))
      if (auto notice = unfinished_first_scans(*vault)) return tool_error(*notice);

  send_missing_strategy_reply(server, session, now);

  if (sentinel.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(sentinel.parent_path(), ec);
    if (ec)
      return tool_error(
          fmt::format("Could not create sentinel directory {}: {}", sentinel.parent_path().string(), ec.message()));
  }
  if (auto failed = touch_sentinel(sentinel))
    return tool_error(fmt::format("Could not write completion sentinel {}: {}", sentinel.string(), *failed));

  if (const std::size_t marked = workers::questions::mark_run_ended_on_cards(server.registry_dir, session, now))
    log::info(kRunCompletionLog, "Run {} completed; {} answer(s) it took are finished", session, marked);

  bool told = false;
  if (!session.empty() && agents::parse_round_session_name(session)) {
    json::Value body = json::Value::object();
    body["session"] = session;
    if (auto exchange = exchange_with_daemon("POST", "/dreamer/complete", body, kCompleteTimeout);
        exchange && exchange->reply)
      told = exchange->reply->status >= 200 && exchange->reply->status <= 299;
  }
  return reply(fmt::format("Run marked complete{}.\n(sentinel: {})",
                           told ? ", and the app has been told directly" : "; the app will notice on its next sweep",
                           sentinel.string()));
}

}  // namespace qm::mcp::handlers
