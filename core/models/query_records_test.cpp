#include "core/models/query_records.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core/models/photo_records.h"

namespace qm::models {
namespace {

template <class T>
T query_ok(std::string_view query) {
  auto r = codec::read_from_query<T>(query);
  EXPECT_TRUE(r) << query << " -> " << (r ? "" : r.error().message());
  return r ? *r : T{};
}

template <class T>
std::string query_refusal(std::string_view query) {
  auto r = codec::read_from_query<T>(query);
  return r ? "read" : r.error().message();
}

TEST(QueryRecords, RecordingAttachmentPane) {
  EXPECT_EQ(query_ok<RecordingQuery>(""), RecordingQuery{});
  EXPECT_EQ(query_ok<RecordingQuery>("").ext, "m4a");
  RecordingQuery want;
  want.ext = "";
  want.ephemeral = true;
  want.clip = "";
  want.captured_at = "2026-03-01T10:00:00+01:00";
  want.answers = "Notes/q/card one.md";
  want.language = "de";
  EXPECT_EQ(query_ok<RecordingQuery>("ext=&ephemeral=true&clip=&captured_at=2026-03-01T10%3A00%3A00%2B01%3A00"
                                     "&answers=Notes%2Fq%2Fcard+one.md&language=de&other=1"),
            want);
  EXPECT_EQ(query_refusal<RecordingQuery>("ephemeral=True"), "provided string was not `true` or `false`");
  EXPECT_EQ(query_refusal<RecordingQuery>("ephemeral=1"), "provided string was not `true` or `false`");

  EXPECT_EQ(query_ok<AttachmentQuery>("card=c.md"), (AttachmentQuery{"c.md", ""}));
  EXPECT_EQ(query_refusal<AttachmentQuery>("name=photo.jpg"), "missing field `card`");

  EXPECT_EQ(query_ok<PaneQuery>("name=qm-monthly&x=y").name, "qm-monthly");
  EXPECT_EQ(query_refusal<PaneQuery>("name=a&name=b"), "duplicate field `name`");
  EXPECT_EQ(query_refusal<PaneQuery>("Name=a"), "missing field `name`");
}

TEST(QueryRecords, LifeLogsAndExplore) {
  EXPECT_EQ(query_ok<PeriodQuery>("period=2026-03").period, "2026-03");
  EXPECT_EQ(query_refusal<PeriodQuery>(""), "missing field `period`");
  EXPECT_EQ(query_ok<OnThisQuery>("date=03-01&slots=a,b"), (OnThisQuery{"03-01", {}, "a,b"}));
  EXPECT_EQ(query_ok<MapViewQuery>("view=people&screen=true"), (MapViewQuery{"people", {}, {}, true}));
  EXPECT_EQ(query_refusal<MapViewQuery>("screen=yes"), "provided string was not `true` or `false`");
  EXPECT_EQ(query_refusal<MapViewQuery>("locale=de&locale=fr"), "duplicate field `locale`");
  EXPECT_EQ(query_ok<MapPersonQuery>("slug=ana").slug, "ana");
  EXPECT_EQ(query_refusal<MapPersonQuery>(""), "missing field `slug`");
  EXPECT_EQ(query_ok<TrailKindQuery>("kind=git").kind, "git");
  EXPECT_EQ(query_refusal<TrailKindQuery>(""), "missing field `kind`");
  EXPECT_EQ(query_ok<MonthQuery>("month=2026-02").month, "2026-02");
  EXPECT_EQ(query_refusal<MonthQuery>(""), "missing field `month`");

  struct Lines {
    std::string_view query;
    std::uint64_t lines;
  };
  for (const Lines& c :
       {Lines{"", 200}, Lines{"lines=3", 10}, Lines{"lines=99999", 5000}, Lines{"lines=%2B300", 300}}) {
    EXPECT_EQ(log_tail_lines(query_ok<LogsQuery>(c.query)), c.lines) << c.query;
  }
  EXPECT_EQ(query_refusal<LogsQuery>("lines=-5"), "invalid digit found in string");
  EXPECT_EQ(query_refusal<LogsQuery>("lines=+300"), "invalid digit found in string");  // "+" is a blank
  EXPECT_EQ(query_refusal<LogsQuery>("lines="), "cannot parse integer from empty string");
  EXPECT_EQ(query_refusal<LogsQuery>("lines=99999999999999999999"), "number too large to fit in target type");

  EXPECT_EQ(query_ok<ExploreQuery>("path=%2FUsers&token=t&depth=2&compute_sizes=false"),
            (ExploreQuery{"/Users", 4000, 2, false, 0, "t"}));
  EXPECT_EQ(query_refusal<ExploreQuery>("path=%2FUsers"), "missing field `token`");
  EXPECT_EQ(query_refusal<ExploreQuery>("token=t"), "missing field `path`");
  EXPECT_EQ(query_refusal<ExploreQuery>("path=p&token=t&offset=x"), "invalid digit found in string");
}

}  // namespace
}  // namespace qm::models
