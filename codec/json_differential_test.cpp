// The JSON readers and writers against what they answered before they were
// made fast: every input of the fuzz corpora and a few thousand generated
// documents (valid ones, and the same cut short or with a byte changed) go
// through the value parser, the syntax check, the content parser, both
// writers and the typed record readers, and each case's answers (the value
// written back, or the exact failure text with its position) must hash to
// the value stored in testdata/json_differential.txt, which was recorded from
// the earlier implementation.
//
// To record the file again (only when an answer is meant to change), run the
// test with QM_JSON_DIFFERENTIAL_RECORD=<path of the file>.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "platform/testing/build_paths.h"

namespace diff {
enum class Tone { low, high };
struct Inner {
  std::string label;
  double weight = 0;
};
struct Row {
  std::string name;
  std::uint32_t count = 0;
  std::int64_t delta = 0;
  double score = 0;
  Tone tone = Tone::low;
  std::optional<Inner> inner;
  std::vector<std::int16_t> values;
  std::map<std::string, bool> flags;
  qm::json::Value any;
};
}  // namespace diff

namespace qm::codec {
template <>
inline constexpr auto describe_enum<diff::Tone> = enumeration<diff::Tone>("Tone", word(diff::Tone::low, "low"),
                                                                          word(diff::Tone::high, "high"));
template <>
inline constexpr auto describe<diff::Inner> = record<diff::Inner>("Inner", field(&diff::Inner::label, "label"),
                                                                  field(&diff::Inner::weight, "weight"));
template <>
inline constexpr auto describe<diff::Row> =
    record<diff::Row>("Row", field(&diff::Row::name, "name"), field(&diff::Row::count, "count").also("n"),
                      field(&diff::Row::delta, "delta").defaulted(), field(&diff::Row::score, "score").defaulted(),
                      field(&diff::Row::tone, "tone").defaulted(), field(&diff::Row::inner, "inner"),
                      field(&diff::Row::values, "values").defaulted(), field(&diff::Row::flags, "flags").defaulted(),
                      field(&diff::Row::any, "any").defaulted());
}  // namespace qm::codec

