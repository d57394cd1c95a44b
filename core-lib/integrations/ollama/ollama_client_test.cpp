#include "core-lib/integrations/ollama/ollama_client.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/integrations/ollama/testing/standin_server.h"
#include "platform/base64.h"
#include "platform/loopback_listener.h"

namespace qm::integrations::ollama {
namespace {

using testing::StandinServer;

std::string picture(const std::string& colour) {
  const auto path = std::filesystem::temp_directory_path() / ("qm-pic-" + std::to_string(::getpid()) + ".png");
  EXPECT_TRUE(testing::make_picture(path, colour, 64, 48));
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::filesystem::remove(path);
  return platform::base64_encode(bytes.str());
}

TEST(OllamaClient, ListsInstalledAndRunningModelsInServerOrder) {
  StandinServer server(R"({"models": ["a:1", "b:latest"],
    "running": [{"name": "b:latest", "size": 5243880}, {"name": "a:1", "size": 1048575}]})");
  OllamaClient client(server.url());
  EXPECT_TRUE(client.is_available());
  EXPECT_EQ(*client.list_models(), (std::vector<std::string>{"a:1", "b:latest"}));
  auto running = client.list_running_models();
  ASSERT_TRUE(running);
  ASSERT_EQ(running->size(), 2u);
  EXPECT_EQ((*running)[0].name, "b:latest");
  EXPECT_EQ((*running)[0].size / 1048576, 5u);
  EXPECT_EQ((*running)[1].size / 1048576, 0u);
}

TEST(OllamaClient, RefusedConnectionIsUnavailableAndNamesTheStep) {
  OllamaClient client("http://localhost:" + std::to_string(testing::free_port()));
  EXPECT_FALSE(client.is_available());
  auto models = client.list_models();
  ASSERT_FALSE(models);
  EXPECT_EQ(models.error().message(), "Failed to list models");
  EXPECT_NE(models.error().display().find("connection refused"), std::string::npos) << models.error().display();
  auto caption = client.generate_with_images("m", "p", {"x"});
  ASSERT_FALSE(caption);
  EXPECT_EQ(caption.error().message(), "Failed to send request to Ollama");
}

TEST(OllamaClient, GenerationRepliesAndFailures) {
  StandinServer server(R"({"generate": [
    {"response": "  {\"is_task\": true}\n"},
    {"status": 500, "body": "{\"error\":\"llama runner process has terminated\"}"},
    {"status": 200, "body": "not json"}]})");
  OllamaClient client(server.url());
  const json::Value schema = *json::parse(R"({"type":"object"})");
  EXPECT_EQ(*client.generate_structured("qwen3:4b", "p", schema), R"({"is_task": true})");
  auto failed = client.generate_structured("qwen3:4b", "p", schema);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            R"(Ollama API error (HTTP 500 Internal Server Error): {"error":"llama runner process has terminated"})");
  auto garbled = client.generate_structured("qwen3:4b", "p", schema);
  ASSERT_FALSE(garbled);
  EXPECT_EQ(garbled.error().message(), "Failed to parse Ollama response JSON");
}

TEST(OllamaClient, CaptionDescribesThePictureSent) {
  StandinServer server(R"({"models": ["vision:1"]})");
  OllamaClient client(server.url());
  auto red = client.generate_with_images("vision:1", "Describe", {picture("red")});
  ASSERT_TRUE(red) << red.error().display();
  EXPECT_EQ(*red, "A picture of 64x48 pixels, mostly red.");
  auto blue = client.generate_with_images("vision:1", "Describe", {picture("blue")});
  ASSERT_TRUE(blue);
  EXPECT_NE(blue->find("mostly blue"), std::string::npos) << *blue;
}

TEST(OllamaClient, StalledGenerationTimesOutAsASendFailure) {
  StandinServer server(R"({"generate": [{"stall": true}]})");
  OllamaTimeouts t;
  t.structured = std::chrono::milliseconds(500);
  OllamaClient client(server.url(), t);
  auto reply = client.generate_structured("qwen3:4b", "p", json::Value::object());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message(), "Failed to send request to Ollama");
}

TEST(OllamaClient, PullJoinsSplitLinesAndForgetsFailedPulls) {
  StandinServer server(R"({"pull": [
    {"lines": ["{\"error\":\"pull model manifest: file does not exist\"}"]},
    {"chunks": ["{\"status\":\"pulling\"}\r\n\n   \n{\"status\":\"downloading\",\"total\":4,", "\"completed\":2}\n{\"sta", "tus\":\"success\"}"]}]})");
  OllamaClient client(server.url());
  auto failed = client.pull_model("new:1", "vlm");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Failed to pull model: pull model manifest: file does not exist");
  EXPECT_TRUE(client.pulls().empty());
  // The failed pull is not remembered as done: the next one asks again, and
  // the "success" line split across pieces still ends it.
  EXPECT_TRUE(client.pull_model("new:1", "vlm"));
  EXPECT_TRUE(client.pulls().empty());
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"POST /api/pull new:1", "POST /api/pull new:1"}));
}

