#include "core-lib/services/registry_index/queues.h"

#include <chrono>
#include <utility>

#include "core-lib/services/registry_index/registry_index.h"
#include "base/log.h"

namespace qm::index {
namespace {

// The audio queue's order: app-recorded memos, then anything under a media
// folder (LIKE ignores ASCII case), then other memos, then other videos;
// newest capture first (no capture time counts as 0); latest write first.
#define QM_AUDIO_QUEUE_WHERE "WHERE audio_status = 'pending' AND item_type IN ('voice_memo', 'video')"
#define QM_AUDIO_QUEUE_ORDER                                                                 \
  "ORDER BY CASE WHEN item_type = 'voice_memo' AND voice_source = 'AppRecorded' THEN 0 "     \
  "WHEN file_path LIKE '%/media/%' THEN 1 WHEN item_type = 'voice_memo' THEN 2 ELSE 3 END, " \
  "COALESCE(captured_at, 0) DESC, indexed_at DESC"
#define QM_VISUAL_QUEUE_WHERE                                            \
  "WHERE visual_status = 'pending' AND item_type IN ('photo', 'video') " \
  "AND (caption_retry_after IS NULL OR caption_retry_after < unixepoch())"
#define QM_VISUAL_QUEUE_ORDER "ORDER BY CASE WHEN file_path LIKE '%/media/%' THEN 0 ELSE 1 END, captured_at DESC"

constexpr std::string_view kPendingAudio =
    "SELECT file_path, item_type, captured_at FROM registry_items " QM_AUDIO_QUEUE_WHERE " " QM_AUDIO_QUEUE_ORDER;
// With voice-memo capture off: the memos the person asked for, recorded in the
// application or imported from the command line.
constexpr std::string_view kPendingAppRecordedAudio =
    "SELECT file_path, item_type, captured_at FROM registry_items " QM_AUDIO_QUEUE_WHERE
    " AND voice_source IN ('AppRecorded', 'CliImported') " QM_AUDIO_QUEUE_ORDER;
constexpr std::string_view kPendingVisual =
    "SELECT file_path, item_type, captured_at FROM registry_items " QM_VISUAL_QUEUE_WHERE " " QM_VISUAL_QUEUE_ORDER;
constexpr std::string_view kAudioPositions =
    "SELECT file_path, ROW_NUMBER() OVER (" QM_AUDIO_QUEUE_ORDER ") AS pos FROM registry_items " QM_AUDIO_QUEUE_WHERE;
constexpr std::string_view kVisualPositions =
    "SELECT file_path, ROW_NUMBER() OVER (" QM_VISUAL_QUEUE_ORDER ") AS pos FROM registry_items " QM_VISUAL_QUEUE_WHERE;
// A queue's places in the paths' byte order: the GPU queue's paths with
// their places (temp.queue_places), then the waiting rows not among them,
// numbered on from ?1 in the queue's order. The third column tells the
// queue's paths (1) from the index's (0).
#define QM_QUEUE_PLACES(ORDER, WHERE)                                                  \
  "SELECT path, place, 1 FROM temp.queue_places UNION ALL "                            \
  "SELECT file_path, ?1 + ROW_NUMBER() OVER (" ORDER "), 0 FROM registry_items " WHERE \
  " AND file_path NOT IN (SELECT path FROM temp.queue_places) ORDER BY 1"
constexpr std::string_view kAudioPlaces = QM_QUEUE_PLACES(QM_AUDIO_QUEUE_ORDER, QM_AUDIO_QUEUE_WHERE);
constexpr std::string_view kVisualPlaces = QM_QUEUE_PLACES(QM_VISUAL_QUEUE_ORDER, QM_VISUAL_QUEUE_WHERE);
#undef QM_QUEUE_PLACES
constexpr std::string_view kMakeQueuePlaces =
    "CREATE TEMP TABLE IF NOT EXISTS queue_places (path TEXT PRIMARY KEY, place INTEGER NOT NULL) WITHOUT ROWID";
constexpr std::string_view kClearQueuePlaces = "DELETE FROM temp.queue_places";
constexpr std::string_view kAddQueuePlace = "INSERT INTO temp.queue_places (path, place) VALUES (?1, ?2)";

#undef QM_AUDIO_QUEUE_WHERE
#undef QM_AUDIO_QUEUE_ORDER
#undef QM_VISUAL_QUEUE_WHERE
#undef QM_VISUAL_QUEUE_ORDER

constexpr std::string_view kPendingTriage =
    "SELECT file_path FROM registry_items WHERE triage_status IS NULL "
    "AND (audio_status = 'done' OR visual_status = 'done') AND item_type IN ('photo', 'video', 'voice_memo') "
    "ORDER BY captured_at DESC";
constexpr std::string_view kPendingOcr =
    "SELECT file_path, photo_uuid FROM registry_items WHERE ocr_text IS NULL AND photo_uuid IS NOT NULL "
    "AND item_type = 'photo' ORDER BY captured_at DESC LIMIT ?";
constexpr std::string_view kPhotosInRange =
    "SELECT file_path, captured_at, visual_status FROM registry_items "
    "WHERE item_type IN ('photo', 'video') AND captured_at >= ?1 AND captured_at < ?2";

// Steps through every row, handing each to `read`, which answers false for a
// row it could not read (dropped). A stepping failure ends the rows quietly.
template <class Read>
void for_each_row(Statement& stmt, Read&& read) {
  for (;;) {
    auto row = stmt.step();
    if (!row || !*row) return;
    (void)read(stmt);
  }
}

template <class Read>
auto collect(Statement& stmt, Read&& read) {
  using Item = typename std::invoke_result_t<Read, Statement&>::value_type;
  std::vector<Item> items;
  for_each_row(stmt, [&](Statement& s) {
    auto item = read(s);
    if (item) items.push_back(std::move(*item));
    return item.has_value();
  });
  return items;
}

std::optional<PendingItem> read_pending(Statement& s) {
  auto path = s.text(0);
  auto type = s.text(1);
  auto captured = s.optional_integer(2);
  if (!path || !type || !captured) return std::nullopt;
  return PendingItem{std::move(*path), std::move(*type), *captured};
}

std::optional<FailedItem> read_failed(Statement& s) {
  auto path = s.text(0);
  auto type = s.text(1);
  if (!path || !type) return std::nullopt;
  return FailedItem{std::move(*path), std::move(*type)};
}

std::optional<std::string> read_path(Statement& s) {
  auto path = s.text(0);
  if (!path) return std::nullopt;
  return std::move(*path);
}

Result<std::vector<FailedItem>> failed_items(RegistryIndex& index, std::string_view sql) {
  auto db = index.lock();
  auto stmt = db->prepare(sql);
  if (!stmt) return fail(stmt.error());
  return collect(*stmt, read_failed);
}

Result<std::vector<PendingItem>> pending_items(RegistryIndex& index, std::string_view sql, std::string_view what) {
  auto db = index.lock();
  const auto start = std::chrono::steady_clock::now();
  auto stmt = db->prepare(sql);
  if (!stmt) return fail(stmt.error());
  auto items = collect(*stmt, read_pending);
  log::debug(kLogTarget, "Registry index: found {} pending {} items in {}", items.size(), what,
             format_elapsed(std::chrono::steady_clock::now() - start));
  return items;
}

Result<void> fill_positions(Connection& db, std::string_view sql, std::map<std::string, std::int64_t>& out) {
  auto stmt = db.prepare(sql);
  if (!stmt) return fail(stmt.error());
  for_each_row(*stmt, [&](Statement& s) {
    auto path = s.text(0);
    auto pos = s.integer(1);
    if (!path || !pos) return false;
    out.emplace(std::move(*path), *pos);
    return true;
  });
  return {};
}

}  // namespace

Result<std::vector<PendingItem>> pending_audio_items(RegistryIndex& index, bool app_recorded_only) {
  return pending_items(index, app_recorded_only ? kPendingAppRecordedAudio : kPendingAudio, "audio");
}

Result<std::vector<PendingItem>> pending_visual_items(RegistryIndex& index) {
  return pending_items(index, kPendingVisual, "visual");
}

Result<std::vector<std::string>> items_pending_triage(RegistryIndex& index) {
  auto db = index.lock();
  const auto start = std::chrono::steady_clock::now();
  auto stmt = db->prepare(kPendingTriage);
  if (!stmt) return fail(stmt.error());
  auto items = collect(*stmt, read_path);
  log::info(kLogTarget, "Registry index: found {} items pending triage in {}", items.size(),
            format_elapsed(std::chrono::steady_clock::now() - start));
  return items;
}

Result<std::vector<OcrCandidate>> photos_pending_ocr(RegistryIndex& index, std::int64_t limit) {
  auto db = index.lock();
  auto stmt = db->prepare(kPendingOcr);
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind(1, limit); !r) return fail(r.error());
  return collect(*stmt, [](Statement& s) -> std::optional<OcrCandidate> {
    auto path = s.text(0);
    auto uuid = s.text(1);
    if (!path || !uuid) return std::nullopt;
    return OcrCandidate{std::move(*path), std::move(*uuid)};
  });
}

