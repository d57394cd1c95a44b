#include "core-lib/services/migrations/data_jobs.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <initializer_list>
#include <utility>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/migrations/note_lines.h"
#include "core-lib/services/migrations/voice_memos_db.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/vault/vault_paths.h"
#include "core-lib/services/vault/vault_skeleton.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/frontmatter.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "core-lib/vault/note_rewrites.h"
#include "core/models/asset_frontmatter.h"
#include "core/models/vault_layout.h"
#include "platform/files.h"

namespace qm::migrations {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kCloudDedupTarget = "quillmoor::services::migrations::cloud_id_dedup";
constexpr std::string_view kVoiceDedupTarget = "quillmoor::services::migrations::voice_memo_dedup";
constexpr std::string_view kRenameTarget = "quillmoor::services::migrations::cloud_id_rename";
constexpr std::string_view kTitleTarget = "quillmoor::services::migrations::voice_memo_title_backfill";
constexpr std::string_view kIndexMissing = "Registry index not found \xe2\x80\x94 run indexing first";
constexpr std::uint64_t kDedupInterval = 500;

// One progress event: the counts of its payload, `message` and `done`.
void emit_progress(const runtime::EventEmitter& e, std::string_view event,
                   std::initializer_list<std::pair<std::string_view, std::uint64_t>> counts, std::string_view message,
                   bool done) {
  json::Value p = json::Value::object();
  for (const auto& [key, count] : counts) p[key] = static_cast<unsigned long long>(count);
  p["message"] = message;
  p["done"] = done;
  e.emit(event, std::move(p));
}

void emit_dedup(const runtime::EventEmitter& e, std::string_view event, std::uint64_t processed, std::uint64_t total,
                std::uint64_t deleted, std::string_view message, bool done) {
  emit_progress(e, event, {{"groups_processed", processed}, {"groups_total", total}, {"files_deleted", deleted}},
                message, done);
}

void emit_rename(const runtime::EventEmitter& e, std::uint64_t renamed, std::uint64_t total, std::string_view message,
                 bool done) {
  const std::uint64_t percent = total == 0 ? 0 : renamed * 100 / total;
  emit_progress(e, "cloud-id-rename-progress", {{"progress", percent}, {"renamed", renamed}, {"total", total}}, message,
                done);
}

void emit_backfill(const runtime::EventEmitter& e, std::uint64_t processed, std::uint64_t total, std::uint64_t updated,
                   std::string_view message, bool done) {
  emit_progress(e, "cloud-id-backfill-progress",
                {{"files_processed", processed}, {"files_total", total}, {"files_updated", updated}}, message, done);
}

void emit_titles(const runtime::EventEmitter& e, std::uint64_t scanned, std::uint64_t total, std::uint64_t updated,
                 std::string_view message, bool done) {
  emit_progress(e, "voice-memo-title-backfill-progress", {{"scanned", scanned}, {"total", total}, {"updated", updated}},
                message, done);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view unquote(std::string_view s) {
  while (s.starts_with('"')) s.remove_prefix(1);
  while (s.ends_with('"')) s.remove_suffix(1);
  return s;
}

bool inside(const fs::path& path, const fs::path& folder) {
  return base::path_lies_under(path.lexically_normal(), folder.lexically_normal());
}

// The note at `path` exists and its front matter carries `value` under
// `key`. A note that cannot be read does not confirm.
bool note_confirms(const fs::path& path, std::string_view key, std::string_view value) {
  auto text = vault::read_note_text(path);
  if (!text) return false;
  auto block = base::find_frontmatter(*text);
  if (!block) return false;
  for (const std::string& line : note_lines(*block)) {
    const std::string_view l = line;
    if (!l.starts_with(key) || l.substr(key.size(), 1) != ":") continue;
    std::string_view got = trim(l.substr(key.size() + 1));
    if (got.size() >= 2 && got.front() == '\'' && got.back() == '\'') got = got.substr(1, got.size() - 2);
    return unquote(got) == value;
  }
  return false;
}

struct DedupTexts {
  std::string_view event, querying, nothing, found, summary_suffix;
};

// The checks before a group's deletions; false leaves the group untouched.
bool group_confirmed(const std::vector<std::string>& ranked, const fs::path& registry, std::string_view field,
                     std::string_view value, std::string_view target) {
  for (const std::string& p : ranked) {
    if (!inside(p, registry)) {
      log::warn(target, "Dedup: skipping group {}: {} lies outside the registry folder", value, p);
      return false;
    }
  }
  if (!note_confirms(ranked.front(), field, value)) {
    log::warn(target, "Dedup: skipping group {}: the note to keep ({}) is gone or no longer carries it", value,
              ranked.front());
    return false;
  }
  for (std::size_t i = 1; i < ranked.size(); ++i) {
    if (services::entry_present(ranked[i]) && !note_confirms(ranked[i], field, value)) {
      log::warn(target, "Dedup: skipping group {}: {} no longer carries it", value, ranked[i]);
      return false;
    }
  }
  return true;
}

Result<fs::path> index_path_or_missing(const runtime::EventEmitter& e, std::string_view event) {
  emit_dedup(e, event, 0, 0, 0, "Opening registry index...", false);
  const fs::path db = index::registry_index_db_path();
  if (!services::entry_present(db)) {
    emit_dedup(e, event, 0, 0, 0, kIndexMissing, true);
    return fail(std::string(kIndexMissing));
  }
  return db;
}

fs::path registry_folder() {
  auto config = config::load_config();
  return config ? models::registry_dir(*config) : fs::path();
}

}  // namespace

std::int32_t dedup_note_score(const fs::path& note) {
  auto text = base::read_bounded(note, base::FileKind::note);
  if (!text || !base::is_valid_utf8(*text)) return 0;
  std::int32_t score = 0;
  for (const std::string& l : note_lines(*text, 50)) {
    if (l.starts_with("caption:") && l.size() >= 11) score += 40;
    if (l.starts_with("triage_status:")) score += 25;
    if (l == "audio_status: done") score += 10;
    if (l == "visual_status: done") score += 20;
    if (l.starts_with("transcription:") && l.size() >= 17) score += 5;
    if (l.starts_with("people:") && l.size() >= 9) score += 5;
    if (l.starts_with("location_name:") && l.size() >= 16) score += 5;
  }
  return score;
}

std::uint64_t voice_memo_keep_score(const services::VoiceMemoRow& row) {
  std::uint64_t score = static_cast<std::uint64_t>(std::clamp<std::int64_t>(row.transcript_len, 0, 10000));
  if (row.accepted) score += 50000;
  if (row.only_txt) score += 30000;
  if (row.audio_done) score += 20000;
  return score;
}

bool path_in_capture_date_folder(std::string_view path, std::optional<std::int64_t> captured_at) {
  if (!captured_at) return false;
  const std::chrono::sys_seconds t{std::chrono::seconds(*captured_at)};
  const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(t)};
  if (!ymd.ok() || static_cast<int>(ymd.year()) < 0 || static_cast<int>(ymd.year()) > 9999) return false;
  const std::string folder = fmt::format("/{:04}/{:02}/{:02}/", static_cast<int>(ymd.year()),
                                         static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return path.find(folder) != std::string_view::npos;
}

std::string cloud_id_file_stem(std::string_view cloud_identifier) {
  std::string stem(cloud_identifier);
  std::replace(stem.begin(), stem.end(), '/', '_');
  return stem;
}

std::optional<std::string> insert_cloud_identifier_line(std::string_view text, std::string_view cloud_identifier) {
  if (text.find("cloud_identifier:") != std::string_view::npos) return std::nullopt;
  std::string out;
  bool inserted = false;
  for (const std::string& line : note_lines(text)) {
    out += line;
    out += '\n';
    if (line.size() >= 18 && line.starts_with("local_identifier: ")) {
      out += "cloud_identifier: ";
      out += cloud_identifier;
      out += '\n';
      inserted = true;
    }
  }
  if (!inserted) return std::nullopt;
  return out;
}

namespace {

// One duplicate group, best note first, with what each note's log lines say
// about its rank ("score N" or "score N, transcript_len M").
struct RankedGroup {
  std::string key;
  std::vector<std::string> paths;
  std::vector<std::string> ranks;
};

// The texts and the front-matter key that tell one cleanup from the other.
struct DedupJob {
  std::string_view event, target, key, querying, nothing, found, summary;
  std::string_view deleted, delete_failed, keeping;  // keeping: empty for none
};

// The procedure both cleanups follow: the index's groups, ranked, and every
// note but the best deleted where the group is confirmed (group_confirmed).
template <class Query, class Rank>
Result<std::string> run_dedup(const runtime::EventEmitter& e, const DedupJob& job, Query query, Rank rank) {
  auto db = index_path_or_missing(e, job.event);
  if (!db) return fail(std::move(db.error()));
  emit_dedup(e, job.event, 0, 0, 0, job.querying, false);
  auto groups = query(*db);
  if (!groups) return fail(fmt::format("sqlite: {}", groups.error().display()));
  if (groups->empty()) {
    emit_dedup(e, job.event, 0, 0, 0, job.nothing, true);
    return std::string(job.nothing);
  }
  const fs::path registry = registry_folder();
  const std::uint64_t total = groups->size();
  emit_dedup(e, job.event, 0, total, 0, fmt::format(fmt::runtime(job.found), total), false);
  std::uint64_t processed = 0, deleted = 0;
  for (const auto& raw : *groups) {
    const RankedGroup group = rank(raw);
    if (group_confirmed(group.paths, registry, job.key, group.key, job.target)) {
      if (!job.keeping.empty()) {
        log::info(job.target, fmt::runtime(job.keeping), group.paths.front(), group.ranks.front());
      }
      for (std::size_t i = 1; i < group.paths.size(); ++i) {
        const fs::path path = group.paths[i];
        if (!services::entry_present(path)) continue;
        std::error_code ec;
        if (fs::remove(path, ec)) {
          ++deleted;
          log::info(job.target, fmt::runtime(job.deleted), path.string(), group.ranks[i]);
        } else {
          log::warn(job.target, fmt::runtime(job.delete_failed), path.string(), ec.message());
        }
      }
    }
    ++processed;
    if (processed % kDedupInterval == 0) {
      emit_dedup(e, job.event, processed, total, deleted,
                 fmt::format("Processed {}/{} groups, deleted {} files...", processed, total, deleted), false);
    }
  }
  const std::string summary = fmt::format(fmt::runtime(job.summary), processed, deleted);
  emit_dedup(e, job.event, processed, total, deleted, summary, true);
  return summary;
}

}  // namespace

Result<std::string> dedup_cloud_ids(const runtime::EventEmitter& e) {
  const DedupJob job{
      .event = "cloud-id-dedup-progress",
      .target = kCloudDedupTarget,
      .key = "cloud_identifier",
      .querying = "Querying for duplicate cloud identifiers...",
      .nothing = "No duplicate cloud identifiers found \xe2\x80\x94 nothing to deduplicate",
      .found = "Found {} groups with duplicate cloud identifiers",
      .summary = "Cloud identifier dedup complete: {} duplicate groups processed, {} stale files deleted",
      .deleted = "Dedup: deleted stale file {} ({})",
      .delete_failed = "Failed to delete stale dedup file {}: {}",
      .keeping = "",
  };
  auto rank = [](const services::CloudIdDuplicates& raw) {
    std::vector<std::pair<std::int32_t, std::string>> scored;
    for (const std::string& p : raw.file_paths) scored.emplace_back(dedup_note_score(p), p);
    std::stable_sort(scored.begin(), scored.end(), [](auto& a, auto& b) { return a.first > b.first; });
    RankedGroup group{raw.cloud_identifier, {}, {}};
    for (auto& [score, path] : scored) {
      group.paths.push_back(path);
      group.ranks.push_back(fmt::format("score {}", score));
    }
    return group;
  };
  return run_dedup(e, job, services::find_cloud_id_duplicates, rank);
}

Result<std::string> dedup_voice_memos(const runtime::EventEmitter& e) {
  const DedupJob job{
      .event = "voice-memo-dedup-progress",
      .target = kVoiceDedupTarget,
      .key = "source_file_xxhash",
      .querying = "Querying for duplicate voice memo hashes...",
      .nothing = "No duplicate voice memos found \xe2\x80\x94 nothing to deduplicate",
      .found = "Found {} groups of duplicate voice memos",
      .summary =
          "Voice memo dedup complete: {} duplicate groups processed, {} stale files deleted. Re-index to "
          "refresh the registry.",
      .deleted = "Voice memo dedup: deleted {} ({})",
      .delete_failed = "Voice memo dedup: failed to delete {}: {}",
      .keeping = "Voice memo dedup: keeping {} ({})",
  };
  auto rank = [](const services::VoiceMemoDuplicates& raw) {
    std::vector<services::VoiceMemoRow> rows = raw.rows;
    std::stable_sort(rows.begin(), rows.end(), [](const services::VoiceMemoRow& a, const services::VoiceMemoRow& b) {
      const std::uint64_t sa = voice_memo_keep_score(a), sb = voice_memo_keep_score(b);
      if (sa != sb) return sa > sb;
      const bool da = path_in_capture_date_folder(a.file_path, a.captured_at);
      const bool db = path_in_capture_date_folder(b.file_path, b.captured_at);
      if (da != db) return da;
      if (a.file_mtime.has_value() != b.file_mtime.has_value()) return a.file_mtime.has_value();
      return a.file_mtime && *a.file_mtime > *b.file_mtime;
    });
    RankedGroup group{raw.hash, {}, {}};
    for (const services::VoiceMemoRow& r : rows) {
      group.paths.push_back(r.file_path);
      group.ranks.push_back(fmt::format("score {}, transcript_len {}", voice_memo_keep_score(r), r.transcript_len));
    }
    return group;
  };
  return run_dedup(e, job, services::find_voice_memo_duplicates, rank);
}

namespace {

// The registry folder and the active identity's photos folder.
Result<std::pair<fs::path, fs::path>> identity_photos() {
  auto config = config::load_config();
  if (!config) return fail(std::move(config.error()));
  auto folder = base::resolve_identity_folder(*config, base::machine_name(), '/');
  if (!folder) return fail("No active identity configured");
  const fs::path registry = models::registry_dir(*config);
  return std::pair{registry, registry / *folder / "photos"};
}

}  // namespace

Result<std::string> rename_cloud_id_files(const runtime::EventEmitter& e) {
  auto folders = identity_photos();
  if (!folders) return fail(std::move(folders.error()));
  const fs::path photos = folders->second;
  if (!services::entry_present(photos)) return std::string("No photos directory found");
  auto files = base::list_asset_files(photos);
  if (!files) return fail(std::move(files.error()));
  const std::uint64_t total = files->size();
  emit_rename(e, 0, total, fmt::format("Scanning {} photo files...", total), false);
  std::uint64_t renamed = 0, examined = 0;
  std::uint32_t skipped = 0, errors = 0;
  for (const fs::path& file : *files) {
    ++examined;
    const std::string stem = file.stem().string();
    if (file.filename().empty() || !base::is_valid_utf8(stem)) continue;
    if (stem.empty() || stem.find('-') == std::string::npos) {
      ++skipped;
      continue;
    }
    auto text = vault::read_note_text(file);
    if (!text) {
      ++errors;
      continue;
    }
    std::string id;
    for (const std::string& line : note_lines(*text)) {
      if (line.size() < 2) continue;
      if (line.starts_with("# ")) break;
      if (line.size() >= 18 && line.starts_with("cloud_identifier: ")) {
        id = std::string(unquote(trim(std::string_view(line).substr(18))));
        break;
      }
    }
    if (id.empty()) {
      ++skipped;
      continue;
    }
    const std::string wanted = cloud_id_file_stem(id);
    // A name that would leave the note's folder is not a file name.
    if (wanted == stem || wanted == "." || wanted == ".." || wanted.find('\\') != std::string::npos ||
        wanted.find('\0') != std::string::npos) {
      ++skipped;
      continue;
    }
    const fs::path target = file.parent_path() / (wanted + ".md");
    auto moved = platform::rename_no_replace(file, target);
    if (moved && !*moved) {
      log::warn(kRenameTarget, "Cloud ID rename collision: {} and {} map to same cloud_id hash", file.string(),
                target.string());
      ++errors;
      continue;
    }
    if (!moved) {
      log::error(kRenameTarget, "Failed to rename {} to {}: {}", file.string(), target.string(),
                 moved.error().display());
      ++errors;
    } else {
      ++renamed;
    }
    if (examined % 500 == 0) {
      emit_rename(e, renamed, total, fmt::format("Renamed {}/{} files...", renamed, examined), false);
    }
  }
  const std::string summary =
      fmt::format("Cloud ID file rename complete: {} renamed, {} skipped, {} errors out of {} total", renamed, skipped,
                  errors, total);
  emit_rename(e, renamed, total, summary, true);
  log::info(kRenameTarget, "{}", summary);
  return summary;
}

Result<std::string> backfill_cloud_ids(const runtime::EventEmitter& e) {
  emit_backfill(e, 0, 0, 0, "Scanning for photo files...", false);
  auto config = config::load_config();
  if (!config) return fail(std::move(config.error()));
  auto folders = identity_photos();
  if (!folders) return fail(std::move(folders.error()));
  auto files = base::list_asset_files(folders->second);
  if (!files) return fail(std::move(files.error()));
  emit_backfill(e, 0, files->size(), 0, fmt::format("Found {} photo files", files->size()), false);
  struct Candidate {
    fs::path path;
    std::string local_id;
  };
  std::vector<Candidate> candidates;
  for (const fs::path& file : *files) {
    auto text = base::read_bounded(file, base::FileKind::note);
    if (!text || !base::is_valid_utf8(*text)) continue;
    std::string local;
    bool has_cloud = false;
    for (const std::string& line : note_lines(*text, 30)) {
      if (line.size() < 18) continue;
      if (line.starts_with("local_identifier: ")) local = std::string(trim(std::string_view(line).substr(18)));
      if (line.starts_with("cloud_identifier: ")) {
        has_cloud = true;
        break;
      }
    }
    if (!has_cloud && !local.empty()) candidates.push_back({file, std::move(local)});
  }
  const std::uint64_t need = candidates.size();
  emit_backfill(e, 0, need, 0, fmt::format("{} files need cloud_identifier", need), false);
  if (need == 0) {
    constexpr std::string_view kNothing = "All files already have cloud_identifier \xe2\x80\x94 nothing to backfill";
    emit_backfill(e, 0, 0, 0, kNothing, true);
    return std::string(kNothing);
  }
  // Only a demo identity's identifiers can be looked up here: they are their own.
  const models::Identity* identity = models::active_identity(*config);
  const bool demo = identity != nullptr && identity->demo_dataset_root.has_value();
  std::uint64_t processed = 0, updated = 0;
  for (std::size_t start = 0; start < candidates.size(); start += 500) {
    const std::size_t end = std::min(candidates.size(), start + 500);
    for (std::size_t i = start; i < end; ++i) {
      ++processed;
      if (!demo) continue;
      auto text = vault::read_note_text(candidates[i].path);
      if (!text) continue;
      auto changed = insert_cloud_identifier_line(*text, candidates[i].local_id);
      if (changed && vault::replace_note_text(candidates[i].path, *changed)) ++updated;
    }
    emit_backfill(e, processed, need, updated, fmt::format("Updated {}/{} files...", updated, need), false);
  }
  const std::string summary = fmt::format("Cloud identifier backfill complete: {} files updated", updated);
  emit_backfill(e, processed, need, updated, summary, true);
  return summary;
}

Result<std::string> backfill_voice_memo_titles(const runtime::EventEmitter& e) {
  auto config = config::load_config();
  if (!config) return fail(std::move(config.error()));
  const fs::path registry = models::registry_dir(*config);
  emit_titles(e, 0, 0, 0, "Locating voice memo folders...", false);
  std::error_code ec;
  fs::directory_iterator it(registry, ec);
  if (ec) {
    const std::string text = fmt::format("Registry path unreadable ({}): {}", registry.string(), ec.message());
    emit_titles(e, 0, 0, 0, text, true);
    return fail(text);
  }
  std::vector<fs::path> folders;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path voice = it->path() / "cloud" / "icloud" / "voice";
    std::error_code dir_ec;
    if (fs::is_directory(voice, dir_ec)) folders.push_back(voice);
  }
  if (folders.empty()) {
    constexpr std::string_view kNone = "No voice memo directories found under Registry/*/cloud/icloud/voice";
    emit_titles(e, 0, 0, 0, kNone, true);
    return std::string(kNone);
  }
  std::vector<fs::path> notes;
  for (const fs::path& folder : folders) {
    auto files = base::list_asset_files(folder);
    if (!files) {
      log::warn(kTitleTarget, "Voice memo title backfill: skip {}: {}", folder.string(), files.error().display());
      continue;
    }
    notes.insert(notes.end(), files->begin(), files->end());
  }
  const std::uint64_t total = notes.size();
  if (total == 0) {
    constexpr std::string_view kEmpty = "Voice memo directories exist but contain no markdowns";
    emit_titles(e, 0, 0, 0, kEmpty, true);
    return std::string(kEmpty);
  }
  emit_titles(e, 0, total, 0, fmt::format("Scanning {} voice memo markdowns for missing titles...", total), false);
  std::uint64_t scanned = 0, updated = 0, errors = 0;
  for (const fs::path& note : notes) {
    ++scanned;
    auto text = base::read_bounded(note, base::FileKind::note);
    if (!text) {
      ++errors;
      log::warn(kTitleTarget, "Voice memo title backfill: read failed for {}: {}", note.string(),
                text.error().display());
      continue;
    }
    auto fm = models::parse_asset_frontmatter(*text);
    if (!fm) {
      ++errors;
      log::warn(kTitleTarget, "Voice memo title backfill: parse failed for {}: {}", note.string(),
                fm.error().display());
      continue;
    }
    if (fm->title || !fm->source_file) continue;
    auto title = voice_memo_title_from_db(*fm->source_file);
    if (!title) continue;
    fm->title = *title;
    auto split = base::split_frontmatter(*text);
    Result<std::string> composed =
        split ? models::compose_asset_markdown(*fm, split->body) : Result<std::string>(fail(std::move(split.error())));
    if (!composed) {
      ++errors;
      log::warn(kTitleTarget, "Voice memo title backfill: rewrite failed for {}: {}", note.string(),
                composed.error().display());
      continue;
    }
    if (auto written = base::write_file_atomically(note, *composed); !written) {
      ++errors;
      log::warn(kTitleTarget, "Voice memo title backfill: write failed for {}: {}", note.string(),
                written.error().display());
    } else {
      ++updated;
      log::debug(kTitleTarget, "Voice memo title backfill: {} \xe2\x86\x92 {}", note.string(), *title);
    }
    if (scanned % 250 == 0) {
      emit_titles(e, scanned, total, updated, fmt::format("Scanned {}/{}, updated {}...", scanned, total, updated),
                  false);
    }
  }
  const std::string summary = fmt::format(
      "Voice memo title backfill complete: scanned {}, updated {}, errors {}. Re-index to refresh the registry.",
      scanned, updated, errors);
  emit_titles(e, scanned, total, updated, summary, true);
  return summary;
}

}  // namespace qm::migrations
