#include "decisions/screen_records.h"

#include "base/bounded_read.h"
#include "base/text.h"
#include "decisions/json_members.h"
#include "decisions/money_paths.h"
#include "decisions/small_parsers.h"

namespace qm::decisions {

namespace {

// Present only when a text that is not blank; then trimmed.
std::optional<std::string> trimmed_field(const json::Value& object, std::string_view key) {
  auto text = string_of(member(&object, key));
  if (!text) return std::nullopt;
  const std::string_view t = base::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

const json::Array& elements(const json::Value& list) {
  static const json::Array kNone;
  return list.is_array() ? list.as_array() : kNone;
}

std::vector<TextPair> session_texts(const json::Value& sessions, std::string_view key) {
  std::vector<TextPair> out;
  for (const json::Value& e : elements(sessions)) {
    if (auto session = string_of(member(&e, "session")))
      out.emplace_back(std::move(*session), string_of(member(&e, key)).value_or(""));
  }
  return out;
}

bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

std::string without_md(std::string_view name) {
  while (name.ends_with(".md")) name.remove_suffix(3);
  return std::string(name);
}

template <class Key>
std::vector<TextPair> notes_in(const std::vector<std::string>& names, const std::filesystem::path& folder,
                               std::string_view suffix, Key key) {
  std::vector<TextPair> out;
  for (const std::string& name : names) {
    const std::string file = name + std::string(suffix);
    if (!is_plain_name(name) || !is_plain_name(file)) continue;
    if (auto text = read_nonblank_file(folder / file)) out.emplace_back(key(name), std::move(*text));
  }
  return out;
}

}  // namespace

std::vector<IdentityRow> identity_rows(const json::Value& identities) {
  std::vector<IdentityRow> out;
  for (const json::Value& e : elements(identities)) {
    auto id = string_of(member(&e, "id"));
    if (!id) continue;
    const auto demo_root = string_of(member(&e, "demo_dataset_root"));
    std::string name = string_of(member(&e, "display_name")).value_or(*id);
    out.push_back({std::move(*id), std::move(name), demo_root && !demo_root->empty()});
  }
  return out;
}

std::vector<std::string> periods_with_entry(const json::Value& periods) {
  std::vector<std::string> out;
  for (const json::Value& e : elements(periods)) {
    const json::Value* has = member(&e, "has_entry");
    if (!has || !has->is_bool() || !has->as_bool()) continue;
    if (auto period = string_of(member(&e, "period"))) out.push_back(std::move(*period));
  }
  return out;
}

std::vector<TextPair> session_messages(const json::Value& sessions) { return session_texts(sessions, "message"); }
std::vector<TextPair> session_questions(const json::Value& sessions) { return session_texts(sessions, "question"); }

std::vector<std::pair<std::string, std::optional<std::string>>> session_resets(const json::Value& sessions) {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  for (const json::Value& e : elements(sessions)) {
    if (auto session = string_of(member(&e, "session")))
      out.emplace_back(std::move(*session), string_of(member(&e, "resets_at")));
  }
  return out;
}

std::vector<SessionRow> session_rows(const json::Value& sessions) {
  std::vector<SessionRow> out;
  for (const json::Value& e : elements(sessions)) {
    auto session = string_of(member(&e, "session"));
    if (!session) continue;
    out.push_back({std::move(*session), string_of(member(&e, "cadence")), string_of(member(&e, "period")),
                   integer_of(member(&e, "spawned_at")), string_of(member(&e, "map"))});
  }
  return out;
}

std::vector<TextPair> interruption_spans(const json::Value& interruptions) {
  std::vector<TextPair> out;
  for (const json::Value& e : elements(interruptions)) {
    auto started = string_of(member(&e, "started"));
    auto stopped = string_of(member(&e, "stopped"));
    if (started && stopped) out.emplace_back(std::move(*started), std::move(*stopped));
  }
  return out;
}

std::vector<PeriodRecord> period_records(const json::Value& periods) {
  std::vector<PeriodRecord> out;
  for (const json::Value& e : elements(periods)) {
    auto period = trimmed_field(e, "period");
    if (!period) continue;
    const json::Value* spans = member(&e, "interruptions");
    out.push_back({std::move(*period), trimmed_field(e, "books"), trimmed_field(e, "status"),
                   spans ? interruption_spans(*spans) : std::vector<TextPair>{}});
  }
  return out;
}

std::optional<std::string> read_nonblank_file(const std::filesystem::path& path) {
  auto text = base::read_bounded(path, base::FileKind::note);
  if (!text || base::trim(*text).empty()) return std::nullopt;
  return std::move(*text);
}

std::vector<TextPair> folder_notes(const std::vector<std::string>& names, const std::filesystem::path& folder) {
  return notes_in(names, folder, "", without_md);
}

std::vector<TextPair> view_notes(const std::vector<std::string>& names, const std::filesystem::path& vault,
                                 std::optional<std::string_view> set) {
  return folder_notes(names, money_path(vault, set, MoneyEntry::views));
}

std::vector<TextPair> line_notes(const std::vector<std::string>& names, const std::filesystem::path& folder) {
  return folder_notes(names, folder / "lines");
}

std::vector<TextPair> evidence_notes(const std::vector<std::string>& names, const std::filesystem::path& folder) {
  return notes_in(names, folder / "evidence", "",
                  [](std::string_view name) { return "evidence/" + std::string(name); });
}

std::vector<TextPair> row_notes(const std::vector<std::string>& items, const std::filesystem::path& folder) {
  return notes_in(items, folder / "rows", ".md", [](std::string_view item) { return std::string(item); });
}

std::vector<std::int64_t> number_pieces(const std::vector<std::string>& pieces) {
  std::vector<std::int64_t> out;
  for (const std::string& piece : pieces) {
    if (auto n = parse_whole_number(piece)) out.push_back(*n);
  }
  return out;
}

}  // namespace qm::decisions
