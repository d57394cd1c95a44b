#include "base/http_client.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/line_assembler.h"
#include "base/testing/http_test_server.h"
#include "platform/loopback_listener.h"
#include "platform/testing/temp_dir.h"

namespace qm::base {
namespace {

using namespace std::chrono_literals;
using testing::HttpTestServer;
using testing::Reply;
using testing::TestRequest;

TEST(HttpClient, SendsJsonAndReadsTheReply) {
  HttpTestServer server([](const TestRequest& r) {
    return Reply::make(201, {{"X-Echo", r.method}}, "{\"got\":" + r.body + "}");
  });
  HttpClientOptions options;
  options.connect_timeout = 5s;
  HttpClient client(options);
  {
    auto reply = client.send(HttpRequest::json("PUT", server.url("/v1/things"), "{\"a\":1}"));
    ASSERT_TRUE(reply) << reply.error().display();
    EXPECT_EQ(reply->status(), 201);
    EXPECT_EQ(reply->headers().get("x-echo"), "PUT");
    EXPECT_EQ(reply->content_length(), 15u);
    EXPECT_EQ(reply->text(), "{\"got\":{\"a\":1}}");
    EXPECT_TRUE(reply->error_for_status());
  }

  TestRequest seen = server.requests().at(0);
  EXPECT_EQ(seen.target, "/v1/things");
  EXPECT_EQ(seen.header("content-type"), "application/json");
  EXPECT_EQ(seen.headers.count("expect"), 0u);
  EXPECT_EQ(seen.headers.count("accept-encoding"), 0u);

  // The connection is kept for the next request.
  ASSERT_TRUE(client.send(HttpRequest::get(server.url("/again")))->text());
  EXPECT_EQ(server.connections(), 1);
}

TEST(HttpClient, FollowsRedirectsAndWordsStatusErrors) {
  HttpTestServer server([](const TestRequest& r) {
    if (r.target == "/old") return Reply::make(302, {{"Location", "/missing"}}, "moved");
    if (r.target == "/busy") return Reply::make(503, {}, "later");
    if (r.target == "/loop") return Reply::make(307, {{"Location", "/loop"}}, "");
    return Reply::make(404, {}, "no");
  });
  HttpClient client;
  auto reply = client.send(HttpRequest::get(server.url("/old")));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status(), 404);
  EXPECT_EQ(reply->url(), server.url("/missing"));
  EXPECT_EQ(reply->text(), "no");  // the redirect's own body is not part of it
  EXPECT_EQ(reply->error_for_status().error().display(),
            "HTTP status client error (404 Not Found) for url (" + server.url("/missing") + ")");
  auto busy = client.send(HttpRequest::get(server.url("/busy")));
  EXPECT_EQ(busy->error_for_status().error().display(),
            "HTTP status server error (503 Service Unavailable) for url (" + server.url("/busy") + ")");
  auto loop = client.send(HttpRequest::get(server.url("/loop")));
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().display(), "error sending request for url (" + server.url("/loop") + "): too many redirects");
}

TEST(HttpClient, TransportFailuresUseTheWordsCallersMatch) {
  // A port with nobody listening.
  std::string refused = "http://127.0.0.1:" + std::to_string(platform::free_loopback_port()) + "/";
  HttpClient client;
  auto r = client.send(HttpRequest::get(refused));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "error sending request for url (" + refused + "): connection refused");

  HttpTestServer server([](const TestRequest& r) {
    if (r.target == "/short") return Reply::head(200, {{"Content-Length", "100"}}).bytes("only ten b").close();
    if (r.target == "/reset") return Reply::head(200, {{"Content-Length", "100"}}).bytes("0123").pause(50ms).reset();
    if (r.target == "/nothing") return Reply().close();
    return Reply().pause(5s);  // no head at all
  });
  auto shortr = client.send(HttpRequest::get(server.url("/short")));
  ASSERT_TRUE(shortr);
  std::string got;
  Result<BodyPiece> piece;
  while ((piece = shortr->next_piece(5s)) && piece->kind == BodyPiece::Kind::data) got += piece->data;
  EXPECT_EQ(got, "only ten b");
  ASSERT_FALSE(piece);
  EXPECT_EQ(piece.error().display(), "error decoding response body: unexpected eof");
  EXPECT_TRUE(shortr->ended_early());

  auto reset = client.send(HttpRequest::get(server.url("/reset")));
  ASSERT_TRUE(reset);
  auto text = reset->text();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().display(), "error decoding response body: connection reset");
  EXPECT_FALSE(reset->ended_early());

  auto nothing = client.send(HttpRequest::get(server.url("/nothing")));
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().display(), "error sending request for url (" + server.url("/nothing") +
                                           "): connection closed before message completed");

  HttpRequest silent = HttpRequest::get(server.url("/silent"));
  silent.head_timeout = 100ms;
  auto s = client.send(silent);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().display(), "error sending request for url (" + server.url("/silent") + "): operation timed out");
}

