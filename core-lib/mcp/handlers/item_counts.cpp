#include "core-lib/mcp/handlers/item_counts.h"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "core-lib/mcp/handlers/index_access.h"
#include "base/text.h"

namespace qm::mcp::handlers {
namespace {

constexpr std::uint32_t kGroupRows = 100;

// The statements the sections answer; the pass below gives their rows.
constexpr std::string_view kCountsByType =
    "SELECT item_type, COUNT(*) as count FROM registry_items GROUP BY item_type ORDER BY count DESC";
constexpr std::string_view kStatusByType =
    "SELECT item_type, status, COUNT(*) as count FROM registry_items GROUP BY item_type, status ORDER BY "
    "item_type, count DESC";
constexpr std::string_view kByAccount =
    "SELECT identity_id, item_type, COUNT(*) as count FROM registry_items GROUP BY identity_id, item_type "
    "ORDER BY identity_id, count DESC";
constexpr std::string_view kCoverage =
    "SELECT SUM(CASE WHEN people IS NOT NULL AND people != '' THEN 1 ELSE 0 END) as with_people, "
    "SUM(CASE WHEN locality IS NOT NULL AND locality != '' THEN 1 ELSE 0 END) as with_locality, "
    "SUM(CASE WHEN location_name IS NOT NULL AND location_name != '' THEN 1 ELSE 0 END) as "
    "with_location_name, SUM(CASE WHEN latitude IS NOT NULL THEN 1 ELSE 0 END) as with_gps, "
    "SUM(CASE WHEN albums IS NOT NULL AND albums != '' THEN 1 ELSE 0 END) as with_albums, COUNT(*) as "
    "total FROM registry_items WHERE item_type IN ('photo', 'video')";

constexpr std::array<std::string_view, 4> kHeadings = {"## Counts by Type", "## Status by Type", "## By Account",
                                                       "## Knowledge Graph Coverage"};

// A value of a text column as SQLite orders it: storage class first (NULL,
// then text, then blob), then the bytes (the BINARY collation).
struct Key {
  int rank = 0;  // 0 NULL, 1 text, 2 blob
  std::string bytes;
  auto operator<=>(const Key&) const = default;
};
struct KeyView {
  int rank = 0;
  std::string_view bytes;
};
std::strong_ordering compare(const Key& a, const KeyView& b) {
  if (auto c = a.rank <=> b.rank; c != 0) return c;
  const int c = std::string_view(a.bytes).compare(b.bytes);
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

// The finest group: item type, status and account.
using FineKey = std::array<Key, 3>;
using FineView = std::array<KeyView, 3>;
struct FineLess {
  using is_transparent = void;
  bool operator()(const FineKey& a, const FineKey& b) const { return a < b; }
  bool operator()(const FineKey& a, const FineView& b) const { return ordering(a, b) < 0; }
  bool operator()(const FineView& a, const FineKey& b) const { return ordering(b, a) > 0; }
  static std::strong_ordering ordering(const FineKey& a, const FineView& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
      if (auto c = compare(a[i], b[i]); c != 0) return c;
    return std::strong_ordering::equal;
  }
};

struct Coverage {
  std::int64_t people = 0, locality = 0, location_name = 0, gps = 0, albums = 0, total = 0;
};

// NULL, text or blob; a number means the column is not what the schema says.
std::optional<KeyView> key_of(const index::Statement& row, int column) {
  switch (row.column_type(column)) {
    case index::ColumnType::null:
      return KeyView{0, {}};
    case index::ColumnType::text:
      return KeyView{1, row.raw_text(column)};
    case index::ColumnType::blob:
      return KeyView{2, row.raw_text(column)};
    default:
      return std::nullopt;
  }
}

// `column IS NOT NULL AND column != ''`: a blob is never equal to text.
bool filled(const index::Statement& row, int column) {
  const index::ColumnType type = row.column_type(column);
  return type != index::ColumnType::null && !(type == index::ColumnType::text && row.raw_text(column).empty());
}

json::Value value_of(const Key& key) {
  if (key.rank == 1 && base::is_valid_utf8(key.bytes)) return json::Value(key.bytes);
  return json::Value();
}

template <std::size_t N>
struct Group {
  std::array<const Key*, N> keys;
  std::int64_t count = 0;
};

// Groups (given in key order) by count, largest first, within equal leading
// keys when `leading` is set or over all groups when not: the order
// "ORDER BY [first,] count DESC" gives the rows that come out of GROUP BY.
// Groups of the same count come in key order when the statement reads them
// off an index, and in descending key order when it sorts rows to group them
// (`ties_reversed`). The first `kGroupRows` as the statement's rows text.
template <std::size_t N>
std::string group_rows(std::vector<Group<N>> groups, bool leading, bool ties_reversed,
                       const std::array<std::string_view, N>& names) {
  if (ties_reversed) std::reverse(groups.begin(), groups.end());
  std::stable_sort(groups.begin(), groups.end(), [&](const Group<N>& a, const Group<N>& b) {
    if (leading && *a.keys[0] != *b.keys[0]) return *a.keys[0] < *b.keys[0];
    return a.count > b.count;
  });
  json::Value rows = json::Value::array();
  for (std::size_t i = 0; i < groups.size() && i < kGroupRows; ++i) {
    json::Value row = json::Value::object();
    for (std::size_t k = 0; k < N; ++k) row[std::string(names[k])] = value_of(*groups[i].keys[k]);
    row["count"] = json::Value(static_cast<long long>(groups[i].count));
    rows.push_back(std::move(row));
  }
  return json::to_text(rows, json::Layout::pretty);
}

// Sums the fine groups into coarser ones keyed by the fine key's fields
// `pick` (in that order), in key order.
template <std::size_t N>
std::vector<Group<N>> coarse_groups(const std::map<FineKey, std::int64_t, FineLess>& fine,
                                    const std::array<std::size_t, N>& pick) {
  std::map<std::array<const Key*, N>, std::int64_t,
           bool (*)(const std::array<const Key*, N>&, const std::array<const Key*, N>&)>
      sums([](const std::array<const Key*, N>& a, const std::array<const Key*, N>& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](const Key* x, const Key* y) { return *x < *y; });
      });
  for (const auto& [key, count] : fine) {
    std::array<const Key*, N> coarse;
    for (std::size_t i = 0; i < N; ++i) coarse[i] = &key[pick[i]];
    sums[coarse] += count;
  }
  std::vector<Group<N>> out;
  out.reserve(sums.size());
  for (const auto& [keys, count] : sums) out.push_back({keys, count});
  return out;
}

std::string coverage_rows(const Coverage& c) {
  json::Value row = json::Value::object();
  // SUM over no rows is NULL; COUNT is 0.
  const auto sum = [&](std::int64_t v) {
    return c.total == 0 ? json::Value() : json::Value(static_cast<long long>(v));
  };
  row["with_people"] = sum(c.people);
  row["with_locality"] = sum(c.locality);
  row["with_location_name"] = sum(c.location_name);
  row["with_gps"] = sum(c.gps);
  row["with_albums"] = sum(c.albums);
  row["total"] = json::Value(static_cast<long long>(c.total));
  json::Value rows = json::Value::array();
  rows.push_back(std::move(row));
  return json::to_text(rows, json::Layout::pretty);
}

std::string counts_section(std::string_view heading, const std::string& rows) {
  return std::string(heading) + "\n" + rows;
}

// The steps SQLite takes for `sql`, as EXPLAIN QUERY PLAN names them.
std::vector<std::string> plan_of(index::Connection& db, std::string_view sql) {
  std::vector<std::string> steps;
  auto plan = db.prepare("EXPLAIN QUERY PLAN " + std::string(sql) + " LIMIT " + std::to_string(kGroupRows + 1));
  if (!plan) return steps;
  for (;;) {
    auto step = plan->step();
    if (!step || !*step) return steps;
    steps.emplace_back(plan->raw_text(3));
  }
}

// The order of equal counts above holds for the plans SQLite makes on the
// index's own schema; any other plan (an index missing, another SQLite) is
// left to the statements.
bool plans_are_known(index::Connection& db) {
  using Steps = std::vector<std::string>;
  return plan_of(db, kCountsByType) ==
             Steps{"SCAN registry_items USING COVERING INDEX idx_item_type", "USE TEMP B-TREE FOR ORDER BY"} &&
         plan_of(db, kStatusByType) == Steps{"SCAN registry_items USING INDEX idx_item_type",
                                             "USE TEMP B-TREE FOR GROUP BY", "USE TEMP B-TREE FOR ORDER BY"} &&
         plan_of(db, kByAccount) == Steps{"SCAN registry_items USING INDEX idx_identity_id",
                                          "USE TEMP B-TREE FOR GROUP BY", "USE TEMP B-TREE FOR ORDER BY"};
}

// More groups than this and the statements answer: their sorter keeps
// small sets in memory, where the order of equal counts is the one above.
constexpr std::size_t kMostGroups = 2000;

}  // namespace

