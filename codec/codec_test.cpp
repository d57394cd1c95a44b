#include "codec/codec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "codec/json_reader.h"

// Test records that exercise every rule of the declaration: each presence
// rule, a second key, defaults, refused/captured/flattened unknown keys, a
// plain enumeration, an externally tagged, an internally tagged and an
// untagged enumeration, nested records and lists.
namespace qm::codec::testing {

enum class Cadence { daily, weekly, monthly };

int g_limit_defaults = 0;

struct Sample {
  std::string name;                    // required
  std::optional<std::string> note;     // optional
  std::vector<std::string> tags;       // defaulted: empty
  std::optional<std::uint32_t> limit;  // optional with default 7
  std::uint32_t count = 0;             // defaulted: 3
  std::string model;                   // defaulted, second key "model_name"
  Cadence cadence = Cadence::daily;    // defaulted
};

struct Partition {
  std::string name;
  std::optional<std::string> mount_point;
  std::optional<std::string> volume_uuid;
};

struct Identity {
  std::string id;
  std::string display_name;
  std::string created_at;
  bool is_default = false;
  std::optional<std::string> demo_dataset_root;
};

struct Card {
  std::string title;
  std::vector<std::string> lines;
};

struct Nothing {};

struct Numbers {
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  double f64 = 0;
  std::array<double, 2> pair{};
  std::map<std::string, std::uint64_t> counts;
};

struct Device {
  std::string label;
  std::vector<Partition> partitions;
  std::optional<Identity> owner;
};

struct Anthropic {};
struct OllamaLocal {
  std::string model;
  std::optional<std::string> host;
};
struct Named {
  std::string value;
};
using Backend = std::variant<Anthropic, OllamaLocal, Named>;

struct GitRepo {
  std::string path;
  std::optional<std::string> branch;
};
struct IMessage {};
struct ChatExportFile {
  std::string file;
  std::vector<std::string> filter_chats;
};
using SourceType = std::variant<GitRepo, IMessage, ChatExportFile>;

struct FullAction {
  std::string label;
  std::string answer;
};
struct TextAction {
  std::string text;
};
using Either = std::variant<TextAction, FullAction>;

struct Holder {
  std::optional<Backend> backend;
  std::vector<SourceType> sources;
  std::vector<Either> actions;
};

struct CompanyQuery {
  std::optional<std::string> name;
  std::optional<std::string> domain;
};
struct Companies {
  std::optional<std::string> action;
  CompanyQuery query;
};
// A note's summary held once by its detail, its keys written in place.
struct NoteSummary {
  std::string period;
  std::optional<std::string> title;
};
struct NoteDetail {
  std::string kind;
  NoteSummary summary;
  std::string body;
};
struct Frontmatter {
  std::string type;
  json::Object rest;
};

}  // namespace qm::codec::testing

