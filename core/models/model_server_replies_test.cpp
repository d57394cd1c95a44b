#include "core/models/model_server_replies.h"

#include <gtest/gtest.h>

#include "core/models/record_tables.h"

namespace qm::models {
namespace {

using testing::malformed;
using testing::read_ok;
using testing::refusal;

TEST(ModelServerReplies, TagsAndPs) {
  auto tags = read_ok<TagsResponse>(
      R"({"models":[{"name":"llama3:8b","size":4661224676,"digest":"abc","details":{"families":["llama"],"x":[1,[2]]}},)"
      R"({"modified_at":"2024-05-01T10:00:00Z","name":"minicpm-v"}]})");
  EXPECT_EQ(tags, (TagsResponse{{{"llama3:8b"}, {"minicpm-v"}}}));
  EXPECT_EQ(read_ok<TagsResponse>(R"({"models":[]})").models.size(), 0u);
  EXPECT_EQ(read_ok<TagsResponse>(R"([[["a"]]])"), (TagsResponse{{{"a"}}}));
  EXPECT_EQ(refusal<TagsResponse>(R"({"models":[{"name":"a"},{"size":1}]})"),
            "models[1]: missing field `name` at line 1 column 34");
  EXPECT_EQ(refusal<TagsResponse>(R"({})"), "missing field `models` at line 1 column 2");
  EXPECT_EQ(refusal<TagsResponse>(R"({"models":null})"),
            "models: invalid type: null, expected a sequence at line 1 column 14");
  EXPECT_EQ(refusal<TagsResponse>("[]"),
            "invalid length 0, expected struct TagsResponse with 1 element at line 1 column 2");
  EXPECT_EQ(refusal<ModelInfo>("[]"), "invalid length 0, expected struct ModelInfo with 1 element at line 1 column 2");

  auto ps = read_ok<PsResponse>(R"({"models":[{"name":"m","size":1572864,"size_vram":1048576,"expires_at":"x"}]})");
  ASSERT_EQ(ps.models.size(), 1u);
  EXPECT_EQ(ps.models[0], (PsModelInfo{"m", 1572864, 1048576}));
  EXPECT_EQ(ps.models[0].size / 1048576, 1u);
  EXPECT_EQ(refusal<PsResponse>(R"({"models":[{"name":"m","size":1}]})"),
            "models[0]: missing field `size_vram` at line 1 column 32");
  EXPECT_EQ(refusal<PsResponse>(R"({"models":[{"name":"m","size":-1,"size_vram":0}]})"),
            "models[0].size: invalid value: integer `-1`, expected u64 at line 1 column 32");
  EXPECT_EQ(refusal<PsModelInfo>(R"(["m",1])"),
            "invalid length 2, expected struct PsModelInfo with 3 elements at line 1 column 7");
  EXPECT_EQ(refusal<PsResponse>("[]"),
            "invalid length 0, expected struct PsResponse with 1 element at line 1 column 2");
}

TEST(ModelServerReplies, PullLinesAndGenerate) {
  EXPECT_EQ(read_ok<PullResponse>(R"({"status":"pulling manifest"})"), (PullResponse{"pulling manifest", 0, 0}));
  EXPECT_EQ(read_ok<PullResponse>(R"({"status":"downloading","digest":"sha","total":200,"completed":50})"),
            (PullResponse{"downloading", 50, 200}));
  EXPECT_EQ(read_ok<PullResponse>(R"(["success"])"), (PullResponse{"success", 0, 0}));
  EXPECT_EQ(refusal<PullResponse>(R"({"status":"x","total":null})"),
            "total: invalid type: null, expected u64 at line 1 column 26");
  EXPECT_EQ(refusal<PullResponse>(R"({"error":"pull model manifest: file does not exist"})"),
            "missing field `status` at line 1 column 52");
  EXPECT_EQ(refusal<PullResponse>(R"({"status":"x","completed":1.5})"),
            "completed: invalid type: floating point `1.5`, expected u64 at line 1 column 29");
  EXPECT_EQ(refusal<PullResponse>("[]"),
            "invalid length 0, expected struct PullResponse with 3 elements at line 1 column 2");

  EXPECT_EQ(read_ok<GenerateResponse>(R"({"model":"m","response":"","done":true})").response, "");
  EXPECT_EQ(read_ok<GenerateResponse>(R"({"response":"A cat on a mat."})").response, "A cat on a mat.");
  EXPECT_EQ(refusal<GenerateResponse>(R"({"model":"m","done":true})"), "missing field `response` at line 1 column 25");
  EXPECT_EQ(refusal<GenerateResponse>("[]"),
            "invalid length 0, expected struct GenerateResponse with 1 element at line 1 column 2");
  EXPECT_EQ(malformed<GenerateResponse>(R"({"response":"x"} {})"), "trailing characters at line 1 column 18");
}

}  // namespace
}  // namespace qm::models