TEST(HttpClient, BodyArrivesPieceByPieceAndAWaitCanPass) {
  qm::testing::TempDir dir;
  std::string big(5 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  auto file = dir.write("big.bin", big);
  HttpTestServer server([&](const TestRequest& r) {
    if (r.target == "/slow") return Reply::head(200, {{"Content-Length", "6"}}).bytes("abc").pause(400ms).bytes("def");
    return Reply::head(200, {{"Content-Length", std::to_string(big.size())}}).file(file, 0, big.size());
  });
  HttpClient client;
  auto reply = client.send(HttpRequest::get(server.url("/big")));
  ASSERT_TRUE(reply);
  std::string got;
  size_t largest = 0;
  for (;;) {
    auto piece = reply->next_piece(5s);
    ASSERT_TRUE(piece);
    if (piece->kind != BodyPiece::Kind::data) break;
    largest = std::max(largest, piece->data.size());
    got += piece->data;
  }
  EXPECT_TRUE(got == big);
  EXPECT_LE(largest, (1u << 20) + (512u << 10));  // held back, not buffered whole

  auto slow = client.send(HttpRequest::get(server.url("/slow")));
  ASSERT_TRUE(slow);
  auto first = slow->next_piece(2s);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->data, "abc");
  EXPECT_EQ(slow->next_piece(50ms)->kind, BodyPiece::Kind::waited);
  EXPECT_EQ(slow->text(), "def");
}

TEST(HttpClient, StreamsMultipartFilesAndSendsRanges) {
  qm::testing::TempDir dir;
  auto audio = dir.write("clip.wav", std::string(200000, 'w'));
  HttpTestServer server([](const TestRequest& r) { return Reply::make(200, {}, r.header("range")); });
  HttpClient client;
  HttpRequest req;
  req.method = "POST";
  req.url = server.url("/v1/audio/transcriptions");
  req.headers.push_back({"Range", "bytes=1000-"});
  MultipartPart file_part;
  file_part.name = "file";
  file_part.file = audio;
  file_part.filename = "clip.wav";
  file_part.content_type = "audio/wav";
  MultipartPart language;
  language.name = "language";
  language.data = "auto";
  req.multipart = {file_part, language};
  auto reply = client.send(req);
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_EQ(reply->text(), "bytes=1000-");
  TestRequest seen = server.requests().at(0);
  EXPECT_TRUE(seen.header("content-type").starts_with("multipart/form-data; boundary="));
  EXPECT_NE(seen.body.find("name=\"file\"; filename=\"clip.wav\"\r\nContent-Type: audio/wav\r\n\r\n" +
                           std::string(200000, 'w')),
            std::string::npos);
  EXPECT_NE(seen.body.find("name=\"language\"\r\n\r\nauto\r\n"), std::string::npos);
}

TEST(LineAssembler, KeepsPartialLinesAcrossPieces) {
  LineAssembler lines;
  EXPECT_EQ(lines.push("{\"type\":\"prog"), std::vector<std::string>{});
  EXPECT_EQ(lines.push("ress\"}\r\n{\"a\""), std::vector<std::string>{"{\"type\":\"progress\"}"});
  EXPECT_EQ(lines.push(":1}\n\nlast"), (std::vector<std::string>{"{\"a\":1}", ""}));
  EXPECT_EQ(lines.finish(), "last");
  EXPECT_EQ(lines.finish(), std::nullopt);
  EXPECT_EQ(lines.push("a\r"), std::vector<std::string>{});
  EXPECT_EQ(lines.push("\nb\n"), (std::vector<std::string>{"a", "b"}));

  LineAssembler progress(LineAssembler::Ends::cr_or_lf);
  EXPECT_EQ(progress.push("10%\r20%\r\n30"), (std::vector<std::string>{"10%", "20%", ""}));
  EXPECT_EQ(progress.finish(), "30");
}

}  // namespace
}  // namespace qm::base
