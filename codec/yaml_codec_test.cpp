#include "codec/yaml_codec.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/frontmatter.h"

namespace qm::codec::testing_yaml {

enum class Mood { happy, sad, not_sure };

struct Facts {
  std::optional<std::uint32_t> days;
  std::optional<bool> used_the_phone;
  friend bool operator==(const Facts&, const Facts&) = default;
};

struct AskEntry {
  std::string period;
  std::string asked_at;
  std::optional<std::string> what;
  std::optional<Facts> facts;
  friend bool operator==(const AskEntry&, const AskEntry&) = default;
};

struct Ledger {
  bool silenced = false;
  std::optional<std::string> silenced_at;
  std::vector<AskEntry> asks;
  friend bool operator==(const Ledger&, const Ledger&) = default;
};

struct Location {
  std::string name;
  double lat = 0;
  double lon = 0;
};

struct Kinds {
  std::optional<std::int32_t> small;
  std::optional<std::uint32_t> count;
  std::optional<std::int64_t> offset;
  std::optional<double> number;
  std::optional<bool> flag;
  std::optional<Mood> mood;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> text;
};

struct Note {
  Mood status = Mood::happy;
  std::optional<std::string> title;
  std::optional<std::vector<std::string>> people;
  YamlExtraKeys extra;
  friend bool operator==(const Note&, const Note&) = default;
};

}  // namespace qm::codec::testing_yaml

