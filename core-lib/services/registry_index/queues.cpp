#include "core-lib/services/registry_index/queues.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <limits>
#include <unordered_map>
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

// The folders of a vault share their beginning: their ends and their
// sizes tell them apart.
struct FolderHash {
  std::size_t operator()(std::string_view folder) const {
    return std::hash<std::string_view>()(folder.substr(folder.size() - std::min<std::size_t>(folder.size(), 24))) ^
           folder.size();
  }
};

// A queue's waiting rows as read. A path is kept as its folder (its text up
// to and with its last "/", once for all the rows in that folder) and its
// name: a queue's folders are few, so the rows' texts are mostly their
// names, which follow one another in one text. Offsets of 32 bits; past
// what they reach the call fails.
struct WaitingRows {
  static constexpr std::uint32_t kHidden = std::numeric_limits<std::uint32_t>::max();
  struct Row {
    std::uint32_t name_end = 0;      // the row's name ends here, where the name of the row after begins
    std::uint32_t folder = kHidden;  // kHidden: a path that is not valid text, not shown but still taking its place
    std::uint32_t place = 0;         // from 1 in the queue's order
  };
  std::vector<Row> rows;
  std::string names;
  std::deque<std::string> folders;                                             // never moved once kept
  std::unordered_map<std::string_view, std::uint32_t, FolderHash> folder_ids;  // into `folders`
  std::uint32_t last_folder = kHidden;
  bool full = false;

  std::string_view name(std::size_t row) const {
    const std::uint32_t begin = row == 0 ? 0 : rows[row - 1].name_end;
    return std::string_view(names).substr(begin, rows[row].name_end - begin);
  }
  std::string_view folder(const Row& r) const { return folders[r.folder]; }

  // Adds the statement's current path as the next row.
  Row& add(Statement& s) {
    Row& r = rows.emplace_back();
    r.name_end = static_cast<std::uint32_t>(names.size());
    if (s.column_type(0) != ColumnType::text) return r;
    const std::string_view path = s.raw_text(0);
    if (!base::is_valid_utf8(path)) return r;
    const std::size_t cut = path.rfind('/') + 1;  // 0 when there is no "/"
    const std::string_view name = path.substr(cut);
    if (names.size() + name.size() > kHidden) {
      full = true;
      return r;
    }
    r.folder = folder_of(path.substr(0, cut));
    names.append(name);
    r.name_end = static_cast<std::uint32_t>(names.size());
    return r;
  }

 private:
  std::uint32_t folder_of(std::string_view folder) {
    if (last_folder != kHidden && folders[last_folder] == folder) return last_folder;
    auto it = folder_ids.find(folder);
    if (it == folder_ids.end()) {
      const auto id = static_cast<std::uint32_t>(folders.size());
      it = folder_ids.emplace(folders.emplace_back(folder), id).first;
    }
    return last_folder = it->second;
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

// Two words compared as one number, the first the higher: a sort of these
// compares integers only.
struct Key {
  std::uint64_t high = 0, low = 0;
  friend bool operator<(const Key& a, const Key& b) { return a.high != b.high ? a.high < b.high : a.low < b.low; }
};

// Sorts keys whose low word's low half is their row, in increasing order
// as they are given: a sort by the other twelve bytes from the lowest, each
// pass stable (so rows alike in those keep their order), a byte that all
// keys share skipped.
void sort_keys(std::vector<Key>& keys) {
  constexpr std::size_t kBytes = 12;
  if (keys.size() < 1024) {
    std::sort(keys.begin(), keys.end());
    return;
  }
  const auto byte_of = [](const Key& k, std::size_t d) -> std::size_t {
    return d < 4 ? (k.low >> (32 + 8 * d)) & 0xff : (k.high >> (8 * (d - 4))) & 0xff;
  };
  std::vector<std::array<std::uint32_t, 256>> counts(kBytes);
  for (const Key& k : keys)
    for (std::size_t d = 0; d < kBytes; ++d) ++counts[d][byte_of(k, d)];
  std::vector<Key> spare(keys.size());
  for (std::size_t d = 0; d < kBytes; ++d) {
    std::array<std::uint32_t, 256>& at = counts[d];
    if (at[byte_of(keys[0], d)] == keys.size()) continue;
    std::uint32_t sum = 0;
    for (std::uint32_t& c : at) sum += std::exchange(c, sum);
    for (const Key& k : keys) spare[at[byte_of(k, d)]++] = k;
    keys.swap(spare);
  }
}

// The high word of a capture time, newest first.
std::uint64_t newest_first(std::int64_t t) { return ~(static_cast<std::uint64_t>(t) ^ (std::uint64_t{1} << 63)); }

constexpr std::uint64_t kNoWriteTime = std::uint64_t{1} << 63;
constexpr std::uint32_t kMostRows = std::uint32_t{1} << 31;

// The write times as read, one for each run of rows that share one (an
// indexing pass writes many rows with one time).
struct WriteTimes {
  std::string texts;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;  // where each run's text lies
  bool full = false;

  std::string_view text(std::size_t run) const {
    return std::string_view(texts).substr(runs[run].first, runs[run].second);
  }
  std::uint32_t keep(std::string_view value) {
    if (!runs.empty() && text(runs.size() - 1) == value) return static_cast<std::uint32_t>(runs.size() - 1);
    if (texts.size() + value.size() > std::numeric_limits<std::uint32_t>::max()) full = true;
    if (full) return 0;
    runs.emplace_back(static_cast<std::uint32_t>(texts.size()), static_cast<std::uint32_t>(value.size()));
    texts.append(value);
    return static_cast<std::uint32_t>(runs.size() - 1);
  }
  // Each run's place among the texts newest first, equal texts alike, the
  // texts compared by their bytes as SQLite compares them.
  std::vector<std::uint32_t> newest_first() const {
    std::vector<std::uint32_t> order(runs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return text(a) > text(b); });
    std::vector<std::uint32_t> at(runs.size());
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i > 0 && text(order[i]) != text(order[i - 1])) ++n;
      at[order[i]] = n;
    }
    return at;
  }
};