namespace qm::json {
namespace {

namespace fs = std::filesystem;

fs::path source_root() {
  const char* source = std::getenv("QM_TEST_SOURCE_DIR");
  return source ? fs::path(source) : fs::path(qm::build_paths::source_root());
}

// A small deterministic generator (the same sequence on every platform).
class Gen {
 public:
  explicit Gen(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return state_ >> 33;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  std::uint64_t state_;
};

const char* const kNumbers[] = {"0",
                                "-0",
                                "1",
                                "-1",
                                "7",
                                "42",
                                "0.5",
                                "-0.25",
                                "1e3",
                                "1E-3",
                                "2.5e+10",
                                "1.0",
                                "-9223372036854775808",
                                "-9223372036854775809",
                                "18446744073709551615",
                                "18446744073709551616",
                                "123456789012345678901234567890",
                                "1e308",
                                "1e309",
                                "-1e400",
                                "1e-400",
                                "4.9e-324",
                                "0.1",
                                "3.141592653589793",
                                "1.7976931348623157e308",
                                "100000000000000000",
                                "1e16",
                                "0.00001",
                                "0.000001",
                                "12.5e-3",
                                "00",
                                "01",
                                "1.",
                                ".5",
                                "-",
                                "1e",
                                "+1",
                                "0x1"};

const char* const kStringPieces[] = {"a",
                                     "key",
                                     "hello world",
                                     "0123456789abcdef0123456789",
                                     "\\n",
                                     "\\\"",
                                     "\\\\",
                                     "\\/",
                                     "\\b\\f\\r\\t",
                                     "\\u00e9",
                                     "\\u0000",
                                     "\\u001f",
                                     "\\ud83d\\ude00",
                                     "\\uD800",
                                     "\\uDC00x",
                                     "\\u12",
                                     "\\x",
                                     "\xc3\xa9",
                                     "\xf0\x9f\x98\x80",
                                     "\xe2\x82\xac",
                                     "\x7f",
                                     "\xc0\xaf",
                                     "\xed\xa0\x80",
                                     "\xf4\x90\x80\x80",
                                     "\xff",
                                     "\x01",
                                     "\t",
                                     "long plain run of ascii text that spans several words",
                                     "\"",
                                     " "};

const char* const kKeys[] = {"a",     "b",      "ab",   "",        "name",       "count", "n",
                             "delta", "score",  "tone", "inner",   "values",     "flags", "any",
                             "label", "weight", "zzz",  "\\u0061", "caf\xc3\xa9"};

const char* const kSpace[] = {"", "", "", " ", "\n", "\t", "\r\n  "};

void gen_string(Gen& g, std::string& out, bool key) {
  out += '"';
  if (key) {
    out += g.pick(kKeys);
  } else {
    for (std::size_t k = g.below(4); k > 0; --k) out += g.pick(kStringPieces);
  }
  out += '"';
}

void gen_value(Gen& g, std::string& out, int depth) {
  out += g.pick(kSpace);
  std::size_t kind = g.below(depth > 4 ? 6 : 9);
  switch (kind) {
    case 0:
      out += "null";
      break;
    case 1:
      out += g.below(2) ? "true" : "false";
      break;
    case 2:
      out += g.pick(kNumbers);
      break;
    case 3:
      out += std::to_string(static_cast<std::int64_t>(g.next()) - (1ll << 30));
      break;
    case 4:
    case 5:
      gen_string(g, out, false);
      break;
    case 6:
    case 7: {
      out += '{';
      for (std::size_t k = 0, n = g.below(6); k < n; ++k) {
        if (k) out += ',';
        out += g.pick(kSpace);
        gen_string(g, out, true);
        out += g.pick(kSpace);
        out += ':';
        gen_value(g, out, depth + 1);
      }
      out += g.pick(kSpace);
      out += '}';
      break;
    }
    default: {
      out += '[';
      for (std::size_t k = 0, n = g.below(6); k < n; ++k) {
        if (k) out += ',';
        gen_value(g, out, depth + 1);
      }
      out += g.pick(kSpace);
      out += ']';
      break;
    }
  }
  out += g.pick(kSpace);
}

// A document shaped like a Row (or a list of them), its values sometimes of
// the wrong kind.
void gen_row(Gen& g, std::string& out) {
  out += '{';
  for (std::size_t k = 0, n = g.below(9); k < n; ++k) {
    if (k) out += ',';
    std::string key = g.pick(kKeys);
    out += '"' + key + "\":";
    std::size_t wrong = g.below(5);
    if (wrong == 0) {
      gen_value(g, out, 3);
    } else if (key == "name" || key == "label") {
      gen_string(g, out, false);
    } else if (key == "tone") {
      const char* const tones[] = {"\"low\"", "\"high\"", "\"mid\"", "{\"low\":null}", "{\"high\":1}"};
      out += g.pick(tones);
    } else if (key == "inner") {
      out += g.below(3) ? "{\"label\":\"x\",\"weight\":" + std::string(g.pick(kNumbers)) + "}" : "null";
    } else if (key == "values") {
      out += "[1,-2," + std::string(g.pick(kNumbers)) + "]";
    } else if (key == "flags") {
      out += "{\"x\":true,\"y\":false,\"x\":false}";
    } else {
      out += g.pick(kNumbers);
    }
  }
  out += '}';
}

std::vector<std::string> cases() {
  std::vector<std::string> out;
  const fs::path corpora = source_root() / "fuzz/corpus";
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(corpora))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    out.push_back(text.str());
  }
  for (int depth : {126, 127, 128}) {
    out.push_back(std::string(depth, '[') + std::string(depth, ']'));
    std::string objects;
    for (int i = 0; i < depth; ++i) objects += "{\"k\":";
    objects += "1" + std::string(depth, '}');
    out.push_back(objects);
  }
  const char* const mutations[] = {"\"", "\\", "\x01", "\xff", "\xc3", ",", "]",  "}", "{", "[",
                                   ":",  "0",  "-",    "e",    ".",    " ", "\n", "x", "u"};
  Gen g(20261217);
  std::vector<std::string> valid;
  for (int i = 0; i < 1200; ++i) {
    std::string doc;
    if (i % 3 == 0) {
      gen_row(g, doc);
      if (i % 2 == 0) doc = "[" + doc + "," + doc + "]";
    } else {
      gen_value(g, doc, 0);
    }
    valid.push_back(doc);
  }
  for (const std::string& doc : valid) {
    out.push_back(doc);
    if (doc.empty()) continue;
    out.push_back(doc.substr(0, g.below(doc.size())));
    std::string changed = doc;
    changed.replace(g.below(doc.size()), 1, g.pick(mutations));
    out.push_back(changed);
    std::string inserted = doc;
    inserted.insert(g.below(doc.size() + 1), g.pick(mutations));
    out.push_back(inserted);
  }
  return out;
}

void render(const codec::Content& c, std::string& out) {
  switch (c.kind) {
    case Kind::null:
      out += "~";
      break;
    case Kind::boolean:
      out += c.b ? "T" : "F";
      break;
    case Kind::u64:
      out += "u" + std::to_string(c.u);
      break;
    case Kind::i64:
      out += "i" + std::to_string(c.i);
      break;
    case Kind::f64:
      out += "f" + to_text(Value(c.f));
      break;
    case Kind::string:
      append_string(out, c.s);
      break;
    case Kind::array:
      out += '[';
      for (const codec::Content& e : c.seq) render(e, out), out += ',';
      out += ']';
      break;
    case Kind::object:
      out += '{';
      for (const codec::ContentEntry& e : c.map)
        append_string(out, e.key), out += ':', render(e.value, out), out += ',';
      out += '}';
      break;
  }
}

// Everything the readers and writers answer for one input.
std::string answers(std::string_view text) {
  std::string out;
  if (auto v = parse(text)) {
    out += "value " + to_text(*v) + "\npretty " + to_text(*v, Layout::pretty) + "\n";
    auto again = parse(to_text(*v));
    out += again && *again == *v ? "round trip\n" : "round trip differs\n";
  } else {
    out += "value failure " + v.error().display() + "\n";
  }
  auto checked = check(text);
  out += checked ? "check ok\n" : "check failure " + checked.error().display() + "\n";
  TextReader reader(text);
  if (auto c = reader.parse_content()) {
    out += "content ";
    render(*c, out);
    out += reader.end() ? "\n" : " then trailing\n";
  } else {
    out += "content failure " + c.error().text + "\n";
  }
  if (auto rows = codec::read_from_text<std::vector<diff::Row>>(text)) {
    out += "rows " + codec::to_json_text(*rows) + "\n";
  } else {
    out += "rows failure " + rows.error().display() + "\n";
  }
  if (auto row = codec::read_document<diff::Row>(text)) {
    out += "row " + codec::to_json_text(*row, Layout::pretty) + " " + to_text(codec::to_json_value(*row)) + "\n";
  } else {
    out += "row failure " + row.error().text + (row.error().syntax ? " (syntax)\n" : "\n");
  }
  if (auto v = parse(text)) {
    auto row = codec::read_from_value<diff::Row>(std::move(*v));
    out += row ? "row from value " + codec::to_json_text(*row) + "\n"
               : "row from value failure " + row.error().display() + "\n";
  }
  return out;
}

std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string escaped(std::string_view s) {
  std::string out;
  append_string(out, s);
  return out;
}

TEST(JsonDifferential, ReadersAndWritersAnswerAsBefore) {
  const std::vector<std::string> inputs = cases();
  const fs::path stored = source_root() / "codec/testdata/json_differential.txt";
  if (const char* record = std::getenv("QM_JSON_DIFFERENTIAL_RECORD")) {
    std::ofstream out(record, std::ios::binary | std::ios::trunc);
    out << inputs.size() << "\n";
    for (const std::string& input : inputs) out << std::hex << fnv1a(answers(input)) << "\n";
    GTEST_SKIP() << "recorded " << inputs.size() << " cases in " << record;
  }
  std::ifstream in(stored, std::ios::binary);
  ASSERT_TRUE(in) << stored;
  std::size_t count = 0;
  in >> count;
  ASSERT_EQ(count, inputs.size()) << "the generated cases changed: record the file again from a known-good build";
  int differing = 0;
  for (const std::string& input : inputs) {
    std::uint64_t expected = 0;
    in >> std::hex >> expected;
    std::string now = answers(input);
    if (fnv1a(now) != expected && ++differing <= 5)
      ADD_FAILURE() << "input " << escaped(input) << "\nnow answers:\n" << now;
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace qm::json
