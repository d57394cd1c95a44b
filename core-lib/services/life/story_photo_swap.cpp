#include "core-lib/services/life/story_photo_swap.h"

#include "core-lib/services/vault_repo/git_calls.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <set>
#include <system_error>
#include <tuple>
#include <unordered_set>

#include "core-lib/services/life/life_notes.h"
#include "core-lib/services/life/life_pieces.h"
#include "base/rfc3339.h"
#include "core/models/vault_layout.h"
#include "core-lib/services/life/life_view.h"
#include "core-lib/services/photo_cloud_ids.h"
#include "core-lib/services/registry_index/statement_helpers.h"
#include "base/log.h"
#include "base/text.h"
#include "decisions/small_parsers.h"

namespace qm::life {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStoryPhotoSwapLog = "quillmoor::services::story_photo_swap";
constexpr std::string_view kColumns =
    "photo_uuid, captured_at, utc_offset, latitude, longitude, identity_id, cloud_identifier, is_favorite";

bool blank(std::string_view s) { return base::trim(s).empty(); }

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t found = text.find(from, at);
    if (found == std::string_view::npos) break;
    out.append(text.substr(at, found - at));
    out.append(to);
    at = found + from.size();
  }
  out.append(text.substr(at));
  return out;
}

// A front-matter line without the deleted photo; the line as it was when it
// is no list item or flow list naming it.
std::optional<std::string> drop_from_line(std::string_view line, std::string_view deleted) {
  std::string_view item = base::trim(line);
  while (item.starts_with('-')) item.remove_prefix(1);
  if (!decisions::unquoted_item_differs(base::trim(item), deleted)) return std::nullopt;
  const std::size_t open = line.find('[');
  const std::size_t close = line.rfind(']');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::string(line);
  std::vector<std::string_view> kept;
  std::string_view inner = line.substr(open + 1, close - open - 1);
  while (true) {
    const std::size_t comma = inner.find(',');
    const std::string_view piece = base::trim(inner.substr(0, comma));
    if (decisions::unquoted_item_differs(piece, deleted)) kept.push_back(piece);
    if (comma == std::string_view::npos) break;
    inner.remove_prefix(comma + 1);
  }
  std::string out(line.substr(0, open));
  out += '[';
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += ", ";
    out.append(kept[i]);
  }
  out += ']';
  out.append(line.substr(close + 1));
  return out;
}

struct PhotoMoment {
  std::string uuid;
  std::int64_t captured_at = 0;
  std::optional<std::int64_t> utc_offset;
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::optional<std::string> identity;
  std::optional<std::string> cloud;
  bool favourite = false;
  bool located() const { return latitude && longitude && !(*latitude == 0.0 && *longitude == 0.0); }
};

std::optional<PhotoMoment> read_photo_moment(const index::Statement& row) {
  index::RowReader r(row);
  PhotoMoment m;
  m.uuid = r.text(0);
  m.captured_at = r.integer(1);
  m.utc_offset = r.optional_integer(2);
  m.latitude = r.optional_real(3);
  m.longitude = r.optional_real(4);
  m.identity = r.optional_text(5);
  m.cloud = r.optional_text(6);
  if (m.cloud && m.cloud->empty()) m.cloud.reset();
  m.favourite = r.optional_integer(7).value_or(0) != 0;
  if (r.failed()) return std::nullopt;
  return m;
}

std::int64_t local_day(std::int64_t at, std::int64_t offset) {
  const std::int64_t s = at + offset;
  return s / 86400 - ((s % 86400 != 0) && s < 0);
}

double distance_m(const PhotoMoment& a, const PhotoMoment& b) {
  constexpr double k = 0.017453292519943295;
  const double lat1 = *a.latitude * k, lat2 = *b.latitude * k;
  const double dlat = lat2 - lat1, dlon = (*b.longitude - *a.longitude) * k;
  const double h = std::sin(dlat / 2) * std::sin(dlat / 2) +
                   std::cos(lat1) * std::cos(lat2) * std::sin(dlon / 2) * std::sin(dlon / 2);
  return 12742000.0 * std::asin(std::sqrt(h));
}

