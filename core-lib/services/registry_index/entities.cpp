#include "core-lib/services/registry_index/entities.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/item_row.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/statement_helpers.h"
#include "base/bounded_read.h"
#include "base/log.h"
#include "base/frontmatter.h"
#include "base/text.h"
#include "decisions/question_reading.h"
#include "platform/files.h"

namespace qm::index {

bool is_entity_folder_name(std::string_view folder) {
  return std::find(std::begin(kEntityFolders), std::end(kEntityFolders), folder) != std::end(kEntityFolders);
}
namespace {

namespace fs = std::filesystem;
using Kind = YamlValue::Kind;

constexpr std::string_view kUpsertSql =
    "INSERT OR REPLACE INTO entities (file_path, entity_type, name, slug, date_start, date_end, confidence, "
    "related_people, asset_count, file_mtime, indexed_at, status, is_me, best_photo_uuid, identity_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, datetime('now'), ?11, ?12, ?13, ?14)";
// The row at the path holds exactly what the upsert would write (all but
// `indexed_at`), parameters as kUpsertSql's; `IS` so absent values match.
constexpr std::string_view kSameRowSql =
    "SELECT 1 FROM entities WHERE file_path = ?1 AND entity_type IS ?2 AND name IS ?3 AND slug IS ?4 AND "
    "date_start IS ?5 AND date_end IS ?6 AND confidence IS ?7 AND related_people IS ?8 AND asset_count IS ?9 AND "
    "file_mtime IS ?10 AND status IS ?11 AND is_me IS ?12 AND best_photo_uuid IS ?13 AND identity_id IS ?14";
constexpr std::string_view kDeleteSql = "DELETE FROM entities WHERE file_path = ?1";
constexpr std::string_view kQuestionPathsSql = "SELECT file_path FROM entities WHERE entity_type = 'question'";

// The front-matter keys of the two date columns, by entity type.
std::pair<std::string_view, std::string_view> date_keys(std::string_view type) {
  if (type == "era" || type == "event") return {"date_start", "date_end"};
  if (type == "place") return {"first_visit", "last_visit"};
  if (type == "person" || type == "device" || type == "group") return {"first_seen", "last_seen"};
  if (type == "source") return {"date_range_start", "date_range_end"};
  if (type == "question") return {"asked_at", "answered_at"};
  return {};
}

// Seconds since 1970 of the file's modification time; nothing when it cannot
// be read or lies before 1970.
std::optional<std::int64_t> mtime_seconds(const fs::path& path) {
  auto t = platform::modified_time(path);
  if (!t) return std::nullopt;
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count();
  if (t->time_since_epoch().count() < 0) return std::nullopt;
  return secs;
}

}  // namespace

std::optional<std::string> identity_from_path(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (const auto& part : root) {
    if (part.empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != part) return std::nullopt;
    ++p;
  }
  if (p == path.end()) return std::nullopt;
  std::string first = p->string();
  if (first.empty() || first[0] == '.') return std::nullopt;
  return base::lossy_utf8(first);
}

std::optional<EntityRow> entity_row(const YamlValue& fm, std::string file_path, std::optional<std::string> identity_id,
                                    std::optional<std::int64_t> file_mtime, std::string_view missing_type,
                                    std::optional<std::string> type_given) {
  auto slug = front_matter_text(fm, "slug");
  if (!slug || slug->empty()) return std::nullopt;

  EntityRow row;
  row.file_path = std::move(file_path);
  row.entity_type =
      type_given ? std::move(*type_given) : front_matter_text(fm, "entity_type").value_or(std::string(missing_type));
  row.name = front_matter_text(fm, "name").value_or("");
  const std::string& type = row.entity_type;
  if (type == "question") {
    if (auto question = front_matter_text(fm, "question")) {
      std::string_view trimmed = base::trim(*question);
      if (!trimmed.empty()) row.name = std::string(trimmed);
    }
  }
  row.slug = std::move(*slug);
  auto [start_key, end_key] = date_keys(type);
  if (!start_key.empty()) {
    row.date_start = front_matter_text(fm, start_key);
    row.date_end = front_matter_text(fm, end_key);
  }
  row.confidence = front_matter_text(fm, "confidence");
  if (type == "group") {
    if (const auto* members = front_matter_value(fm, "members"); members && members->kind == Kind::Sequence) {
      std::vector<std::string> names;
      for (const auto& item : members->items) {
        if (const auto& name = untagged(item); name.kind == Kind::String) names.push_back(name.text);
      }
      row.related_people = join_list_field(names);
    }
  }
  for (std::string_view key : {"photo_count", "asset_count", "visit_count"}) {
    if (auto count = front_matter_integer(fm, key); count && *count >= 0) {
      row.asset_count = *count;
      break;
    }
  }
  row.file_mtime = file_mtime;
  if (type == "question") row.status = front_matter_text(fm, "status").value_or("open");
  if (type == "person") {
    const auto* is_me = front_matter_value(fm, "is_me");
    row.is_me = is_me && is_me->kind == Kind::Bool && is_me->boolean;
  }
  row.best_photo_uuid = front_matter_text(fm, "best_photo_uuid");
  row.identity_id = std::move(identity_id);
  return row;
}

Result<void> write_entity_row(Connection& db, const EntityRow& row) {
  // Kept on the connection: a pass of the questions watcher writes
  // thousands of rows with this one statement.
  auto stmt = db.prepare_cached(kUpsertSql);
  if (!stmt) return std::unexpected(stmt.error());
  return run_bound(*stmt, row.file_path, row.entity_type, row.name, row.slug, row.date_start, row.date_end,
                   row.confidence, row.related_people, row.asset_count, row.file_mtime, row.status, row.is_me,
                   row.best_photo_uuid, row.identity_id);
}

Result<std::optional<EntityRow>> entity_row_of_text(std::string_view text, std::string file_path,
                                                    std::optional<std::string> identity_id,
                                                    std::optional<std::int64_t> file_mtime,
                                                    std::string_view missing_type) {
  const auto card_value = [&](std::string_view key) { return decisions::question_card_scalar(text, key); };
  const bool question = decisions::question_card_names_question(text);
  auto split = base::split_frontmatter(text);
  auto fm = split ? codec::yaml::read_value(split->frontmatter) : Result<YamlValue>(std::unexpected(split.error()));
  if (!fm) {
    // A question card that YAML cannot read (a quote left open, a byte
    // order mark, a key given twice) is still on the window's list: its row
    // comes from the card's lines.
    if (const auto card = decisions::parse_question_card(text); card && question) {
      if (const auto slug = card_value("slug"); slug && !slug->empty()) {
        EntityRow row;
        row.file_path = std::move(file_path);
        row.entity_type = "question";
        row.name = std::string(base::trim(card->question));
        row.slug = *slug;
        row.date_start = card_value("asked_at");
        row.date_end = card_value("answered_at");
        row.confidence = card_value("confidence");
        row.file_mtime = file_mtime;
        row.status = decisions::indexed_question_status(text);
        row.identity_id = std::move(identity_id);
        return row;
      }
    }
    if (!split) return std::unexpected(split.error());
    return std::unexpected(fm.error().context(fmt::format("Failed to parse YAML frontmatter in {}", file_path)));
  }
  // A question to the index only as the cards' reader takes it, as every
  // list of the cards waiting does.
  std::optional<std::string> type;
  if (question)
    type = "question";
  else if (front_matter_text(*fm, "entity_type") == "question")
    type = card_value("entity_type").value_or(std::string(missing_type));
  auto row = entity_row(*fm, std::move(file_path), std::move(identity_id), file_mtime, missing_type, std::move(type));
  if (row && row->entity_type == "question") {
    // Open or not as the window's reader of the card has it (a text that
    // reader takes for no card is open to neither), save that a card that
    // names no status in text is open.
    row->status = decisions::indexed_question_status(text).value_or(std::string());
  }
  return row;
}

Result<std::optional<EntityRow>> read_entity_row(RegistryIndex& index, const fs::path& note) {
  std::string file_path = path_text(note);
  auto text = base::read_bounded(note, base::FileKind::note);
  if (!text) return std::unexpected(text.error().context(fmt::format("Failed to read entity file: {}", file_path)));
  if (text->empty()) return fail("the file is empty");
  return entity_row_of_text(*text, std::move(file_path), identity_from_path(note, index.registry_dir()),
                            mtime_seconds(note), "unknown");
}

Result<void> upsert_entity(RegistryIndex& index, const fs::path& note) {
  auto row = read_entity_row(index, note);
  if (!row) return std::unexpected(row.error());
  if (!*row) return {};
  auto db = index.lock();
  return write_entity_row(*db, **row);
}

Result<void> delete_entity_rows(RegistryIndex& index, const fs::path& note) {
  auto db = index.lock();
  return delete_entity_rows(*db, note);
}

Result<void> delete_entity_rows(Connection& db, const fs::path& note) {
  auto stmt = db.prepare_cached(kDeleteSql);
  if (!stmt) return std::unexpected(stmt.error());
  return run_bound(*stmt, path_text(note));
}

namespace {

Result<bool> index_holds_row(Connection& db, const EntityRow& row) {
  auto stmt = db.prepare_cached(kSameRowSql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = bind_all(*stmt, row.file_path, row.entity_type, row.name, row.slug, row.date_start, row.date_end,
                            row.confidence, row.related_people, row.asset_count, row.file_mtime, row.status, row.is_me,
                            row.best_photo_uuid, row.identity_id);
      !bound)
    return std::unexpected(bound.error());
  return stmt->step();
}

}  // namespace

Result<void> put_card_row(Connection& db, const fs::path& card, const Result<std::optional<EntityRow>>& reading) {
  if (!reading || !*reading) return delete_entity_rows(db, card);
  // A card read again and found as the index holds it (every card at the
  // first look after a restart) is left unwritten: a write would count as
  // a change of the index to everything that keeps an answer by its stamp.
  if (auto same = index_holds_row(db, **reading); same && *same) return {};
  return write_entity_row(db, **reading);
}

Result<std::uint64_t> prune_orphaned_question_entities(RegistryIndex& index) {
  std::error_code ec;
  fs::directory_iterator listing(index.registry_dir(), ec);
  if (ec) {
    log::warn(kLogTarget, "Skipping orphaned-question prune: registry not listable at {}",
              index.registry_dir().string());
    return 0;
  }

  auto db = index.lock();
  std::vector<std::string> paths;
  {
    auto stmt = db->prepare(kQuestionPathsSql);
    if (!stmt) return std::unexpected(stmt.error());
    while (true) {
      auto more = stmt->step();
      if (!more || !*more) break;
      if (auto path = stmt->text(0)) paths.push_back(std::move(*path));
    }
  }

  std::uint64_t pruned = 0;
  for (const auto& path : paths) {
    fs::path file(path);
    std::error_code parent_ec, file_ec;
    // A folder that is gone as a whole (a moved or unmounted vault) keeps its rows.
    if (!fs::is_directory(file.parent_path(), parent_ec)) continue;
    auto status = fs::status(file, file_ec);
    if (!file_ec && status.type() != fs::file_type::not_found) continue;
    if (auto deleted = run_with(*db, kDeleteSql, path); !deleted) return std::unexpected(deleted.error());
    log::info(kLogTarget, "Pruned orphaned question entity: {}", path);
    ++pruned;
  }
  return pruned;
}

}  // namespace qm::index