const std::string_view kFailedAudioSql =
    "SELECT file_path, item_type FROM registry_items "
    "WHERE audio_status = 'failed' AND item_type IN ('voice_memo','video') ORDER BY captured_at DESC";
const std::string_view kFailedVisualSql =
    "SELECT file_path, item_type FROM registry_items "
    "WHERE visual_status = 'failed' AND item_type IN ('photo','video') ORDER BY captured_at DESC";

Result<std::vector<FailedItem>> failed_audio_items(RegistryIndex& index) {
  return failed_items(index, kFailedAudioSql);
}

Result<std::vector<FailedItem>> failed_visual_items(RegistryIndex& index) {
  return failed_items(index, kFailedVisualSql);
}

Result<QueuePositions> queue_positions(RegistryIndex& index) {
  auto db = index.lock();
  QueuePositions positions;
  if (auto r = fill_positions(*db, kAudioPositions, positions.audio); !r) return fail(r.error());
  if (auto r = fill_positions(*db, kVisualPositions, positions.visual); !r) return fail(r.error());
  return positions;
}

Result<void> for_each_queue_place(Connection& db, QueueKind kind, const std::map<std::string, std::int64_t>& queued,
                                  std::int64_t after,
                                  const std::function<bool(std::string_view, std::int64_t)>& visit) {
  if (auto r = db.execute(kMakeQueuePlaces); !r) return fail(r.error());
  if (auto r = db.execute(kClearQueuePlaces); !r) return fail(r.error());
  {
    auto add = db.prepare_cached(kAddQueuePlace);
    if (!add) return fail(add.error());
    for (const auto& [path, place] : queued) {
      add->reset();
      if (auto r = add->bind(1, path); !r) return fail(r.error());
      if (auto r = add->bind(2, place); !r) return fail(r.error());
      if (auto r = add->run(); !r) return fail(r.error());
    }
  }
  auto stmt = db.prepare_cached(kind == QueueKind::audio ? kAudioPlaces : kVisualPlaces);
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind(1, after); !r) return fail(r.error());
  Result<void> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) {
      out = fail(row.error());
      break;
    }
    if (!*row) break;
    auto place = stmt->integer(1);
    if (!place) continue;
    // The queue's own paths are kept whatever their bytes, as its map
    // keeps them; an index row whose path is not text is dropped.
    if (stmt->integer(2).value_or(0) == 1) {
      if (!visit(stmt->raw_text(0), *place)) break;
    } else if (auto path = stmt->text(0)) {
      if (!visit(*path, *place)) break;
    }
  }
  stmt = Statement();
  if (auto r = db.execute(kClearQueuePlaces); !r && out) return fail(r.error());
  return out;
}

