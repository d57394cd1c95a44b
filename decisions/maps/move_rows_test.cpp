#include "decisions/maps/move_rows.h"

#include <gtest/gtest.h>

namespace qm::decisions::maps {
namespace {

const std::vector<Ring> kRings{{1, "Customers", {}}, {2, "Talking", {}}, {3, "Aware", {}}};
const TextLocale kEnglish{"en", std::nullopt};

Move move_of(std::optional<std::int64_t> from, std::int64_t to, std::string name = "ada lovelace byron") {
  return Move{"ada", std::move(name), "organic", from, to, std::nullopt};
}

TEST(MoveRows, RingChangesAndDirection) {
  const MoveRow fresh = move_row(move_of(std::nullopt, 2), kRings, "2026-12-16", kEnglish);
  EXPECT_EQ(fresh, (MoveRow{"ada", "AL", "ada lovelace byron", "New → Talking", std::nullopt, std::nullopt, true}));
  const MoveRow out = move_row(move_of(3, 1), kRings, "2026-12-16", kEnglish);
  EXPECT_EQ(out.change, "Aware → Customers");
  EXPECT_FALSE(out.inward);
  EXPECT_EQ(ring_change_text(move_of(7, 1), kRings, kEnglish), "Ring 7 → Customers");
  EXPECT_EQ(ring_name({{4, "first", {}}, {4, "second", {}}}, 4), "first");
  EXPECT_FALSE(move_row(move_of(2, 2), kRings, "", kEnglish).inward);
}

TEST(MoveRows, Initials) {
  const std::pair<std::string, std::string> cases[] = {
      {"ada lovelace byron", "AL"}, {"  plato  ", "P"}, {"", ""}, {"ßven öst", "SSÖ"}, {"a  b", "AB"},
  };
  for (const auto& [name, want] : cases) {
    EXPECT_EQ(move_row(move_of(1, 2, name), kRings, "", kEnglish).initials, want) << name;
  }
}

TEST(MoveRows, ReasonsAndSources) {
  Move m = move_of(3, 2);
  m.because = LogLine{};
  m.because->date = "2026-03-05";
  m.because->what = "Met at the fair";
  m.because->source = Citation{"web", " <https://www.Example.com/path?q=1> ", std::nullopt};
  const MoveRow row = move_row(m, kRings, "2026-12-16", kEnglish);
  EXPECT_EQ(row.because, "Met at the fair.");
  EXPECT_EQ(row.cite, "Example.com · 5 Mar");
  m.because->what = "Replied.";
  m.because->date = "2025-03-05";
  EXPECT_EQ(move_row(m, kRings, "2026-12-16", kEnglish).because, "Replied.");
  EXPECT_EQ(move_row(m, kRings, "2026-12-16", kEnglish).cite, "Example.com · 5 Mar 2025");

  struct Case {
    std::string kind, source, want;
  };
  const Case cases[] = {
      {"email", "ada@example.com", "email ada"},
      {"photo", "https://example.com/x", "photo"},
      {"web", "http://user@host.io:8080/x", "host.io"},
      {"web", "https://www.", "web https://www."},
      {"web", "https:///path", "web https:///path"},
      {"note", "call on Monday", "note call on Monday"},
      {"web", "https://www.www.example.org#top", "www.example.org"},
      {"web", "https://" + std::string(40, 'h'), std::string(31, 'h') + "…"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(move_source_label(c.kind, c.source), c.want) << c.source;
  }
  EXPECT_EQ(move_source_label("web", "https://" + std::string(32, 'h')), std::string(32, 'h'));
}

TEST(MoveRows, RingPathInJson) {
  EXPECT_EQ(ring_path_json(ring_path(kRings, 2)),
            R"([{"name":"Customers","here":false,"passed":false},{"name":"Talking","here":true,"passed":false},)"
            R"({"name":"Aware","here":false,"passed":true}])");
  EXPECT_EQ(ring_path_json({}), "[]");
}

}  // namespace
}  // namespace qm::decisions::maps