namespace qm::codec {
using namespace testing;

template <>
inline constexpr auto describe_enum<Cadence> = enumeration<Cadence>("Cadence", word(Cadence::daily, "daily"),
                                                                    word(Cadence::weekly, "weekly"),
                                                                    word(Cadence::monthly, "monthly"));

template <>
inline constexpr auto describe<Sample> = record<Sample>(
    "Sample", field(&Sample::name, "name"), field(&Sample::note, "note"), field(&Sample::tags, "tags").defaulted(),
    field(&Sample::limit, "limit").defaulted([] {
      ++g_limit_defaults;
      return std::optional<std::uint32_t>(7);
    }),
    field(&Sample::count, "count").defaulted([] { return std::uint32_t{3}; }),
    field(&Sample::model, "model").also("model_name").defaulted(), field(&Sample::cadence, "cadence").defaulted());

template <>
inline constexpr auto describe<Partition> = record<Partition>("Partition", field(&Partition::name, "name"),
                                                              field(&Partition::mount_point, "mount_point"),
                                                              field(&Partition::volume_uuid, "volume_uuid"));

template <>
inline constexpr auto describe<Identity> =
    record<Identity>("Identity", field(&Identity::id, "id"), field(&Identity::display_name, "display_name"),
                     field(&Identity::created_at, "created_at"), field(&Identity::is_default, "is_default").defaulted(),
                     field(&Identity::demo_dataset_root, "demo_dataset_root").defaulted());

template <>
inline constexpr auto describe<Card> =
    record<Card>("Card", field(&Card::title, "title"), field(&Card::lines, "lines")).refuse_unknown();

template <>
inline constexpr auto describe<Nothing> = record<Nothing>("Nothing").refuse_unknown();

template <>
inline constexpr auto describe<Numbers> = record<Numbers>("Numbers", field(&Numbers::u32, "u32").defaulted(),
                                                          field(&Numbers::u64, "u64").defaulted(),
                                                          field(&Numbers::i32, "i32").defaulted(),
                                                          field(&Numbers::i64, "i64").defaulted(),
                                                          field(&Numbers::f64, "f64").defaulted(),
                                                          field(&Numbers::pair, "pair").defaulted(),
                                                          field(&Numbers::counts, "counts").defaulted());

template <>
inline constexpr auto describe<Device> = record<Device>("Device", field(&Device::label, "label"),
                                                        field(&Device::partitions, "partitions").defaulted(),
                                                        field(&Device::owner, "owner").omit_if_none());

template <>
inline constexpr auto describe<OllamaLocal> = record<OllamaLocal>("OllamaLocal", field(&OllamaLocal::model, "model"),
                                                                  field(&OllamaLocal::host, "host"));

template <>
inline constexpr auto describe_enum<Backend> = variants<Backend>("Backend", unit_variant<Anthropic>("anthropic"),
                                                                 struct_variant<OllamaLocal>("ollama_local"),
                                                                 newtype_variant<Named>("named", &Named::value));

template <>
inline constexpr auto describe<GitRepo> = record<GitRepo>("GitRepo", field(&GitRepo::path, "path"),
                                                          field(&GitRepo::branch, "branch"));
template <>
inline constexpr auto describe<ChatExportFile> =
    record<ChatExportFile>("ChatExportFile", field(&ChatExportFile::file, "file"),
                           field(&ChatExportFile::filter_chats, "filter_chats").defaulted());
template <>
inline constexpr auto describe_enum<SourceType> = variants<SourceType>("SourceType", struct_variant<GitRepo>("GitRepo"),
                                                                       unit_variant<IMessage>("IMessage"),
                                                                       struct_variant<ChatExportFile>("ChatExportFile"))
                                                      .internally_tagged("type");

template <>
inline constexpr auto describe<FullAction> = record<FullAction>("FullAction", field(&FullAction::label, "label"),
                                                                field(&FullAction::answer, "answer"));
template <>
inline constexpr auto describe_enum<Either> = variants<Either>("Either",
                                                               newtype_variant<TextAction>("Text", &TextAction::text),
                                                               struct_variant<FullAction>("Full"))
                                                  .untagged();

template <>
inline constexpr auto describe<Holder> = record<Holder>("Holder", field(&Holder::backend, "backend"),
                                                        field(&Holder::sources, "sources").defaulted(),
                                                        field(&Holder::actions, "actions").defaulted());

template <>
inline constexpr auto describe<CompanyQuery> = record<CompanyQuery>("CompanyQuery", field(&CompanyQuery::name, "name"),
                                                                    field(&CompanyQuery::domain, "domain"));
template <>
inline constexpr auto describe<Companies> =
    record<Companies>("Companies", field(&Companies::action, "action")).flatten(&Companies::query);

template <>
inline constexpr auto describe<NoteSummary> = record<NoteSummary>("NoteSummary", field(&NoteSummary::period, "period"),
                                                                  field(&NoteSummary::title, "title").omit_if_none());
template <>
inline constexpr auto describe<NoteDetail> = record<NoteDetail>("NoteDetail", field(&NoteDetail::kind, "kind"),
                                                                field(&NoteDetail::summary, "summary").flattened(),
                                                                field(&NoteDetail::body, "body"));

template <>
inline constexpr auto describe<Frontmatter> =
    record<Frontmatter>("Frontmatter", field(&Frontmatter::type, "type")).capture(&Frontmatter::rest);

namespace {

template <class T>
std::string text_error(std::string_view text) {
  auto r = read_from_text<T>(text);
  return r ? "ok" : r.error().display();
}

template <class T>
std::string value_error(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  if (!v) return "bad test";
  auto r = read_from_value<T>(std::move(*v));
  return r ? "ok" : r.error().display();
}

// Each failure form, read from a parsed value and from text (with position).
TEST(RecordReader, FailureForms) {
  struct Case {
    const char* text;
    const char* from_value;
    const char* from_text;
  };
  const Case cases[] = {
      {"3", "invalid type: integer `3`, expected struct Identity",
       "invalid type: integer `3`, expected struct Identity at line 1 column 1"},
      {"\"a\\\"b\\n\"", "invalid type: string \"a\\\"b\\n\", expected struct Identity",
       "invalid type: string \"a\\\"b\\n\", expected struct Identity at line 1 column 8"},
      {"null", "invalid type: null, expected struct Identity",
       "invalid type: null, expected struct Identity at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected struct Identity",
       "invalid type: boolean `true`, expected struct Identity at line 1 column 4"},
      {"2.5", "invalid type: floating point `2.5`, expected struct Identity",
       "invalid type: floating point `2.5`, expected struct Identity at line 1 column 3"},
      {"{}", "missing field `id`", "missing field `id` at line 1 column 2"},
      {"{\"display_name\": \"x\", \"created_at\": \"y\"}", "missing field `id`",
       "missing field `id` at line 1 column 40"},
      {"{\"id\": 1}", "invalid type: integer `1`, expected a string",
       "invalid type: integer `1`, expected a string at line 1 column 8"},
      {"{\"id\": [1]}", "invalid type: sequence, expected a string",
       "invalid type: sequence, expected a string at line 1 column 7"},
      {"{\"id\": {}}", "invalid type: map, expected a string",
       "invalid type: map, expected a string at line 1 column 7"},
      {"{\"id\": \"a\", \"is_default\": null}", "invalid type: null, expected a boolean",
       "invalid type: null, expected a boolean at line 1 column 30"},
      {"[]", "invalid length 0, expected struct Identity with 5 elements",
       "invalid length 0, expected struct Identity with 5 elements at line 1 column 2"},
      {"[\"a\", \"b\", \"c\", false, null, 6]", "invalid length 6, expected fewer elements in array",
       "trailing characters at line 1 column 30"},
      {"[\"a\", \"b\", \"c\", false, null,]", "bad", "trailing comma at line 1 column 29"},
  };
  for (const Case& c : cases) {
    if (std::string(c.from_value) != "bad") {
      EXPECT_EQ(value_error<Identity>(c.text), c.from_value) << c.text;
    }
    EXPECT_EQ(text_error<Identity>(c.text), c.from_text) << c.text;
  }
}

TEST(RecordReader, ArrayFormWithDefaults) {
  auto id = read_from_text<Identity>(R"(["a", "b", "c"])");
  ASSERT_TRUE(id) << id.error().display();
  EXPECT_FALSE(id->is_default);
  EXPECT_FALSE(id->demo_dataset_root);

  // An optional field without a default must be given in the array form.
  EXPECT_EQ(value_error<Partition>(R"(["disk"])"), "invalid length 1, expected struct Partition with 3 elements");
  EXPECT_EQ(value_error<Partition>(R"(["disk", null, null])"), "ok");
  EXPECT_EQ(value_error<Partition>(R"([null])"), "invalid type: null, expected a string");
  EXPECT_EQ(value_error<Partition>(R"(["a", null, null, {}])"), "invalid length 4, expected fewer elements in array");

  // The count names the first field without a default at or after the end,
  // so it can exceed the number of elements given.
  EXPECT_EQ(value_error<Sample>(R"([])"), "invalid length 0, expected struct Sample with 7 elements");
  EXPECT_EQ(value_error<Sample>(R"(["n"])"), "invalid length 1, expected struct Sample with 7 elements");
  auto s = read_from_text<Sample>(R"(["n", null])");
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_EQ(s->limit, 7u);
  EXPECT_EQ(s->count, 3u);

  EXPECT_EQ(value_error<Card>(R"(["t"])"), "invalid length 1, expected struct Card with 2 elements");
  EXPECT_EQ(text_error<Card>(R"(["t"])"), "invalid length 1, expected struct Card with 2 elements at line 1 column 5");
  EXPECT_EQ(value_error<Nothing>("[]"), "ok");
  EXPECT_EQ(value_error<Nothing>("[1]"), "invalid length 1, expected fewer elements in array");
}

TEST(RecordReader, PresenceRulesAndDefaultsOnlyForAbsentKeys) {
  g_limit_defaults = 0;
  auto s = read_from_value<Sample>(*json::parse(R"({"name": "n", "limit": null, "count": 9})"));
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_EQ(g_limit_defaults, 0);
  EXPECT_FALSE(s->limit);  // null on an optional with a default: none
  EXPECT_EQ(s->count, 9u);
  EXPECT_FALSE(s->note);
  EXPECT_TRUE(s->tags.empty());
  EXPECT_EQ(s->cadence, Cadence::daily);

  s = read_from_text<Sample>(R"({"name": "n", "note": null})");
  ASSERT_TRUE(s);
  EXPECT_EQ(g_limit_defaults, 1);
  EXPECT_EQ(s->limit, 7u);
  EXPECT_EQ(s->count, 3u);

  // A defaulted list still refuses null.
  EXPECT_EQ(value_error<Sample>(R"({"name": "n", "tags": null})"), "invalid type: null, expected a sequence");
  // Unknown keys of any shape are skipped; case matters.
  EXPECT_EQ(value_error<Sample>(R"({"Name": "n"})"), "missing field `name`");
  EXPECT_EQ(text_error<Sample>(R"({"x": [1, {"y": [[]]}], "name": "n", "x": 2})"), "ok");
  EXPECT_EQ(text_error<Sample>(R"({"name ": "n", "": 1})"), "missing field `name` at line 1 column 21");
}

TEST(RecordReader, MemberOrder) {
  // A parsed value meets its members in byte order of the keys, JSON text in
  // text order: the first wrong value differs.
  const char* text = R"({"note": 1, "model": 2, "name": "n"})";
  EXPECT_EQ(value_error<Sample>(text), "invalid type: integer `2`, expected a string");
  EXPECT_EQ(text_error<Sample>(text), "invalid type: integer `1`, expected a string at line 1 column 10");
  // A wrong value is reported before a missing field.
  EXPECT_EQ(value_error<Identity>(R"({"is_default": 1})"), "invalid type: integer `1`, expected a boolean");
}

TEST(RecordReader, Duplicates) {
  // JSON text: the second occurrence fails before its value is read.
  EXPECT_EQ(text_error<Identity>(R"({"id": "a", "id": nonsense)"), "duplicate field `id` at line 1 column 16");
  EXPECT_EQ(text_error<Identity>(R"({"id": "a", "id" :2})"), "duplicate field `id` at line 1 column 17");
  // The same text parsed into a value keeps the last one.
  EXPECT_EQ(value_error<Partition>(R"({"name": 1, "name": "b"})"), "ok");
  // A field given under both of its keys is a duplicate in both readers, named by its first key.
  EXPECT_EQ(value_error<Sample>(R"({"name": "n", "model": "a", "model_name": "b"})"), "duplicate field `model`");
  EXPECT_EQ(text_error<Sample>(R"({"model_name": "b", "name": "n", "model": "a"})"),
            "duplicate field `model` at line 1 column 40");
  auto s = read_from_text<Sample>(R"({"model_name": "b", "name": "n"})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->model, "b");
  // An optional given null counts as given.
  EXPECT_EQ(text_error<Sample>(R"({"name": "n", "note": null, "note": null})"),
            "duplicate field `note` at line 1 column 34");
}

TEST(RecordReader, RefusedUnknownKeys) {
  EXPECT_EQ(value_error<Card>(R"({"title": "t", "lines": [], "note": 1})"),
            "unknown field `note`, expected `title` or `lines`");
  EXPECT_EQ(text_error<Card>(R"({"title": "t", "note": 1})"),
            "unknown field `note`, expected `title` or `lines` at line 1 column 21");
  EXPECT_EQ(value_error<Nothing>(R"({"a": 1})"), "unknown field `a`, there are no fields");
  EXPECT_EQ(value_error<Nothing>(R"({})"), "ok");
}

TEST(RecordReader, Numbers) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"u32": 4294967295})", "ok"},
      {R"({"u32": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"u32": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"u32": 2.0})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"u32": 10.0})", "invalid type: floating point `10.0`, expected u32"},
      {R"({"u32": "1"})", "invalid type: string \"1\", expected u32"},
      {R"({"u64": 18446744073709551615})", "ok"},
      {R"({"u64": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"i32": -2147483648})", "ok"},
      {R"({"i32": 2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"i32": 2.5})", "invalid type: floating point `2.5`, expected i32"},
      {R"({"i32": null})", "invalid type: null, expected i32"},
      {R"({"i64": 9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"f64": 52})", "ok"},
      {R"({"f64": "x"})", "invalid type: string \"x\", expected f64"},
      {R"({"f64": 1e16})", "ok"},
      {R"({"u32": 1.5e-7})", "invalid type: floating point `1.5e-7`, expected u32"},
      {R"({"u32": 1e16})", "invalid type: floating point `1e16`, expected u32"},
      {R"({"pair": [1]})", "invalid length 1, expected an array of length 2"},
      {R"({"pair": [1, 2, 3]})", "invalid length 3, expected fewer elements in array"},
      {R"({"pair": 1})", "invalid type: integer `1`, expected an array of length 2"},
      {R"({"counts": []})", "invalid type: sequence, expected a map"},
      {R"({"counts": {"a": -1}})", "invalid value: integer `-1`, expected u64"},
  };
  for (const Case& c : cases) EXPECT_EQ(value_error<Numbers>(c.text), c.error) << c.text;
  auto n = read_from_text<Numbers>(R"({"f64": 52, "pair": [1, 2.5], "counts": {"a": 1, "a": 2}})");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->f64, 52.0);
  EXPECT_EQ(n->pair[1], 2.5);
  EXPECT_EQ(n->counts.at("a"), 2u);
  EXPECT_EQ(text_error<Numbers>(R"({"pair": [1, 2, 3]})"), "trailing characters at line 1 column 17");
  EXPECT_EQ(text_error<Numbers>(R"({"u32": -1})"), "invalid value: integer `-1`, expected u32 at line 1 column 10");
}

