#include "core-lib/services/registry_index/period_close.h"

#include <fmt/core.h>

#include <charconv>

#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/item_row.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/statement_helpers.h"
#include "base/bounded_read.h"
#include "base/frontmatter.h"
#include "base/text.h"
#include "base/text_collectors.h"
#include "platform/files.h"

namespace qm::index {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInsertRunSql =
    "INSERT OR REPLACE INTO period_close_runs (books, period, phase, steps, current_activity, status, accountant, "
    "started_at, updated_at, file_path, closed_via, interruptions) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";

constexpr std::string_view kInsertMaterialSql =
    "INSERT OR REPLACE INTO period_close_materials (line_key, books, period, kind, sort_order, date, vendor, amount, "
    "currency, category, receipt_path, staged_as, confidence, status, question_slug, label, source, detail, why, "
    "photo_uuid, instrument, allocation, updated_at, file_path) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, "
    "?23, ?24)";

constexpr std::string_view kDeleteRunsSql = "DELETE FROM period_close_runs WHERE file_path = ?1";
constexpr std::string_view kDeleteMaterialsSql = "DELETE FROM period_close_materials WHERE file_path = ?1";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number in the text's whole length: an optional sign, digits with
// an optional fractional part.
std::optional<double> parse_decimal(std::string_view text) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) return std::nullopt;
  }
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

void remove_all(std::string& text, char c) { std::erase(text, c); }

void replace_all(std::string& text, char from, char to) {
  for (char& c : text) {
    if (c == from) c = to;
  }
}

}  // namespace

bool is_valid_period(std::string_view text) {
  auto digits = [&](std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
      if (!is_digit(text[i])) return false;
    }
    return true;
  };
  if (text.size() == 4) return digits(0, 4);
  if (text.size() != 7 || !digits(0, 4) || text[4] != '-') return false;
  if (text[5] == 'Q' || text[5] == 'q') return is_digit(text[6]);
  return digits(5, 2);
}

std::optional<double> read_amount(const YamlValue* value) {
  if (value == nullptr) return std::nullopt;
  switch (value->kind) {
    case YamlValue::Kind::U64:
      return static_cast<double>(value->u64);
    case YamlValue::Kind::I64:
      return static_cast<double>(value->i64);
    case YamlValue::Kind::F64:
      return value->f64;
    case YamlValue::Kind::String:
      break;
    default:
      return std::nullopt;
  }
  std::string_view trimmed = base::trim(value->text);
  if (trimmed.empty()) return std::nullopt;
  std::string s = base::number_chars_only(trimmed);
  if (s.empty()) return std::nullopt;

  auto dot = s.rfind('.');
  auto comma = s.rfind(',');
  bool has_dot = dot != std::string::npos;
  bool has_comma = comma != std::string::npos;
  if (has_dot && has_comma) {
    if (comma > dot) {  // 1.234,56
      remove_all(s, '.');
      replace_all(s, ',', '.');
    } else {  // 1,234.56
      remove_all(s, ',');
    }
  } else if (has_dot) {
    // A lone full stop with exactly three digits after it in a text of five or
    // more characters separates thousands (1.234).
    if (s.size() - dot - 1 == 3 && s.find('.') == dot && s.size() >= 5) remove_all(s, '.');
  } else if (has_comma) {
    std::size_t after = s.size() - comma - 1;
    if (after == 1 || after == 2) {
      replace_all(s, ',', '.');  // 12,5
    } else {
      remove_all(s, ',');  // 1,234 and a trailing comma
    }
  }
  return parse_decimal(s);
}

std::string parent_folder_name(const fs::path& path) {
  return base::lossy_utf8(path.parent_path().filename().string());
}

std::string books_from_path(const fs::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path) parts.push_back(part.string());
  std::size_t last = parts.size();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == "bookkeeping") last = i;
  }
  if (last + 1 >= parts.size()) return {};
  const std::string& next = parts[last + 1];
  if (next.empty() || is_valid_period(next)) return {};
  return base::lossy_utf8(next);
}

Result<void> write_period_close_rows(Connection& db, const fs::path& note) {
  auto text = base::read_bounded(note, base::FileKind::note);
  if (!text) return std::unexpected(text.error().context(fmt::format("read period-close file {}", path_text(note))));
  return write_period_close_rows(db, note, *text);
}

Result<void> write_period_close_rows(Connection& db, const fs::path& note, std::string_view text) {
  std::string file_path = path_text(note);
  auto split = base::split_frontmatter(text);
  if (!split) return std::unexpected(split.error());
  auto fm = codec::yaml::read_value(split->frontmatter);
  if (!fm) return std::unexpected(fm.error().context(fmt::format("parse frontmatter {}", file_path)));
  std::string books = books_from_path(note);
  auto text_of = [&](std::string_view key) { return front_matter_text(*fm, key); };

  if (text_of("kind") == "period_close_run") {
    std::string period = text_of("period").value_or(parent_folder_name(note));
    if (period.empty()) return {};
    return run_with(db, kInsertRunSql, books, period, text_of("phase"), text_of("steps"), text_of("current_activity"),
                    text_of("status"), text_of("accountant"), text_of("started_at"), text_of("updated_at"), file_path,
                    text_of("closed_via"), text_of("interruptions"));
  }
  auto line_key = text_of("line_key");
  if (!line_key || line_key->empty()) return {};
  std::optional<double> amount = read_amount(front_matter_value(*fm, "amount"));
  return run_with(db, kInsertMaterialSql, *line_key, books, text_of("period"), text_of("kind"),
                  front_matter_integer(*fm, "sort_order").value_or(0), text_of("date"), text_of("vendor"), amount,
                  text_of("currency"), text_of("category"), text_of("receipt_path"), text_of("staged_as"),
                  text_of("confidence"), text_of("status"), text_of("question_slug"), text_of("label"),
                  text_of("source"), text_of("detail"), text_of("why"), text_of("photo_uuid"), text_of("instrument"),
                  text_of("allocation"), text_of("updated_at"), file_path);
}

Result<void> index_period_close_file(RegistryIndex& index, const fs::path& note) {
  auto db = index.lock();
  return write_period_close_rows(*db, note);
}

Result<void> delete_period_close_rows(RegistryIndex& index, const fs::path& note) {
  auto db = index.lock();
  return delete_period_close_rows(*db, note);
}

Result<void> delete_period_close_rows(Connection& db, const fs::path& note) {
  std::string file_path = path_text(note);
  if (auto runs = run_with(db, kDeleteRunsSql, file_path); !runs) return runs;
  return run_with(db, kDeleteMaterialsSql, file_path);
}

}  // namespace qm::index
