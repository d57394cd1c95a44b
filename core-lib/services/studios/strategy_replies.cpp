#include "core-lib/services/studios/strategy_replies.h"

#include <fmt/format.h>

#include <vector>

#include "core-lib/services/studios/strategy_studio.h"
#include "core-lib/services/studios/studio_briefs.h"
#include "core-lib/services/studios/studios.h"
#include "base/atomic_write.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core-lib/vault/note_rewrites.h"
#include "decisions/text_rules.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStrategy = "strategy";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The last "- " entry of the log, without its dash and, for an entry that
// starts with a date or time, without that stamp.
std::optional<std::string> last_log_entry(std::string_view log) {
  const std::vector<std::string_view> lines = decisions::split_lines(log);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    std::string_view entry = base::trim(*line);
    if (entry.size() <= 1 || !entry.starts_with("- ")) continue;
    while (entry.starts_with("- ")) entry.remove_prefix(2);
    entry = base::trim(entry);
    const std::size_t dot = entry.find(" \u00b7 ");
    if (dot != std::string_view::npos && dot >= 1 && dot <= 20 && is_ascii_digit(entry.front()))
      entry = base::trim(entry.substr(dot + std::string_view(" \u00b7 ").size()));
    if (entry.empty()) return std::nullopt;
    return std::string(entry);
  }
  return std::nullopt;
}

// "Worked on “<title>”: ..." for the newest brief of the queue changed
// since the start.
std::optional<std::string> worked_on_reply(const fs::path& queue, std::chrono::system_clock::time_point since) {
  std::optional<fs::path> newest;
  std::error_code ec;
  for (fs::directory_iterator it(queue, ec), end; !ec && it != end; it.increment(ec)) {
    if (!modified_since(it->path(), since)) continue;
    // Brief names start with their date, so the greatest name is the latest.
    if (!newest || it->path() > *newest) newest = it->path();
  }
  if (!newest) return std::nullopt;
  auto text = qm::vault::read_note_text(*newest);
  if (!text) return std::nullopt;
  for (std::string_view line : decisions::split_lines(*text)) {
    if (!line.starts_with("# ")) continue;
    return fmt::format("Worked on \u201c{}\u201d: nothing new for you yet.", base::trim(line.substr(2)));
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> studio_dir(const fs::path& vault, std::string_view studio) {
  const StudioHome home = studio_home(vault);
  const std::string name(base::trim(studio));
  if (!home.folder || !is_studio_name(name)) return std::nullopt;
  return vault / *home.folder / name;
}

bool studio_has_charter(const fs::path& vault, std::string_view studio) {
  const auto dir = studio_dir(vault, studio);
  std::error_code ec;
  return dir && fs::is_regular_file(*dir / "CHARTER.md", ec);
}

Result<void> write_studio_last_reply(const fs::path& vault, std::string_view studio, std::string_view at,
                                     const std::optional<std::string>& card, std::string_view text) {
  if (!is_strategy_studio(studio) || !studio_has_charter(vault, kStrategy)) return {};
  // The temporary file and the rename keep the studio listing from reading
  // half a note.
  return base::write_file_atomically(*studio_dir(vault, kStrategy) / "last-reply.md", last_reply_note(at, card, text));
}

bool modified_since(const fs::path& path, std::chrono::system_clock::time_point since) {
  std::error_code ec;
  const auto written = fs::last_write_time(path, ec);
  if (ec) return false;
  return std::chrono::file_clock::to_sys(written) >= since;
}

std::optional<std::string> missing_reply(const fs::path& vault, std::chrono::system_clock::time_point since) {
  if (!studio_has_charter(vault, kStrategy)) return std::nullopt;
  const fs::path dir = *studio_dir(vault, kStrategy);
  if (auto note = qm::vault::read_note_text(dir / "last-reply.md"))
    if (auto reply = read_last_reply(*note))
      if (auto at = base::parse_rfc3339(reply->at, base::Rfc3339::strict); at && *at >= base::UtcTime::from(since))
        return std::nullopt;
  if (modified_since(dir / "log.md", since))
    if (auto log = qm::vault::read_note_text(dir / "log.md"))
      if (auto entry = last_log_entry(*log)) return entry;
  return worked_on_reply(dir / "queue", since);
}

}  // namespace qm::services
