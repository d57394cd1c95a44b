#include "desktop-app/dispatch/command_args.h"
#include "desktop-app/dispatch/command_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "codec/json_writer.h"
#include "desktop-app/dispatch/reply_types.h"
#include "desktop-app/testing/test_app.h"
#include "platform/error.h"

namespace qm::desktop {
namespace {

// The family's row of a command: its name and the arguments it reads.
const NamedBody& spec_of(std::string_view name) {
  const NamedBody* row = find_row(name);
  EXPECT_NE(row, nullptr) << name;
  return *row;
}

qm::Result<Args> read_args(const NamedBody& row, const CallBody& body) { return read_args(row.name, row.args, body); }

qm::Result<Args> read(std::string_view name, std::string json) {
  return read_args(spec_of(name), CallBody{std::move(json), false});
}

std::string failure(std::string_view name, std::string json) {
  auto args = read(name, std::move(json));
  EXPECT_FALSE(args) << name;
  return args ? std::string() : args.error().display();
}

// A value of each argument type that reads, and one of another JSON type.
std::string good_value(ArgType type) {
  switch (type) {
    case ArgType::text:
    case ArgType::opt_text:
      return "\"x\"";
    case ArgType::boolean:
    case ArgType::opt_boolean:
      return "true";
    case ArgType::number:
      return "1.5";
    case ArgType::bytes:
    case ArgType::i32_list:
    case ArgType::u64_list:
      return "[1,2]";
    case ArgType::text_list:
    case ArgType::opt_text_list:
      return "[\"a\"]";
    case ArgType::send_back:
      return "[\"broken\"]";
    case ArgType::text_map:
    case ArgType::facts:
      return "{\"a\":\"b\"}";
    case ArgType::json:
    case ArgType::opt_json:
      return "{\"any\":[1]}";
    default:
      return "7";
  }
}

std::string wrong_value(ArgType type) {
  switch (type) {
    case ArgType::text:
    case ArgType::opt_text:
      return "5";
    default:
      return "\"x\"";
  }
}

std::string object_of(const NamedBody& spec, std::size_t wrong_at, bool drop) {
  std::string out = "{";
  for (std::size_t i = 0; i < spec.args.size(); ++i) {
    if (drop && i == wrong_at) continue;
    const ArgSpec& arg = spec.args[i];
    if (arg.type == ArgType::json || arg.type == ArgType::opt_json) {
      if (i == wrong_at) continue;
    }
    if (out.size() > 1) out += ",";
    out += "\"" + std::string(arg.key) + "\":" + (i == wrong_at ? wrong_value(arg.type) : good_value(arg.type));
  }
  return out + "}";
}

TEST(CommandArgs, EveryArgumentOfTheTableIsReadAndRefusedByItsSpec) {
  std::size_t checked = 0;
  for (const CommandSpec& command : command_table()) {
    const NamedBody& spec = spec_of(command.name);
    // Every argument given a good value reads.
    auto all = read_args(spec, {object_of(spec, spec.args.size(), false), false});
    ASSERT_TRUE(all) << spec.name << ": " << all.error().display();
    for (std::size_t i = 0; i < spec.args.size(); ++i) {
      const ArgSpec& arg = spec.args[i];
      const std::string prefix =
          "invalid args `" + std::string(arg.key) + "` for command `" + std::string(spec.name) + "`: ";
      auto missing = read_args(spec, {object_of(spec, i, true), false});
      if (is_optional(arg.type)) {
        ASSERT_TRUE(missing) << spec.name << " " << arg.key << ": " << missing.error().display();
        EXPECT_FALSE(missing->present_by_name(arg.key));
      } else {
        ASSERT_FALSE(missing) << spec.name << " " << arg.key;
        EXPECT_EQ(missing.error().display(),
                  prefix + "command " + std::string(spec.name) + " missing required key " + std::string(arg.key));
      }
      if (arg.type != ArgType::json && arg.type != ArgType::opt_json) {
        auto wrong = read_args(spec, {object_of(spec, i, false), false});
        ASSERT_FALSE(wrong) << spec.name << " " << arg.key;
        EXPECT_TRUE(wrong.error().display().starts_with(prefix + "invalid type: ")) << wrong.error().display();
      }
      ++checked;
    }
    if (!spec.args.empty()) {
      // A raw byte payload fails on the first argument.
      auto raw = read_args(spec, {"", true});
      ASSERT_FALSE(raw);
      EXPECT_EQ(raw.error().display(), "invalid args `" + std::string(spec.args[0].key) + "` for command `" +
                                           std::string(spec.name) + "`: command " + std::string(spec.name) +
                                           " expected a value for key " + std::string(spec.args[0].key) +
                                           " but the IPC call used a bytes payload");
    }
  }
  EXPECT_GT(checked, 300u);
}

TEST(CommandArgs, WholeNumbersKeepTheirTypesRange) {
  struct Case {
    std::string_view command, body;
    bool reads;
  };
  const Case cases[] = {
      {"session_resize", R"({"cols":80,"rows":24})", true},
      {"session_resize", R"({"cols":70000,"rows":24})", false},
      {"session_resize", R"({"cols":-1,"rows":24})", false},
      {"session_resize", R"({"cols":80.5,"rows":24})", false},
      {"session_resize", R"({"cols":1e3,"rows":24})", false},
      {"session_resize", R"({"cols":65535,"rows":0})", true},
      {"qm_knowledge", R"({"segment":"people"})", true},
      {"qm_knowledge", R"({"segment":"people","year":2024.0})", false},
      {"qm_knowledge", R"({"segment":"people","year":2147483648})", false},
      {"qm_knowledge", R"({"segment":"people","year":-2147483648})", true},
      {"tw_stop_label", R"({"secs":-5})", false},
      {"tw_stop_label", R"({"secs":18446744073709551615})", true},
      {"relative_age", R"({"secs":-9223372036854775808})", true},
      {"relative_age", R"({"secs":9223372036854775808})", false},
      {"map_home", R"({"today":"d","offsetMin":-60,"dismissed":null})", true},
      {"map_home", R"({"today":"d","offsetMin":"60"})", false},
      {"screen_year_next", R"({"years":[2024,-1]})", true},
      {"screen_year_next", R"({"years":[2147483648]})", false},
      {"voice_model_stalled", R"({"samples":[-1]})", false},
  };
  for (const Case& c : cases) {
    auto args = read(c.command, std::string(c.body));
    EXPECT_EQ(args.has_value(), c.reads) << c.command << " " << c.body << ": " << (args ? "" : args.error().display());
  }
  auto age = read("relative_age", R"({"secs":-9223372036854775808})");
  ASSERT_TRUE(age);
  EXPECT_EQ(arg_i64(age->find_by_name("secs")), INT64_MIN);
  auto audio = read("listen_audio", R"({"id":"a","bytes":[],"mime":"audio/webm","duration":3})");
  ASSERT_TRUE(audio);
  EXPECT_EQ(json::to_text(arg_json(audio->find_by_name("duration"))), "3.0");
  EXPECT_EQ(failure("session_resize", R"({"cols":70000,"rows":24})"),
            "invalid args `cols` for command `session_resize`: invalid value: integer `70000`, expected u16");
}

TEST(CommandArgs, KeysAreExactAndNullIsAbsentOnlyWhenOptional) {
  auto answer = read("acceptance_answer", R"({"slug":"s","questionText":null,"accept":true})");
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->present_by_name("questionText"));
  EXPECT_TRUE(arg_boolean(answer->find_by_name("accept")));
  // Another letter case is another key.
  auto cased = read("acceptance_answer", R"({"slug":"s","QuestionText":"q","accept":true})");
  ASSERT_TRUE(cased);
  EXPECT_FALSE(cased->present_by_name("questionText"));
  EXPECT_EQ(
      failure("acceptance_answer", R"({"slug":"s"})"),
      "invalid args `accept` for command `acceptance_answer`: command acceptance_answer missing required key accept");
  EXPECT_EQ(failure("acceptance_answer", R"({"slug":null,"accept":true})"),
            "invalid args `slug` for command `acceptance_answer`: invalid type: null, expected a string");
  // The first failing argument in table order is the one reported.
  EXPECT_TRUE(failure("acceptance_answer", R"({"accept":"no"})").starts_with("invalid args `slug`"));
  // A list body has no keys: required arguments are missing, optional ones absent.
  EXPECT_TRUE(failure("map_say", "[1,2]").ends_with("command map_say missing required key map"));
  auto listed = read("problem_report_preview", "[1]");
  ASSERT_TRUE(listed);
  EXPECT_FALSE(listed->present_by_name("description"));
  // A required JSON argument takes null as the value null.
  auto values = read("qm_general_save", R"({"values":null})");
  ASSERT_TRUE(values);
  EXPECT_TRUE(arg_json(values->find_by_name("values")).is_null());
  EXPECT_FALSE(read("qm_general_save", "{}"));
  // A key with escapes is the key it spells.
  EXPECT_TRUE(read("account_send_code", R"({"em\u0061il":"a@b"})"));
  // The last of a key given twice counts.
  auto twice = read("account_send_code", R"({"email":"a","email":"b"})");
  ASSERT_TRUE(twice);
  EXPECT_EQ(arg_text(twice->find_by_name("email")), "b");
}

TEST(CommandArgs, ListsMapsAndReasonsCheckEveryElement) {
  EXPECT_TRUE(read("qm_set_media_folders", R"({"folders":[]})"));
  EXPECT_FALSE(read("qm_set_media_folders", R"({"folders":null})"));
  EXPECT_FALSE(read("qm_set_media_folders", R"({"folders":["a",1]})"));
  EXPECT_TRUE(read("material_review", R"({"books":"b","period":"p","decided":{"a":"ok"}})"));
  EXPECT_FALSE(read("material_review", R"({"books":"b","period":"p","decided":{"a":1}})"));
  EXPECT_TRUE(read("send_back_question", R"({"slug":"s","send":["broken","out_of_date"]})"));
  EXPECT_TRUE(read("send_back_question", R"({"slug":"s","send":["misunderstood"]})"));
  const std::string slow = failure("send_back_question", R"({"slug":"s","send":["slow"]})");
  EXPECT_TRUE(slow.starts_with("invalid args `send` for command `send_back_question`: unknown variant `slow`")) << slow;
  EXPECT_FALSE(read("send_back_question", R"({"slug":"s","send":[["broken"]]})"));
  // The send-back as its object: reasons required and checked like the
  // list, the words and the passage texts or null, the team's copy a
  // boolean, and no member of another name.
  auto whole = read("send_back_question",
                    R"({"slug":"s","send":{"reasons":["broken"],"comment":"cash","quote":null,"to_team":true}})");
  ASSERT_TRUE(whole);
  EXPECT_TRUE(read("send_back_question", R"({"slug":"s","send":{"reasons":[]}})"));
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"({"reasons":["slow"]})", "unknown variant `slow`"},
      {R"({"comment":"cash"})", "missing field `reasons`"},
      {R"({"reasons":["broken"],"toTeam":true})", "unknown field `toTeam`"},
      {R"({"reasons":["broken"],"to_team":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"reasons":["broken"],"comment":5})", "invalid type: integer `5`, expected a string"},
      {R"({"reasons":"broken"})", "invalid type: string \"broken\", expected a sequence"},
      {R"("broken")", "invalid type: string \"broken\", expected struct SendBack"},
  };
  for (const auto& [send, why] : refused) {
    const std::string said = failure("send_back_question", R"({"slug":"s","send":)" + std::string(send) + "}");
    EXPECT_TRUE(said.starts_with("invalid args `send` for command `send_back_question`: " + std::string(why))) << said;
  }
  auto report = read("problem_report_submit", R"({"description":"d"})");
  ASSERT_TRUE(report);
  for (std::string_view key :
       {"email", "place", "period", "screenshot", "reportRef", "followUpOffered", "followUp", "locale"}) {
    EXPECT_FALSE(report->present_by_name(key)) << key;
  }
}

