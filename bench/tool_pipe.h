// A tool server served over a pipe pair on a thread of its own, and the
// agent's end of it, handshake done: as an agent drives the server on its
// standard input and output.
//
//   ToolPipe pipe(std::move(server));
//   std::string answer = pipe.call(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core-lib/mcp/server.h"
#include "core-lib/mcp/testing/rpc_client.h"

namespace qm::bench {

class ToolPipe {
 public:
  explicit ToolPipe(std::unique_ptr<mcp::ToolServer> server) : server_(std::move(server)) {
    int to_server[2], from_server[2];
    if (::pipe(to_server) != 0 || ::pipe(from_server) != 0) std::abort();
    in_ = to_server[1];
    out_ = from_server[0];
    done_ = std::async(std::launch::async, [this, r = to_server[0], w = from_server[1]] {
      auto result = mcp::serve_tool_connection(*server_, r, w);
      ::close(r);
      ::close(w);
      return result;
    });
    client_.emplace(in_, out_);
    client_->handshake();
  }
  ToolPipe(const ToolPipe&) = delete;
  ToolPipe& operator=(const ToolPipe&) = delete;
  ~ToolPipe() {
    ::close(in_);
    done_.wait();
    ::close(out_);
  }

  mcp::testing::RpcClient& client() { return *client_; }

  // The answer line to one request line; ends the program when none comes.
  std::string call(std::string_view request) {
    if (!client_->send(request)) std::abort();
    auto line = client_->line();
    if (!line) std::abort();
    return std::move(*line);
  }

 private:
  std::unique_ptr<mcp::ToolServer> server_;
  int in_ = -1, out_ = -1;
  std::future<Result<void>> done_;
  std::optional<mcp::testing::RpcClient> client_;
};

}  // namespace qm::bench
