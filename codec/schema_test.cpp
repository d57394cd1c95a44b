#include "codec/schema.h"

#include <gtest/gtest.h>

#include "codec/json_reader.h"

namespace {

struct Item {
  std::string label;
  std::optional<std::string> note;
};

struct Text {
  std::string label;
};
using ItemForm = std::variant<Text, Item>;

struct Query {
  std::optional<std::string> name;
  std::optional<std::uint32_t> limit;
};

struct Everything {
  std::string text;
  std::optional<bool> flag;
  std::optional<std::uint64_t> big;
  std::optional<qm::codec::Usize> count;
  std::optional<std::int64_t> offset;
  std::optional<double> amount;
  std::optional<std::vector<std::string>> tags;
  qm::json::Value any;
  std::optional<qm::json::Value> maybe;
  std::vector<ItemForm> items;
  std::vector<Item> more_items;
};

struct Merged {
  std::optional<std::string> action;
  Query query;
};

struct Empty {};

}  // namespace

namespace qm::codec {
template <>
inline constexpr auto describe<Item> = record<Item>("Item", field(&Item::label, "label").describe("What it says."),
                                                    field(&Item::note, "note"))
                                           .describe("One item.");
template <>
inline constexpr auto describe_enum<ItemForm> = variants<ItemForm>("Either",
                                                                   newtype_variant<Text>("Text", &Text::label),
                                                                   struct_variant<Item>("Full"))
                                                    .untagged()
                                                    .published_as(1);
template <>
inline constexpr auto describe<Query> = record<Query>("Query",
                                                      field(&Query::name, "name").defaulted().describe("A name."),
                                                      field(&Query::limit, "limit").defaulted())
                                            .describe("What is asked.");
template <>
inline constexpr auto describe<Everything> = record<Everything>(
    "Everything", field(&Everything::text, "text"), field(&Everything::flag, "flag"), field(&Everything::big, "big"),
    field(&Everything::count, "count"), field(&Everything::offset, "offset"), field(&Everything::amount, "amount"),
    field(&Everything::tags, "tags"), field(&Everything::any, "any").describe("Anything."),
    field(&Everything::maybe, "maybe").defaulted(), field(&Everything::items, "items").defaulted(),
    field(&Everything::more_items, "more_items"));
template <>
inline constexpr auto describe<Merged> =
    record<Merged>("Merged", field(&Merged::action, "action").defaulted()).flatten(&Merged::query);
template <>
inline constexpr auto describe<Empty> = record<Empty>("Empty");
}  // namespace qm::codec

namespace {

using qm::codec::input_schema;

TEST(InputSchema, EveryKindInByteOrderWithReferencesDefaultsAndRequiredInFieldOrder) {
  EXPECT_EQ(input_schema<Everything>(),
            R"({"$defs":{"Item":{"description":"One item.","properties":{"label":{"description":"What it says.",)"
            R"("type":"string"},"note":{"nullable":true,"type":"string"}},"required":["label"],"type":"object"}},)"
            R"("$schema":"https://json-schema.org/draft/2020-12/schema","properties":{)"
            R"("amount":{"format":"double","nullable":true,"type":"number"},)"
            R"("any":{"description":"Anything."},)"
            R"("big":{"format":"uint64","minimum":0,"nullable":true,"type":"integer"},)"
            R"("count":{"format":"uint","minimum":0,"nullable":true,"type":"integer"},)"
            R"("flag":{"nullable":true,"type":"boolean"},)"
            R"("items":{"default":[],"items":{"$ref":"#/$defs/Item"},"type":"array"},)"
            R"("maybe":{"default":null},)"
            R"("more_items":{"items":{"$ref":"#/$defs/Item"},"type":"array"},)"
            R"("offset":{"format":"int64","nullable":true,"type":"integer"},)"
            R"("tags":{"items":{"type":"string"},"nullable":true,"type":"array"},)"
            R"("text":{"type":"string"}},)"
            R"("required":["text","any","more_items"],"title":"Everything","type":"object"})");
}

TEST(InputSchema, FlattenedRecordMergesPropertiesAndLendsItsHelpText) {
  EXPECT_EQ(input_schema<Merged>(),
            R"({"$schema":"https://json-schema.org/draft/2020-12/schema","description":"What is asked.",)"
            R"("properties":{"action":{"default":null,"nullable":true,"type":"string"},)"
            R"("limit":{"default":null,"format":"uint32","minimum":0,"nullable":true,"type":"integer"},)"
            R"("name":{"default":null,"description":"A name.","nullable":true,"type":"string"}},)"
            R"("title":"Merged","type":"object"})");
}

TEST(InputSchema, RecordWithoutFieldsAndToolWithoutRecord) {
  EXPECT_EQ(input_schema<Empty>(),
            R"({"$schema":"https://json-schema.org/draft/2020-12/schema","title":"Empty","type":"object"})");
  EXPECT_EQ(qm::codec::empty_input_schema(), R"({"properties":{},"type":"object"})");
}

TEST(InputSchema, BuiltOnceAndShared) { EXPECT_EQ(&input_schema<Merged>(), &input_schema<Merged>()); }

TEST(Usize, ReadsCountsAndNamesItsKindInFailures) {
  struct Case {
    const char* text;
    const char* failure;  // empty: reads
  };
  const Case cases[] = {
      {"18446744073709551615", ""},
      {"-1", "invalid value: integer `-1`, expected usize"},
      {"2.5", "invalid type: floating point `2.5`, expected usize"},
      {"\"3\"", "invalid type: string \"3\", expected usize"},
  };
  for (const Case& c : cases) {
    auto v = qm::codec::read_from_value<qm::codec::Usize>(*qm::json::parse(c.text));
    if (*c.failure == '\0') {
      ASSERT_TRUE(v.has_value()) << c.text;
      EXPECT_EQ(static_cast<std::size_t>(*v), 18446744073709551615u);
    } else {
      ASSERT_FALSE(v.has_value()) << c.text;
      EXPECT_EQ(v.error().message(), c.failure);
    }
  }
}

TEST(UntaggedPublishedForm, ReadsEitherFormAndWritesTheRecord) {
  auto text = qm::codec::read_from_text<ItemForm>(R"("Show me")");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(std::get<Text>(*text).label, "Show me");
  auto full = qm::codec::read_from_text<ItemForm>(R"({"label":"Yes","note":"go"})");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(std::get<Item>(*full).note, "go");
  auto bad = qm::codec::read_from_text<ItemForm>(R"(5)");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message().substr(0, 54), "data did not match any variant of untagged enum Either");
}

}  // namespace
