#include "core-lib/services/life/life_notes.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <system_error>

#include "codec/yaml_writer.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/vault/question_cards.h"
#include "base/atomic_write.h"
#include "base/civil_days.h"
#include "base/rfc3339.h"
#include "base/frontmatter.h"
#include "base/text.h"
#include "core/models/vault_layout.h"
#include "decisions/answer_attachment.h"
#include "platform/files.h"

namespace qm::life {
namespace fs = std::filesystem;
using codec::yaml::Value;

namespace {

Value empty_mapping() {
  Value v;
  v.kind = Value::Kind::Mapping;
  return v;
}

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string path_text(const fs::path& p) { return p.string(); }

void write_value(codec::YamlWriter& w, const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null:
      w.null();
      break;
    case Value::Kind::Bool:
      w.boolean(v.boolean);
      break;
    case Value::Kind::U64:
      w.u64(v.u64);
      break;
    case Value::Kind::I64:
      w.i64(v.i64);
      break;
    case Value::Kind::F64:
      w.f64(v.f64);
      break;
    case Value::Kind::String:
      w.string(v.text);
      break;
    case Value::Kind::Sequence:
      w.begin_array();
      for (const Value& item : v.items) write_value(w, item);
      w.end_array();
      break;
    case Value::Kind::Mapping:
      w.begin_object();
      for (const auto& [key, value] : v.entries) {
        write_value(w, key);
        write_value(w, value);
      }
      w.end_object();
      break;
    case Value::Kind::Tagged: {
      const std::size_t at = w.buffer().size();
      if (v.items.empty()) {
        w.null();
      } else {
        write_value(w, v.items.front());
      }
      // The node keeps its local tag, so a `!done` value reads back as written.
      if (at < w.buffer().size()) w.buffer()[at].tag = "!" + v.text;
      break;
    }
  }
}

}  // namespace

FrontmatterAndBody frontmatter_or_empty(std::string_view text) {
  auto split = base::split_frontmatter(text);
  if (!split) return {empty_mapping(), std::string(text)};
  auto map = codec::yaml::read_mapping(split->frontmatter);
  if (!map || map->kind != Value::Kind::Mapping) return {empty_mapping(), std::move(split->body)};
  return {std::move(*map), std::move(split->body)};
}