namespace {

// A path where the text and the components can tell apart: an empty name
// ("//") or a "." one ("/./"); one that merely has a name beginning with
// "." is taken too, and only costs the caller a look at the rows.
#define QM_UNEVEN_PATH "file_path GLOB '*/[./]*'"
// The folder ?1 (?4): its own text, or a path that begins with it and "/",
// as a range of bytes from ?2 (the text and "/") up to ?3 (the text and
// "0", the byte after "/"). Never LIKE, whose "_" and "%" are wildcards.
#define QM_KEPT_PATH                                               \
  "(NOT (file_path = ?1 OR (file_path >= ?2 AND file_path < ?3)) " \
  "OR file_path = ?4 OR (file_path >= ?5 AND file_path < ?6))"
#define QM_COUNT_FAILED(WHERE)                                                              \
  "SELECT count(*) FILTER (WHERE " QM_KEPT_PATH "), count(*) FILTER (WHERE " QM_UNEVEN_PATH \
  ") FROM registry_items " WHERE
constexpr std::string_view kCountFailedAudio =
    QM_COUNT_FAILED("WHERE audio_status = 'failed' AND item_type IN ('voice_memo','video')");
constexpr std::string_view kCountFailedVisual =
    QM_COUNT_FAILED("WHERE visual_status = 'failed' AND item_type IN ('photo','video')");
constexpr std::string_view kCountKeptAudio =
    "SELECT count(*), 0 FROM registry_items WHERE audio_status = 'failed' AND item_type IN ('voice_memo','video') "
    "AND " QM_KEPT_PATH;
constexpr std::string_view kCountKeptVisual =
    "SELECT count(*), 0 FROM registry_items WHERE visual_status = 'failed' AND item_type IN ('photo','video') "
    "AND " QM_KEPT_PATH;
constexpr std::string_view kCountAllFailedAudio =
    "SELECT count(*), 0 FROM registry_items WHERE audio_status = 'failed' AND item_type IN ('voice_memo','video')";
constexpr std::string_view kCountAllFailedVisual =
    "SELECT count(*), 0 FROM registry_items WHERE visual_status = 'failed' AND item_type IN ('photo','video')";
#undef QM_COUNT_FAILED
#undef QM_KEPT_PATH
#undef QM_UNEVEN_PATH

}  // namespace

