#include "codec/yaml_emit.h"

#include <gtest/gtest.h>
#include <yaml.h>

#include <random>

#include "codec/yaml_scalar.h"
#include "codec/yaml_value.h"

namespace qm::codec::yaml {
namespace {

std::vector<Event> text_entry(std::string_view key, std::string_view text) {
  return {Event::mapping_start(), Event::scalar(std::string(key), text_style(key)),
          Event::scalar(std::string(text), text_style(text)), Event::mapping_end()};
}

std::string write_text(std::string_view text) {
  auto out = emit(text_entry("title", text));
  EXPECT_TRUE(out) << out.error().display();
  return out ? *out : std::string();
}

TEST(YamlEmit, ScalarStylesOfTextValues) {
  struct Case {
    std::string_view text;
    std::string_view yaml;
  };
  const Case cases[] = {
      {"hello", "title: hello\n"},
      {"", "title: ''\n"},
      {"true", "title: 'true'\n"},
      {"null", "title: 'null'\n"},
      {"~", "title: '~'\n"},
      {"123", "title: '123'\n"},
      {"-7", "title: '-7'\n"},
      {"0x1F", "title: '0x1F'\n"},
      {"1.5", "title: '1.5'\n"},
      {"1e3", "title: '1e3'\n"},
      {".inf", "title: '.inf'\n"},
      {"0123", "title: '0123'\n"},
      {"inf", "title: inf\n"},
      {"nan", "title: nan\n"},
      {"yes", "title: yes\n"},
      {"12:30", "title: 12:30\n"},
      {"2024-05-01T10:20:30Z", "title: 2024-05-01T10:20:30Z\n"},
      {"Note:", "title: 'Note:'\n"},
      {"#1", "title: '#1'\n"},
      {"- dash", "title: '- dash'\n"},
      {" lead", "title: ' lead'\n"},
      {"it's", "title: it's\n"},
      {" it's", "title: ' it''s'\n"},
      {"a #b", "title: 'a #b'\n"},
      {"Ünïcödé ✓", "title: Ünïcödé ✓\n"},
      {"Hello\nWorld", "title: |-\n  Hello\n  World\n"},
      {"Hello\nWorld\n", "title: |\n  Hello\n  World\n"},
      {"Hello\n\n", "title: |+\n  Hello\n\n...\n"},
      {"ends in dots...", "title: ends in dots...\n"},
      {"wait...\n", "title: |\n  wait...\n"},
      {" indented\nline", "title: |2-\n   indented\n  line\n"},
      {"Hello \nWorld", "title: \"Hello \\nWorld\"\n"},
      {"A\tB", "title: \"A\\tB\"\n"},
      {"A\r\nB", "title: \"A\\r\\nB\"\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(write_text(c.text), c.yaml) << c.text;
}

TEST(YamlEmit, CharactersBeyondTheBasicPlaneAreWrittenAsTheyAre) {
  EXPECT_EQ(write_text("Beach 🏖️ with 😀"), "title: Beach 🏖️ with 😀\n");
  EXPECT_EQ(write_text("😀\n🎉 party"), "title: |-\n  😀\n  🎉 party\n");
  EXPECT_EQ(write_text("😀: x"), "title: '😀: x'\n");
  // A private-use character already in the text keeps its own meaning.
  EXPECT_EQ(write_text("\xEE\x80\x80 and 😀"), "title: \xEE\x80\x80 and 😀\n");
  const std::string caption(5000, 'x');
  EXPECT_EQ(write_text(caption), "title: " + caption + "\n");
}

TEST(YamlEmit, CollectionsAndEventsAsGiven) {
  std::vector<Event> events = {Event::mapping_start(),
                               Event::scalar("people"),
                               Event::sequence_start(),
                               Event::sequence_end(),
                               Event::scalar("albums"),
                               Event::sequence_start(),
                               Event::scalar("a"),
                               Event::scalar("b"),
                               Event::sequence_end(),
                               Event::scalar("items"),
                               Event::sequence_start(),
                               Event::mapping_start(),
                               Event::scalar("ref_label"),
                               Event::scalar("A"),
                               Event::scalar("date"),
                               Event::scalar("2024-05-01"),
                               Event::mapping_end(),
                               Event::sequence_end(),
                               Event::scalar("tags"),
                               Event::sequence_start(CollectionStyle::Flow),
                               Event::scalar("x", ScalarStyle::Plain, "!t"),
                               Event::sequence_end(),
                               Event::mapping_end()};
  EXPECT_EQ(*emit(events), "people: []\nalbums:\n- a\n- b\nitems:\n- ref_label: A\n  date: 2024-05-01\ntags: [!t x]\n");

  // Empty plain scalars stay nulls where libyaml would quote them.
  std::vector<Event> nulls = {Event::mapping_start(),
                              Event::scalar("a", ScalarStyle::Plain),
                              Event::scalar("", ScalarStyle::Plain),
                              Event::scalar("", ScalarStyle::Plain),
                              Event::scalar("x", ScalarStyle::Plain),
                              Event::scalar("b", ScalarStyle::Plain),
                              Event::mapping_start(CollectionStyle::Flow),
                              Event::scalar("k", ScalarStyle::Plain),
                              Event::scalar("", ScalarStyle::Plain, "!t"),
                              Event::mapping_end(),
                              Event::mapping_end()};
  EXPECT_EQ(*emit(nulls), "a:\n~: x\nb: {k: !t ~}\n");
}

// The same events through libyaml with no wrapper in between.
std::string plain_libyaml(const std::vector<std::string>& texts) {
  yaml_emitter_t emitter;
  std::string out;
  yaml_emitter_initialize(&emitter);
  yaml_emitter_set_output(
      &emitter,
      [](void* data, unsigned char* buffer, size_t size) {
        static_cast<std::string*>(data)->append(reinterpret_cast<char*>(buffer), size);
        return 1;
      },
      &out);
  yaml_emitter_set_unicode(&emitter, 1);
  yaml_emitter_set_width(&emitter, -1);
  yaml_emitter_set_indent(&emitter, 2);
  yaml_event_t e;
  auto put = [&] { EXPECT_TRUE(yaml_emitter_emit(&emitter, &e)) << emitter.problem; };
  yaml_stream_start_event_initialize(&e, YAML_UTF8_ENCODING);
  put();
  yaml_document_start_event_initialize(&e, nullptr, nullptr, nullptr, 1);
  put();
  yaml_mapping_start_event_initialize(&e, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
  put();
  int key = 0;
  for (const std::string& text : texts) {
    const std::string k = "k" + std::to_string(key++);
    yaml_scalar_event_initialize(&e, nullptr, nullptr, (yaml_char_t*)k.c_str(), (int)k.size(), 1, 1,
                                 YAML_ANY_SCALAR_STYLE);
    put();
    yaml_scalar_style_t style = YAML_ANY_SCALAR_STYLE;
    if (text_style(text) == ScalarStyle::Literal) style = YAML_LITERAL_SCALAR_STYLE;
    if (text_style(text) == ScalarStyle::SingleQuoted) style = YAML_SINGLE_QUOTED_SCALAR_STYLE;
    yaml_scalar_event_initialize(&e, nullptr, nullptr, (yaml_char_t*)text.data(), (int)text.size(), 1, 1, style);
    put();
  }
  yaml_mapping_end_event_initialize(&e);
  put();
  yaml_document_end_event_initialize(&e, 1);
  put();
  yaml_stream_end_event_initialize(&e);
  put();
  yaml_emitter_delete(&emitter);
  return out;
}

TEST(YamlEmit, MatchesPlainLibyamlWithoutFourByteCharacters) {
  const std::vector<std::string> alphabet = {"a",
                                             "Z",
                                             "0",
                                             "1",
                                             "7",
                                             " ",
                                             " ",
                                             "\n",
                                             "\n",
                                             "\t",
                                             "\r",
                                             ":",
                                             "#",
                                             "-",
                                             "?",
                                             "'",
                                             "\"",
                                             "\\",
                                             ",",
                                             "[",
                                             "]",
                                             "{",
                                             "}",
                                             "&",
                                             "*",
                                             "!",
                                             "|",
                                             ">",
                                             "%",
                                             "@",
                                             "`",
                                             ".",
                                             "e",
                                             "x",
                                             "~",
                                             "é",
                                             "ß",
                                             "✓",
                                             "\xC2\x85",
                                             "\xE2\x80\xA8",
                                             "\xEF\xBB\xBF",
                                             "\xEE\x80\x80",
                                             "\xEF\xA3\xBF",
                                             "\x01",
                                             "\x7F"};
  std::mt19937 random(20240501);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> texts;
    std::vector<Event> events = {Event::mapping_start()};
    for (int n = 0; n < 20; ++n) {
      std::string text;
      const int length = static_cast<int>(random() % 12);
      for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
      events.push_back(Event::scalar("k" + std::to_string(n)));
      events.push_back(Event::scalar(text, text_style(text)));
      texts.push_back(std::move(text));
    }
    events.push_back(Event::mapping_end());
    auto ours = emit(events);
    ASSERT_TRUE(ours) << ours.error().display();
    // libyaml's end marker stays only after a last value that keeps its line breaks.
    auto unmarked = [](std::string text) {
      if (text.ends_with("\n...\n")) text.resize(text.size() - 4);
      return text;
    };
    ASSERT_EQ(unmarked(*ours), unmarked(plain_libyaml(texts)));
    if (ours->ends_with("\n...\n")) {
      ASSERT_TRUE(texts.back() == "\n" || texts.back().ends_with("\n\n")) << *ours;
    }
    // And it reads back as the same texts.
    auto back = read_value(*ours);
    ASSERT_TRUE(back) << back.error().display() << "\n" << *ours;
    for (std::size_t n = 0; n < texts.size(); ++n) {
      ASSERT_EQ(*back->find("k" + std::to_string(n)), Value::string(texts[n])) << *ours;
    }
  }
}

}  // namespace
}  // namespace qm::codec::yaml