std::optional<std::string> frontmatter_string(const YamlMap& map, std::string_view key) {
  const Value* v = map.find(key);
  if (!v || v->kind != Value::Kind::String) return std::nullopt;
  std::string_view t = base::trim(v->text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::vector<std::string> frontmatter_strings(const YamlMap& map, std::string_view key) {
  std::vector<std::string> out;
  const Value* v = map.find(key);
  if (!v || v->kind != Value::Kind::Sequence) return out;
  for (const Value& item : v->items) {
    const Value* inner = &item;
    if (inner->kind == Value::Kind::Tagged && !inner->items.empty()) inner = &inner->items.front();
    if (inner->kind == Value::Kind::String) out.push_back(inner->text);
  }
  return out;
}

std::optional<models::MonthPerson> read_person_entry(const codec::yaml::Value& value) {
  using Kind = codec::yaml::Value::Kind;
  if (value.kind == Kind::String) {
    std::string_view name = base::trim(value.text);
    if (name.empty()) return std::nullopt;
    return models::MonthPerson{std::string(name), std::nullopt, std::nullopt, false};
  }
  if (value.kind != Kind::Mapping) return std::nullopt;
  auto name = frontmatter_string(value, "name");
  if (!name) return std::nullopt;
  const codec::yaml::Value* child = value.find("child");
  return models::MonthPerson{std::move(*name), frontmatter_string(value, "slug"), frontmatter_string(value, "role"),
                             child && child->kind == Kind::Bool && child->boolean};
}

std::vector<models::MonthPerson> frontmatter_people(const YamlMap& map, std::size_t limit) {
  std::vector<models::MonthPerson> out;
  const Value* v = map.find("people");
  if (!v || v->kind != Value::Kind::Sequence) return out;
  for (const Value& item : v->items) {
    if (out.size() >= limit) break;
    if (auto person = read_person_entry(item)) out.push_back(std::move(*person));
  }
  return out;
}

Result<std::string> yaml_mapping_text(const YamlMap& map) {
  codec::YamlWriter w;
  write_value(w, map);
  return w.text();
}

void set_yaml_key(YamlMap& map, std::string_view key, Value value) {
  for (auto& [k, v] : map.entries) {
    if (k.kind == Value::Kind::String && k.text == key) {
      v = std::move(value);
      return;
    }
  }
  map.entries.emplace_back(Value::string(std::string(key)), std::move(value));
}

std::vector<fs::path> folder_entries(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    out.push_back(it->path());
  }
  return out;
}

std::optional<std::string> read_text_file(const fs::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes || !base::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

Result<void> write_life_note(const fs::path& path, std::string_view text,
                             const std::optional<std::optional<std::string>>& expected) {
  base::AtomicWriteOptions options;
  if (expected) {
    options.before_rename = [&]() -> Result<void> {
      std::error_code ec;
      const bool exists = fs::exists(path, ec);
      std::optional<std::string> now;
      if (exists) {
        auto bytes = platform::read_file(path);
        if (!bytes) return fail(fmt::format("changed meanwhile: {}", path.string()));
        now = std::move(*bytes);
      }
      if (now != *expected) return fail(fmt::format("changed meanwhile: {}", path.string()));
      return {};
    };
  }
  options.follow_link = true;
  return base::write_file_atomically(path, text, options);
}

fs::path life_notes_dir() {
  auto config = config::load_config();
  return models::notes_dir(config ? *config : models::default_app_config()) / "life";
}
fs::path life_months_dir() { return life_notes_dir() / "months"; }
fs::path life_years_dir() { return life_notes_dir() / "years"; }

std::optional<fs::path> questions_dir(const fs::path& vault_root) {
  auto config = config::load_config();
  if (!config || !config->active_identity_id) return std::nullopt;
  return vault::identity_questions_dir(vault_root / "Registry", *config->active_identity_id);
}

bool is_month_key(std::string_view key) {
  if (key.size() != 7 || key[4] != '-' || !is_digits(key.substr(0, 4)) || !is_digits(key.substr(5, 2))) return false;
  const int month = (key[5] - '0') * 10 + (key[6] - '0');
  return month >= 1 && month <= 12;
}

std::optional<fs::path> month_note_path(const fs::path& months_dir, std::string_view key) {
  if (!is_month_key(key)) return std::nullopt;
  return months_dir / std::string(key.substr(0, 4)) / (std::string(key.substr(5, 2)) + ".md");
}

std::optional<fs::path> year_note_path(const fs::path& years_dir, std::string_view year) {
  if (year.size() != 4 || !is_digits(year)) return std::nullopt;
  return years_dir / (std::string(year) + ".md");
}

models::LifeNoteSummary life_note_summary(std::string_view key, const YamlMap& fm) {
  models::LifeNoteSummary s;
  s.period = std::string(key);
  s.has_entry = frontmatter_string(fm, "entry").has_value();
  s.title = frontmatter_string(fm, "entry_title");
  const Value* edited = fm.find("entry_edited");
  s.edited = edited && edited->kind == Value::Kind::Bool && edited->boolean;
  s.photos = frontmatter_strings(fm, "photos");
  if (s.photos.size() > 3) s.photos.resize(3);
  s.written_at = frontmatter_string(fm, "entry_written_at");
  s.people = frontmatter_people(fm, 8);
  return s;
}

namespace {

models::LifeNoteDetail detail_of(std::string_view key, const fs::path& path, const std::string& text) {
  FrontmatterAndBody note = frontmatter_or_empty(text);
  return {life_note_summary(key, note.frontmatter), std::string(base::trim(note.body)), path_text(path)};
}

std::optional<models::LifeNoteDetail> read_detail(const std::optional<fs::path>& path, std::string_view key) {
  if (!path) return std::nullopt;
  auto text = read_text_file(*path);
  if (!text) return std::nullopt;
  return detail_of(key, *path, *text);
}

std::string name_of(const fs::path& p) { return base::lossy_utf8(p.filename().string()); }

std::optional<std::string> md_stem(const std::string& name) {
  if (name.size() <= 2 || !name.ends_with(".md")) return std::nullopt;
  return name.substr(0, name.size() - 3);
}

}  // namespace

std::vector<models::LifeNoteSummary> list_life_months(const fs::path& months_dir) {
  std::vector<models::LifeNoteSummary> out;
  for (const fs::path& year : folder_entries(months_dir)) {
    const std::string y = name_of(year);
    for (const fs::path& file : folder_entries(year)) {
      auto stem = md_stem(name_of(file));
      if (!stem) continue;
      const std::string key = y + "-" + *stem;
      if (!month_note_path(months_dir, key)) continue;
      const std::string text = read_text_file(file).value_or(std::string());
      out.push_back(life_note_summary(key, frontmatter_or_empty(text).frontmatter));
    }
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.period > b.period; });
  return out;
}

std::optional<models::LifeNoteDetail> read_life_month(const fs::path& months_dir, std::string_view key) {
  return read_detail(month_note_path(months_dir, key), key);
}

std::optional<models::LifeNoteDetail> read_life_year(const fs::path& years_dir, std::string_view year) {
  return read_detail(year_note_path(years_dir, year), year);
}

std::vector<models::LifeYear> list_life_years(const fs::path& years_dir, const fs::path& months_dir) {
  const std::vector<models::LifeNoteSummary> months = list_life_months(months_dir);
  std::set<std::string, std::greater<>> years;
  std::map<std::string, std::vector<models::LifeNoteSummary>> by_year;
  for (const auto& m : months) {
    years.insert(m.period.substr(0, 4));
    by_year[m.period.substr(0, 4)].push_back(m);
  }
  for (const fs::path& file : folder_entries(years_dir)) {
    auto stem = md_stem(name_of(file));
    if (stem && year_note_path(years_dir, *stem)) years.insert(*stem);
  }
  std::vector<models::LifeYear> out;
  for (const std::string& y : years) {
    std::string text;
    if (auto path = year_note_path(years_dir, y)) text = read_text_file(*path).value_or(std::string());
    out.push_back({life_note_summary(y, frontmatter_or_empty(text).frontmatter), std::move(by_year[y])});
  }
  return out;
}

namespace {

// The month note is also the monthly rollup note of the same month: a note
// the life story starts gets the rollup record's keys as well, so that the
// rollup readers (the reconciler, the processor) read it as the month's
// rollup, done, instead of failing on it. Keys already there are kept.
void keep_monthly_rollup_keys(YamlMap& fm, std::string_view key) {
  if (fm.find("type")) return;
  const auto number = [](std::int64_t n) {
    Value v;
    v.kind = Value::Kind::I64;
    v.i64 = n;
    return v;
  };
  const int year = std::stoi(std::string(key.substr(0, 4)));
  const unsigned month = static_cast<unsigned>(std::stoi(std::string(key.substr(5, 2))));
  const std::int64_t first = base::days_from_civil(year, month, 1);
  const std::int64_t next =
      month == 12 ? base::days_from_civil(year + 1, 1, 1) : base::days_from_civil(year, month + 1, 1);
  set_yaml_key(fm, "type", Value::string("monthly-rollup"));
  set_yaml_key(fm, "year", number(year));
  set_yaml_key(fm, "month", number(month));
  set_yaml_key(fm, "date_start", Value::string(base::civil_day_text_of_days(first)));
  set_yaml_key(fm, "date_end", Value::string(base::civil_day_text_of_days(next - 1)));
  set_yaml_key(fm, "period", Value::string("month"));
  if (!fm.find("rollup_version")) set_yaml_key(fm, "rollup_version", Value::string("static-v1"));
  if (!fm.find("lock")) set_yaml_key(fm, "lock", Value{});
  if (!fm.find("created_at")) {
    const auto now = base::UtcTime::from(std::chrono::system_clock::now());
    set_yaml_key(fm, "created_at", Value::string(base::format_rfc3339(now, "+00:00")));
  }
}

}  // namespace

Result<models::LifeNoteDetail> edit_life_month(const fs::path& months_dir, std::string_view key,
                                               std::string_view body) {
  auto path = month_note_path(months_dir, key);
  if (!path) return fail(fmt::format("not a month: {}", key));
  std::optional<std::string> before;
  {
    std::error_code ec;
    if (fs::exists(*path, ec)) {
      auto bytes = platform::read_file(*path);
      if (bytes) before = std::move(*bytes);
    }
  }
  const std::string old_text = before && base::is_valid_utf8(*before) ? *before : std::string();
  YamlMap fm = frontmatter_or_empty(old_text).frontmatter;
  set_yaml_key(fm, "entry", Value::string(frontmatter_string(fm, "entry").value_or("drafted")));
  Value yes;
  yes.kind = Value::Kind::Bool;
  yes.boolean = true;
  set_yaml_key(fm, "entry_edited", yes);
  if (!fm.find("rollup_type")) {
    set_yaml_key(fm, "rollup_type", Value::string("monthly"));
    set_yaml_key(fm, "rollup_status", Value::string("done"));
  }
  keep_monthly_rollup_keys(fm, key);
  auto yaml = yaml_mapping_text(fm);
  if (!yaml) return std::unexpected(yaml.error());
  std::string text = "---\n" + *yaml;
  if (!text.ends_with('\n')) text += '\n';
  text += "---\n\n";
  text += base::trim(body);
  text += "\n";
  // A story round that rewrote the note since it was read wins: the person
  // is told instead of the round's text being lost.
  if (auto written = write_life_note(*path, text, std::optional<std::optional<std::string>>(before)); !written) {
    return std::unexpected(written.error());
  }
  auto back = read_life_month(months_dir, key);
  if (!back) return fail(fmt::format("saved but could not read back {}", key));
  return std::move(*back);
}

}  // namespace qm::life
