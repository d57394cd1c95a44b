// Rewrites of many vault notes in one pass: moving the photo server's links
// to the daemon's port, and putting notes whose caption was left unfinished
// back into the caption queue. Each runs once on the blocking pool.
//
//   auto [read, rewritten] = rewrite_vault_links(registry, "http://127.0.0.1:21442/",
//       "photo-urls", "http://localhost:21435/", "http://127.0.0.1:21435/");
//
// A note is only written when its text changes, and always through a new
// temporary file of its own beside it renamed over it: a reader sees the old
// note or the new one, never half of one, and a crash leaves the note intact.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace qm::vault {

// Every file under `root` whose extension is exactly "md", folders entered
// recursively in listing order; symbolic links (to files or folders) are
// passed over, and a folder that cannot be listed ends that branch.
std::vector<std::filesystem::path> collect_markdown_files(const std::filesystem::path& root);

// The same files, each handed to `visit` in the same order; a visit may
// replace the file it is given. Holds one folder's names at a time rather
// than the whole list.
using MarkdownVisit = std::function<void(const std::filesystem::path& file)>;
void for_each_markdown_file(const std::filesystem::path& root, const MarkdownVisit& visit);

// The note's whole text when it reads as UTF-8.
std::optional<std::string> read_note_text(const std::filesystem::path& note);

// Writes `text` to the note's temporary file and renames it over the note.
// On failure the temporary file is removed and the note is as it was.
Result<void> replace_note_text(const std::filesystem::path& note, std::string_view text);

struct LinkRewriteCounts {
  std::size_t read = 0;       // Markdown files read as UTF-8
  std::size_t rewritten = 0;  // files whose text changed and was written
  friend bool operator==(const LinkRewriteCounts&, const LinkRewriteCounts&) = default;
};

// Replaces every `old_prefix_1`, then every `old_prefix_2`, by `new_prefix`
// in each Markdown file under `root`. Unreadable entries are skipped
// silently; a failed write logs "{migration}: write failed for {path}: {error}"
// at warn level and the pass goes on. Never fails as a whole.
LinkRewriteCounts rewrite_vault_links(const std::filesystem::path& root, std::string_view new_prefix,
                                      std::string_view migration_id, std::string_view old_prefix_1,
                                      std::string_view old_prefix_2);

// A note's new text, or none to leave it alone.
using RewriteRule = std::function<std::optional<std::string>(std::string_view text)>;

// Applies `rule` to each Markdown file under `root` whose text contains
// `needle`; answers the number of notes whose text changed and was replaced.
// Every per-file failure leaves that file as it was, silently.
std::size_t requeue_notes_by_scan(const std::filesystem::path& root, std::string_view needle, const RewriteRule& rule);

// Puts one asset note back into the caption queue: when its front matter
// says `visual_status: processing` and its lock (if any) no longer counts, clears `lock` and sets `status` and `visual_status` to pending,
// keeping the body. Answers whether the note was rewritten; a note that
// cannot be read, parsed, composed or replaced is left as it was.
bool requeue_caption_note(const std::filesystem::path& note);

}  // namespace qm::vault
