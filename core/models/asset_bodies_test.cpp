#include "core/models/asset_bodies.h"

#include <gtest/gtest.h>

#include "core/models/record_tables.h"

namespace qm::models {
namespace {

using testing::malformed;
using testing::read_ok;
using testing::refusal;

TEST(AssetBodies, ImportAndTranscribe) {
  EXPECT_EQ(read_ok<ImportFileBody>(R"({"path":"/a.m4a"})"), (ImportFileBody{"/a.m4a", {}}));
  EXPECT_EQ(read_ok<ImportFileBody>(R"({"path":"/a.m4a","language":null})"), (ImportFileBody{"/a.m4a", {}}));
  EXPECT_EQ(read_ok<ImportFileBody>(R"({"path":"/a.m4a","language":"de","x":{"y":[[1],{"z":[]}]}})"),
            (ImportFileBody{"/a.m4a", "de"}));
  EXPECT_EQ(read_ok<ImportFileBody>(R"(["/a.m4a"])"), (ImportFileBody{"/a.m4a", {}}));
  EXPECT_EQ(refusal<ImportFileBody>(R"({"language":"en"})"), "missing field `path` at line 1 column 17");
  EXPECT_EQ(refusal<ImportFileBody>(R"({"Path":"/a"})"), "missing field `path` at line 1 column 13");
  EXPECT_EQ(refusal<ImportFileBody>(R"({"path":"/a","path":"/b"})"), "duplicate field `path` at line 1 column 19");
  EXPECT_EQ(refusal<ImportFileBody>(R"({"path":5})"),
            "path: invalid type: integer `5`, expected a string at line 1 column 9");
  EXPECT_EQ(refusal<ImportFileBody>("[]"),
            "invalid length 0, expected struct ImportFileBody with 2 elements at line 1 column 2");
  EXPECT_EQ(malformed<ImportFileBody>(R"(["a","b","c"])"), "trailing characters at line 1 column 10");
  EXPECT_EQ(refusal<ImportFileBody>(R"("/a.m4a")"),
            "invalid type: string \"/a.m4a\", expected struct ImportFileBody at line 1 column 8");
  EXPECT_EQ(malformed<ImportFileBody>(R"({"path":"/a"} trailing)"), "trailing characters at line 1 column 15");
  EXPECT_EQ(malformed<ImportFileBody>(R"({"path":"/a")"), "EOF while parsing an object at line 1 column 12");

  EXPECT_EQ(read_ok<TranscribeFileBody>(R"({"language":"fr","path":"/b.wav"})"), (TranscribeFileBody{"/b.wav", "fr"}));
  EXPECT_EQ(refusal<TranscribeFileBody>("[]"),
            "invalid length 0, expected struct TranscribeFileBody with 2 elements at line 1 column 2");
}

TEST(AssetBodies, OneTranscriptionRetryAndCaptions) {
  EXPECT_EQ(read_ok<ForceRetranscribeBody>(R"({"file_path":"n.md","language":""})"),
            (ForceRetranscribeBody{"n.md", ""}));
  EXPECT_EQ(refusal<ForceRetranscribeBody>("[]"),
            "invalid length 0, expected struct ForceRetranscribeBody with 2 elements at line 1 column 2");
  EXPECT_EQ(read_ok<TranscriptionPathBody>(R"({"file_path":"n.md"})").file_path, "n.md");
  EXPECT_EQ(refusal<TranscriptionPathBody>("[]"),
            "invalid length 0, expected struct TranscriptionPathBody with 1 element at line 1 column 2");
  EXPECT_EQ(refusal<TranscriptionPathBody>("{}"), "missing field `file_path` at line 1 column 2");

  EXPECT_EQ(read_ok<RetryBody>("{}"), (RetryBody{}));
  EXPECT_EQ(read_ok<RetryBody>("[]"), (RetryBody{}));
  EXPECT_EQ(read_ok<RetryBody>(R"({"kind":"AUDIO"})"), (RetryBody{{}, "AUDIO"}));
  EXPECT_EQ(refusal<RetryBody>(R"(5)"), "invalid type: integer `5`, expected struct RetryBody at line 1 column 1");

  EXPECT_EQ(read_ok<CaptionAssetsBody>(R"({"uuids":[]})").uuids.size(), 0u);
  EXPECT_EQ(read_ok<CaptionAssetsBody>(R"({"uuids":["u1","u2"]})").uuids, (std::vector<std::string>{"u1", "u2"}));
  EXPECT_EQ(refusal<CaptionAssetsBody>(R"({"uuids":null})"),
            "uuids: invalid type: null, expected a sequence at line 1 column 13");
  EXPECT_EQ(refusal<CaptionAssetsBody>(R"({"uuids":"u1"})"),
            "uuids: invalid type: string \"u1\", expected a sequence at line 1 column 13");
  EXPECT_EQ(refusal<CaptionAssetsBody>(R"({"uuids":["u1",2]})"),
            "uuids[1]: invalid type: integer `2`, expected a string at line 1 column 16");
  EXPECT_EQ(refusal<CaptionAssetsBody>("[]"),
            "invalid length 0, expected struct CaptionAssetsBody with 1 element at line 1 column 2");
}

}  // namespace
}  // namespace qm::models