// The rows with their ranking values; false when a value is of a kind only
// SQLite's own comparison orders (the rows are then to be read in order).
// The queue's order: the class, then the capture time newest first (a
// missing one last), then the write time newest first (a missing one
// last); rows alike in all three keep the index's order, as SQLite's sort
// keeps them. Each row's key is its capture time and its write time's run
// (then its place among the write times) and the row, in a bucket of its
// class and whether it has a capture time.
Result<bool> read_ranked(Connection& db, QueueKind kind, const std::map<std::string, std::int64_t>& queued,
                         WaitingRows& into) {
  auto stmt = db.prepare_cached(kind == QueueKind::audio ? kAudioRanks : kVisualRanks);
  if (!stmt) return fail(stmt.error());
  bool plain = true;
  std::string key;
  std::array<std::vector<Key>, 8> buckets;
  WriteTimes written;
  auto read = each_row(*stmt, [&] {
    const ColumnType captured = stmt->column_type(2), written_type = stmt->column_type(3);
    if ((captured != ColumnType::integer && captured != ColumnType::null) ||
        (written_type != ColumnType::text && written_type != ColumnType::null))
      return plain = false;
    if (queued_path(*stmt, queued, key)) return true;
    const auto row = static_cast<std::uint32_t>(into.rows.size());
    if (row == kMostRows) return false;
    into.add(*stmt);
    const std::int64_t rank_class = std::clamp<std::int64_t>(stmt->integer(1).value_or(0), 0, 3);
    const bool dated = captured == ColumnType::integer;
    Key k{newest_first(dated ? *stmt->integer(2) : 0), row};
    if (written_type == ColumnType::text)
      k.low |= std::uint64_t{written.keep(stmt->raw_text(3))} << 32;
    else
      k.low |= kNoWriteTime;
    buckets[rank_class * 2 + (dated ? 0 : 1)].push_back(k);
    return true;
  });
  if (!read) return fail(read.error());
  if (into.rows.size() >= kMostRows || into.full || written.full) return fail("too many waiting rows to rank");
  if (!plain) return false;
  const std::vector<std::uint32_t> written_at = written.newest_first();
  std::uint32_t place = 0;
  for (std::vector<Key>& bucket : buckets) {
    for (Key& k : bucket)
      if (!(k.low & kNoWriteTime)) k.low = std::uint64_t{written_at[k.low >> 32]} << 32 | (k.low & 0xffffffffu);
    sort_keys(bucket);
    for (const Key& k : bucket) into.rows[k.low & 0xffffffffu].place = ++place;
    bucket = {};
  }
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
  auto read = each_row(*stmt, [&] {
    if (queued_path(*stmt, queued, key)) return true;
    if (into.rows.size() == kMostRows) return false;
    WaitingRows::Row& r = into.add(*stmt);
    r.place = static_cast<std::uint32_t>(into.rows.size());
    return true;
  });
  if (!read) return fail(read.error());
  if (into.rows.size() >= kMostRows || into.full) return fail("too many waiting rows to rank");
  return {};
}