std::string_view library_part(std::string_view cloud) { return cloud.substr(0, cloud.find(':')); }

bool note_was_edited(const YamlMap& fm) {
  const codec::yaml::Value* edited = fm.find("entry_edited");
  if (edited && edited->kind == codec::yaml::Value::Kind::Bool && edited->boolean) return true;
  return frontmatter_string(fm, "status") == "edited" || frontmatter_string(fm, "entry") == "edited";
}

std::set<std::string> photo_references(const YamlMap& fm, std::string_view text) {
  std::set<std::string> refs;
  for (const std::string& item : frontmatter_strings(fm, "photos")) {
    const std::string_view t = base::trim(item);
    if (!t.empty()) refs.emplace(t);
  }
  std::size_t at = 0;
  while ((at = text.find("](photo:", at)) != std::string_view::npos) {
    at += 8;
    std::size_t end = at;
    while (end < text.size()) {
      const base::Utf8Char c = base::decode_utf8_at(text, end);
      if (c.cp == ')' || base::is_white_space(c.cp)) break;
      end += c.len ? c.len : 1;
    }
    if (end > at) refs.emplace(text.substr(at, end - at));
  }
  return refs;
}

bool is_deleted(index::Statement& query, index::Connection& db, const std::string& uuid) {
  query.reset();
  if (!query.bind(1, uuid)) return false;
  bool marked = false;
  while (!marked) {
    auto more = query.step();
    if (!more || !*more) break;
    auto file = query.optional_text(0);
    if (!file || !*file) continue;
    auto note = read_text_file(**file);
    if (!note) continue;
    marked = frontmatter_string(frontmatter_or_empty(*note).frontmatter, "caption_error") == "Deleted from Photos";
  }
  if (!marked) return false;
  auto copies = services::lookup_photo_cloud_id(db, {uuid});
  return !copies || copies->empty();
}

std::optional<std::string> choose_replacement(index::Connection& db, const std::string& deleted,
                                              const std::unordered_set<std::string>& used) {
  auto own = db.prepare("SELECT " + std::string(kColumns) +
                        " FROM registry_items WHERE photo_uuid = ?1 AND captured_at IS NOT NULL LIMIT 1");
  if (!own || !own->bind(1, deleted)) return std::nullopt;
  auto row = own->step();
  if (!row || !*row) return std::nullopt;
  auto gone = read_photo_moment(*own);
  if (!gone) return std::nullopt;
  auto candidates = db.prepare(
      "SELECT " + std::string(kColumns) +
      " FROM registry_items WHERE captured_at BETWEEN ?1 AND ?2 AND item_type = 'photo' AND photo_uuid IS NOT NULL "
      "AND photo_uuid != '' AND visual_status = 'done' AND caption IS NOT NULL AND TRIM(caption) != '' AND "
      "COALESCE(is_hidden, 0) = 0");
  if (!candidates || !candidates->bind(1, gone->captured_at - 3600) || !candidates->bind(2, gone->captured_at + 3600)) {
    return std::nullopt;
  }
  const std::int64_t day =
      local_day(gone->captured_at, gone->utc_offset.value_or(base::local_offset_at(gone->captured_at)));
  using Key = std::tuple<std::int64_t, int, int, std::string>;
  std::optional<Key> best;
  while (true) {
    auto more = candidates->step();
    if (!more || !*more) break;
    auto c = read_photo_moment(*candidates);
    if (!c || c->uuid == gone->uuid || used.contains(c->uuid)) continue;
    const std::int64_t apart = std::llabs(c->captured_at - gone->captured_at);
    if (apart > 3600) continue;
    if (local_day(c->captured_at, gone->utc_offset.value_or(base::local_offset_at(c->captured_at))) != day) continue;
    if (gone->identity && c->identity != gone->identity) continue;
    if (gone->cloud && c->cloud && library_part(*c->cloud) == library_part(*gone->cloud)) continue;
    bool near = false;
    if (gone->located() && c->located()) {
      const double d = distance_m(*gone, *c);
      if (d > 1000) continue;
      near = d <= 250;
    }
    Key key{apart, near ? 0 : 1, c->favourite ? 0 : 1, c->uuid};
    if (!best || key < *best) best = std::move(key);
  }
  if (!best) return std::nullopt;
  return std::get<3>(*best);
}

