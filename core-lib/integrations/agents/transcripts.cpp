#include "core-lib/integrations/agents/transcripts.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "codec/codec.h"
#include "core-lib/integrations/agents/claude_state.h"
#include "core-lib/integrations/agents/codex_home.h"
#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/round_agent_home.h"
#include "base/bounded_read.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "decisions/maps/session_lines.h"
#include "platform/file_range.h"
#include "platform/files.h"

namespace qm::agents {
namespace {

namespace fs = std::filesystem;
using decisions::maps::Message;
constexpr std::string_view kTranscriptsLog = "quillmoor::integrations::claude::transcripts";
constexpr std::uintmax_t kRolloutPeek = 2 * 1024 * 1024;

struct TailEntry {
  std::uintmax_t size = 0;
  fs::file_time_type modified;
  std::vector<Message> messages;
};

struct Stores {
  std::mutex settled_mutex;
  std::set<std::string> settled_rollouts;
  std::mutex tail_mutex;
  std::map<std::string, TailEntry> tail_cache;
};

Stores& stores() {
  static Stores s;
  return s;
}

// A running round's transcript lies in its own home, which the round
// writes: it is read as data, never through a link (to another round's
// transcript, whose path the sessions folder shows, or to any file the
// daemon may read, whose lines the round would then be shown as its own)
// and never waited on (a FIFO).
std::string read_prefix(const fs::path& p, std::uintmax_t max) {
  auto range = platform::read_file_range(p, 0, max);
  return range ? std::move(range->bytes) : std::string();
}

// Where a session's agent keeps its transcripts: its own home while the
// round runs (removed once it has ended), else the agent's folder as the
// daemon reads it.
std::optional<fs::path> agent_folder_of(std::string_view session_name, AgentHome agent) {
  const fs::path own = round_agent_home_path(session_name, agent);
  std::error_code ec;
  if (fs::symlink_status(own, ec).type() == fs::file_type::directory) return own;
  return agent == AgentHome::claude ? claude_config_folder() : codex_home_dir();
}

std::optional<fs::path> find_claude_log(const Record& record, std::string_view session_name) {
  if (!record.id) return std::nullopt;
  const auto folder = agent_folder_of(session_name, AgentHome::claude);
  if (!folder) return std::nullopt;
  const fs::path& config = *folder;
  std::error_code ec;
  fs::directory_iterator it(config / "projects", ec), end;
  if (ec) return std::nullopt;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    auto candidate = it->path() / (*record.id + ".jsonl");
    if (fs::exists(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::vector<fs::path> codex_day_folders(const fs::path& root, std::int64_t since) {
  std::vector<fs::path> out;
  std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  for (std::int64_t moment : {since - 86400, since, now}) {
    for (const std::string& day : {base::utc_day_folder(moment), base::local_day_folder(moment)}) {
      fs::path folder = root / day;
      if (std::find(out.begin(), out.end(), folder) == out.end()) out.push_back(folder);
    }
  }
  return out;
}

std::optional<fs::path> find_codex_rollout(const Record& record, std::string_view session_name) {
  if (!record.since) return std::nullopt;
  auto home = agent_folder_of(session_name, AgentHome::codex);
  if (!home) return std::nullopt;
  auto floor_time = std::max<std::int64_t>(*record.since - 120, 0);
  std::vector<fs::path> matches;
  auto now = fs::file_time_type::clock::now();
  for (const fs::path& folder : codex_day_folders(*home / "sessions", *record.since)) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) continue;
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      std::string file = it->path().filename().string();
      if (!file.starts_with("rollout-") || !file.ends_with(".jsonl")) continue;
      std::string key = it->path().string();
      {
        std::lock_guard lock(stores().settled_mutex);
        if (stores().settled_rollouts.contains(key)) continue;
      }
      auto modified = fs::last_write_time(it->path(), ec);
      if (ec) continue;
      auto modified_unix =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(modified).time_since_epoch())
              .count();
      if (modified_unix < floor_time) continue;
      auto size = fs::file_size(it->path(), ec);
      if (ec) continue;
      std::string head = base::lossy_utf8(read_prefix(it->path(), kRolloutPeek));
      if (head.find(session_name) != std::string::npos) {
        matches.push_back(it->path());
        continue;
      }
      // Linux keeps no creation time the library can read: the last change
      // stands in, so a file still being written is read again.
      bool old = now - modified >= std::chrono::seconds(121);
      if (size > kRolloutPeek || old) {
        std::lock_guard lock(stores().settled_mutex);
        stores().settled_rollouts.insert(key);
      }
    }
  }
  if (matches.size() == 1) return matches[0];
  if (matches.size() > 1)
    log::warn(kTranscriptsLog, "[progress] {} Codex rollouts name {}; its transcript is left unknown", matches.size(),
              session_name);
  return std::nullopt;
}

std::vector<Message> read_tail(const fs::path& path, std::uintmax_t size, decisions::maps::AgentHarnessKind kind) {
  std::vector<Message> messages;
  for (std::uintmax_t window : {262144u, 1048576u, 4194304u}) {
    std::uintmax_t from = size > window ? size - window : 0;
    auto range = platform::read_file_range(path, from, window);
    if (!range) break;
    messages = decisions::maps::recent_transcript_lines(kind, base::lossy_utf8(range->bytes), 5, 300);
    if (from == 0 || messages.size() >= 5) break;
  }
  return messages;
}

}  // namespace

