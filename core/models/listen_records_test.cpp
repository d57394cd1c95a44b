#include "core/models/listen_records.h"

#include <gtest/gtest.h>

#include "core/models/record_tables.h"

namespace qm::models {
namespace {

using testing::malformed;
using testing::read_ok;
using testing::refusal;

TEST(ListenRecords, CreateBody) {
  EXPECT_EQ(read_ok<listen::CreateBody>("{}"), (listen::CreateBody{{}, {}, {}, true, {}}));
  EXPECT_EQ(read_ok<listen::CreateBody>(R"({"keep":true})"), read_ok<listen::CreateBody>("{}"));
  EXPECT_EQ(read_ok<listen::CreateBody>(
                R"({"prompt":"What did you eat?","session":null,"language":"auto","keep":false,"max_minutes":0})"),
            (listen::CreateBody{"What did you eat?", {}, "auto", false, 0}));
  EXPECT_EQ(read_ok<listen::CreateBody>(R"({"language":"Auto","max_minutes":5})"),
            (listen::CreateBody{{}, {}, "Auto", true, 5}));
  EXPECT_EQ(read_ok<listen::CreateBody>(R"(["Say it"])"), (listen::CreateBody{"Say it", {}, {}, true, {}}));
  EXPECT_EQ(refusal<listen::CreateBody>(R"({"keep":null})"),
            "keep: invalid type: null, expected a boolean at line 1 column 12");
  EXPECT_EQ(refusal<listen::CreateBody>(R"({"max_minutes":2.5})"),
            "max_minutes: invalid type: floating point `2.5`, expected u64 at line 1 column 18");
  EXPECT_EQ(refusal<listen::CreateBody>(R"({"max_minutes":-1})"),
            "max_minutes: invalid value: integer `-1`, expected u64 at line 1 column 17");
  EXPECT_EQ(refusal<listen::CreateBody>(R"("x")"),
            "invalid type: string \"x\", expected struct CreateBody at line 1 column 3");
}

constexpr std::string_view kRequest =
    R"({"id":"l1","prompt":"Why?","session":null,"language":null,"keep":true,"max_secs":300,)"
    R"("created_at":"2026-03-01T10:20:30+01:00","state":"waiting","text":null,"duration_secs":null,)"
    R"("file_path":null,"reason":null})";

TEST(ListenRecords, ReplyAndRequest) {
  auto reply = read_ok<listen::Reply>(std::string(R"({"ok":true,"request":)") + std::string(kRequest) + "}");
  EXPECT_TRUE(reply.ok);
  ASSERT_TRUE(reply.request);
  EXPECT_EQ(reply.request->id, "l1");
  EXPECT_EQ(reply.request->max_secs, 300u);
  EXPECT_EQ(reply.request->state, ListenState::waiting);
  EXPECT_EQ(format_rfc3339(reply.request->created_at), "2026-03-01T09:20:30Z");
  EXPECT_EQ(reply.ahead, 0u);

  EXPECT_EQ(read_ok<listen::Reply>(R"({"ok":false,"error":"No app"})"), (listen::Reply{false, "No app", {}, 0}));
  EXPECT_EQ(refusal<listen::Reply>(R"({"error":"x","request":null})"), "missing field `ok` at line 1 column 28");
  EXPECT_EQ(refusal<listen::Reply>(R"([])"),
            "invalid length 0, expected struct Reply with 4 elements at line 1 column 2");
  EXPECT_EQ(malformed<listen::Reply>(R"({"ok":true} x)"), "trailing characters at line 1 column 13");

  // Inside the reply every key of the request but the optional ones is needed.
  EXPECT_EQ(refusal<listen::Reply>(R"({"ok":true,"request":{"id":"l","keep":true,"state":"done"}})"),
            "request: missing field `created_at` at line 1 column 58");
  auto done = read_ok<listen::Reply>(
      R"({"ok":true,"request":{"id":"l","keep":false,"created_at":"2026-03-01T10:20:30Z","state":"done",)"
      R"("text":"Pasta.","duration_secs":2.5,"extra":[1]},"ahead":3})");
  ASSERT_TRUE(done.request);
  EXPECT_EQ(done.request->text, "Pasta.");
  EXPECT_EQ(done.request->duration_secs, 2.5);
  EXPECT_EQ(done.ahead, 3u);
  EXPECT_EQ(refusal<listen::Reply>(
                R"({"ok":true,"request":{"id":"l","keep":true,"created_at":"2026-03-01T10:20:30Z","state":"Done"}})"),
            "request.state: unknown variant `Done`, expected one of `waiting`, `recording`, `transcribing`, `done`, "
            "`cancelled`, `failed` at line 1 column 93");
  EXPECT_EQ(refusal<listen::Reply>(
                R"({"ok":true,"request":{"id":"l","keep":null,"created_at":"2026-03-01T10:20:30Z","state":"done"}})"),
            "request.keep: invalid type: null, expected a boolean at line 1 column 42");
  EXPECT_EQ(refusal<listen::Reply>(R"({"ok":true,"request":["l",null,null,null,true,null,"2026-03-01T10:20:30Z"]})"),
            "request: invalid length 7, expected struct ListenRequest with 12 elements at line 1 column 74");
}

TEST(ListenRecords, WrittenReplyReadsBack) {
  auto request = read_ok<ListenRequest>(kRequest);
  listen::Reply reply{true, {}, request, 0};
  std::string text = codec::to_json_text(reply);
  EXPECT_EQ(text, R"({"ok":true,"request":{"id":"l1","prompt":"Why?","session":null,"language":null,"keep":true,)"
                  R"("max_secs":300,"created_at":"2026-03-01T09:20:30Z","state":"waiting","text":null,)"
                  R"("duration_secs":null,"file_path":null,"reason":null}})");
  EXPECT_EQ(read_ok<listen::Reply>(text), reply);
}

}  // namespace
}  // namespace qm::models

namespace qm::models {
namespace {
TEST(ListenRecords, Queries) {
  auto audio = codec::read_from_query<listen::AudioQuery>("");
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->ext, "m4a");
  EXPECT_EQ(audio->duration, std::nullopt);
  audio = codec::read_from_query<listen::AudioQuery>("duration=12.5&ext=WAV&x=1");
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->ext, "WAV");
  EXPECT_EQ(audio->duration, 12.5);
  EXPECT_EQ(codec::read_from_query<listen::AudioQuery>("ext=a&ext=b").error().message(), "duplicate field `ext`");
  EXPECT_FALSE(codec::read_from_query<listen::WaitQuery>("wait=soon"));
  EXPECT_EQ(codec::read_from_query<listen::WaitQuery>("wait=30")->wait, 30u);
  EXPECT_EQ(codec::read_from_query<listen::CancelQuery>("reason=the+app+closed")->reason, "the app closed");
}
}  // namespace
}  // namespace qm::models