// A server on the model port that answers one request with 200 and then
// bytes that never end (up to 256 MiB), none of them a line break.
class EndlessModelPeer {
 public:
  static constexpr std::uint64_t kMost = std::uint64_t{256} << 20;

  EndlessModelPeer(std::string first_bytes) : listener_(*platform::listen_loopback()) {
    thread_ = std::thread([this, first = std::move(first_bytes)] {
      const int fd = listener_.accept_retrying();
      if (fd < 0) return;
      char head[4096];
      (void)::recv(fd, head, sizeof head, 0);
      const std::string reply =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + first;
      (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      const std::string block(1 << 16, 'x');
      while (sent_ < kMost) {
        const ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent_ += static_cast<std::uint64_t>(n);
      }
      ::close(fd);
    });
  }
  ~EndlessModelPeer() { join(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()); }
  std::uint64_t sent() const { return sent_.load(); }

 private:
  platform::LoopbackListener listener_;
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

TEST(OllamaClient, EndlessRepliesAreRefusedNotHeld) {
  {
    EndlessModelPeer peer("");
    OllamaClient client(peer.url());
    auto pulled = client.pull_model("endless:1", "vlm");
    peer.join();
    ASSERT_FALSE(pulled);
    EXPECT_EQ(pulled.error().message(), "Failed to pull model: a line of the stream passed 1 MiB");
    EXPECT_LT(peer.sent(), EndlessModelPeer::kMost);
    EXPECT_TRUE(client.pulls().empty());
  }
  {
    EndlessModelPeer peer(R"({"response": ")");
    OllamaClient client(peer.url());
    auto reply = client.generate_structured("qwen3:4b", "p", json::Value::object());
    peer.join();
    ASSERT_FALSE(reply);
    EXPECT_NE(reply.error().display().find("the reply passed 8388608 bytes"), std::string::npos)
        << reply.error().display();
    EXPECT_LT(peer.sent(), EndlessModelPeer::kMost);
  }
}

TEST(OllamaClient, UnloadNamesTheModelOnRefusal) {
  StandinServer server(R"({"unload": [{"status": 200, "body": "{}"}, {"status": 500, "body": "no"}]})");
  OllamaClient client(server.url());
  EXPECT_TRUE(client.unload_model("a:1"));
  auto refused = client.unload_model("b:2");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "ollama unload b:2: HTTP 500 Internal Server Error");
}

TEST(CaptionChatBody, KeysInByteOrderWithTheDataUrl) {
  EXPECT_EQ(
      json::to_text(build_caption_chat_body("m", "", "p")),
      R"({"max_tokens":512,"messages":[{"content":[{"text":"p","type":"text"},{"image_url":{"url":"data:image/jpeg;base64,"},"type":"image_url"}],"role":"user"}],"model":"m","stream":false})");
}

TEST(ProcNetListeners, KeepsListeningSocketsWithOwnerAndInode) {
  const std::string text =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:53BA 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4242 1 0\n"
      "   1: 0100007F:53BB 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 4243 1 0\n"
      "   2: 00000000:2CAA 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 77 1 0\n";
  auto l = parse_proc_net_listeners(text);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].port, 21434);
  EXPECT_EQ(l[0].uid, 1000u);
  EXPECT_EQ(l[0].inode, 4242u);
  EXPECT_EQ(l[1].port, 11434);
  EXPECT_EQ(l[1].uid, 0u);
}

TEST(SwiftLmHealthClient, KeepsItsAddressAndReachesTheServer) {
  // A server of one reply on a loopback port: what the readiness watch sees
  // once the model server is up.
  auto listener = platform::listen_loopback({.backlog = 1});
  ASSERT_TRUE(listener) << listener.error().display();
  std::string request;
  std::thread server([&] {
    const int peer = listener->accept();
    if (peer < 0) return;
    char buf[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(peer, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    const std::string_view reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!::write(peer, reply.data(), reply.size());
    ::close(peer);
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(listener->port());
  auto health = new_swiftlm_health_client(base);
  EXPECT_EQ(health.base_url, base);
  auto reply = health.http.send(base::HttpRequest::get(health.base_url + "/health"));
  server.join();
  ASSERT_TRUE(reply) << reply.error().display();
  EXPECT_EQ(reply->status(), 200);
  EXPECT_TRUE(request.starts_with("GET /health HTTP/1.1\r\n")) << request;
}

}  // namespace
}  // namespace qm::integrations::ollama
