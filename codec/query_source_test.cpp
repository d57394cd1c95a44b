#include "codec/query_source.h"

#include <gtest/gtest.h>

#include "codec/codec.h"

namespace qm::codec::testing {

enum class Side { left, right };

struct Query {
  std::string card;                 // required
  std::string ext;                  // defaulted "m4a"
  bool ephemeral = false;           // defaulted
  std::optional<std::string> clip;  // optional
  std::optional<std::uint64_t> lines;
  std::optional<std::uint32_t> small;
  std::optional<std::int64_t> delta;
  std::optional<double> ratio;
  std::optional<Side> side;
  friend bool operator==(const Query&, const Query&) = default;
};

}  // namespace qm::codec::testing

namespace qm::codec {
using testing::Query;
using testing::Side;
template <>
inline constexpr auto describe_enum<Side> = enumeration<Side>("Side", word(Side::left, "left"),
                                                              word(Side::right, "right"));
template <>
inline constexpr auto describe<Query> = record<Query>(
    "Query", field(&Query::card, "card"), field(&Query::ext, "ext").defaulted([] { return std::string("m4a"); }),
    field(&Query::ephemeral, "ephemeral").defaulted(), field(&Query::clip, "clip"), field(&Query::lines, "lines"),
    field(&Query::small, "small"), field(&Query::delta, "delta"), field(&Query::ratio, "ratio"),
    field(&Query::side, "side"));
}  // namespace qm::codec

namespace qm::codec {
namespace {

TEST(QueryString, DecodesFormPairs) {
  struct Case {
    std::string_view query;
    std::vector<QueryPair> pairs;
  };
  const Case cases[] = {
      {"", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a", {{"a", ""}}},
      {"a=&&b==c", {{"a", ""}, {"b", "=c"}}},
      {"na+me=J%C3%BCrgen+M%c3%bcller", {{"na me", "J\xC3\xBCrgen M\xC3\xBCller"}}},
      {"p=%2Fa%26b%3D", {{"p", "/a&b="}}},
      {"bad=%zz%4&pct=100%", {{"bad", "%zz%4"}, {"pct", "100%"}}},
      {"raw=%FF", {{"raw", "\xEF\xBF\xBD"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_query(c.query), c.pairs) << c.query;
}

TEST(QueryString, ReadsRecords) {
  auto q = read_from_query<Query>("card=c1");
  ASSERT_TRUE(q) << q.error().message();
  Query want;
  want.card = "c1";
  want.ext = "m4a";
  EXPECT_EQ(*q, want);

  q = read_from_query<Query>(
      "x=1&card=c%201&ext=&ephemeral=true&clip=&lines=%2B30&small=4294967295&delta=-5"
      "&ratio=2.5&side=right&y");
  ASSERT_TRUE(q) << q.error().message();
  want = Query{"c 1", "", true, "", 30, 4294967295u, -5, 2.5, Side::right};
  EXPECT_EQ(*q, want);
}

TEST(QueryString, FailureTexts) {
  struct Case {
    std::string_view query;
    std::string_view text;
  };
  const Case cases[] = {
      {"", "missing field `card`"},
      {"Card=x", "missing field `card`"},
      {"card=a&card=b", "duplicate field `card`"},
      {"card=a&clip=1&clip=2", "duplicate field `clip`"},
      {"card=a&ephemeral=True", "provided string was not `true` or `false`"},
      {"card=a&ephemeral=1", "provided string was not `true` or `false`"},
      {"card=a&ephemeral", "provided string was not `true` or `false`"},
      {"card=a&lines=-5", "invalid digit found in string"},
      {"card=a&lines=1.5", "invalid digit found in string"},
      {"card=a&lines=+", "invalid digit found in string"},
      {"card=a&lines=", "cannot parse integer from empty string"},
      {"card=a&lines=18446744073709551616", "number too large to fit in target type"},
      {"card=a&small=4294967296", "number too large to fit in target type"},
      {"card=a&delta=-9223372036854775809", "number too small to fit in target type"},
      {"card=a&ratio=x", "invalid float literal"},
      {"card=a&side=up", "unknown variant `up`, expected `left` or `right`"},
  };
  for (const Case& c : cases) {
    auto q = read_from_query<Query>(c.query);
    ASSERT_FALSE(q) << c.query;
    EXPECT_EQ(q.error().message(), c.text) << c.query;
  }
  // The edges of the widths read.
  auto q = read_from_query<Query>("card=a&lines=18446744073709551615&delta=-9223372036854775808");
  ASSERT_TRUE(q) << q.error().message();
  EXPECT_EQ(*q->lines, 18446744073709551615u);
  EXPECT_EQ(*q->delta, std::numeric_limits<std::int64_t>::min());
}

}  // namespace
}  // namespace qm::codec
