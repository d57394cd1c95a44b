#include "core-lib/services/life/life_people.h"

#include <algorithm>
#include <system_error>
#include <unordered_map>

#include "core-lib/services/life/life_notes.h"
#include "base/frontmatter.h"
#include "base/text.h"
#include "base/unicode.h"

namespace qm::life {
namespace fs = std::filesystem;
using codec::yaml::Value;

namespace {

std::uint64_t photo_count(const Value* v) {
  while (v && v->kind == Value::Kind::Tagged && !v->items.empty()) v = &v->items.front();
  if (!v) return 0;
  if (v->kind == Value::Kind::U64) return v->u64;
  if (v->kind == Value::Kind::I64 && v->i64 >= 0) return static_cast<std::uint64_t>(v->i64);
  return 0;
}

}  // namespace

models::LifePeopleView list_life_people(const fs::path& registry_dir,
                                        const std::vector<models::LifeNoteSummary>& months) {
  models::LifePeopleView out;
  for (const fs::path& identity : folder_entries(registry_dir)) {
    for (const fs::path& file : folder_entries(identity / "people")) {
      if (file.extension() != ".md") continue;
      auto text = read_text_file(file);
      if (!text) continue;
      auto split = base::split_frontmatter(*text);
      if (!split) continue;
      auto parsed = codec::yaml::read_mapping(split->frontmatter);
      Value fm = parsed && parsed->kind == Value::Kind::Mapping ? std::move(*parsed) : Value{};
      models::LifePerson p;
      auto name = frontmatter_string(fm, "name");
      if (!name) continue;
      p.name = std::move(*name);
      p.relationship = frontmatter_string(fm, "relationship_to_user");
      p.child = p.relationship && base::ascii_lower(*p.relationship) == "child";
      p.slug = frontmatter_string(fm, "slug");
      if (!p.slug) p.slug = base::lossy_utf8(file.stem().string());
      p.photo_count = photo_count(fm.find("photo_count"));
      p.first_seen = frontmatter_string(fm, "first_seen");
      p.last_seen = frontmatter_string(fm, "last_seen");
      p.best_photo = frontmatter_string(fm, "best_photo_uuid");
      const Value* me = fm.find("is_me");
      if (me && me->kind == Value::Kind::Bool && me->boolean) {
        out.me = std::move(p);
      } else {
        out.people.push_back(std::move(p));
      }
    }
  }
  std::unordered_map<std::string, std::size_t> table;
  for (std::size_t i = 0; i < out.people.size(); ++i) {
    const models::LifePerson& p = out.people[i];
    if (p.slug) table["s:" + base::unicode_lower(*p.slug)] = i;
    table.emplace("n:" + base::unicode_lower(p.name), i);
  }
  std::vector<const models::LifeNoteSummary*> sorted;
  for (const auto& m : months) sorted.push_back(&m);
  std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->period < b->period; });
  for (const models::LifeNoteSummary* month : sorted) {
    for (const models::MonthPerson& entry : month->people) {
      std::optional<std::size_t> at;
      if (entry.slug) {
        if (auto f = table.find("s:" + base::unicode_lower(*entry.slug)); f != table.end()) at = f->second;
      }
      if (!at) {
        if (auto f = table.find("n:" + base::unicode_lower(entry.name)); f != table.end()) at = f->second;
      }
      if (!at) {
        models::LifePerson p;
        p.name = entry.name;
        p.slug = entry.slug;
        out.people.push_back(std::move(p));
        at = out.people.size() - 1;
        table["n:" + base::unicode_lower(entry.name)] = *at;
      }
      models::LifePerson& p = out.people[*at];
      if (std::find(p.months.begin(), p.months.end(), month->period) == p.months.end())
        p.months.push_back(month->period);
      if (entry.role) p.role = entry.role;
      if (entry.child) p.child = true;
    }
  }
  std::stable_sort(out.people.begin(), out.people.end(), [](const auto& a, const auto& b) {
    if (a.months.size() != b.months.size()) return a.months.size() > b.months.size();
    if (a.photo_count != b.photo_count) return a.photo_count > b.photo_count;
    return a.name < b.name;
  });
  return out;
}

}  // namespace qm::life
