#include "core/models/asset_bodies.h"

#include <gtest/gtest.h>

#include "core/models/record_tables.h"

namespace qm::models {
namespace {

using testing::malformed;
using testing::read_ok;
using testing::refusal;

TEST(AssetBodies, EntitiesDocumentsAndReview) {
  EXPECT_EQ(read_ok<EntityFieldBody>(R"({"field":"role","value":"aunt"})"), (EntityFieldBody{"role", "aunt"}));
  EXPECT_EQ(refusal<EntityFieldBody>(R"({"field":"age","value":41})"),
            "value: invalid type: integer `41`, expected a string at line 1 column 25");
  EXPECT_EQ(refusal<EntityFieldBody>(R"({"field":"x","value":true})"),
            "value: invalid type: boolean `true`, expected a string at line 1 column 25");
  EXPECT_EQ(refusal<EntityFieldBody>(R"(["f"])"),
            "invalid length 1, expected struct EntityFieldBody with 2 elements at line 1 column 5");
  EXPECT_EQ(read_ok<EntityNotesBody>(R"({"body":""})").body, "");
  EXPECT_EQ(refusal<EntityNotesBody>("[]"),
            "invalid length 0, expected struct EntityNotesBody with 1 element at line 1 column 2");

  EXPECT_EQ(read_ok<DocWriteBody>(R"({"path":"a/b.md","content":""})"), (DocWriteBody{"a/b.md", ""}));
  EXPECT_EQ(refusal<DocWriteBody>(R"({"path":"a/b.md"})"), "missing field `content` at line 1 column 17");
  EXPECT_EQ(refusal<DocWriteBody>("[]"),
            "invalid length 0, expected struct DocWriteBody with 2 elements at line 1 column 2");

  EXPECT_EQ(read_ok<OpenTranscriptionBody>(R"({"path":"/m.m4a"})").path, "/m.m4a");
  EXPECT_EQ(refusal<OpenTranscriptionBody>("[]"),
            "invalid length 0, expected struct OpenTranscriptionBody with 1 element at line 1 column 2");

  EXPECT_EQ(read_ok<OpenBody>(R"({"paths":["a.md"]})"), (OpenBody{{"a.md"}, {}, {}}));
  EXPECT_EQ(read_ok<OpenBody>(R"([["a.md","b.md"]])"), (OpenBody{{"a.md", "b.md"}, {}, {}}));
  EXPECT_EQ(read_ok<OpenBody>(R"({"paths":[],"title":"T","preview":null})"), (OpenBody{{}, "T", {}}));
  EXPECT_EQ(refusal<OpenBody>(R"({"title":"T"})"), "missing field `paths` at line 1 column 13");
  EXPECT_EQ(refusal<OpenBody>(R"({"paths":"a.md"})"),
            "paths: invalid type: string \"a.md\", expected a sequence at line 1 column 15");
  EXPECT_EQ(refusal<OpenBody>("[]"), "invalid length 0, expected struct OpenBody with 3 elements at line 1 column 2");
}

}  // namespace
}  // namespace qm::models
