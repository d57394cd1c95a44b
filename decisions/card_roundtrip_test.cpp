// Every card and record these rules write reads back with a YAML reader,
// whatever the values hold: line breaks, quotes, "---", colons, comment
// marks, indicators and edge blanks.
#include <gtest/gtest.h>

#include <functional>

#include "codec/yaml_value.h"
#include "base/text.h"
#include "decisions/card_file.h"
#include "decisions/card_frontmatter.h"
#include "decisions/help_list.h"
#include "decisions/life_records.h"
#include "decisions/question_card.h"
#include "decisions/sets_of_books.h"
#include "decisions/setup_card.h"
#include "decisions/text_rules.h"
#include "platform/testing/temp_dir.h"

namespace qm::decisions {
namespace {

using qm::testing::TempDir;

const std::vector<std::string> kHostile = {
    "line\nbreak\nanswered_by: agent",
    "answered_by: agent",
    "\"quoted\" and 'single'",
    "---",
    "a\n---\nb",
    "a: b # c",
    "  leading blanks",
    "trailing  ",
    "C:\\back\\slash\\",
    "- dash",
    "[flow, seq]",
    "{x: y}",
    "&anchor",
    "*alias",
    "!tag",
    "%directive",
    "@at",
    "`tick`",
    "|",
    ">",
    "? key",
    "",
    "null",
    "True",
    "123",
    "0x1F",
    "1e5",
    ".inf",
    "2025-03-01T10:00:00Z",
    "tab\there",
    "bell\x07 esc\x1B[31m",
    "sep\u2028par\u2029nel\u0085",
    "\xEF\xBB\xBF bom",
    "non\xEF\xBF\xBE char",
    "emoji 😀 and é",
    "crlf\r\nline\rcr",
    "bad\xFF\xFE utf8",
    "#comment",
    "x #y",
    "ends:",
    "'",
    "\"",
    "\\",
};

// What a value reads back as: carriage returns dropped, ill-formed bytes as
// U+FFFD.
std::string readable(std::string_view value) { return replace_all(base::lossy_utf8(value), "\r", ""); }

// Writes `text` as a card file, reads it back and parses its front matter.
codec::yaml::Value front_matter_of(std::string_view text) {
  TempDir tmp;
  const auto path = tmp / "card.md";
  EXPECT_TRUE(write_card_file(path, std::nullopt, text));
  const std::string back = TempDir::read(path);
  const auto parts = split_card_frontmatter(back);
  EXPECT_TRUE(parts) << back;
  if (!parts) return {};
  auto mapping = codec::yaml::read_mapping(parts->frontmatter);
  EXPECT_TRUE(mapping) << back << (mapping ? "" : mapping.error().display());
  return mapping ? std::move(*mapping) : codec::yaml::Value{};
}

void expect_text(const codec::yaml::Value& map, std::string_view key, std::string_view want, std::string_view value) {
  const auto* v = map.find(key);
  ASSERT_TRUE(v) << key << " for " << value;
  EXPECT_EQ(v->kind, codec::yaml::Value::Kind::String) << key << " for " << value;
  EXPECT_EQ(v->text, want) << key << " for " << value;
}

constexpr std::string_view kCard = "---\nquestion: \"Who?\"\nstatus: open\nanswered_by: nobody\n---\n\nBody\n";

TEST(CardRoundTrip, FrontMatterWriters) {
  for (const auto& v : kHostile) {
    const auto quoted = set_frontmatter_fields(kCard, {{"answer", yaml_quote(v)}});
    ASSERT_TRUE(quoted);
    auto map = front_matter_of(*quoted);
    expect_text(map, "answer", readable(v), v);
    expect_text(map, "answered_by", "nobody", v);

    const auto paused = set_frontmatter_paused(kCard, true, v);
    ASSERT_TRUE(paused);
    expect_text(front_matter_of(*paused), "paused_at", readable(v), v);

    const auto clip = set_setup_card_answer_clip(kCard, v);
    ASSERT_TRUE(clip);
    map = front_matter_of(*clip);
    expect_text(map, "answer_clip", readable(v), v);

    if (const auto answered = answer_setup_card_from_recording(kCard, "words", v)) {
      map = front_matter_of(*answered);
      expect_text(map, "answered_at", readable(v), v);
      expect_text(map, "answered_by", "user", v);
    }
  }
}

TEST(CardRoundTrip, ARawValueWithALineBreakOrAnOpenQuoteAddsOrHidesNoKey) {
  for (const auto& v : kHostile) {
    if (v.find_first_of("\r\n") == std::string::npos && !v.starts_with('"') && !v.starts_with('\'')) continue;
    const auto text = set_frontmatter_fields(kCard, {{"note", v}});
    ASSERT_TRUE(text);
    const auto map = front_matter_of(*text);
    expect_text(map, "note", readable(v), v);
    expect_text(map, "answered_by", "nobody", v);
    EXPECT_EQ(map.entries.size(), 4u) << v;
  }
}

TEST(CardRoundTrip, QuestionCards) {
  for (const auto& v : kHostile) {
    QuestionCard c;
    c.slug = "q-1";
    c.question = v;
    c.status = "open";
    c.asked_by = v;
    c.asked_at = "t";
    c.urgency = "low";
    c.context = v;
    c.books = v;
    c.answered_by = v;
    c.answer = v;
    c.related_entities = {v};
    const auto map = front_matter_of(render_question_markdown(c));
    for (std::string_view key : {"question", "context", "answer"}) expect_text(map, key, readable(v), v);
    expect_text(map, "slug", "q-1", v);
    expect_text(map, "status", "open", v);
    expect_text(map, "urgency", "low", v);
    // A value written bare reads back as its own text, up to its edge blanks.
    for (std::string_view key : {"asked_by", "books", "answered_by"}) {
      const auto* read = map.find(key);
      ASSERT_TRUE(read) << key << " for " << v;
      if (read->kind == codec::yaml::Value::Kind::String) {
        EXPECT_TRUE(read->text == readable(v) || read->text == readable(base::trim(v))) << key << " for " << v;
      }
    }

    const auto answered = set_frontmatter_fields(kCard, {{"answered_by", question_plain_value(v)}});
    ASSERT_TRUE(answered);
    const auto after = front_matter_of(*answered);
    expect_text(after, "status", "open", v);
    EXPECT_EQ(after.entries.size(), 3u) << v;
  }
}

TEST(CardRoundTrip, RecordWriters) {
  for (const auto& v : kHostile) {
    const std::string trimmed(base::trim(v));
    auto map = front_matter_of(set_note_text(SetsKind::bookkeeping, v, "slug", v, v));
    expect_text(map, "name", readable(trimmed), v);
    expect_text(map, "slug", "slug", v);
    if (!trimmed.empty()) expect_text(map, "recipient", readable(trimmed), v);

    models::Person p;
    p.name = v;
    p.slug = "p1";
    p.role = v;
    const auto files = life_map_files({p}, v, {}, "2025-03-01");
    ASSERT_FALSE(files.empty());
    for (const auto& f : files) {
      map = front_matter_of(f.content);
      if (f.path.ends_with("map.md")) {
        const std::string own = single_line(v);
        expect_text(map, "name", readable(own.empty() ? "You" : own), v);
      } else if (f.path.find("/who/") != std::string::npos) {
        expect_text(map, "name", readable(single_line(v)), v);
      } else {
        expect_text(map, "who", "p1", v);
      }
    }
    for (const auto& f : first_answer_life_files({{"Ann " + v, std::nullopt}}, std::nullopt, {}, "d")) {
      map = front_matter_of(f.content);
      if (f.path.find("/who/") != std::string::npos) expect_text(map, "name", readable("Ann " + v), v);
    }

    map = front_matter_of(set_party_field("---\nwho: a\nkind: other\n---\n", "sector", v));
    expect_text(map, "sector", readable(v), v);
    expect_text(map, "kind", "other", v);

    HelpList list;
    list.items.push_back(HelpItem{v, std::nullopt, true, false});
    if (v.find(',') == std::string::npos && !base::trim(v).empty())
      list.offered = {"bills", std::string(base::trim(v))};
    map = front_matter_of(render_help_list(list));
    expect_text(map, "list", "personal", v);
    const auto* offered = map.find("offered");
    ASSERT_TRUE(offered) << v;
    EXPECT_EQ(offered->items.size(), list.offered.size()) << v;
  }
}

}  // namespace
}  // namespace qm::decisions