TEST(CommandArgs, BytesAreReadStraightIntoAStringWithACap) {
  auto ok = read("attach_file", R"({"card":"c","name":"n","bytes":[0, 255 ,7]})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->find_by_name("bytes")->bytes, std::string("\x00\xff\x07", 3));
  EXPECT_TRUE(read("attach_file", R"({"card":"c","name":"n","bytes":[]})"));
  EXPECT_EQ(failure("attach_file", R"({"card":"c","name":"n","bytes":[256]})"),
            "invalid args `bytes` for command `attach_file`: invalid value: integer `256`, expected u8");
  EXPECT_EQ(failure("attach_file", R"({"card":"c","name":"n","bytes":["a"]})"),
            "invalid args `bytes` for command `attach_file`: invalid type: string \"a\", expected u8");
  for (std::string_view bad : {"[-1]", "[1.5]", "[1e2]", "null", "\"abc\"", "{}", "[[1]]"}) {
    EXPECT_FALSE(read("attach_file", R"({"card":"c","name":"n","bytes":)" + std::string(bad) + "}")) << bad;
  }
  // A recording of 5 MiB, sent as numbers, is one string of 5 MiB.
  const std::size_t size = 5u * 1024u * 1024u;
  std::string body = R"({"bytes":[)";
  body.reserve(size * 4 + 64);
  for (std::size_t i = 0; i < size; ++i) {
    if (i != 0) body += ',';
    body += std::to_string(i % 256);
  }
  body += R"(],"mime":"audio/webm"})";
  const auto start = std::chrono::steady_clock::now();
  auto clip = read("submit_clip", std::move(body));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(clip);
  const std::string& bytes = clip->find_by_name("bytes")->bytes;
  ASSERT_EQ(bytes.size(), size);
  EXPECT_EQ(static_cast<unsigned char>(bytes[257]), 1);
  EXPECT_LE(bytes.capacity(), size + 16);
  std::printf("5 MiB bytes argument read in %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

}  // namespace
}  // namespace qm::desktop

namespace qm::desktop {
namespace {

// A body's record holds what the dispatcher read, each member in its type;
// an absent optional argument is none, a JSON? one too.
struct AudioRecord {
  std::string id;
  ArgBytes bytes;
  std::string mime;
  double duration;
};
struct HomeRecord {
  std::optional<std::string> map;
  std::string today;
  std::int64_t offset_min;
  std::optional<std::int64_t> dismissed;
};
struct YearsRecord {
  std::vector<std::int32_t> years;
  std::optional<std::int32_t> current;
};

}  // namespace
}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::AudioRecord> = record<desktop::AudioRecord>(
    "AudioRecord", field(&desktop::AudioRecord::id, "id"), field(&desktop::AudioRecord::bytes, "bytes"),
    field(&desktop::AudioRecord::mime, "mime"), field(&desktop::AudioRecord::duration, "duration"));
template <>
inline constexpr auto describe<desktop::HomeRecord> = record<desktop::HomeRecord>(
    "HomeRecord", field(&desktop::HomeRecord::map, "map"), field(&desktop::HomeRecord::today, "today"),
    field(&desktop::HomeRecord::offset_min, "offsetMin"), field(&desktop::HomeRecord::dismissed, "dismissed"));
template <>
inline constexpr auto describe<desktop::YearsRecord> = record<desktop::YearsRecord>(
    "YearsRecord", field(&desktop::YearsRecord::years, "years"), field(&desktop::YearsRecord::current, "current"));
}  // namespace qm::codec

