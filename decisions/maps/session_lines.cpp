#include "decisions/maps/session_lines.h"

#include <algorithm>

#include <fmt/format.h>

#include "codec/json_reader.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core/models/dreamer_cadence.h"
#include "decisions/json_members.h"
#include "decisions/maps/map_scan.h"
#include "decisions/text_rules.h"

namespace qm::decisions::maps {

namespace {

std::optional<std::int64_t> line_time(const json::Value& line) {
  const auto stamp = string_of(member(&line, "timestamp"));
  if (!stamp) return std::nullopt;
  const std::string_view text = base::trim(*stamp);
  if (text.size() < 20 || text[10] != 'T') return std::nullopt;
  const auto time = base::parse_rfc3339(text, base::Rfc3339::strict);
  if (!time) return std::nullopt;
  return time->seconds;
}

struct Entry {
  std::string kind;
  std::string text;
};

std::string text_or_empty(const json::Value* v) { return string_of(v).value_or(""); }

std::vector<Entry> claude_entries(const json::Value& line) {
  std::vector<Entry> out;
  if (string_of(member(&line, "type")) != "assistant") return out;
  const json::Value* side = member(&line, "isSidechain");
  if (side && side->is_bool() && side->as_bool()) return out;
  const json::Value* content = member(member(&line, "message"), "content");
  if (!content || !content->is_array()) return out;
  for (const json::Value& part : content->as_array()) {
    const auto type = string_of(member(&part, "type"));
    if (type == "text") {
      out.push_back({"said", text_or_empty(member(&part, "text"))});
    } else if (type == "tool_use") {
      const json::Value* input = member(&part, "input");
      out.push_back({"tool", tool_call_summary(string_of(member(&part, "name")).value_or("tool"),
                                               input ? *input : json::Value())});
    }
  }
  return out;
}

std::vector<Entry> codex_entries(const json::Value& line) {
  std::vector<Entry> out;
  if (string_of(member(&line, "type")) != "response_item") return out;
  const json::Value* payload = member(&line, "payload");
  const auto type = string_of(member(payload, "type"));
  if (!type) return out;
  const std::string name = string_of(member(payload, "name")).value_or("tool");
  auto input_of = [&](std::string_view key) {
    const json::Value* v = member(payload, key);
    return v ? *v : json::Value();
  };
  if (*type == "message") {
    const json::Value* content = member(payload, "content");
    if (string_of(member(payload, "role")) != "assistant" || !content || !content->is_array()) return out;
    for (const json::Value& part : content->as_array()) {
      if (string_of(member(&part, "type")) == "output_text")
        out.push_back({"said", text_or_empty(member(&part, "text"))});
    }
  } else if (*type == "function_call") {
    json::Value input;
    if (const auto args = string_of(member(payload, "arguments")))
      input = parse_json_text(*args).value_or(json::Value());
    out.push_back({"tool", tool_call_summary(name, input)});
  } else if (*type == "custom_tool_call") {
    out.push_back({"tool", tool_call_summary(name, input_of("input"))});
  } else if (*type == "local_shell_call") {
    out.push_back({"tool", tool_call_summary("shell", input_of("action"))});
  }
  return out;
}

}  // namespace

std::optional<AgentHarnessKind> harness_kind_from_word(std::string_view word) {
  if (word == "claude") return AgentHarnessKind::claude_code;
  if (word == "codex") return AgentHarnessKind::codex;
  return std::nullopt;
}

std::optional<json::Value> parse_json_text(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::string clip_text(std::string_view text, std::size_t max_chars) {
  std::vector<std::string> words;
  for (std::string_view w : split_white_space(text)) words.emplace_back(w);
  const std::string joined = join(words, " ");
  if (base::utf8_length(joined) <= max_chars) return joined;
  const std::string_view kept = max_chars == 0 ? std::string_view() : base::utf8_prefix(joined, max_chars - 1);
  return std::string(base::trim_end(kept)) + "\u2026";
}

std::string tool_call_summary(std::string_view name, const json::Value& input) {
  std::optional<std::string> detail;
  for (std::string_view key :
       {"command", "cmd", "file_path", "path", "pattern", "url", "query", "description", "prompt", "skill"}) {
    if ((detail = string_of(member(&input, key)))) break;
  }
  if (!detail) {
    if (const json::Value* command = member(&input, "command"); command && command->is_array()) {
      std::vector<std::string> words;
      for (const json::Value& w : command->as_array()) {
        if (w.is_string()) words.push_back(w.as_string());
      }
      detail = join(words, " ");
    }
  }
  if (!detail && input.is_string()) {
    const auto lines = scan_lines(input.as_string());
    detail = lines.empty() ? "" : std::string(lines.front());
  }
  if (!detail && input.is_object()) {
    for (const auto& [key, value] : input.as_object()) {  // keys in byte order
      if (value.is_string()) {
        detail = value.as_string();
        break;
      }
    }
  }
  const std::string_view trimmed = detail ? base::trim(*detail) : std::string_view();
  if (trimmed.empty()) return std::string(name);
  return fmt::format("{}: {}", name, trimmed);
}

std::vector<Message> recent_transcript_lines(AgentHarnessKind harness, std::string_view transcript,
                                             std::size_t max_entries, std::size_t max_chars) {
  std::vector<Message> out;
  const auto lines = scan_lines(transcript);
  for (auto it = lines.rbegin(); it != lines.rend() && out.size() < max_entries; ++it) {
    const std::string_view line = base::trim(*it);
    if (line.empty() || line.front() != '{') continue;
    const auto parsed = parse_json_text(line);
    if (!parsed) continue;
    const auto at = line_time(*parsed);
    const auto entries = harness == AgentHarnessKind::claude_code ? claude_entries(*parsed) : codex_entries(*parsed);
    std::vector<Message> kept;
    for (const Entry& e : entries) {
      std::string text = clip_text(e.text, max_chars);
      if (!text.empty()) kept.push_back({at, e.kind, std::move(text)});
    }
    for (auto e = kept.rbegin(); e != kept.rend() && out.size() < max_entries; ++e) out.push_back(*e);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<std::string> user_messages(AgentHarnessKind harness, std::string_view transcript) {
  const bool claude = harness == AgentHarnessKind::claude_code;
  std::vector<std::string> out;
  for (std::string_view raw : scan_lines(transcript)) {
    const std::string_view line = base::trim(raw);
    // Most lines are the agent's own; only a line naming the user is parsed.
    if (line.empty() || line.front() != '{' || line.find("\"user\"") == std::string_view::npos) continue;
    const auto parsed = parse_json_text(line);
    if (!parsed) continue;
    const json::Value* content = nullptr;
    std::string_view part_type;
    if (claude) {
      if (string_of(member(&*parsed, "type")) != "user") continue;
      const json::Value* side = member(&*parsed, "isSidechain");
      if (side && side->is_bool() && side->as_bool()) continue;
      content = member(member(&*parsed, "message"), "content");
      part_type = "text";
    } else {
      const json::Value* payload = member(&*parsed, "payload");
      if (string_of(member(&*parsed, "type")) != "response_item" || string_of(member(payload, "type")) != "message" ||
          string_of(member(payload, "role")) != "user")
        continue;
      content = member(payload, "content");
      part_type = "input_text";
    }
    std::string text;
    if (content && content->is_string()) {
      text = content->as_string();
    } else if (content && content->is_array()) {
      for (const json::Value& part : content->as_array())
        if (string_of(member(&part, "type")) == part_type) text += text_or_empty(member(&part, "text"));
    }
    if (!text.empty()) out.push_back(std::move(text));
  }
  return out;
}

std::vector<RoundSessionRow> round_session_rows(const json::Value& input, std::optional<std::string_view> map_filter,
                                                std::size_t max_chars) {
  auto list = [&](std::string_view key) -> const json::Array* {
    const json::Value* v = member(&input, key);
    return v && v->is_array() ? &v->as_array() : nullptr;
  };
  auto first_for = [&](const json::Array* entries, const std::string& name) -> const json::Value* {
    if (!entries) return nullptr;
    for (const json::Value& e : *entries) {
      if (string_of(member(&e, "session")) == name) return &e;
    }
    return nullptr;
  };
  std::vector<RoundSessionRow> rows;
  const json::Array* sessions = list("sessions");
  if (!sessions) return rows;
  for (const json::Value& s : *sessions) {
    if (!s.is_string()) continue;
    RoundSessionRow row;
    row.session = s.as_string();
    const json::Value* parsed = first_for(list("parsed"), row.session);
    row.cadence = string_of(member(parsed, "cadence"));
    row.map = string_of(member(parsed, "map"));
    if (map_filter) {
      const bool round =
          row.cadence && models::parse_cadence_as_written(*row.cadence) == models::DreamerCadence::GrowthRound;
      if (!parsed || !round || (row.map && *row.map != *map_filter)) continue;
    }
    row.spawned_at = integer_of(member(parsed, "spawned_at"));
    if (const json::Value* progress = first_for(list("progress"), row.session)) {
      if (const json::Value* recent = member(progress, "recent"); recent && recent->is_array()) {
        row.recent = read_message_list(*recent).value_or(std::vector<Message>{});
        for (Message& m : row.recent) m.text = clip_text(m.text, max_chars);
      }
      row.moved_at = integer_of(member(progress, "moved_at"));
      row.now = string_of(member(progress, "now"));
      const json::Value* t = member(progress, "transcript");
      row.transcript = t && t->is_bool() && t->as_bool();
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<std::string> session_times_line(std::optional<std::string_view> started,
                                              std::optional<std::string_view> last_moved) {
  if (started && last_moved) return fmt::format("Started {} \u00b7 last moved {}", *started, *last_moved);
  if (started) return fmt::format("Started {}", *started);
  if (last_moved) return fmt::format("Last moved {}", *last_moved);
  return std::nullopt;
}

std::string message_line(const Message& message) {
  if (message.kind == "tool") return fmt::format("\u203a {}", message.text);
  return message.text;
}

}  // namespace qm::decisions::maps
