// The transcription list asked again with the entity tag of its last answer,
// over the real HTTP server.
#include <gtest/gtest.h>

#include "core-lib/daemon/routes/served_daemon.h"
#include "core-lib/services/registry_index/registry_index.h"

namespace qm::daemon {
namespace {

class TranscriptionsTag : public qm::testing::ServedDaemon {
 protected:
  http::ClientReply get_unless(const std::string& tag) {
    http::ClientRequest r{
        .method = "GET", .target = "/transcriptions", .headers = {{"If-None-Match", tag}}, .body = {}};
    auto reply = http::loopback_request(port_, r, std::chrono::seconds(30));
    EXPECT_TRUE(reply) << reply.error().display();
    return reply ? *reply : http::ClientReply{};
  }
  void add_memo(index::Connection& db, const std::string& path) {
    ASSERT_TRUE(db.execute("INSERT INTO registry_items (file_path, item_type, captured_at, status) VALUES ('" + path +
                           "', 'voice_memo', 1700000000, 'done')"));
  }
};

TEST_F(TranscriptionsTag, AnUnchangedListIsAnsweredWithoutItsBodyAndAnyWriteMovesTheTag) {
  open_index();
  add_memo(*index_->lock(), "/v/a.md");
  const http::ClientReply first = get("/transcriptions");
  const std::optional<std::string> tag = first.header("etag");
  ASSERT_TRUE(tag);
  EXPECT_NE(first.body.find("/v/a.md"), std::string::npos);

  const http::ClientReply same = get_unless(*tag);
  EXPECT_EQ(same.status, 304u);
  EXPECT_EQ(same.body, "");
  EXPECT_EQ(same.header("etag"), tag);
  EXPECT_EQ(get_unless("\"other\", " + *tag).status, 304u) << "one of a list of tags";
  EXPECT_EQ(get_unless("\"other\"").body, first.body) << "another tag is answered whole, in the same bytes";

  struct Write {
    const char* what;
    std::function<void()> make;
  } writes[] = {
      {"a row written through the handle", [&] { add_memo(*index_->lock(), "/v/b.md"); }},
      {"a row written on another connection",
       [&] {
         index::FailureKind kind;
         auto other = index::connect_index_file(index_->db_path(), kind);
         ASSERT_TRUE(other);
         add_memo(*other, "/v/c.md");
       }},
      {"the same file opened again as another handle",
       [&] {
         close_index();
         open_index();
       }},
  };
  std::string last = *tag;
  for (const Write& w : writes) {
    w.make();
    const http::ClientReply again = get_unless(last);
    EXPECT_EQ(again.status, 200u) << w.what;
    EXPECT_EQ(again.body, get("/transcriptions").body) << w.what;
    ASSERT_TRUE(again.header("etag")) << w.what;
    EXPECT_NE(*again.header("etag"), last) << w.what;
    last = *again.header("etag");
    EXPECT_EQ(get_unless(last).status, 304u) << w.what;
  }
}

TEST_F(TranscriptionsTag, WithoutAnIndexTheListHasNoTag) {
  const http::ClientReply reply = get_unless("*");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.header("etag"), std::nullopt);
  EXPECT_EQ(reply.body, R"({"entries":[],"message":"Registry index not ready","ok":true})");
}

}  // namespace
}  // namespace qm::daemon