// The status of one file in the vault's repository says it has changes not
// yet committed.
bool has_uncommitted_changes(const fs::path& vault_root, const fs::path& note) {
  const fs::path rel = note.lexically_relative(vault_root);
  if (rel.empty() || *rel.begin() == "..") return false;
  git_libgit2_init();
  git_repository* repo = nullptr;
  bool changed = false;
  if (git_repository_open_ext(&repo, vault_root.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) == 0) {
    unsigned int flags = 0;
    if (git_status_file(&flags, repo, rel.generic_string().c_str()) == 0) {
      changed = flags != GIT_STATUS_CURRENT && !(flags & GIT_STATUS_IGNORED);
    }
    git_repository_free(repo);
  }
  git_libgit2_shutdown();
  return changed;
}

}  // namespace

std::string rewrite_note_photo(std::string_view text, std::string_view deleted,
                               const std::optional<std::string>& replacement) {
  std::string out;
  std::string_view rest = text;
  if (text.size() >= 4 && text.starts_with("---\n")) {
    const std::size_t p = text.find("\n---", 4);
    if (p != std::string_view::npos) {
      const std::string_view block = text.substr(4, p - 4 + 1);
      rest = text.substr(p + 1);
      out += "---\n";
      std::size_t at = 0;
      while (at < block.size()) {
        std::size_t end = block.find('\n', at);
        end = end == std::string_view::npos ? block.size() : end + 1;
        const std::string_view line = block.substr(at, end - at);
        at = end;
        if (line.find(deleted) == std::string_view::npos) {
          out.append(line);
        } else if (replacement) {
          out += replace_all(line, deleted, *replacement);
        } else if (auto kept = drop_from_line(line, deleted)) {
          out += *kept;
        }
      }
    }
  }
  if (replacement) {
    out += replace_all(rest, "(photo:" + std::string(deleted) + ")", "(photo:" + *replacement + ")");
    return out;
  }
  std::vector<std::string_view> lines;
  for (std::size_t at = 0;;) {
    const std::size_t end = rest.find('\n', at);
    lines.push_back(rest.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  const std::string link = "](photo:" + std::string(deleted) + ")";
  std::vector<std::string> taken;
  bool skip_blank = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (skip_blank && blank(line)) {
      skip_blank = false;
      continue;
    }
    std::string copy(line);
    while (true) {
      const std::size_t found = copy.find(link);
      if (found == std::string::npos) break;
      const std::size_t image = copy.rfind("![", found);
      if (image == std::string::npos) break;
      copy.erase(image, found + link.size() - image);
    }
    if (blank(copy) && !blank(line)) {
      skip_blank = !taken.empty() && blank(taken.back()) && i + 1 < lines.size() && blank(lines[i + 1]);
      continue;
    }
    taken.push_back(std::move(copy));
    skip_blank = false;
  }
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (i) out += '\n';
    out += taken[i];
  }
  return out;
}

