#include "core-lib/workers/metadata_enrichment.h"

#include "core-lib/services/record_list_steps.h"
#include "core-lib/services/registry_index/queues.h"
#include "core-lib/services/registry_index/watcher_queries.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/frontmatter.h"
#include "base/log.h"
#include "core-lib/workers/index_update.h"
#include "core/models/asset_frontmatter.h"
#include "platform/files.h"

namespace qm::workers::enrichment {

namespace fs = std::filesystem;

namespace {

bool note_exists(const std::string& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  return !ec && fs::exists(path, ec);
}

bool active(const std::atomic<bool>* flag) { return flag != nullptr && flag->load(); }

// Writes the front matter back; the body is kept byte for byte.
Result<void> write_frontmatter(const fs::path& note, std::string_view text, const models::AssetFrontmatter& fm) {
  auto yaml = models::asset_frontmatter_to_yaml(fm);
  if (!yaml) return fail(std::move(yaml.error()));
  auto rewritten = base::rewrite_frontmatter_text(text, *yaml, note.string());
  if (!rewritten) return fail(std::move(rewritten.error()));
  auto written = base::write_file_atomically_if_changed(note, *rewritten);
  if (!written) return fail(std::move(written.error()));
  return {};
}

OcrTally ocr_pass(index::RegistryIndex* index, const runtime::EventEmitter* events,
                  const std::atomic<bool>* transcription_active, const TextReader& read_text) {
  OcrTally t;
  // Photos attempted this cycle, and rows only re-indexed this cycle: the
  // latter are offered again when the index did not take their text up, and
  // must not be read again and again.
  std::set<std::string> skip;
  for (;;) {
    if (active(transcription_active)) {
      log::debug(kEnrichmentTarget, "Enrichment: yielding OCR \u2014 transcription is active");
      break;
    }
    if (index == nullptr) break;
    auto rows = index::photos_pending_ocr(*index, kOcrRows);
    if (!rows) {
      log::error(kEnrichmentTarget, "Enrichment: failed to query pending OCR items: {}", rows.error().display());
      break;
    }
    const std::vector<index::OcrCandidate> batch = services::take_ocr_batch(std::move(*rows), skip, kOcrBatch);
    if (batch.empty()) break;
    if (t.attempted == 0)
      log::info(kEnrichmentTarget, "Enrichment: OCR backlog \u2014 draining (batch {}, cap {}/cycle)", kOcrBatch,
                kOcrCap);
    for (const index::OcrCandidate& row : batch) {
      auto text = base::read_bounded(row.file_path, base::FileKind::note);
      auto fm = text ? models::read_asset_note(*text) : Result<models::AssetFrontmatter>(fail("unread"));
      if (text && fm && fm->ocr_text) {
        ++t.already_on_disk;
        skip.insert(row.file_path);
        update_index_and_notify_timeline(index, events, row.file_path);
        continue;
      }
      skip.insert(row.file_path);
      ++t.attempted;
      if (!text || !fm || !read_text) continue;
      auto read = read_text(row.photo_uuid);
      if (!read || !read->text) continue;  // not read: stays pending
      // The note is read again right before it is written, so an edit made
      // while the engine ran is kept.
      auto again = base::read_bounded(row.file_path, base::FileKind::note);
      if (!again) continue;
      auto latest = models::parse_asset_frontmatter(*again);
      if (!latest) continue;
      latest->ocr_text = *read->text;
      if (auto written = write_frontmatter(row.file_path, *again, *latest); !written) {
        log::warn(kEnrichmentTarget, "could not write the text of {}: {}", row.file_path, written.error().display());
        continue;
      }
      ++t.extracted;
      update_index_and_notify_timeline(index, events, row.file_path);
    }
    if (t.attempted >= kOcrCap) {
      log::info(kEnrichmentTarget, "Enrichment: OCR per-cycle cap ({}) reached; continuing next cycle", kOcrCap);
      break;
    }
  }
  if (t.attempted > 0 || t.already_on_disk > 0)
    log::info(kEnrichmentTarget,
              "Enrichment: OCR cycle done \u2014 {} extracted ({} of them downloaded from iCloud first), {} attempted, "
              "{} timed out, {} still waiting on iCloud, {} already on disk ({} download slots left this cycle)",
              t.extracted, t.downloaded, t.attempted, t.timed_out, t.waiting_on_cloud, t.already_on_disk, t.slots_left);
  return t;
}

}  // namespace

Result<void> apply_enrichment_update(const EnrichmentUpdate& u) {
  auto text = base::read_bounded(u.note, base::FileKind::note);
  if (!text) return fail(std::move(text.error()));
  auto fm = models::read_asset_note(*text);
  if (!fm) return fail(std::move(fm.error()));
  if (u.people) {
    // The empty list only says "nobody known": it never replaces names.
    if (!u.people->empty() || !fm->people) fm->people = *u.people;
  }
  if (u.albums && !u.albums->empty()) fm->albums = *u.albums;
  if (u.position) {
    const auto [lat, lon] = *u.position;
    if (lat != 0.0 || lon != 0.0) {
      fm->latitude = lat;
      fm->longitude = lon;
      fm->no_location.reset();
    } else if (!fm->latitude && !fm->longitude) {
      fm->no_location = true;
    }
  }
  return write_frontmatter(u.note, *text, *fm);
}

CycleOutcome run_cycle(index::RegistryIndex* index, const runtime::EventEmitter* events,
                       const std::atomic<bool>* transcription_active, const TextReader& read_text) {
  CycleOutcome out;
  if (index == nullptr) return out;
  auto rows = index::pending_enrichment_items(*index, kMetadataRows);
  if (!rows) {
    log::error(kEnrichmentTarget, "Enrichment: failed to query pending items: {}", rows.error().display());
    return out;
  }
  auto probe = index::photos_pending_ocr(*index, 1);
  const bool ocr_backlog = probe && !probe->empty();
  if (rows->empty() && !ocr_backlog) return out;
  if (active(transcription_active)) {
    log::debug(kEnrichmentTarget, "Enrichment: pausing \u2014 transcription is active");
    return out;
  }
  out.ran = true;
  out.metadata_rows = rows->size();
  bool lacks_people = false, lacks_gps = false;
  for (const auto& r : *rows) {
    lacks_people = lacks_people || !r.people;
    lacks_gps = lacks_gps || !r.latitude;
  }
  log::info(kEnrichmentTarget, "Enrichment: {} items need metadata (people: {}, gps: {})", rows->size(), lacks_people,
            lacks_gps);
  for (const index::EnrichmentItem& row : *rows) {
    EnrichmentUpdate update{
        .note = row.file_path, .people = std::nullopt, .albums = std::nullopt, .position = std::nullopt};
    if (!note_exists(row.file_path)) continue;
    if (!row.people) {
      update.people = std::vector<std::string>{};
      if (!row.latitude) update.position = std::pair{0.0, 0.0};
    } else if (!row.latitude) {
      log::debug(kEnrichmentTarget, "Enrichment: GPS not available for {} (photo not in library), writing sentinel",
                 row.file_path);
      update.position = std::pair{0.0, 0.0};
    } else {
      continue;
    }
    if (!apply_enrichment_update(update)) continue;
    ++out.settled;
    update_index_and_notify_timeline(index, events, row.file_path);
  }
  log::info(kEnrichmentTarget, "Enrichment: enriched {}/{} photos (people: {}, albums: {}, gps: {})", 0, rows->size(),
            0, 0, 0);
  out.ocr = ocr_pass(index, events, transcription_active, read_text);
  return out;
}

}  // namespace qm::workers::enrichment