// The typed readers read plain strings and the common number forms straight
// from the text; whatever they answer (the value to the last bit, its kind,
// where the reader goes on, or the failure and its place) must be what the
// value parser answers for the same text.
TEST(RecordReader, NumbersAndStringsAsTheValueParserReadsThem) {
  const char* const ints[] = {"0",
                              "1",
                              "9",
                              "12",
                              "123456789",
                              "9007199254740991",
                              "9007199254740993",
                              "99999999999999999",
                              "123456789012345678",
                              "999999999999999999",
                              "1234567890123456789",
                              "9223372036854775808",
                              "18446744073709551615",
                              "18446744073709551616",
                              "00",
                              "01",
                              ""};
  const std::string fractions[] = {"",
                                   ".",
                                   ".0",
                                   ".5",
                                   ".25",
                                   ".1",
                                   ".000001",
                                   ".3333333333333333",
                                   ".12345678901234567",
                                   ".1234567890123456789",
                                   ".0000000000000000000001",
                                   ".00000000000000000000001",
                                   ".9999999999999999999999999",
                                   "." + std::string(60, '7'),
                                   "." + std::string(400, '0') + "1",
                                   ".x"};
  const char* const exponents[] = {"", "e5", "E-3", "e+2", "e", "e400", "e-400"};
  std::vector<std::string> texts;
  for (const char* sign : {"", "-"})
    for (const char* i : ints)
      for (const std::string& f : fractions)
        for (const char* e : exponents) texts.push_back(std::string(sign) + i + f + e);
  const char* const strings[] = {"",     "a",      "plain words", "0123456789abcdef0123456789", "tab\there",
                                 "\\n",  "a\\\"b", "\\u00e9",     "\xc3\xa9t\xc3\xa9",          "\xff",
                                 "\xc3", "\x01",   "x\x7f"};
  for (const char* s : strings) texts.push_back(std::string("\"") + s + "\"");
  for (const std::string& t : texts) {
    const std::string doc = "[" + t + " , " + t + "]";
    auto values = read_from_text<std::vector<json::Value>>(doc);
    auto floats = read_from_text<std::vector<double>>(doc);
    auto signed_ints = read_from_text<std::vector<std::int64_t>>(doc);
    auto unsigned_ints = read_from_text<std::vector<std::uint64_t>>(doc);
    auto words = read_from_text<std::vector<std::string>>(doc);
    if (!values) {
      // A malformed number or string fails alike in the reader of its kind.
      const bool is_string = t.starts_with('"');
      EXPECT_EQ(is_string ? words.error().display() : floats.error().display(), values.error().display()) << doc;
      continue;
    }
    const json::Value& v = (*values)[1];
    // The same text read from the parsed value: the failure without its place.
    auto from_value = [&]<class R>(const R& got) {
      using T = typename R::value_type;
      auto want = read_from_value<T>(*json::parse(doc));
      ASSERT_EQ(got.has_value(), want.has_value()) << doc;
      if (!got) {
        EXPECT_TRUE(got.error().display().starts_with(want.error().display() + " at line 1 column ")) << doc;
      } else if constexpr (std::is_same_v<T, std::vector<double>>) {
        for (std::size_t k = 0; k < 2; ++k)
          EXPECT_EQ(std::bit_cast<std::uint64_t>((*got)[k]), std::bit_cast<std::uint64_t>((*want)[k])) << doc;
      } else {
        EXPECT_EQ(*got, *want) << doc;
      }
    };
    from_value(floats);
    from_value(signed_ints);
    from_value(unsigned_ints);
    from_value(words);
    if (v.is_number() && v.kind() == json::Kind::f64 && floats) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>((*floats)[0]), std::bit_cast<std::uint64_t>(v.as_f64())) << doc;
    }
  }
}

