#include "core-lib/services/registry_index/queues.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <tuple>
#include <utility>

#include "core-lib/services/registry_index/registry_index.h"
#include "base/log.h"
#include "base/text.h"

namespace qm::index {
namespace {

// The audio queue's order: app-recorded memos, then anything under a media
// folder (LIKE ignores ASCII case), then other memos, then other videos;
// newest capture first (no capture time counts as 0); latest write first.
#define QM_AUDIO_QUEUE_WHERE "WHERE audio_status = 'pending' AND item_type IN ('voice_memo', 'video')"
#define QM_AUDIO_QUEUE_CLASS                                                    \
  "CASE WHEN item_type = 'voice_memo' AND voice_source = 'AppRecorded' THEN 0 " \
  "WHEN file_path LIKE '%/media/%' THEN 1 WHEN item_type = 'voice_memo' THEN 2 ELSE 3 END"
#define QM_AUDIO_QUEUE_ORDER "ORDER BY " QM_AUDIO_QUEUE_CLASS ", COALESCE(captured_at, 0) DESC, indexed_at DESC"
#define QM_VISUAL_QUEUE_WHERE                                            \
  "WHERE visual_status = 'pending' AND item_type IN ('photo', 'video') " \
  "AND (caption_retry_after IS NULL OR caption_retry_after < unixepoch())"
#define QM_VISUAL_QUEUE_CLASS "CASE WHEN file_path LIKE '%/media/%' THEN 0 ELSE 1 END"
#define QM_VISUAL_QUEUE_ORDER "ORDER BY " QM_VISUAL_QUEUE_CLASS ", captured_at DESC"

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
// A queue's waiting rows with what ranks them (its class, the capture time
// and the write time, the visual queue having none), in the index's order:
// a sort of our own ranks them and then puts them in their paths' order.
constexpr std::string_view kAudioRanks =
    "SELECT file_path, " QM_AUDIO_QUEUE_CLASS
    ", COALESCE(captured_at, 0), indexed_at FROM registry_items " QM_AUDIO_QUEUE_WHERE;
constexpr std::string_view kVisualRanks =
    "SELECT file_path, " QM_VISUAL_QUEUE_CLASS ", captured_at, NULL FROM registry_items " QM_VISUAL_QUEUE_WHERE;

#undef QM_AUDIO_QUEUE_WHERE
#undef QM_AUDIO_QUEUE_ORDER
#undef QM_AUDIO_QUEUE_CLASS
#undef QM_VISUAL_QUEUE_CLASS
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

namespace {

// A queue's waiting rows as read, their texts kept in one buffer (a write
// time that many rows share, once): each row takes 32 bytes beside its path.
struct WaitingRows {
  struct Row {
    std::uint32_t path_at = 0, path_size = 0;
    std::uint32_t written_at = 0, written_size = 0;
    std::int64_t captured = 0;
    std::uint32_t place = 0;  // from 1 in the queue's order
    std::uint8_t rank_class = 0;
    bool dated = false, has_written = false;
    bool shown = false;  // a path of valid text: the rows that are not still take their place
  };
  std::string texts;
  std::vector<Row> rows;
  std::uint32_t last_written_at = 0, last_written_size = 0;
  bool full = false;  // past what 32-bit offsets reach

