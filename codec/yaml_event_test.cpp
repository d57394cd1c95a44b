#include "codec/yaml_event.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>

#include "codec/yaml_value.h"

namespace qm::codec::yaml {
namespace {

std::string failure(const Result<Value>& r) { return r ? std::string("(read)") : r.error().display(); }

TEST(YamlLoader, DocumentsAndTheirEmptyForms) {
  {
    Loader loader("");
    auto doc = loader.next_document();
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->events.empty());
    EXPECT_FALSE(loader.next_document());
  }
  {
    Loader loader("---\n");
    auto doc = loader.next_document();
    ASSERT_EQ(doc->events.size(), 1u);
    EXPECT_TRUE(doc->events[0].is_plain());
    EXPECT_EQ(doc->events[0].value, "");
  }
  {
    Loader loader("a: 1\n---\nb: 2\n");
    EXPECT_TRUE(loader.next_document());
    EXPECT_TRUE(loader.next_document());
    EXPECT_FALSE(loader.next_document());
  }
}

TEST(YamlLoader, EventsCarryStylesTagsAndAnchors) {
  Loader loader("k: &a !done 'x'\nl: *a\nm: !!int |\n  5\nn: [1]\n");
  auto doc = loader.next_document();
  ASSERT_TRUE(doc && !doc->fault);
  const auto& e = doc->events;
  ASSERT_EQ(e.size(), 12u);
  EXPECT_EQ(e[0].kind, EventKind::MappingStart);
  EXPECT_EQ(e[2].scalar_style, ScalarStyle::SingleQuoted);
  EXPECT_EQ(e[2].tag, "!done");
  EXPECT_TRUE(e[2].has_local_tag());
  EXPECT_EQ(e[2].anchor, "a");
  EXPECT_EQ(e[4].kind, EventKind::Alias);
  EXPECT_EQ(e[4].target, 2u);
  EXPECT_EQ(e[6].tag, kTagInt);
  EXPECT_EQ(e[6].scalar_style, ScalarStyle::Literal);
  EXPECT_EQ(e[6].value, "5\n");
  EXPECT_EQ(e[8].collection_style, CollectionStyle::Flow);
}

TEST(YamlRead, FailuresCarryKeyPathAndBytePosition) {
  // Columns count bytes: "é" is two.
  EXPECT_EQ(failure(read_value("é: [1, 2]\nx: !!bool maybe\n")),
            "x: invalid value: string \"maybe\", expected a boolean at line 2 column 4");
  EXPECT_EQ(failure(read_value("é: !!int x\n")),
            "é: invalid value: string \"x\", expected an integer at line 1 column 5");
  EXPECT_EQ(failure(read_value("list:\n- a\n- {k: !!null v}\n")),
            "list[1].k: invalid value: string \"v\", expected null at line 3 column 7");
  EXPECT_EQ(failure(read_value("a: 1\na: 2\n")), "duplicate entry with key \"a\"");
  EXPECT_EQ(failure(read_mapping("[1]")), "invalid type: sequence, expected a YAML mapping");
  EXPECT_EQ(failure(read_mapping("# c\n5\n")), "invalid type: integer `5`, expected a YAML mapping at line 2 column 1");
}

TEST(YamlRead, DocumentRules) {
  EXPECT_EQ(failure(read_value("")), std::string(kEndOfStream));
  EXPECT_EQ(failure(read_value("\n\n# only a comment\n")), std::string(kEndOfStream));
  EXPECT_EQ(read_value("---\n")->kind, Value::Kind::Null);
  EXPECT_EQ(read_mapping("---\n")->kind, Value::Kind::Mapping);
  EXPECT_EQ(failure(read_value("a: 1\n...\nb: 2\n")), std::string(kMoreThanOneDocument));
  EXPECT_EQ(failure(read_value("a: 1\n---\n")), std::string(kMoreThanOneDocument));
  EXPECT_EQ(failure(read_value("a: *nope\n")), "unknown anchor at line 1 column 4");
  // A syntax fault is met when reading reaches it, with libyaml's text.
  EXPECT_EQ(failure(read_value("a: 1\nb: [2\n")),
            "did not find expected ',' or ']' at line 3 column 1, while parsing a flow sequence at line 2 column 4");
  EXPECT_EQ(failure(read_value("a: !!int x\nb: [2\n")),
            "a: invalid value: string \"x\", expected an integer at line 1 column 4");
}

TEST(YamlRead, GenericTreeTyping) {
  auto v = read_value(
      "a: 007\nb: 2024-05-01\nc: 0x1F\nd: 1e999\ne: on\nf: 18446744073709551615\ng: -1\nh: !done\n"
      "i: !!str 5\nj: !!int '5'\nk: &x [1, 2]\nl: *x\n");
  ASSERT_TRUE(v) << v.error().display();
  EXPECT_EQ(*v->find("a"), Value::string("007"));
  EXPECT_EQ(*v->find("b"), Value::string("2024-05-01"));
  EXPECT_EQ(v->find("c")->u64, 31u);
  EXPECT_EQ(*v->find("d"), Value::string("1e999"));
  EXPECT_EQ(*v->find("e"), Value::string("on"));
  EXPECT_EQ(v->find("f")->u64, 18446744073709551615u);
  EXPECT_EQ(v->find("g")->i64, -1);
  EXPECT_EQ(v->find("h")->kind, Value::Kind::Tagged);
  EXPECT_EQ(v->find("h")->text, "done");
  EXPECT_EQ(v->find("h")->items.at(0).kind, Value::Kind::Null);
  EXPECT_EQ(*v->find("i"), Value::string("5"));
  EXPECT_EQ(v->find("j")->u64, 5u);
  EXPECT_EQ(*v->find("l"), *v->find("k"));
  EXPECT_EQ(failure(read_value("n: 99999999999999999999\n")),
            "n: invalid type: integer `99999999999999999999` as u128, expected any YAML value at line 1 column 4");
}

std::string nested(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "{a: ";
  text += "1";
  for (int i = 0; i < levels; ++i) text += "}";
  return text;
}

TEST(YamlRead, NestingAndAliasLimits) {
  EXPECT_TRUE(read_value(nested(128)));
  auto deep = read_value(nested(129));
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().display().find(std::string(kRecursionLimit) + " at line 1 column 513"), std::string::npos);

