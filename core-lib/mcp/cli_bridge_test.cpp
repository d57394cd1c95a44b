#include "core-lib/mcp/cli_bridge.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/mcp/testing/test_tools.h"
#include "platform/base64.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::mcp {
namespace {
namespace fs = std::filesystem;

json::Value parse(std::string_view text) { return json::parse(text).value(); }

// Restores the working folder a test changes.
struct InFolder {
  explicit InFolder(const fs::path& p) : before(fs::current_path()) { fs::current_path(p); }
  ~InFolder() { fs::current_path(before); }
  fs::path before;
};

TEST(ToolArguments, KeyValueWordsAreTypedByTheSchema) {
  const json::Value schema = parse(R"({"type":"object","properties":{
      "topic":{"type":"string"}, "count":{"type":"integer"}, "tags":{"type":"array"},
      "period":{"type":["string","null"]}, "mixed":{"type":["string","integer"]}, "note":{"type":"string"}}})");
  struct Case {
    std::vector<std::string> words;
    std::string schema;  // "" for the schema above, else a schema of its own
    std::string arguments;
  };
  for (const Case& c : std::vector<Case>{
           {{"topic=garden", "count=5", "tags=[1,2]"}, "", R"({"count":5,"tags":[1,2],"topic":"garden"})"},
           {{"topic=garden"}, "{}", R"({"topic":"garden"})"},
           {{"topic=5"}, R"({"properties":3})", R"({"topic":5})"},
           {{"period=2026"}, "", R"({"period":"2026"})"},
           {{"mixed=2026"}, "", R"({"mixed":2026})"},
           {{"other=2026"}, "", R"({"other":2026})"},
           {{"topic=true"}, "", R"({"topic":"true"})"},
           {{"other= true "}, "", R"({"other":true})"},
           {{"other=\"quoted\""}, "", R"({"other":"quoted"})"},
           {{"note=a=b", "flag=", "=x"}, "", R"({"":"x","flag":"","note":"a=b"})"},
           {{"topic=x", "topic=y"}, "", R"({"topic":"y"})"},
           {{"obj={\"a\":1}"}, "", R"({"obj":{"a":1}})"},
       }) {
    auto got = build_tool_arguments(c.words, std::nullopt, c.schema.empty() ? schema : parse(c.schema));
    ASSERT_TRUE(got) << c.words[0] << ": " << got.error().display();
    EXPECT_EQ(json::to_text(*got), c.arguments) << c.words[0];
  }
}

TEST(ToolArguments, WholeObjectFormsAndTheirFailures) {
  qm::testing::TempDir tmp;
  tmp.write("args.json", "  {\"period\": \"2026-09\"}\n");
  tmp.write("list.json", "[1]");
  tmp.write("empty.json", "");
  const std::string args = (tmp / "args.json").string(), list = (tmp / "list.json").string(),
                    empty = (tmp / "empty.json").string(), missing = (tmp / "missing.json").string();
  const std::string not_object = " must be a JSON object of arguments, e.g. {\"period\": \"2026-09\"}";
  struct Case {
    std::vector<std::string> words;
    std::optional<std::string> stdin_text;
    std::string outcome;  // the arguments, or the failure text
  };
  for (const Case& c : std::vector<Case>{
           {{}, std::nullopt, "{}"},
           {{}, "  \n", "{}"},
           {{}, R"({"a":1})", R"({"a":1})"},
           {{"-"}, R"( {"a":[true]} )", R"({"a":[true]})"},
           {{"-"}, std::nullopt, "stdin is not valid JSON: EOF while parsing a value at line 1 column 0"},
           {{"-"}, "[]", "stdin" + not_object},
           {{"@" + args}, std::nullopt, R"({"period":"2026-09"})"},
           {{"-f", args}, std::nullopt, R"({"period":"2026-09"})"},
           {{"--file", args}, std::nullopt, R"({"period":"2026-09"})"},
           {{"@" + list}, std::nullopt, list + not_object},
           {{"@" + empty}, std::nullopt, empty + " is not valid JSON: EOF while parsing a value at line 1 column 0"},
           {{"@" + missing}, std::nullopt, "cannot read " + missing + ": "},
           {{R"(  {"b":2})"}, std::nullopt, R"({"b":2})"},
           {{R"({"b":)"}, std::nullopt, "the argument is not valid JSON: EOF while parsing a value at line 1 column 5"},
           {{"@"},
            std::nullopt,
            "`@` is not `key=value`. Pass arguments as key=value pairs, or write them as one JSON object to a file "
            "and pass `@<file>`."},
           {{"-f", args, "x=1"},
            std::nullopt,
            "`-f` is not `key=value`. Pass arguments as key=value pairs, or write them as one JSON object to a file "
            "and pass `@<file>`."},
       }) {
    auto got = build_tool_arguments(c.words, c.stdin_text, json::Value());
    const std::string shown = got ? json::to_text(*got) : got.error().display();
    if (c.outcome.starts_with("cannot read ")) {
      EXPECT_TRUE(shown.starts_with(c.outcome)) << shown;
    } else {
      EXPECT_EQ(shown, c.outcome) << (c.words.empty() ? "" : c.words[0]);
    }
  }
}

