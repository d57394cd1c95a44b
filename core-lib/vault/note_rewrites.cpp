#include "core-lib/vault/note_rewrites.h"

#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/frontmatter.h"
#include "base/log.h"
#include "base/text.h"
#include "core/models/asset_frontmatter.h"
#include "core/models/asset_lock.h"
#include "platform/files.h"

namespace qm::vault {
namespace fs = std::filesystem;
namespace {

// The link rewrite is the photo-URL migration's pass, and logs under it.
constexpr std::string_view kNoteRewritesLog = "quillmoor::services::migrations::photo_url_v1";

// One folder's entries are listed before any is visited: a visit may
// replace a note (a new file renamed over it), and a folder changed while it
// is being listed may show an entry twice or not at all. Only the names are
// kept, so a vault of many notes costs one folder's names at a time.
void visit_folder(const fs::path& folder, const MarkdownVisit& visit) {
  struct Entry {
    std::string name;
    bool folder = false;
  };
  std::vector<Entry> entries;
  {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::directory_entry& entry = *it;
      std::error_code type_ec;
      auto status = entry.symlink_status(type_ec);
      if (type_ec || fs::is_symlink(status)) continue;
      if (fs::is_directory(status)) {
        entries.push_back({entry.path().filename().native(), true});
      } else if (fs::is_regular_file(status) && entry.path().extension() == ".md" &&
                 base::is_valid_utf8(entry.path().filename().native())) {
        entries.push_back({entry.path().filename().native(), false});
      }
    }
  }
  for (const Entry& entry : entries) {
    if (entry.folder)
      visit_folder(folder / entry.name, visit);
    else
      visit(folder / entry.name);
  }
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos).append(to);
  }
  if (pos == 0) return;
  out.append(text, pos);
  text = std::move(out);
}

}  // namespace

void for_each_markdown_file(const fs::path& root, const MarkdownVisit& visit) { visit_folder(root, visit); }

std::vector<fs::path> collect_markdown_files(const fs::path& root) {
  std::vector<fs::path> files;
  for_each_markdown_file(root, [&](const fs::path& file) { files.push_back(file); });
  return files;
}

std::optional<std::string> read_note_text(const fs::path& note) {
  auto bytes = base::read_bounded(note, base::FileKind::note);
  if (!bytes || !base::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

Result<void> replace_note_text(const fs::path& note, std::string_view text) {
  return base::write_file_atomically(note, text, base::following_a_link());
}

LinkRewriteCounts rewrite_vault_links(const fs::path& root, std::string_view new_prefix, std::string_view migration_id,
                                      std::string_view old_prefix_1, std::string_view old_prefix_2) {
  LinkRewriteCounts counts;
  for_each_markdown_file(root, [&](const fs::path& file) {
    auto text = read_note_text(file);
    if (!text) return;
    ++counts.read;
    if (text->find(old_prefix_1) == std::string::npos && text->find(old_prefix_2) == std::string::npos) return;
    std::string result = *text;
    replace_all(result, old_prefix_1, new_prefix);
    replace_all(result, old_prefix_2, new_prefix);
    if (result == *text) return;
    if (auto written = replace_note_text(file, result); !written) {
      log::warn(kNoteRewritesLog, "{}: write failed for {}: {}", migration_id, file.string(),
                written.error().display());
      return;
    }
    ++counts.rewritten;
  });
  return counts;
}

std::size_t requeue_notes_by_scan(const fs::path& root, std::string_view needle, const RewriteRule& rule) {
  std::size_t count = 0;
  for_each_markdown_file(root, [&](const fs::path& file) {
    auto text = read_note_text(file);
    if (!text || text->find(needle) == std::string::npos) return;
    auto result = rule(*text);
    if (!result || *result == *text) return;
    if (replace_note_text(file, *result)) ++count;
  });
  return count;
}

bool requeue_caption_note(const fs::path& note) {
  auto text = read_note_text(note);
  if (!text) return false;
  auto frontmatter = models::extract_transcription_text(*text);
  if (!frontmatter) return false;
  if (frontmatter->visual_status != models::VisualStatus::processing) return false;
  if (frontmatter->lock && models::asset_lock_is_active(*frontmatter)) return false;
  frontmatter->lock.reset();
  frontmatter->status = models::AssetStatus::pending;
  frontmatter->visual_status = models::VisualStatus::pending;
  auto split = base::split_frontmatter(*text);
  if (!split) return false;
  auto composed = models::compose_asset_markdown(*frontmatter, split->body);
  if (!composed || *composed == *text) return false;
  return replace_note_text(note, *composed).has_value();
}

}  // namespace qm::vault