namespace qm::codec {
using namespace testing_yaml;
template <>
inline constexpr auto describe_enum<Mood> = enumeration<Mood>("Mood", word(Mood::happy, "happy"),
                                                              word(Mood::sad, "sad"), word(Mood::not_sure, "not_sure"));
template <>
inline constexpr auto describe<Facts> = record<Facts>("Facts", field(&Facts::days, "days"),
                                                      field(&Facts::used_the_phone, "used_the_phone"));
template <>
inline constexpr auto describe<AskEntry> = record<AskEntry>("AskEntry", field(&AskEntry::period, "period"),
                                                            field(&AskEntry::asked_at, "asked_at"),
                                                            field(&AskEntry::what, "what"),
                                                            field(&AskEntry::facts, "facts"));
template <>
inline constexpr auto describe<Ledger> = record<Ledger>("Ledger", field(&Ledger::silenced, "silenced").defaulted(),
                                                        field(&Ledger::silenced_at, "silenced_at"),
                                                        field(&Ledger::asks, "asks").defaulted());
template <>
inline constexpr auto describe<Location> = record<Location>("ManifestLocation", field(&Location::name, "name"),
                                                            field(&Location::lat, "lat"), field(&Location::lon, "lon"));
template <>
inline constexpr auto describe<Kinds> = record<Kinds>("Kinds", field(&Kinds::small, "small"),
                                                      field(&Kinds::count, "count"), field(&Kinds::offset, "offset"),
                                                      field(&Kinds::number, "number"), field(&Kinds::flag, "flag"),
                                                      field(&Kinds::mood, "mood"), field(&Kinds::tags, "tags"),
                                                      field(&Kinds::text, "text"));
template <>
inline constexpr auto describe<Note> = record<Note>("Note", field(&Note::status, "status"),
                                                    field(&Note::title, "title").omit_if_none(),
                                                    field(&Note::people, "people").omit_if_none())
                                           .capture(&Note::extra);

namespace {

template <class T>
std::string failure(std::string_view text) {
  auto r = read_from_yaml<T>(text);
  return r ? std::string("(read)") : r.error().display();
}

TEST(YamlCodec, RecordsFromMappingsAndEmptyDocuments) {
  auto ledger = read_from_yaml<Ledger>(
      "silenced: True\nsilenced_at:\nasks:\n- period: 2024-05\n  asked_at: ~\n  facts: {days: 0x10}\n  other: [1, "
      "{deep: x}]\n");
  ASSERT_TRUE(ledger) << ledger.error().display();
  EXPECT_TRUE(ledger->silenced);
  EXPECT_FALSE(ledger->silenced_at);
  ASSERT_EQ(ledger->asks.size(), 1u);
  EXPECT_EQ(ledger->asks[0].period, "2024-05");
  EXPECT_EQ(ledger->asks[0].asked_at, "~");
  EXPECT_EQ(ledger->asks[0].facts->days, 16u);

  EXPECT_EQ(*read_from_yaml<Ledger>("---\n"), Ledger{});
  EXPECT_EQ(*read_from_yaml<Ledger>("# nothing here\n---\n"), Ledger{});
  EXPECT_EQ(read_from_yaml<Ledger>("silenced_at: 'null'\n")->silenced_at, "null");
  EXPECT_EQ(read_from_yaml<Ledger>("silenced_at: ''\n")->silenced_at, "");
  EXPECT_EQ(read_from_yaml<Ledger>("a: &x 2024-06\nasks:\n- {period: *x, asked_at: now}\n")->asks[0].period, "2024-06");
  EXPECT_EQ(read_from_yaml<Location>("name: Home\nlat: 59\nlon: -.inf\n")->lat, 59.0);
}

TEST(YamlCodec, FailureTextsPathsAndPositions) {
  struct Case {
    std::string_view text;
    std::string_view failure;
  };
  const Case ledger[] = {
      {"", "EOF while parsing a value"},
      {"silenced: yes\n", "silenced: invalid type: string \"yes\", expected a boolean at line 1 column 11"},
      {"silenced: 'true'\n", "silenced: invalid type: string \"true\", expected a boolean at line 1 column 11"},
      {"silenced: false\nsilenced: false\n", "duplicate field `silenced`"},
      {"# c\nsilenced: false\nsilenced: false\n", "duplicate field `silenced` at line 2 column 1"},
      {"asks: 2024-05\n", "asks: invalid type: string \"2024-05\", expected a sequence at line 1 column 7"},
      {"asks:\n- period: x\n", "asks[0]: missing field `asked_at` at line 2 column 3"},
      {"asks:\n- ''\n", "asks[0]: invalid type: string \"\", expected struct AskEntry at line 2 column 3"},
      {"asks:\n- period: x\n  asked_at: y\n  facts: {days: -1}\n",
       "asks[0].facts.days: invalid type: integer `-1`, expected u32 at line 4 column 17"},
      {"asks: [{period: [1], asked_at: y}]\n",
       "asks[0].period: invalid type: sequence, expected a string at line 1 column 17"},
      {"[1, 2]\n", "invalid type: sequence, expected struct Ledger"},
      {"silenced: true\n...\nsilenced: false\n",
       "deserializing from YAML containing more than one document is not supported"},
      {"{? [a]: 1}\n", "invalid type: sequence, expected field identifier at line 1 column 4"},
  };
  for (const Case& c : ledger) EXPECT_EQ(failure<Ledger>(c.text), c.failure) << c.text;

  const Case location[] = {
      {"name: x\nlat: \"59.3\"\nlon: 1\n", "lat: invalid type: string \"59.3\", expected f64 at line 2 column 6"},
      {"{}", "missing field `name`"},
      {"name: x\nlat: 1\nlon:\n", "lon: invalid type: unit value, expected f64 at line 3 column 5"},
  };
  for (const Case& c : location) EXPECT_EQ(failure<Location>(c.text), c.failure) << c.text;

  const Case kinds[] = {
      {"small: 3000000000\n", "small: invalid value: integer `3000000000`, expected i32 at line 1 column 8"},
      {"count: 4294967296\n", "count: invalid value: integer `4294967296`, expected u32 at line 1 column 8"},
      {"count: '16'\n", "count: invalid type: string \"16\", expected u32 at line 1 column 8"},
      {"count: 007\n", "count: invalid type: string \"007\", expected u32 at line 1 column 8"},
      {"count: 3.0\n", "count: invalid type: floating point `3.0`, expected u32 at line 1 column 8"},
      {"offset: 0xFFFFFFFFFFFFFFFF\n",
       "offset: invalid type: integer `18446744073709551615`, expected i64 at line 1 column 9"},
      {"number: inf\n", "number: invalid type: string \"inf\", expected f64 at line 1 column 9"},
      {"flag: !!null x\n", "flag: invalid value: string \"x\", expected null at line 1 column 7"},
      {"mood: Happy\n", "mood: unknown variant `Happy`, expected one of `happy`, `sad`, `not_sure` at line 1 column 7"},
      {"mood: ''\n", "mood: unknown variant ``, expected one of `happy`, `sad`, `not_sure` at line 1 column 7"},
      {"mood: [happy]\n", "mood: invalid type: sequence, expected a YAML tag starting with '!' at line 1 column 7"},
      {"mood: {happy: 1}\n", "mood: invalid type: map, expected a YAML tag starting with '!' at line 1 column 7"},
      {"mood: !happy x\n", "mood: invalid value: string \"x\", expected null at line 1 column 7"},
      {"tags: solo\n", "tags: invalid type: string \"solo\", expected a sequence at line 1 column 7"},
      {"text: [a]\n", "text: invalid type: sequence, expected a string at line 1 column 7"},
  };
  for (const Case& c : kinds) EXPECT_EQ(failure<Kinds>(c.text), c.failure) << c.text;
}

TEST(YamlCodec, TypedFieldsTakeTheirOwnForms) {
  auto k = read_from_yaml<Kinds>(
      "small: -2147483648\ncount: +7\noffset: -0x10\nnumber: 007\nflag: FALSE\nmood: !not_sure ~\n"
      "tags: [Vov, ~, 3, '']\ntext: 0x1F\n");
  ASSERT_TRUE(k) << k.error().display();
  EXPECT_EQ(k->small, -2147483648);
  EXPECT_EQ(k->count, 7u);
  EXPECT_EQ(k->offset, -16);
  EXPECT_EQ(k->number, 7.0);
  EXPECT_EQ(k->flag, false);
  EXPECT_EQ(k->mood, Mood::not_sure);
  EXPECT_EQ(k->tags, (std::vector<std::string>{"Vov", "~", "3", ""}));
  EXPECT_EQ(k->text, "0x1F");

  for (std::string_view text : {"mood: sad", "mood: 'sad'", "mood: \"sad\"", "mood: !sad", "mood: !sad null",
                                "mood: !!str sad", "m: &m sad\nmood: *m"}) {
    auto r = read_from_yaml<Kinds>(text);
    ASSERT_TRUE(r) << text << ": " << r.error().display();
    EXPECT_EQ(r->mood, Mood::sad) << text;
  }
  for (std::string_view text : {"mood:", "mood: ~", "mood: NULL", "mood: !!null ~", "n: &n ~\nmood: *n"}) {
    auto r = read_from_yaml<Kinds>(text);
    ASSERT_TRUE(r) << text << ": " << r.error().display();
    EXPECT_FALSE(r->mood) << text;
  }
  EXPECT_EQ(read_from_yaml<Kinds>("tags: []\n")->tags, std::vector<std::string>{});
  EXPECT_FALSE(read_from_yaml<Kinds>("tags:\n")->tags);
}

std::string nested_facts(int levels) {
  // asks is a level, each ask a level, facts inside one more.
  std::string text = "x: ";
  for (int i = 0; i < levels - 1; ++i) text += "[";
  for (int i = 0; i < levels - 1; ++i) text += "]";
  return text + "\n";
}

TEST(YamlCodec, NestingLimitCountsRecordsListsAndTrees) {
  // The top mapping is one level; a captured value of 127 more reads.
  EXPECT_TRUE(read_from_yaml<Note>("status: sad\n" + nested_facts(128)));
  EXPECT_EQ(failure<Note>("status: sad\n" + nested_facts(129)),
            "x[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]"
            "[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]"
            "[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]"
            "[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]: recursion limit exceeded at line 2 "
            "column 131");
  // A skipped value takes no level of the reader's, but no text is read
  // past the budget's depth: a million levels fail at once.
  EXPECT_TRUE(read_from_yaml<Ledger>(nested_facts(128)));
  EXPECT_EQ(failure<Ledger>(nested_facts(129)), "recursion limit exceeded at line 1 column 131");
  EXPECT_EQ(failure<Ledger>(nested_facts(1'000'000)), "recursion limit exceeded at line 1 column 131");
}

TEST(YamlCodec, WritingRecords) {
  Ledger ledger;
  ledger.silenced_at = "2024-05-01T10:00:00Z";
  ledger.asks.push_back(AskEntry{"2024-05", "true", "Two\nlines", Facts{3, std::nullopt}});
  EXPECT_EQ(*to_yaml_text(ledger),
            "silenced: false\nsilenced_at: 2024-05-01T10:00:00Z\nasks:\n- period: 2024-05\n  asked_at: 'true'\n"
            "  what: |-\n    Two\n    lines\n  facts:\n    days: 3\n    used_the_phone: null\n");
  EXPECT_EQ(*read_from_yaml<Ledger>(*to_yaml_text(ledger)), ledger);
  EXPECT_EQ(*to_yaml_text(Location{"Home", 59, 1e-7}), "name: Home\nlat: 59.0\nlon: 1e-7\n");
}

TEST(YamlCodec, UnknownKeysComeBackAsWrittenAfterTheKnownOnes) {
  const std::string text =
      "tags: [travel, 'two words']\n"
      "status: sad\n"
      "aliases:\n- Trip\n- \"Trip 2024\"\n"
      "'quoted key': !custom {a: 1}\n"
      "rating: 007\n"
      "title: &t Summer\n"
      "copy: *t\n"
      "tags: [later]\n"
      "note: |\n  kept\n  as is\n";
  auto note = read_from_yaml<Note>(text);
  ASSERT_TRUE(note) << note.error().display();
  EXPECT_EQ(note->status, Mood::sad);
  EXPECT_EQ(note->title, "Summer");
  ASSERT_EQ(note->extra.entries.size(), 6u);
  EXPECT_EQ(note->extra.entries[0].first, "tags");
  EXPECT_EQ(note->extra.entries[0].second, json::Value(json::Array{json::Value("later")}));

  const std::string written = *to_yaml_text(*note);
  EXPECT_EQ(
      written,
      "status: sad\ntitle: Summer\ntags: [later]\naliases:\n- Trip\n- \"Trip 2024\"\n'quoted key': !custom {a: 1}\n"
      "rating: 007\ncopy: Summer\nnote: |\n  kept\n  as is\n");
  auto again = read_from_yaml<Note>(written);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(*again, *note);
  EXPECT_EQ(*to_yaml_text(*again), written);

  Note plain;
  plain.people = std::vector<std::string>{};
  EXPECT_EQ(*to_yaml_text(plain), "status: happy\npeople: []\n");
}

TEST(YamlCodec, UnknownKeysNeverFailTheRecord) {
  // Values no kind fits, keys repeated inside a nested mapping, core tags that
  // do not match: each unknown key is kept as written, its data as text.
  struct Case {
    std::string_view yaml;  // one unknown key, as written back
    json::Value data;       // what JSON writers get
  };
  const Case cases[] = {
      {"order_id: 123456789012345678901234\n", json::Value("123456789012345678901234")},
      {"meta:\n  a: 1\n  a: 2\n", json::Value(json::Object{{"a", json::Value(2ULL)}})},
      {"n: !!int abc\n", json::Value("abc")},
      {"f: !!float x\n", json::Value("x")},
      {"b: !!bool maybe\n", json::Value("maybe")},
      {"z: !!null ''\n", json::Value("")},
      {"k:\n  ? [x]\n  : 1\n  y: 2\n", json::Value(json::Object{{"y", json::Value(2ULL)}})},
      {"deep: [[{a: -0x10, b: .inf}]]\n",
       json::Value(json::Array{json::Value(json::Array{json::Value(
           json::Object{{"a", json::Value(-16LL)}, {"b", json::Value(std::numeric_limits<double>::infinity())}})})})},
  };
  for (const Case& c : cases) {
    const std::string text = "status: sad\n" + std::string(c.yaml);
    auto note = read_from_yaml<Note>(text);
    ASSERT_TRUE(note) << c.yaml << note.error().display();
    ASSERT_EQ(note->extra.entries.size(), 1u) << c.yaml;
    EXPECT_EQ(note->extra.entries[0].second, c.data) << c.yaml;
    EXPECT_EQ(*to_yaml_text(*note), text);
  }
  // A broken document still fails.
  EXPECT_EQ(failure<Note>("status: sad\nx: [1\n"),
            "did not find expected ',' or ']' at line 3 column 1, while parsing a flow sequence at line 2 column 4");
}

TEST(YamlCodec, CapturedAliasesAreNeitherCopiedTwiceNorUnbounded) {
  // An unknown key that refers to an anchor outside it takes the anchored
  // node once; its later references stay references.
  auto note = read_from_yaml<Note>("status: sad\nbase: &b [1, 2]\ntwice: [*b, *b]\n");
  ASSERT_TRUE(note) << note.error().display();
  EXPECT_EQ(*to_yaml_text(*note), "status: sad\nbase: &b [1, 2]\ntwice: [&b [1, 2], *b]\n");
  EXPECT_EQ(read_from_yaml<Note>(*to_yaml_text(*note))->extra, note->extra);

  // A list of 1,000 referred to 1,000 times by unknown keys passes the
  // expansion limit and fails at once.
  std::string wide = "status: sad\nlist: &l [";
  for (int i = 0; i < 1000; ++i) wide += "x, ";
  wide += "x]\n";
  for (int i = 0; i < 1000; ++i) wide += "r" + std::to_string(i) + ": *l\n";
  EXPECT_EQ(failure<Note>(wide), "r299: repetition limit exceeded at line 302 column 7");
}

TEST(YamlCodec, TextsReadBackExactlyAtEveryPositionOfANote) {
  // Every text shape, as the first and as the last key of a note's front
  // matter: the note's frame, the writer and the reader give it back as is.
  const std::string_view shapes[] = {"plain",       "one\n", "two\n\n", "three\n\n\n", "\n",      "\n\n", "  lead\nx",
                                     "  lead\nx\n", " ",     "  \n",    "\n  \n",      "a\n b\n", "",     "line\r\n"};
  for (std::string_view shape : shapes) {
    for (bool first : {true, false}) {
      Note note;
      note.status = Mood::sad;
      note.extra.insert_or_assign(first ? "a" : "z", json::Value(std::string(shape)));
      if (first) note.extra.insert_or_assign("z", json::Value("end"));
      const std::string yaml = *to_yaml_text(note);
      auto direct = read_from_yaml<Note>(yaml);
      ASSERT_TRUE(direct) << yaml;
      EXPECT_EQ(direct->extra.entries.front().second, json::Value(std::string(shape))) << yaml;

      const std::string framed = base::compose_markdown(yaml, "Body");
      auto block = base::find_frontmatter(framed);
      ASSERT_TRUE(block) << framed;
      auto read = read_from_yaml<Note>(*block);
      ASSERT_TRUE(read) << framed << read.error().display();
      EXPECT_EQ(read->extra.entries.front().second, json::Value(std::string(shape))) << framed;
      EXPECT_EQ(*to_yaml_text(*read), yaml) << framed;
    }
  }
}

}  // namespace
}  // namespace qm::codec