  // A billion laughs: every level doubles the expansions.
  std::string bomb = "a: &a [x, x]\n";
  char prev = 'a';
  for (char name = 'b'; name <= 'p'; ++name) {
    bomb += fmt::format("{}: &{} [*{}, *{}]\n", name, name, prev, prev);
    prev = name;
  }
  auto r = read_value(bomb);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().display().find(std::string(kRepetitionLimit)), std::string::npos);

  // Few aliases, each to a large node: the nodes read in their place count,
  // not the jumps. 1,000 references to a list of 1,000 expand to a million
  // nodes, far beyond 100 times the document's own 2,000 or so.
  std::string wide = "list: &l [";
  for (int i = 0; i < 1000; ++i) wide += "x, ";
  wide += "x]\nrefs: [";
  for (int i = 0; i < 1000; ++i) wide += "*l, ";
  wide += "*l]\n";
  EXPECT_EQ(failure(read_value(wide)), "refs[200]: repetition limit exceeded at line 2 column 808");
  // Within the limit, aliases read as copies.
  EXPECT_EQ(read_value("a: &a [1, 2]\nb: [*a, *a]\n")->find("b")->items[1], *read_value("[1, 2]"));

  // Flow nesting stops at the budget's depth, however deep the text goes.
  std::string path;
  for (int i = 0; i < 128; ++i) path += "[0]";
  EXPECT_EQ(failure(read_value(std::string(1'000'000, '['))), path + ": recursion limit exceeded at line 1 column 129");
}

long max_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(YamlRead, ANoteOfAliasesFailsFastWithLittleMemory) {
  // 1.5 MB of aliases to a list of a thousand items: within 100 times its
  // own events it would expand to some 37 million nodes.
  std::string note = "list: &l [";
  for (int i = 0; i < 1000; ++i) note += "x, ";
  note += "x]\nrefs: [";
  while (note.size() < 1'500'000) note += "*l, ";
  note += "*l]\n";
  const long before = max_rss_kib();
  const auto start = std::chrono::steady_clock::now();
  auto read = read_value(note);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().display().find(std::string(kRepetitionLimit)), std::string::npos);
  EXPECT_LT(max_rss_kib() - before, 512 * 1024) << "KiB more at the peak";
#if defined(__SANITIZE_ADDRESS__)
  constexpr int slowdown = 4;  // the sanitizer build runs several times slower
#else
  constexpr int slowdown = 1;
#endif
  // Seconds even on a loaded machine; minutes before.
  EXPECT_LT(took, std::chrono::seconds(20 * slowdown));

  // Long texts: few aliases, each to a big scalar, are bounded by their bytes.
  const std::string big = "text: &t " + std::string(100'000, 'w') + "\nrefs: [*t, *t, *t, *t, *t]\n";
  EXPECT_TRUE(read_value(big));
  std::string bigger = "text: &t " + std::string(100'000, 'w') + "\nrefs: [";
  for (int i = 0; i < 100; ++i) bigger += "*t, ";
  bigger += "*t]\n";
  EXPECT_NE(failure(read_value(bigger)).find(std::string(kRepetitionLimit)), std::string::npos);
  // Small notes may still refer to a short anchor many times.
  std::string small = "tag: &t holiday\nlist: [";
  for (int i = 0; i < 200; ++i) small += "*t, ";
  small += "*t]\n";
  EXPECT_TRUE(read_value(small));
}

TEST(YamlRead, BadUtf8FailsWithLineAndColumn) {
  EXPECT_EQ(failure(read_value("a: 1\nb: x\xFFy\n")), "invalid leading UTF-8 octet at line 2 column 5");
  EXPECT_EQ(failure(read_value("a: 1\r\nb: \xC3\xA9\xE2\x82\n")), "invalid trailing UTF-8 octet at line 2 column 8");
  EXPECT_EQ(failure(read_value("\xFF"
                               "a: 1\n")),
            "invalid leading UTF-8 octet at line 1 column 1");
}

}  // namespace
}  // namespace qm::codec::yaml
