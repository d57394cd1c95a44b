#include "core-lib/services/life/life_events.h"

#include <algorithm>
#include <system_error>

#include "base/frontmatter.h"
#include "base/text.h"

namespace qm::life {
namespace fs = std::filesystem;
using codec::yaml::Value;

std::optional<std::string> frontmatter_text(const YamlMap& map, std::string_view key) {
  const Value* v = map.find(key);
  if (!v) return std::nullopt;
  switch (v->kind) {
    case Value::Kind::String:
      return v->text;
    case Value::Kind::U64:
      return std::to_string(v->u64);
    case Value::Kind::I64:
      return std::to_string(v->i64);
    default:
      return std::nullopt;
  }
}

std::vector<models::EventPiece> list_month_events(const fs::path& vault_root, const fs::path& notes_dir,
                                                  std::string_view month) {
  std::vector<models::EventPiece> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(notes_dir / "life" / "events", fs::directory_options::skip_permission_denied, ec);
  if (ec) return out;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) {
      ec.clear();
      continue;
    }
    if (!it->is_regular_file(ec) || it->is_symlink(ec) || it->path().extension() != ".md") continue;
    auto text = read_text_file(it->path());
    if (!text) continue;
    auto split = base::split_frontmatter(*text);
    if (!split) continue;
    auto parsed = codec::yaml::read_mapping(split->frontmatter);
    const YamlMap fm = parsed && parsed->kind == Value::Kind::Mapping ? std::move(*parsed) : YamlMap{};
    const auto start = frontmatter_text(fm, "start");
    const auto end = frontmatter_text(fm, "end");
    const auto own = frontmatter_text(fm, "period");
    std::optional<std::string> own_month = own;
    if (!own_month && start) own_month = start->substr(0, 7);
    bool in_range = false;
    if (start) {
      const std::string s7 = start->substr(0, 7);
      const std::string e7 = end ? end->substr(0, 7) : s7;
      in_range = s7 <= month && month <= e7;
    }
    if (!(own_month == month) && !in_range) continue;
    models::EventPiece piece;
    const fs::path rel = it->path().lexically_relative(vault_root);
    piece.path = !rel.empty() && *rel.begin() != ".." ? rel.generic_string() : it->path().generic_string();
    piece.title = frontmatter_text(fm, "title").value_or(base::lossy_utf8(it->path().stem().string()));
    piece.start = start;
    piece.end = end;
    piece.period = std::string(month);
    piece.status = frontmatter_text(fm, "status").value_or("outline");
    piece.photos = frontmatter_strings(fm, "photos");
    piece.body = std::move(split->body);
    out.push_back(std::move(piece));
  }
  std::sort(out.begin(), out.end(), [](const models::EventPiece& a, const models::EventPiece& b) {
    if (a.start.has_value() != b.start.has_value()) return !a.start.has_value();
    if (a.start != b.start) return *a.start < *b.start;
    return a.path < b.path;
  });
  return out;
}

}  // namespace qm::life