TEST(RecordReader, NestedRecordsAndLists) {
  const char* text = R"({"label": "d", "partitions": [{"name": "a"}, ["b", "/b", null]], "owner": ["i", "n", "c"]})";
  auto d = read_from_text<Device>(text);
  ASSERT_TRUE(d) << d.error().display();
  ASSERT_EQ(d->partitions.size(), 2u);
  EXPECT_EQ(d->partitions[1].mount_point, "/b");
  EXPECT_EQ(d->owner->display_name, "n");
  auto v = read_from_value<Device>(*json::parse(text));
  ASSERT_TRUE(v);
  EXPECT_EQ(to_json_text(*v), to_json_text(*d));

  // A failing element fails the whole list; the innermost failure is reported unchanged.
  EXPECT_EQ(value_error<Device>(R"({"label": "d", "partitions": [{"name": "a"}, {}]})"), "missing field `name`");
  EXPECT_EQ(text_error<Device>(R"({"label": "d", "partitions": [{"name": "a"}, {}]})"),
            "missing field `name` at line 1 column 47");
  EXPECT_EQ(value_error<Device>(R"({"label": "d", "partitions": [null]})"),
            "invalid type: null, expected struct Partition");
}

// The document's own long list is read into room made once for about all of
// it; a list inside another value, whose end is not known, grows as it is
// read, however much text follows it. Both read every element, with the
// element after the sixteenth (where the room is made) among them.
TEST(RecordReader, LongListsReadWholeWithRoomByTheirText) {
  std::string list = "[";
  for (int i = 0; i < 5000; ++i) list += std::string(i ? "," : "") + R"({"name":"p)" + std::to_string(i) + R"("})";
  list += "]";
  auto top = read_from_text<std::vector<Partition>>(list);
  ASSERT_TRUE(top) << top.error().display();
  ASSERT_EQ(top->size(), 5000u);
  EXPECT_EQ((*top)[16].name, "p16");
  EXPECT_EQ(top->back().name, "p4999");
  EXPECT_LE(top->capacity(), top->size() * 3 / 2);  // growth by doubling would leave 8192

  const std::string short_list = R"([{"name":"a"},{"name":"b"},{"name":"c"},{"name":"d"},{"name":"e"},)"
                                 R"({"name":"f"},{"name":"g"},{"name":"h"},{"name":"i"},{"name":"j"},{"name":"k"},)"
                                 R"({"name":"l"},{"name":"m"},{"name":"n"},{"name":"o"},{"name":"p"},{"name":"q"}])";
  const std::string doc = R"({"label": "d", "partitions": )" + short_list + R"(, "owner": [")" +
                          std::string(4 * 1024 * 1024, 'x') + R"(", "n", "c"]})";
  auto nested = read_from_text<Device>(doc);
  ASSERT_TRUE(nested) << nested.error().display();
  ASSERT_EQ(nested->partitions.size(), 17u);
  EXPECT_EQ(nested->partitions[16].name, "q");
  EXPECT_LE(nested->partitions.capacity(), 64u);
}