std::optional<SwappedNote> swap_story_photos_in_note(index::Connection& db, const std::string& note_path,
                                                     std::string_view text) {
  const YamlMap fm = frontmatter_or_empty(text).frontmatter;
  if (note_was_edited(fm)) return std::nullopt;
  const std::set<std::string> refs = photo_references(fm, text);
  auto query = db.prepare(
      "SELECT file_path FROM registry_items WHERE photo_uuid = ?1 AND item_type = 'photo' AND visual_status IN "
      "('notapplicable', 'not_applicable', 'failed')");
  if (!query) return std::nullopt;
  std::vector<std::string> deleted;
  for (const std::string& uuid : refs) {
    if (is_deleted(*query, db, uuid)) deleted.push_back(uuid);
  }
  if (deleted.empty()) return std::nullopt;
  std::unordered_set<std::string> used(refs.begin(), refs.end());
  SwappedNote out{std::string(text), {}};
  for (const std::string& uuid : deleted) {
    std::optional<std::string> replacement = choose_replacement(db, uuid, used);
    if (replacement) used.insert(*replacement);
    if (out.text.find(uuid) == std::string::npos) continue;
    std::string changed = rewrite_note_photo(out.text, uuid, replacement);
    if (changed == out.text) continue;
    out.text = std::move(changed);
    out.changes.push_back({note_path, uuid, replacement});
  }
  if (out.changes.empty()) return std::nullopt;
  return out;
}

std::vector<StoryPhotoSwap> swap_deleted_story_photos(const fs::path& vault_root, const fs::path& notes_dir,
                                                      index::Connection& db) {
  const fs::path life = notes_dir / "life";
  std::vector<fs::path> notes;
  for (const char* folder : {"months", "weeks", "years", "days", "events", "decades", "periods"}) {
    std::error_code ec;
    fs::recursive_directory_iterator it(life / folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) continue;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) {
        ec.clear();
        continue;
      }
      if (it.depth() >= 3 && it->is_directory(ec)) it.disable_recursion_pending();
      if (it->is_regular_file(ec) && !it->is_symlink(ec) && it->path().extension() == ".md")
        notes.push_back(it->path());
    }
  }
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(life / "eras.md", ec))) notes.push_back(life / "eras.md");
  std::sort(notes.begin(), notes.end());

  std::vector<StoryPhotoSwap> result;
  for (const fs::path& path : notes) {
    auto text = read_text_file(path);
    if (!text) continue;
    auto swapped = swap_story_photos_in_note(db, path.string(), *text);
    if (!swapped) continue;
    if (has_uncommitted_changes(vault_root, path)) {
      log::info(kStoryPhotoSwapLog,
                "story_photo_swap: {} has uncommitted changes; its deleted photo waits for the next sweep",
                path.string());
      continue;
    }
    // The note must still be the one read: an edit made meanwhile is kept.
    if (!write_life_note(path, swapped->text, std::optional<std::string>(*text))) {
      log::warn(kStoryPhotoSwapLog, "story_photo_swap: could not write {}", path.string());
      continue;
    }
    for (const StoryPhotoSwap& c : swapped->changes) {
      if (c.replacement) {
        log::info(kStoryPhotoSwapLog,
                  "story_photo_swap: {}: photo {} was deleted from Photos; {} of the same moment takes its place",
                  path.string(), c.deleted, *c.replacement);
      } else {
        log::info(kStoryPhotoSwapLog,
                  "story_photo_swap: {}: photo {} was deleted from Photos and no photo of that moment fits; taken out",
                  path.string(), c.deleted);
      }
    }
    result.insert(result.end(), swapped->changes.begin(), swapped->changes.end());
  }
  return result;
}

std::size_t run_story_photo_swap(const models::AppConfig& config) {
  if (base::trim(config.quillmoor_path).empty()) return 0;
  const fs::path root = config.quillmoor_path;
  std::error_code ec;
  if (!fs::exists(root / ".tallyfern", ec)) {
    for (const char* old : {".tonewell", ".fennickai", ".hearthly", ".pennyrook", ".lurewell"}) {
      if (fs::exists(root / old, ec)) return 0;
    }
  }
  auto db = open_life_registry_index();
  if (!db) return 0;
  return swap_deleted_story_photos(root, models::notes_dir(config), *db).size();
}

}  // namespace qm::life