// The big-endian value of a text's first eight bytes (zeros past its end):
// two names whose values differ are in that order.
std::uint64_t head_of(std::string_view text) {
  std::uint64_t head = 0;
  for (std::size_t i = 0; i < 8; ++i) head = head << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
  return head;
}

// The shown rows, by their paths' bytes. A path is its folder's text and its
// name, which holds no "/". Two folders where neither begins with the other
// order their paths as they order themselves, and within a folder the
// names decide: each row's key is its folder's place, its name's first
// eight bytes and the row, and only rows alike in the first two compare
// their names. Where a folder begins with another, a name in the outer one
// meets the rest of the inner one's text (whose "/" no name holds), which
// decides: those rows are compared as paths.
std::vector<std::uint32_t> in_path_order(const WaitingRows& waiting) {
  const std::size_t count = waiting.folders.size();
  std::vector<const std::string*> by_text(count);
  std::vector<std::uint32_t> ids(count);
  for (std::size_t i = 0; i < count; ++i) ids[i] = static_cast<std::uint32_t>(i);
  std::sort(ids.begin(), ids.end(),
            [&](std::uint32_t a, std::uint32_t b) { return waiting.folders[a] < waiting.folders[b]; });
  std::vector<std::uint32_t> folder_at(count);
  for (std::size_t n = 0; n < count; ++n) {
    folder_at[ids[n]] = static_cast<std::uint32_t>(n);
    by_text[n] = &waiting.folders[ids[n]];
  }
  // Those that begin with a folder come right after it in that order.
  bool nested = false;
  for (std::size_t n = 0; n + 1 < count && !nested; ++n) nested = by_text[n + 1]->starts_with(*by_text[n]);

  std::vector<Key> keys;
  keys.reserve(waiting.rows.size());
  for (std::size_t i = 0; i < waiting.rows.size(); ++i) {
    const WaitingRows::Row& r = waiting.rows[i];
    if (r.folder == WaitingRows::kHidden) continue;
    const std::uint64_t head = head_of(waiting.name(i));
    keys.push_back({std::uint64_t{folder_at[r.folder]} << 32 | head >> 32, head << 32 | i});
  }
  const auto name = [&](const Key& k) { return waiting.name(k.low & 0xffffffffu); };
  const auto by_name = [&](const Key& a, const Key& b) { return name(a) < name(b); };
  if (nested) {
    const auto path_before = [&](const Key& a, const Key& b) {
      if (a.high >> 32 == b.high >> 32) return name(a) < name(b);
      const std::string_view fa = *by_text[a.high >> 32], fb = *by_text[b.high >> 32];
      if (fb.starts_with(fa)) return name(a) < fb.substr(fa.size());
      if (fa.starts_with(fb)) return fa.substr(fb.size()) < name(b);
      return fa < fb;
    };
    std::sort(keys.begin(), keys.end(), path_before);
  } else {
    sort_keys(keys);
    for (auto run = keys.begin(); run != keys.end();) {
      const auto alike = [&](const Key& k) { return k.high == run->high && k.low >> 32 == run->low >> 32; };
      const auto end = std::find_if_not(run + 1, keys.end(), alike);
      if (end - run > 1) std::sort(run, end, by_name);
      run = end;
    }
  }
  std::vector<std::uint32_t> rows(keys.size());
  for (std::size_t n = 0; n < keys.size(); ++n) rows[n] = static_cast<std::uint32_t>(keys[n].low & 0xffffffffu);
  return rows;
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
    waiting = WaitingRows();
    if (auto r = read_in_order(db, kind, queued, waiting); !r) return fail(r.error());
  }
  const std::vector<std::uint32_t> order = in_path_order(waiting);
  // The queue's paths and the index's, merged in their byte order; no path
  // is in both.
  auto q = queued.begin();
  std::string path;
  for (std::uint32_t i : order) {
    const WaitingRows::Row& r = waiting.rows[i];
    path.assign(waiting.folder(r)).append(waiting.name(i));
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