TEST(EnumReader, PlainEnumerations) {
  EXPECT_EQ(value_error<Sample>(R"({"name": "n", "cadence": "weekly"})"), "ok");
  EXPECT_EQ(value_error<Sample>(R"({"name": "n", "cadence": {"weekly": null}})"), "ok");
  EXPECT_EQ(value_error<Sample>(R"({"name": "n", "cadence": "Weekly"})"),
            "unknown variant `Weekly`, expected one of `daily`, `weekly`, `monthly`");
  EXPECT_EQ(value_error<Sample>(R"({"name": "n", "cadence": 1})"), "invalid type: integer `1`, expected string or map");
  EXPECT_EQ(value_error<Sample>(R"({"name": "n", "cadence": {}})"),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(value_error<Sample>(R"({"name": "n", "cadence": {"daily": 1}})"),
            "invalid type: integer `1`, expected unit");
  EXPECT_EQ(text_error<Sample>(R"({"name": "n", "cadence": "Weekly"})"),
            "unknown variant `Weekly`, expected one of `daily`, `weekly`, `monthly` at line 1 column 33");
  EXPECT_EQ(text_error<Sample>(R"({"name": "n", "cadence": 1})"), "expected value at line 1 column 26");
  EXPECT_EQ(text_error<Sample>(R"({"name": "n", "cadence": {"daily": null, "x": 1}})"),
            "expected value at line 1 column 39");
  auto s = read_from_text<Sample>(R"({"name": "n", "cadence": {"monthly": null}})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->cadence, Cadence::monthly);
  EXPECT_EQ(word_of(Cadence::weekly), "weekly");
}

TEST(EnumReader, StringOrMap) {
  auto h = read_from_text<Holder>(R"({"backend": {"ollama_local": {"model": "m"}}})");
  ASSERT_TRUE(h) << h.error().display();
  ASSERT_TRUE(std::holds_alternative<OllamaLocal>(*h->backend));
  EXPECT_EQ(std::get<OllamaLocal>(*h->backend).model, "m");
  EXPECT_EQ(to_json_text(*h), R"({"backend":{"ollama_local":{"model":"m","host":null}},"sources":[],"actions":[]})");

  struct Case {
    const char* text;
    const char* from_value;
    const char* from_text;
  };
  const Case cases[] = {
      {R"({"backend": "anthropic"})", "ok", "ok"},
      {R"({"backend": {"named": "x"}})", "ok", "ok"},
      {R"({"backend": "ollama_local"})", "invalid type: unit variant, expected struct variant",
       "invalid type: unit variant, expected struct variant at line 1 column 27"},
      {R"({"backend": "named"})", "invalid type: unit variant, expected newtype variant",
       "invalid type: unit variant, expected newtype variant at line 1 column 20"},
      {R"({"backend": {"ollama_local": 5}})", "invalid type: integer `5`, expected struct variant",
       "invalid type: integer `5`, expected struct variant Backend::OllamaLocal at line 1 column 30"},
      {R"({"backend": {"ollama_local": []}})",
       "invalid length 0, expected struct variant Backend::OllamaLocal with 2 elements",
       "invalid length 0, expected struct variant Backend::OllamaLocal with 2 elements at line 1 column 31"},
      {R"({"backend": "swift"})", "unknown variant `swift`, expected one of `anthropic`, `ollama_local`, `named`",
       "unknown variant `swift`, expected one of `anthropic`, `ollama_local`, `named` at line 1 column 19"},
      {R"({"backend": {"a": 1, "b": 2}})", "invalid value: map, expected map with a single key",
       "unknown variant `a`, expected one of `anthropic`, `ollama_local`, `named` at line 1 column 16"},
      {R"({"backend": [1]})", "invalid type: sequence, expected string or map", "expected value at line 1 column 13"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value_error<Holder>(c.text), c.from_value) << c.text;
    EXPECT_EQ(text_error<Holder>(c.text), c.from_text) << c.text;
  }
}

TEST(EnumReader, InternallyTagged) {
  const char* text = R"({"sources": [{"path": "/r", "type": "GitRepo"}, {"type": "IMessage", "x": 1},
                                    ["ChatExportFile", "f.zip", ["a"]]]})";
  auto h = read_from_text<Holder>(text);
  ASSERT_TRUE(h) << h.error().display();
  ASSERT_EQ(h->sources.size(), 3u);
  EXPECT_EQ(std::get<GitRepo>(h->sources[0]).path, "/r");
  EXPECT_TRUE(std::holds_alternative<IMessage>(h->sources[1]));
  EXPECT_EQ(std::get<ChatExportFile>(h->sources[2]).filter_chats, std::vector<std::string>{"a"});
  EXPECT_EQ(to_json_text(h->sources), R"([{"type":"GitRepo","path":"/r","branch":null},{"type":"IMessage"},)"
                                      R"({"type":"ChatExportFile","file":"f.zip","filter_chats":["a"]}])");
  auto v = read_from_value<Holder>(*json::parse(text));
  ASSERT_TRUE(v);

  struct Case {
    const char* text;
    const char* from_value;
    const char* from_text;
  };
  const Case cases[] = {
      {R"({"sources": [{"path": "/r"}]})", "missing field `type`", "missing field `type` at line 1 column 27"},
      {R"({"sources": [{"type": "Git"}]})",
       "unknown variant `Git`, expected one of `GitRepo`, `IMessage`, `ChatExportFile`",
       "unknown variant `Git`, expected one of `GitRepo`, `IMessage`, `ChatExportFile` at line 1 column 27"},
      {R"({"sources": [{"type": 1}]})", "invalid type: integer `1`, expected variant identifier",
       "invalid type: integer `1`, expected variant identifier at line 1 column 23"},
      {R"({"sources": [{"type": "GitRepo"}]})", "missing field `path`", "missing field `path` at line 1 column 33"},
      {R"({"sources": ["GitRepo"]})", "invalid type: string \"GitRepo\", expected internally tagged enum SourceType",
       "invalid type: string \"GitRepo\", expected internally tagged enum SourceType at line 1 column 22"},
      {R"({"sources": [["GitRepo", "/r", null, 1]]})", "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected 2 elements in sequence at line 1 column 40"},
      {R"({"sources": [{"type": "GitRepo", "path": "/r", "type": "GitRepo"}]})", "ok",
       "duplicate field `type` at line 1 column 53"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value_error<Holder>(c.text), c.from_value) << c.text;
    EXPECT_EQ(text_error<Holder>(c.text), c.from_text) << c.text;
  }
}