TEST(ToolArguments, TextPropertiesAreStringOrStringAndNull) {
  for (auto [schema, text] : std::vector<std::pair<std::string, bool>>{{R"({"type":"string"})", true},
                                                                       {R"({"type":["string","null"]})", true},
                                                                       {R"({"type":["null","string"]})", true},
                                                                       {R"({"type":["string","integer"]})", false},
                                                                       {R"({"type":["null"]})", false},
                                                                       {R"({"type":"integer"})", false},
                                                                       {R"({"anyOf":[{"type":"string"}]})", false},
                                                                       {R"("string")", false}})
    EXPECT_EQ(is_text_property(parse(schema)), text) << schema;
}

TEST(ToolResultText, TextsImagesStructuredContentAndTheToolsOwnError) {
  qm::testing::TempDir tmp;
  InFolder in(tmp.path());
  RenderContext ctx{"image_result"};
  json::Value result = parse(R"({"content":[{"type":"text","text":"one"},{"type":"text","text":"two"},)"
                             R"({"type":"image","mimeType":"image/png","data":")" +
                             std::string(testing::kPixelPng) + R"("},{"type":"audio","data":""}]})");
  auto text = render_tool_result(result, ctx);
  ASSERT_TRUE(text) << text.error().display();
  const std::string prefix = "one\ntwo\nImage saved to ";
  ASSERT_TRUE(text->starts_with(prefix)) << *text;
  const std::string path = text->substr(prefix.size(), text->find(" (open it") - prefix.size());
  EXPECT_TRUE(text->ends_with(" (open it with the Read tool to see it)"));
  EXPECT_EQ(fs::path(path).parent_path(), tmp.path() / ".tmp" / "tool-images");
  EXPECT_TRUE(path.ends_with("-1.png")) << path;
  EXPECT_EQ(qm::testing::TempDir::read(path), platform::base64_decode(testing::kPixelPng).value());
  EXPECT_EQ(ctx.images, 1U);
  // A link planted at the name an image of this second takes is passed
  // over, its target untouched.
  const fs::path secret = tmp.write("secret", "keep");
  fs::remove(path);
  fs::create_symlink(secret, path);
  ctx.images = 0;
  auto beside = render_tool_result(result, ctx);
  ASSERT_TRUE(beside) << beside.error().display();
  EXPECT_EQ(qm::testing::TempDir::read(secret), "keep");
  EXPECT_TRUE(fs::is_symlink(path));

  auto bad_image = render_tool_result(parse(R"({"content":[{"type":"image","data":"!!"}]})"), ctx);
  EXPECT_EQ(*bad_image, "An image came back and could not be saved: the image is not valid base64");
  EXPECT_EQ(ctx.images, 2U);

  EXPECT_EQ(*render_tool_result(parse(R"({"content":[],"structuredContent":{"b":1,"a":"x"}})"), ctx),
            "{\n  \"a\": \"x\",\n  \"b\": 1\n}");
  EXPECT_EQ(*render_tool_result(parse(R"({"content":[{"text":"t"}],"structuredContent":{"b":1}})"), ctx), "t");
  EXPECT_EQ(*render_tool_result(parse(R"({})"), ctx), "");
  auto failed = render_tool_result(parse(R"({"content":[{"type":"text","text":"locked"}],"isError":true})"), ctx);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "locked");
  auto bare = render_tool_result(parse(R"({"content":[],"isError":true})"), ctx);
  EXPECT_EQ(bare.error().display(), "the tool reported an error");
}

TEST(ToolResultText, ImageNamesAndBase64) {
  for (auto [type, ext] : std::vector<std::pair<std::string, std::string>>{{"image/png", "png"},
                                                                           {"image/jpeg", "jpg"},
                                                                           {"image/jpg", "jpg"},
                                                                           {"image/webp", "webp"},
                                                                           {"text/plain", "bin"},
                                                                           {"", "bin"}})
    EXPECT_EQ(image_extension(type), ext) << type;
  EXPECT_EQ(platform::base64_decode(""), "");
  EXPECT_EQ(platform::base64_decode("TWFu"), "Man");
  EXPECT_EQ(platform::base64_decode("TWE="), "Ma");
  EXPECT_EQ(platform::base64_decode("TQ=="), "M");
  EXPECT_EQ(platform::base64_encode("Ma"), "TWE=");
  for (std::string_view bad : {"TWF", "TQ=", "TR==", "TW=u", "T===", "TWFu\n", "TW-u"})
    EXPECT_FALSE(platform::base64_decode(bad)) << bad;
}

TEST(SettingsFolder, TheFirstLevelWithACandidateDecides) {
  qm::testing::TempDir tmp;
  tmp.write("root/.quillmoor/config.json", "{}");
  fs::create_directories(tmp / "root/a/.tallyfern");  // no config.json here
  fs::create_directories(tmp / "root/a/b/c");
  tmp.write("root/x/.lurewell/config.json", "{}");
  tmp.write("root/x/.hearthly/config.json", "{}");
  fs::create_directories(tmp / "root/x/y");
  const auto names = kSettingsFolderNames;
  EXPECT_EQ(find_config_dir_upward(tmp / "root/a/b/c", names), std::nullopt);
  EXPECT_EQ(find_config_dir_upward(tmp / "root/x/y", names), tmp / "root/x/.hearthly");
  EXPECT_EQ(find_config_dir_upward(tmp / "root", names), tmp / "root/.quillmoor");
  EXPECT_EQ(find_config_dir_upward(tmp / "root/missing/deeper", names), tmp / "root/.quillmoor");
}

}  // namespace
}  // namespace qm::mcp