std::string new_agent_session_id() {
  std::random_device rd;
  unsigned char b[16];
  for (unsigned char& c : b) c = static_cast<unsigned char>(rd());
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char* d = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(d[b[i] >> 4]);
    out.push_back(d[b[i] & 15]);
  }
  return out;
}

fs::path transcript_record_path(std::string_view session_name) {
  return sessions_folder_path() / (std::string(session_name) + ".transcript");
}

void write_transcript_record(std::string_view session_name, const Record& record) {
  auto folder = sessions_folder();
  if (!folder) return;
  auto target = *folder / (std::string(session_name) + ".transcript");
  auto temp = *folder / (std::string(session_name) + ".transcript.tmp");
  std::error_code ec;
  fs::remove(temp, ec);
  if (!platform::write_new_private_file(temp, codec::to_json_text(record))) return;
  if (!platform::rename_path(temp, target)) fs::remove(temp, ec);
}

std::optional<Record> read_transcript_record(std::string_view session_name) {
  auto text = platform::read_regular_file(transcript_record_path(session_name), 1 << 20);
  if (!text) return std::nullopt;
  auto record = codec::read_from_text<Record>(*text);
  if (!record) return std::nullopt;
  return std::move(*record);
}

void record_claude_transcript(std::string_view session_name, std::string_view agent_session_id) {
  write_transcript_record(session_name, Record{"claude", std::string(agent_session_id), std::nullopt, std::nullopt});
}

void record_codex_transcript(std::string_view session_name, std::int64_t since) {
  write_transcript_record(session_name, Record{"codex", std::nullopt, since, std::nullopt});
}

std::optional<std::string> session_for_agent_session_id(std::string_view agent_session_id) {
  std::string_view id = base::trim(agent_session_id);
  if (id.empty()) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(sessions_folder_path(), ec), end;
  if (ec) return std::nullopt;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::string file = it->path().filename().string();
    if (file.size() < 11 || !file.ends_with(".transcript")) continue;
    std::string name = file.substr(0, file.size() - 11);
    auto record = read_transcript_record(name);
    if (record && record->id == id) return name;
  }
  return std::nullopt;
}

namespace {

struct AgentLog {
  fs::path path;
  decisions::maps::AgentHarnessKind kind;
};

// The session's agent log, found once and then kept in its record.
std::optional<AgentLog> agent_log(std::string_view session_name) {
  auto record = read_transcript_record(session_name);
  if (!record || (record->engine != "claude" && record->engine != "codex")) return std::nullopt;
  auto kind = record->engine == "claude" ? decisions::maps::AgentHarnessKind::claude_code
                                         : decisions::maps::AgentHarnessKind::codex;
  std::error_code ec;
  std::optional<fs::path> path;
  if (record->path && fs::is_regular_file(*record->path, ec)) path = fs::path(*record->path);
  if (!path) {
    path =
        record->engine == "claude" ? find_claude_log(*record, session_name) : find_codex_rollout(*record, session_name);
    if (!path) return std::nullopt;
    record->path = path->string();
    write_transcript_record(session_name, *record);
  }
  return AgentLog{*path, kind};
}

// White space runs as one blank, none at the ends.
std::string loose(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

namespace {

// Every message typed to the session's agent, white space loosened; none
// when its log is not known or cannot be read.
std::optional<std::vector<std::string>> loose_messages(std::string_view session_name) {
  const auto log = agent_log(session_name);
  if (!log) return std::nullopt;
  auto bytes = platform::read_regular_file_not_through_link(log->path, base::size_limit(base::FileKind::data));
  if (!bytes) return std::nullopt;
  std::vector<std::string> out = decisions::maps::user_messages(log->kind, base::lossy_utf8(*bytes));
  for (std::string& m : out) m = loose(m);
  return out;
}

}  // namespace

std::optional<bool> transcript_holds_message(std::string_view session_name, std::string_view text) {
  const auto messages = loose_messages(session_name);
  if (!messages) return std::nullopt;
  // Text left in the agent's input line runs together with the next text
  // typed after it into one message.
  const std::string wanted = loose(text);
  return std::any_of(messages->begin(), messages->end(),
                     [&](const std::string& said) { return said.find(wanted) != std::string::npos; });
}

std::optional<bool> transcript_holds_message_within(std::string_view session_name, std::string_view start,
                                                    std::string_view text) {
  const auto messages = loose_messages(session_name);
  if (!messages) return std::nullopt;
  const std::string head = loose(start), wanted = loose(text);
  return std::any_of(messages->begin(), messages->end(), [&](const std::string& said) {
    return said.starts_with(head) && said.find(wanted) != std::string::npos;
  });
}

RecentTranscript recent_transcript(std::string_view session_name) {
  const auto log = agent_log(session_name);
  if (!log) return {};
  const fs::path& path = log->path;
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec) return {true, {}};
  auto modified = fs::last_write_time(path, ec);
  if (ec) return {true, {}};
  {
    std::lock_guard lock(stores().tail_mutex);
    if (auto hit = stores().tail_cache.find(path.string());
        hit != stores().tail_cache.end() && hit->second.size == size && hit->second.modified == modified)
      return {true, hit->second.messages};
  }
  auto messages = read_tail(path, size, log->kind);
  {
    std::lock_guard lock(stores().tail_mutex);
    if (stores().tail_cache.size() >= 65) stores().tail_cache.clear();
    stores().tail_cache[path.string()] = {size, modified, messages};
  }
  return {true, std::move(messages)};
}

}  // namespace qm::agents