TEST(EnumReader, Untagged) {
  auto h = read_from_value<Holder>(*json::parse(R"({"actions": ["yes", {"label": "L", "answer": "A"}]})"));
  ASSERT_TRUE(h) << h.error().display();
  EXPECT_EQ(std::get<TextAction>(h->actions[0]).text, "yes");
  EXPECT_EQ(std::get<FullAction>(h->actions[1]).answer, "A");
  EXPECT_EQ(to_json_text(h->actions), R"(["yes",{"label":"L","answer":"A"}])");
  EXPECT_EQ(value_error<Holder>(R"({"actions": [{"label": "L"}]})"),
            "data did not match any variant of untagged enum Either");
}

TEST(RecordReader, FlattenedAndCapturedKeys) {
  auto c = read_from_value<Companies>(*json::parse(R"({"action": "list", "name": "n", "domain": "d", "x": 1})"));
  ASSERT_TRUE(c) << c.error().display();
  EXPECT_EQ(c->action, "list");
  EXPECT_EQ(c->query.name, "n");
  EXPECT_EQ(c->query.domain, "d");
  EXPECT_EQ(to_json_text(*c), R"({"action":"list","name":"n","domain":"d"})");
  EXPECT_EQ(value_error<Companies>(R"({"name": 1})"), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(text_error<Companies>(R"({"name": "a", "name": "b"})"), "duplicate field `name` at line 1 column 26");
  EXPECT_EQ(value_error<Companies>(R"([])"), "invalid type: sequence, expected struct Companies");

  auto f = read_from_text<Frontmatter>(R"({"b": [1], "type": "t", "a": null})");
  ASSERT_TRUE(f) << f.error().display();
  EXPECT_EQ(f->rest.size(), 2u);
  EXPECT_EQ(to_json_text(*f), R"({"type":"t","a":null,"b":[1]})");
}

// A flattened field's keys stand where the field stands, and are read back
// from the keys the other fields do not name; its own key names nothing.
TEST(RecordReader, AFlattenedFieldInPlace) {
  const NoteDetail note{.kind = "month", .summary = {.period = "2024-11", .title = "Snow"}, .body = "b"};
  EXPECT_EQ(to_json_text(note), R"({"kind":"month","period":"2024-11","title":"Snow","body":"b"})");
  EXPECT_EQ(json::to_text(to_json_value(note)), R"({"body":"b","kind":"month","period":"2024-11","title":"Snow"})");
  NoteDetail untitled = note;
  untitled.summary.title.reset();
  EXPECT_EQ(to_json_text(untitled), R"({"kind":"month","period":"2024-11","body":"b"})");

  for (const std::string& text : {to_json_text(note), json::to_text(to_json_value(note))}) {
    auto back = read_from_text<NoteDetail>(text);
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(to_json_text(*back), to_json_text(note));
    auto from_value = read_from_value<NoteDetail>(*json::parse(text));
    ASSERT_TRUE(from_value) << from_value.error().display();
    EXPECT_EQ(to_json_text(*from_value), to_json_text(note));
  }
  EXPECT_EQ(value_error<NoteDetail>(R"({"kind":"m","body":"b"})"), "missing field `period`");
  EXPECT_EQ(value_error<NoteDetail>(R"({"kind":"m","body":"b","summary":{"period":"p"}})"), "missing field `period`");
  EXPECT_EQ(value_error<NoteDetail>(R"({"kind":"m","body":"b","period":1})"),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(value_error<NoteDetail>(R"(["m","p","b"])"), "invalid type: sequence, expected struct NoteDetail");
  EXPECT_EQ(text_error<NoteDetail>(R"({"period":"a","period":"b","kind":"m","body":"b"})"),
            "duplicate field `period` at line 1 column 49");
}

TEST(RecordWriter, TextInFieldOrderValueInByteOrder) {
  Device d;
  d.label = "disk";
  d.partitions.push_back(Partition{"p", std::nullopt, "u"});
  EXPECT_EQ(to_json_text(d), R"({"label":"disk","partitions":[{"name":"p","mount_point":null,"volume_uuid":"u"}]})");
  EXPECT_EQ(to_json_text(d, json::Layout::pretty),
            "{\n"
            "  \"label\": \"disk\",\n"
            "  \"partitions\": [\n"
            "    {\n"
            "      \"name\": \"p\",\n"
            "      \"mount_point\": null,\n"
            "      \"volume_uuid\": \"u\"\n"
            "    }\n"
            "  ]\n"
            "}");
  json::Value v = to_json_value(d.partitions[0]);
  EXPECT_EQ(json::to_text(v), R"({"mount_point":null,"name":"p","volume_uuid":"u"})");
  auto back = read_from_value<Partition>(v);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->volume_uuid, "u");

  Numbers n;
  n.f64 = std::nan("");
  n.i64 = -5;
  n.pair = {2.0, 0.1};
  EXPECT_EQ(to_json_text(n), R"({"u32":0,"u64":0,"i32":0,"i64":-5,"f64":null,"pair":[2.0,0.1],"counts":{}})");
  Sample s;
  s.name = "tab\there \x01 \xc3\xa9/";
  EXPECT_EQ(to_json_text(s),
            "{\"name\":\"tab\\there \\u0001 \xc3\xa9/\",\"note\":null,\"tags\":[],\"limit\":null,"
            "\"count\":0,\"model\":\"\",\"cadence\":\"daily\"}");
}

}  // namespace
}  // namespace qm::codec