  std::string_view text(std::uint32_t at, std::uint32_t size) const { return std::string_view(texts).substr(at, size); }
  std::string_view path(const Row& r) const { return text(r.path_at, r.path_size); }
  // Keeps `value`, answering where it lies.
  std::pair<std::uint32_t, std::uint32_t> keep(std::string_view value) {
    if (texts.size() + value.size() > std::numeric_limits<std::uint32_t>::max()) {
      full = true;
      return {0, 0};
    }
    const auto at = static_cast<std::uint32_t>(texts.size());
    texts.append(value);
    return {at, static_cast<std::uint32_t>(value.size())};
  }
  void keep_written(Row& r, std::string_view value) {
    if (text(last_written_at, last_written_size) != value) std::tie(last_written_at, last_written_size) = keep(value);
    r.written_at = last_written_at;
    r.written_size = last_written_size;
  }
  void clear() {
    texts.clear();
    rows.clear();
    last_written_at = last_written_size = 0;
    full = false;
  }
};

// The queue's own paths are numbered by the queue: the index's rows among
// them are left out. A path that is not text equals none of them, and one
// that is null is left out whenever the queue has paths, as SQL's NOT IN
// does.
bool queued_path(Statement& s, const std::map<std::string, std::int64_t>& queued, std::string& key) {
  if (queued.empty()) return false;
  const ColumnType type = s.column_type(0);
  if (type == ColumnType::null) return true;
  if (type != ColumnType::text) return false;
  key = s.raw_text(0);
  return queued.contains(key);
}

// Adds the current row's path to `into`, the place it takes yet unset.
WaitingRows::Row& add_row(Statement& s, WaitingRows& into) {
  WaitingRows::Row& r = into.rows.emplace_back();
  const std::string_view path = s.raw_text(0);
  r.shown = s.column_type(0) == ColumnType::text && base::is_valid_utf8(path);
  if (r.shown) std::tie(r.path_at, r.path_size) = into.keep(path);
  return r;
}

// Steps through `stmt` to its end; a failing step is the call's failure.
template <class Each>
Result<void> each_row(Statement& stmt, Each&& each) {
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(row.error());
    if (!*row) return {};
    if (!each()) return {};
  }
}

// The rows with their ranking values; false when a value is of a kind only
// SQLite's own comparison orders (the rows are then to be read in order).
Result<bool> read_ranked(Connection& db, QueueKind kind, const std::map<std::string, std::int64_t>& queued,
                         WaitingRows& into) {
  auto stmt = db.prepare_cached(kind == QueueKind::audio ? kAudioRanks : kVisualRanks);
  if (!stmt) return fail(stmt.error());
  bool plain = true;
  std::string key;
  auto read = each_row(*stmt, [&] {
    const ColumnType captured = stmt->column_type(2), written = stmt->column_type(3);
    if ((captured != ColumnType::integer && captured != ColumnType::null) ||
        (written != ColumnType::text && written != ColumnType::null))
      return plain = false;
    if (queued_path(*stmt, queued, key)) return true;
    WaitingRows::Row& r = add_row(*stmt, into);
    r.rank_class = static_cast<std::uint8_t>(stmt->integer(1).value_or(0));
    r.dated = captured == ColumnType::integer;
    r.captured = r.dated ? *stmt->integer(2) : 0;
    r.has_written = written == ColumnType::text;
    if (r.has_written) into.keep_written(r, stmt->raw_text(3));
    return true;
  });
  if (!read) return fail(read.error());
  if (!plain) return false;
  // The queue's order, as SQL's ORDER BY gives it: the class, then the
  // capture time and the write time newest first, a missing one last; rows
  // alike in all three keep the index's order, as SQLite's sort keeps them.
  if (into.full) return fail("too many waiting rows to rank");
  std::vector<std::uint32_t> order(into.rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
    const WaitingRows::Row &a = into.rows[x], &b = into.rows[y];
    if (a.rank_class != b.rank_class) return a.rank_class < b.rank_class;
    if (a.dated != b.dated) return a.dated;
    if (a.captured != b.captured) return a.captured > b.captured;
    if (a.has_written != b.has_written) return a.has_written;
    return into.text(a.written_at, a.written_size) > into.text(b.written_at, b.written_size);
  });
  for (std::size_t n = 0; n < order.size(); ++n) into.rows[order[n]].place = static_cast<std::uint32_t>(n + 1);
  return true;
}

// The rows in the queue's order as SQLite sorts them (the pending list's
// statement: its first column is the path), for values only its own
// comparison ranks (a capture time that is not an integer, a write time
// that is not text).
Result<void> read_in_order(Connection& db, QueueKind kind, const std::map<std::string, std::int64_t>& queued,
                           WaitingRows& into) {
  auto stmt = db.prepare_cached(kind == QueueKind::audio ? kPendingAudio : kPendingVisual);
  if (!stmt) return fail(stmt.error());
  std::string key;
  return each_row(*stmt, [&] {
    if (queued_path(*stmt, queued, key)) return true;
    WaitingRows::Row& r = add_row(*stmt, into);
    r.place = static_cast<std::uint32_t>(into.rows.size());
    return true;
  });
}

}  // namespace

Result<void> for_each_queue_place(Connection& db, QueueKind kind, const std::map<std::string, std::int64_t>& queued,
                                  std::int64_t after,
                                  const std::function<bool(std::string_view, std::int64_t)>& visit) {
  // The rows are read and ranked before the first place goes out, so that
  // a slow reader of the reply holds no read of the index.
  WaitingRows waiting;
  auto ranked = read_ranked(db, kind, queued, waiting);
  if (!ranked) return fail(ranked.error());
  if (!*ranked) {
    waiting.clear();
    if (auto r = read_in_order(db, kind, queued, waiting); !r) return fail(r.error());
    if (waiting.full) return fail("too many waiting rows to rank");
  }
  std::erase_if(waiting.rows, [](const WaitingRows::Row& r) { return !r.shown; });
  std::sort(waiting.rows.begin(), waiting.rows.end(),
            [&](const WaitingRows::Row& a, const WaitingRows::Row& b) { return waiting.path(a) < waiting.path(b); });
  // The queue's paths and the index's, merged in their byte order; no path
  // is in both.
  auto q = queued.begin();
  for (const WaitingRows::Row& r : waiting.rows) {
    const std::string_view path = waiting.path(r);
    for (; q != queued.end() && std::string_view(q->first) < path; ++q)
      if (!visit(q->first, q->second)) return {};
    if (!visit(path, after + r.place)) return {};
  }
  for (; q != queued.end(); ++q)
    if (!visit(q->first, q->second)) return {};
  return {};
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