namespace qm::desktop {
namespace {

// The arguments a row reads are its record's fields: keys in declared
// order, each typed by its member.
constexpr auto& kHome = kArgumentsOf<HomeRecord>;
static_assert(kHome.size() == 4 && kHome[0].key == "map" && kHome[0].type == ArgType::opt_text &&
              kHome[2].key == "offsetMin" && kHome[2].type == ArgType::i64 && kHome[3].type == ArgType::opt_i64);
static_assert(kArgumentsOf<AudioRecord>[1].type == ArgType::bytes &&
              kArgumentsOf<AudioRecord>[3].type == ArgType::number);
static_assert(kArgumentsOf<YearsRecord>[0].type == ArgType::i32_list &&
              kArgumentsOf<YearsRecord>[1].type == ArgType::opt_i32);
static_assert(is_argument_key("offsetMin") && !is_argument_key("offset_min") && !is_argument_key("OffsetMin"));

TEST(CommandRecord, TheRecordHoldsTheArgumentsInTheirTypes) {
  auto audio = read("listen_audio", R"({"id":"a","bytes":[0,255],"mime":"audio/webm","duration":3})");
  ASSERT_TRUE(audio);
  const AudioRecord a = read_record<AudioRecord>(*audio);
  EXPECT_EQ(a.id, "a");
  EXPECT_EQ(a.bytes.data, std::string("\x00\xff", 2));
  EXPECT_EQ(a.mime, "audio/webm");
  EXPECT_EQ(a.duration, 3.0);
  auto home = read("map_home", R"({"today":"2025-01-02","offsetMin":-60,"dismissed":null})");
  ASSERT_TRUE(home);
  const HomeRecord h = read_record<HomeRecord>(*home);
  EXPECT_EQ(h.map, std::nullopt);
  EXPECT_EQ(h.today, "2025-01-02");
  EXPECT_EQ(h.offset_min, -60);
  EXPECT_EQ(h.dismissed, std::nullopt);
  auto years = read("screen_year_next", R"({"years":[2024,-1],"current":2024})");
  ASSERT_TRUE(years);
  const YearsRecord y = read_record<YearsRecord>(*years);
  EXPECT_EQ(y.years, (std::vector<std::int32_t>{2024, -1}));
  EXPECT_EQ(y.current, 2024);
}

// Bodies that answer a plain value, or nothing: typed, each row answers the
// bytes the JSON value its body built by hand gave, and is declared as it.
qm::Result<void> acts(CommandInput&, const HomeRecord&) { return {}; }
qm::Result<void> refuses(CommandInput&, const HomeRecord& h) { return qm::fail("no room for " + h.today); }
qm::Result<std::string> names(CommandInput&, const HomeRecord& h) { return h.today; }
qm::Result<std::optional<std::string>> names_the_map(CommandInput&, const HomeRecord& h) { return h.map; }
qm::Result<bool> was_dismissed(CommandInput&, const HomeRecord& h) { return h.dismissed.has_value(); }
qm::Result<void> acts_alone(CommandInput&) { return {}; }

TEST(CommandRecord, ARowOfAPlainValueOrNothingAnswersWhatItsJsonWas) {
  TestApp<> t;
  const std::string window = "main";
  const std::string day = R"({"today":"2025-01-02","offsetMin":0)";
  struct Case {
    NamedBody row;
    std::string args;
    json::Value before;
    std::string declared;
  };
  const Case cases[] = {
      {command_row<HomeRecord, &acts>("map_home"), day + "}", json::Value(), "null"},
      {command_row<HomeRecord, &names>("map_home"), day + "}", json::Value("2025-01-02"), "string"},
      {command_row<HomeRecord, &names_the_map>("map_home"), day + "}", json::Value(), "string | null"},
      {command_row<HomeRecord, &names_the_map>("map_home"), day + R"(,"map":"m \"one\""})", json::Value("m \"one\""),
       "string | null"},
      {command_row<HomeRecord, &was_dismissed>("map_home"), day + R"(,"dismissed":3})", json::Value(true), "boolean"},
      {command_row<void, &acts_alone>("session_detach"), "{}", json::Value(), "null"},
  };
  for (const Case& c : cases) {
    auto args = read(c.row.name, c.args);
    ASSERT_TRUE(args) << c.args;
    CommandInput in{t.app, *find_command(c.row.name), *args, window};
    auto got = c.row.body(in);
    ASSERT_TRUE(got) << c.args << ": " << got.error().display();
    EXPECT_EQ(json::to_text(*got), json::to_text(c.before)) << c.args;
    ReplyTypes types;
    EXPECT_EQ(c.row.reply(types), c.declared) << c.args;
  }
  // A body that only acts answers its failure as it was.
  constexpr NamedBody refusing = command_row<HomeRecord, &refuses>("map_home");
  auto args = read("map_home", day + "}");
  ASSERT_TRUE(args);
  CommandInput in{t.app, *find_command("map_home"), *args, window};
  auto got = refusing.body(in);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().display(), "no room for 2025-01-02");
}

}  // namespace
}  // namespace qm::desktop