namespace qm::codec {
namespace {

// Request bodies: a failure names the path to the failing value, and says
// whether the text was not well-formed JSON.
TEST(DocumentReader, PathsAndKinds) {
  struct Case {
    std::string_view text;
    std::string_view failure;
    bool syntax;
  };
  const Case device_cases[] = {
      {R"({"label":"a","partitions":[{"name":"x"},{"mount_point":"m"}]})",
       "partitions[1]: missing field `name` at line 1 column 59", false},
      {R"({"label":"a","owner":{"id":5}})",
       "owner.id: invalid type: integer `5`, expected a string at line 1 column 28", false},
      {R"({"label":"a","owner":{"id":"i","id":"j"}})", "owner: duplicate field `id` at line 1 column 35", false},
      {R"({"label":"a","label":"b"})", "duplicate field `label` at line 1 column 20", false},
      {R"({"label":5})", "label: invalid type: integer `5`, expected a string at line 1 column 10", false},
      {R"("x")", "invalid type: string \"x\", expected struct Device at line 1 column 3", false},
      {R"({"label":"a","partitions":[{"name":"x"]})", "partitions[0]: expected `,` or `}` at line 1 column 39", true},
      {R"({"label":"a","partitions":["x", {"name":)",
       "partitions[0]: invalid type: string \"x\", expected struct "
       "Partition at line 1 column 30",
       false},
      {R"({"label":"a","partitions":[["p"]]})",
       "partitions[0]: invalid length 1, expected struct Partition with 3 "
       "elements at line 1 column 32",
       false},
      {R"({"label":"a","partitions":[["p",null,null,4]]})", "partitions[0]: trailing characters at line 1 column 43",
       true},
      {R"({"label":"a"} x)", "trailing characters at line 1 column 15", true},
      {R"({"label":"a",)", "EOF while parsing a value at line 1 column 13", true},
      {"", "EOF while parsing a value at line 1 column 0", true},
  };
  for (const Case& c : device_cases) {
    auto d = read_document<Device>(c.text);
    ASSERT_FALSE(d) << c.text;
    EXPECT_EQ(d.error().text, c.failure) << c.text;
    EXPECT_EQ(d.error().syntax, c.syntax) << c.text;
  }
  const Case holder_cases[] = {
      {R"({"sources":[{"path":"p"}]})", "sources[0]: missing field `type` at line 1 column 24", false},
      {R"({"sources":[{"type":"GitRepo"}]})", "sources[0]: missing field `path` at line 1 column 31", false},
      {R"({"sources":[{"type":"gitrepo"}]})",
       "sources[0].type: unknown variant `gitrepo`, expected one of `GitRepo`, `IMessage`, `ChatExportFile` at line 1 "
       "column 29",
       false},
      {R"({"backend":{"named":5}})", "backend.named: invalid type: integer `5`, expected a string at line 1 column 21",
       false},
      {R"({"backend":{"ollama_local":{}}})", "backend.ollama_local: missing field `model` at line 1 column 29", false},
      {R"({"backend":"other"})",
       "backend: unknown variant `other`, expected one of `anthropic`, `ollama_local`, `named` at line 1 column 18",
       false},
  };
  for (const Case& c : holder_cases) {
    auto d = read_document<Holder>(c.text);
    ASSERT_FALSE(d) << c.text;
    EXPECT_EQ(d.error().text, c.failure) << c.text;
    EXPECT_EQ(d.error().syntax, c.syntax) << c.text;
  }
  auto n = read_document<Numbers>(R"({"pair":[1,2,3]})");
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().text, "pair: trailing characters at line 1 column 14");
  auto s = read_document<Sample>(R"({"name":"a","cadence":{"daily":5}})");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text, "cadence.daily: invalid type: integer `5`, expected unit at line 1 column 32");

  // The plain text reader names no path; a good document reads the same either way.
  auto plain = read_from_text<Device>(R"({"label":"a","owner":{"id":5}})");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message(), "invalid type: integer `5`, expected a string at line 1 column 28");
  auto good = read_document<Device>(R"({"label":"a","partitions":[{"name":"x"}],"owner":null} )");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->partitions.size(), 1u);
}

}  // namespace
}  // namespace qm::codec