Result<FailedCount> count_failed_items(RegistryIndex& index, QueueKind kind, const std::optional<KeptFolder>& rule) {
  const bool audio = kind == QueueKind::audio;
  auto db = index.lock();
  // Paths the byte test could misjudge are looked for only when a row may
  // have changed since they were last found to be none.
  std::optional<ContentStamp> stamp;
  bool known_even = false;
  if (rule) {
    stamp = index.content_stamp(*db);
    std::lock_guard memo(index.even_failed_paths.lock);
    known_even = index.even_failed_paths.at[audio ? 0 : 1] == stamp;
  }
  std::string_view sql = audio ? kCountAllFailedAudio : kCountAllFailedVisual;
  if (rule && known_even) sql = audio ? kCountKeptAudio : kCountKeptVisual;
  if (rule && !known_even) sql = audio ? kCountFailedAudio : kCountFailedVisual;
  auto stmt = db->prepare_cached(sql);
  if (!stmt) return fail(stmt.error());
  if (rule) {
    int at = 1;
    for (const std::string& folder : {rule->outer, rule->inner}) {
      const std::string bounds[] = {folder, folder + '/', folder + '0'};
      for (const std::string& bound : bounds)
        if (auto r = stmt->bind(at++, bound); !r) return fail(r.error());
    }
  }
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("the count gave no row");
  auto kept = stmt->integer(0);
  auto unplain = stmt->integer(1);
  if (!kept) return fail(kept.error());
  if (!unplain) return fail(unplain.error());
  if (rule && !known_even && *unplain == 0) {
    std::lock_guard memo(index.even_failed_paths.lock);
    index.even_failed_paths.at[audio ? 0 : 1] = stamp;
  }
  return FailedCount{*kept, *unplain};
}

Result<PhotoRangeSummary> photo_items_in_range(RegistryIndex& index, std::int64_t start, std::int64_t end) {
  auto db = index.lock();
  auto stmt = db->prepare(kPhotosInRange);
  if (!stmt) return fail(stmt.error());
  if (auto r = stmt->bind(1, start); !r) return fail(r.error());
  if (auto r = stmt->bind(2, end); !r) return fail(r.error());
  PhotoRangeSummary summary;
  for_each_row(*stmt, [&](Statement& s) {
    auto path = s.text(0);
    auto captured = s.optional_integer(1);
    auto status = s.optional_text(2);
    if (!path || !captured || !status) return false;
    ++summary.total;
    if (*status == "pending" || *status == "processing") summary.waiting.push_back({std::move(*path), *captured});
    return true;
  });
  return summary;
}

}  // namespace qm::index
