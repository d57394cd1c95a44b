// The loader's plain reading held to libyaml's: over real front matter and
// thousands of mutations of it, every text the plain reading takes must
// give the very document libyaml gives (each event's kind, styles, tag,
// anchor, text, mark, target, length and bytes, and the fault), and
// nothing after it.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "codec/yaml_event.h"
#include "platform/testing/build_paths.h"

namespace qm::codec::yaml {
namespace {

namespace fs = std::filesystem;

fs::path source_root() {
  const char* source = std::getenv("QM_TEST_SOURCE_DIR");
  return source ? fs::path(source) : fs::path(qm::build_paths::source_root());
}

// The stored corpus: one text a line, "\\" and "\n" escaped, and every
// other control byte as "\xNN".
std::vector<std::string> corpus() {
  std::ifstream in(source_root() / "codec/testdata/yaml_front_matter.txt", std::ios::binary);
  std::vector<std::string> texts;
  for (std::string line; std::getline(in, line);) {
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '\\' || i + 1 == line.size()) {
        text += line[i];
      } else if (line[++i] == 'n') {
        text += '\n';
      } else if (line[i] == 'x' && i + 2 < line.size()) {
        text += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        text += line[i];
      }
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

std::string shown(const Event& e) {
  return fmt::format("kind {} styles {}/{} tag '{}' anchor '{}' value '{}' mark {}:{}:{} target {} length {} bytes {}",
                     static_cast<int>(e.kind), static_cast<int>(e.scalar_style), static_cast<int>(e.collection_style),
                     e.tag, e.anchor, e.value, e.mark.index, e.mark.line, e.mark.column, e.target, e.length, e.bytes);
}

std::string shown(const Document& d) {
  std::string out;
  for (const Event& e : d.events) out += shown(e) + "\n";
  out += d.fault ? "fault: " + d.fault->display() : std::string("no fault");
  return out;
}

// How both readings of `text` compare: none when they agree (or the plain
// reading declined), else both documents shown.
struct Outcome {
  bool taken = false;
  std::optional<std::string> difference;
};

Outcome compare(std::string_view text) {
  Loader plain_loader(text);
  Loader libyaml_loader(text, detail::LibyamlOnly{});
  const std::optional<Document> plain_only = detail::read_plain_document(text);
  const std::optional<Document> plain = plain_loader.next_document();
  const std::optional<Document> libyaml = libyaml_loader.next_document();
  Outcome outcome{plain_only.has_value(), std::nullopt};
  if (!plain_only) return outcome;
  const std::string a = shown(*plain);
  const std::string b = shown(*libyaml);
  const bool more_plain = plain_loader.next_document().has_value();
  const bool more_libyaml = libyaml_loader.next_document().has_value();
  if (a != b || shown(*plain_only) != a || more_plain != more_libyaml) {
    outcome.difference = fmt::format("text:\n{}\n-- plain:\n{}\n(more: {})\n-- libyaml:\n{}\n(more: {})", text, a,
                                     more_plain, b, more_libyaml);
  }
  return outcome;
}

// The same sequence on every platform (the standard fixes the engine).
class Gen {
 public:
  explicit Gen(std::uint64_t seed) : engine_(seed) {}
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(engine_() % n); }

 private:
  std::mt19937_64 engine_;
};

// Pieces that mean something to YAML, or to how libyaml counts.
// clang-format off
constexpr std::string_view kPieces[] = {
    " ", "  ", "-", "- ", ":", ": ", "?", ",", "[", "]", "{", "}", "#", " #", "&", "*", "!", "|", ">", "'", "''",
    "\"", "\\", "%", "@", "`", "\n", "\n\n", "\t", "\r", "\r\n", ".", "---", "...", "x", "k: ", "0", "é", "€", "😀",
    "\xC2\x85", "\xE2\x80\xA8", "\xEF\xBB\xBF", "\x7F", "\xFF", "\xC3", "\x00",
    // escapes of a double-quoted scalar, some of them refused
    "\\n", "\\\"", "\\x41", "\\u00e9", "\\U0001F600", "\\ud800", "\\U00110000", "\\q", "\\'", "\\/", "\\N", "\\_",
    "\\ ", "\\0", "\\e", "\\x", "\"a\\\"b\""};
// clang-format on

// One mutation of `text`.
std::string mutate(std::string text, Gen& gen) {
  const auto piece = [&] {
    const std::string_view p = kPieces[gen.below(std::size(kPieces))];
    return p == "\x00" ? std::string(1, '\0') : std::string(p);
  };
  const std::size_t at = gen.below(text.size() + 1);
  switch (gen.below(8)) {
    case 0:
    case 1:
      text.insert(at, piece());
      break;
    case 2:
      if (!text.empty()) text.erase(std::min(at, text.size() - 1), 1 + gen.below(3));
      break;
    case 3:
      if (!text.empty()) text.replace(std::min(at, text.size() - 1), 1, piece());
      break;
    case 4: {  // a line twice
      const std::size_t begin = text.rfind('\n', at == 0 ? 0 : at - 1);
      const std::size_t from = begin == std::string::npos || at == 0 ? 0 : begin + 1;
      const std::size_t end = text.find('\n', from);
      const std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from + 1);
      text.insert(from, line.ends_with('\n') ? line : line + "\n");
      break;
    }
    case 5: {  // a line indented, or less
      const std::size_t begin = text.rfind('\n', at == 0 ? 0 : at - 1);
      const std::size_t from = begin == std::string::npos || at == 0 ? 0 : begin + 1;
      if (gen.below(2) == 0) {
        text.insert(from, std::string(1 + gen.below(4), ' '));
      } else if (from < text.size() && text[from] == ' ') {
        text.erase(from, 1);
      }
      break;
    }
    case 6:  // cut short
      text.resize(at);
      break;
    default: {  // a line end dropped or added
      const std::size_t nl = text.find('\n', at);
      if (nl != std::string::npos && gen.below(2) == 0) {
        text.erase(nl, 1);
      } else {
        text.insert(at, "\n");
      }
      break;
    }
  }
  return text;
}

// Texts the corpus may lack, each at an edge of the plain form.
const std::vector<std::string> kEdges = {
    "",
    "\n\n",
    "   ",
    "# only a comment",
    "open",
    "open\n# c\n  # d\n",
    "\"quoted text\"\n",
    "'it''s'",
    "''",
    "\"\"",
    "-5",
    "2026-12-01T10:00:00Z",
    "http://example.com/a:b",
    "a: b",
    "a:",
    "a:   ",
    "a:\nb: 1",
    "a:\n- x\n-\n- 'y'\n-   \nb: 2\n",
    "a:\n  - x\n  -\n  - \"y\"\n\n# c\n",
    "a:\n  - x\n# c\n  - y\nb:\n",
    "# head\n\na: 1\n  # indented comment\nb: café naïve\nc: 😀 €\n",
    "k: a  b   \nl: x]y{z}, w\nm: a#b\nn: --x\no: 'a'' b'\n",
    "a: 1\nb:\n- x\n  - y\n",
    "a:\n  - x\n - y\n",
    "a: x\n- y\n",
    "a: x\n  y\n",
    "a: b: c\n",
    "a: b #c\n",
    "a: \"x\" y\n",
    "a: 'x\n  y'\n",
    "---\na: 1\n",
    "a: 1\n...\n",
    "a: 1\n---\nb: 2\n",
    "a:\n  b: 1\n",
    "a: 1\r\nb:\r\n  - x\r\n\r\n",
    "a: x # c\nb: 'y' #d\nc: \"z\"   # e\nd: # f\n- # g\n-  x #\ne:  # h\n  - y # i\nf: # j\n",
    "a: \"x\"# c\n",
    "open # c",
    "tags: [a, \"b c\" , 'd''e' ]\nnone: []\nlast: [p,]  # c\nwide: [x y, é, 😀]\nz: [ ]\n",
    "a: [x\n  , y]\n",
    "a: [x, [y]]\n",
    "a: [x: y]\n",
    "a: [,]\n",
    "a: [x,,y]\n",
    "a: [x] y\n",
    "a: [-x, -]\n",
    "a: 1\r",
    "q: \"say \\\"yes\\\" \\\\ \\n \\t \\u00e9 \\U0001F600 \\x41\"\n",
};

TEST(YamlPlainReading, TakesTheUsualFrontMatter) {
  // What nearly every note is written in goes without libyaml; the rest
  // falls to it.
  for (const char* text :
       {"status: done\naudio_status: done\nduration_secs: 20.5\ncaptured_at: 2020-01-01T00:00:00Z\n",
        "life_domains:\n- family\n- outdoors\npeople:\n  - Ann\ntitle: café au lait\n",
        "entity_type: question\nslug: card-1\nquestion: \"Is it \\\"rent\\\"?\"\nnote: 'it''s'\nanswer:\n",
        "a: 1\r\nb: 2\r\n", "tags: [a, b]\n", "a: 1 # c\nb: \"x\"  # d\nc: # e\n- # f\n", "open", ""}) {
    EXPECT_TRUE(detail::read_plain_document(text)) << text;
  }
  for (const char* text : {"a: [[1]]\n", "a: |\n  x\n", "a: \"x\\\n  y\"\n", "a: \"\\q\"\n", "a: x\n  y\n", "a: &k x\n",
                           "a:\tx\n", "a: 1\rb: 2\n",
                           "\xEF\xBB\xBF\x61: 1\n",  // a byte-order mark, then "a: 1"
                           "---\na: 1\n", "a:\n  b: 1\n"}) {
    EXPECT_FALSE(detail::read_plain_document(text)) << text;
  }
}

TEST(YamlPlainReading, GivesLibyamlsDocumentForTheCorpusAndItsEdges) {
  std::vector<std::string> texts = corpus();
  ASSERT_GT(texts.size(), 1000u);
  texts.insert(texts.end(), kEdges.begin(), kEdges.end());
  // Past the 1024 characters libyaml looks ahead for a key's colon.
  const std::string tail(1500, 'x');
  for (const std::string& text :
       {tail, "a: " + tail + "\n", "a:\n- " + tail + "\n", "a: [" + tail + ", 'é" + tail + "']\n",
        "a: \"" + tail + "\"\nb: 1\n", std::string(200, 'k') + ": x\n"})
    texts.push_back(text);
  std::size_t taken = 0;
  for (const std::string& text : texts) {
    const Outcome outcome = compare(text);
    taken += outcome.taken;
    EXPECT_FALSE(outcome.difference) << *outcome.difference;
  }
  // The corpus's asset notes and cards are in the plain form.
  EXPECT_GT(taken, 300u);
}

TEST(YamlPlainReading, GivesLibyamlsDocumentForMutatedFrontMatter) {
  const std::vector<std::string> texts = [] {
    std::vector<std::string> all = corpus();
    all.insert(all.end(), kEdges.begin(), kEdges.end());
    std::vector<std::string> plain;  // the seeds worth mutating: those read plainly
    for (std::string& t : all) {
      if (!detail::read_plain_document(t)) continue;
      // The same with CR LF line ends.
      std::string crlf;
      for (const char c : t) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
      plain.push_back(std::move(t));
      plain.push_back(std::move(crlf));
    }
    return plain;
  }();
  ASSERT_FALSE(texts.empty());
  // QM_YAML_FUZZ_COUNT and QM_YAML_FUZZ_SEED for a long run by hand.
  const char* count_text = std::getenv("QM_YAML_FUZZ_COUNT");
  const char* seed_text = std::getenv("QM_YAML_FUZZ_SEED");
  const std::size_t count = count_text ? std::strtoull(count_text, nullptr, 10) : 30'000;
  Gen gen(seed_text ? std::strtoull(seed_text, nullptr, 10) : 20270104);
  std::size_t taken = 0;
  std::size_t differences = 0;
  for (std::size_t n = 0; n < count; ++n) {
    std::string text = texts[gen.below(texts.size())];
    for (std::size_t m = 1 + gen.below(3); m > 0; --m) text = mutate(std::move(text), gen);
    const Outcome outcome = compare(text);
    taken += outcome.taken;
    if (outcome.difference && ++differences <= 5) ADD_FAILURE() << "case " << n << ":\n" << *outcome.difference;
  }
  EXPECT_EQ(differences, 0u);
  // Most mutations keep the plain form; many must, or nothing was tried.
  EXPECT_GT(taken, count / 4);
  std::cout << "plain reading took " << taken << " of " << count << " mutated texts\n";
}

}  // namespace
}  // namespace qm::codec::yaml