std::optional<CountSections> count_sections_in_one_pass(index::Connection& db) {
  if (!plans_are_known(db)) return std::nullopt;
  auto statement = db.prepare(
      "SELECT item_type, status, identity_id, people, locality, location_name, latitude, albums FROM "
      "registry_items");
  if (!statement) return std::nullopt;
  std::map<FineKey, std::int64_t, FineLess> fine;
  Coverage coverage;
  for (;;) {
    auto step = statement->step();
    if (!step) return std::nullopt;
    if (!*step) break;
    FineView view;
    for (int c = 0; c < 3; ++c) {
      auto key = key_of(*statement, c);
      if (!key) return std::nullopt;
      view[c] = *key;
    }
    if (view[0].rank == 1 && (view[0].bytes == "photo" || view[0].bytes == "video")) {
      ++coverage.total;
      coverage.people += filled(*statement, 3);
      coverage.locality += filled(*statement, 4);
      coverage.location_name += filled(*statement, 5);
      coverage.gps += statement->column_type(6) != index::ColumnType::null;
      coverage.albums += filled(*statement, 7);
    }
    auto at = fine.find(view);
    if (at == fine.end()) {
      FineKey key;
      for (std::size_t c = 0; c < 3; ++c) key[c] = Key{view[c].rank, std::string(view[c].bytes)};
      at = fine.emplace(std::move(key), 0).first;
      if (fine.size() > kMostGroups) return std::nullopt;
    }
    ++at->second;
  }
  return CountSections{
      counts_section(kHeadings[0], group_rows<1>(coarse_groups<1>(fine, {0}), false, false, {"item_type"})),
      counts_section(kHeadings[1], group_rows<2>(coarse_groups<2>(fine, {0, 1}), true, true, {"item_type", "status"})),
      counts_section(kHeadings[2],
                     group_rows<2>(coarse_groups<2>(fine, {2, 0}), true, true, {"identity_id", "item_type"})),
      counts_section(kHeadings[3], coverage_rows(coverage)),
  };
}

CountSections count_sections_by_statements(index::Connection& db) {
  const auto run = [&](std::string_view heading, std::string_view sql, std::uint32_t limit) {
    auto rows = query_registry_items(db, sql, limit);
    return std::string(heading) + "\n" + (rows ? rows->rows_text : "Error: " + rows.error().message());
  };
  return CountSections{run(kHeadings[0], kCountsByType, kGroupRows), run(kHeadings[1], kStatusByType, kGroupRows),
                       run(kHeadings[2], kByAccount, kGroupRows), run(kHeadings[3], kCoverage, 1)};
}

}  // namespace qm::mcp::handlers
