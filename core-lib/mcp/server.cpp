#include "core-lib/mcp/server.h"

#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "codec/json_given_members.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/runtime/background.h"
#include "base/log.h"

namespace qm::mcp {
namespace {

constexpr std::string_view kServerLog = "quillmoor::mcp::server";
constexpr std::string_view kTaskNotImplemented = "Task processing not implemented";

// ---------------------------------------------------------------------------
// The line channel.

class LineReader {
 public:
  enum class Got { line, too_long, end, failed };

  explicit LineReader(int fd) : fd_(fd) { buffer_.reserve(kChunk); }

  // The next line without its line feed (and a carriage return before it).
  // A line longer than the limit is skipped to its end, keeping only its
  // first kTooLongHeadBytes in `line`, where its id can still be read.
  Got next(std::string& line) {
    line.clear();
    bool skipping = false;
    for (;;) {
      for (std::size_t i = start_; i < end_; ++i) {
        if (buffer_[i] != '\n') continue;
        if (!skipping) take(line, start_, i);
        start_ = i + 1;
        if (skipping || line.size() > kMaxLineBytes) {
          keep_head(line);
          return Got::too_long;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return Got::line;
      }
      if (!skipping) {
        take(line, start_, end_);
        if (line.size() > kMaxLineBytes) {
          skipping = true;
          keep_head(line);
        }
      }
      start_ = end_ = 0;
      const Got filled = fill();
      if (filled == Got::failed) return Got::failed;
      if (filled == Got::end) {
        if (skipping) return Got::too_long;
        if (line.empty()) return Got::end;
        if (line.back() == '\r') line.pop_back();
        return Got::line;  // the last line without a line feed
      }
    }
  }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  // Clients write the id before the params, so it lies near a line's start.
  static constexpr std::size_t kTooLongHeadBytes = 64 * 1024;

  void take(std::string& line, std::size_t from, std::size_t to) { line.append(buffer_.data() + from, to - from); }

  static void keep_head(std::string& line) {
    if (line.size() <= kTooLongHeadBytes) return;
    line.resize(kTooLongHeadBytes);
    line.shrink_to_fit();
  }

  Got fill() {
    buffer_.resize(kChunk);
    for (;;) {
      const ssize_t n = ::read(fd_, buffer_.data(), kChunk);
      if (n > 0) {
        end_ = static_cast<std::size_t>(n);
        return Got::line;
      }
      if (n == 0) return Got::end;
      if (errno != EINTR) return Got::failed;
    }
  }

  int fd_;
  std::string buffer_;
  std::size_t start_ = 0, end_ = 0;
};

class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}

  // Writes `text` and a line feed as one unit; false once the channel broke.
  bool write_line(std::string text) {
    text += '\n';
    std::lock_guard lock(mutex_);
    if (broken_) return false;
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        broken_ = true;
        log::warn(kServerLog, "the client's channel closed: an answer could not be written");
        return false;
      }
    }
    return true;
  }

 private:
  int fd_;
  std::mutex mutex_;
  bool broken_ = false;
};

// ---------------------------------------------------------------------------
// Messages.

// A request's id as the JSON text it is answered with. A number keeps the
// digits it was sent with, so an id no double holds exactly (a 30-digit
// integer, 1e2) comes back as sent; a string or null as the writer writes
// it. The default is null.
struct RpcId {
  std::string text = "null";
};

// `sent`, the id's own text in the message, is needed only for a number that
// the parsed value holds as a double.
RpcId id_of(const json::Value& id, const std::function<std::optional<std::string_view>()>& sent) {
  if (id.kind() == json::Kind::f64) {
    if (auto text = sent()) return RpcId{std::string(*text)};
  }
  return RpcId{json::to_text(id)};
}

struct Request {
  RpcId id;
  std::string method;
  std::optional<json::Value> params;
  // The message's own text, while its line is being served: a tool call's
  // arguments are looked at as given there.
  std::string_view text = {};
};

struct Notification {
  std::string method;
};

// A message that cannot be served: answered with this error (id null when
// the message had no usable id).
struct Refused {
  RpcId id;
  RpcError error;
};

// A client's own answer to a server request; this server sends none, so it
// is dropped.
struct Ignored {};

using Message = std::variant<Request, Notification, Refused, Ignored>;

bool usable_id(const json::Value& id) { return id.is_string() || id.is_number() || id.is_null(); }

// `text_of` gives the message's own text; it is looked at only for an id
// that the parsed value does not hold exactly (a number read as a double).
Message classify(json::Value value, const std::function<std::string_view()>& text_of) {
  if (!value.is_object()) return Refused{{}, {kInvalidRequest, "Invalid request: a message must be a JSON object", {}}};
  json::Object& o = value.as_object();
  RpcId id;
  const json::Value* given_id = value.find("id");
  if (given_id != nullptr && usable_id(*given_id)) {
    id = id_of(*given_id, [&] {
      const json::Step to_id[] = {"id"};
      return json::value_text_at(text_of(), to_id);
    });
  }
  if (given_id != nullptr && !usable_id(*given_id))
    return Refused{{}, {kInvalidRequest, "Invalid request: `id` must be a string or a number", {}}};
  const json::Value* version = value.find("jsonrpc");
  if (version == nullptr || !version->is_string() || version->as_string() != "2.0")
    return Refused{std::move(id), {kInvalidRequest, "Invalid request: `jsonrpc` must be \"2.0\"", {}}};
  const json::Value* method = value.find("method");
  if (method == nullptr) {
    if (value.find("result") != nullptr || value.find("error") != nullptr) return Ignored{};
    return Refused{std::move(id), {kInvalidRequest, "Invalid request: missing field `method`", {}}};
  }
  if (!method->is_string())
    return Refused{std::move(id), {kInvalidRequest, "Invalid request: `method` must be a string", {}}};
  if (given_id == nullptr) return Notification{method->as_string()};
  Request r{std::move(id), method->as_string(), std::nullopt};
  if (auto it = o.find("params"); it != o.end()) r.params = std::move(it->second);
  return r;
}

void append_id(std::string& out, const RpcId& id) {
  out += "{\"jsonrpc\":\"2.0\",\"id\":";
  out += id.text;
}

std::string result_text(const RpcId& id, std::string_view result) {
  std::string out;
  append_id(out, id);
  out += ",\"result\":";
  out += result;
  out += '}';
  return out;
}

std::string error_text(const RpcId& id, const RpcError& e) {
  std::string out;
  append_id(out, id);
  out += ",\"error\":{\"code\":";
  out += std::to_string(e.code);
  out += ",\"message\":";
  json::append_string(out, e.message);
  if (e.data) {
    out += ",\"data\":";
    json::Writer w(out);
    w.value(*e.data);
  }
  out += "}}";
  return out;
}

const std::string& id_text(const RpcId& id) { return id.text; }

// The answer to one request: its JSON text, logged as the Part of the
// protocol log wants it.
std::string answer_text(const RpcId& id, const ToolAnswer& answer) {
  if (!answer) {
    log::warn(kServerLog, "response error id={} code={} message={}", id_text(id), answer.error().code,
              answer.error().message);
    return error_text(id, answer.error());
  }
  log::debug(kServerLog, "response message id={}", id_text(id));
  return result_text(id, json::to_text(*answer));
}

// ---------------------------------------------------------------------------
// The connection.

// Where a request's answer goes. `wanted` says whether the request is still
// to be run: when it says no (its batch is full), the request is not run and
// `send` gets an empty text, which its batch answers with its refusal.
struct Reply {
  std::function<void(std::string)> send;
  std::function<bool()> wanted = {};

  void operator()(std::string text) const { send(std::move(text)); }
  bool to_run() const { return !wanted || wanted(); }
};

std::string batch_full_refusal(std::size_t most_bytes) {
  return fmt::format(
      "The answer is too large: the batch's answers pass {} of JSON, the most one answer carries. Send the "
      "requests that got this answer again, in smaller batches or one at a time.",
      size_text(most_bytes));
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(const ToolServer& server, int out_fd, ConnectionBounds bounds)
      : server_(server), writer_(out_fd), bounds_(bounds) {}

  bool write_line(std::string text) { return writer_.write_line(std::move(text)); }

  // Serves one line of the input after the handshake.
  void serve_line(const std::string& line) {
    auto parsed = json::parse(line);
    if (!parsed) {
      write_line(error_text({}, {kParseError, "Parse error: " + parsed.error().message(), {}}));
      return;
    }
    if (parsed->is_array()) {
      serve_batch(std::move(parsed->as_array()), line);
      return;
    }
    serve_message(std::move(*parsed), line,
                  Reply{[self = shared_from_this()](std::string text) { self->write_line(std::move(text)); }});
  }

  // Waits until every call in flight has answered.
  void drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return in_flight_ == 0; });
  }

 private:
  // Serves one message; `reply` receives its answer, if it gets one.
  void serve_message(json::Value value, std::string_view text, Reply reply) {
    Message m = classify(std::move(value), [text] { return text; });
    if (auto* r = std::get_if<Request>(&m)) r->text = text;
    dispatch(std::move(m), std::move(reply));
  }

  void dispatch(Message m, Reply reply) {
    if (auto* r = std::get_if<Refused>(&m)) {
      reply(answer_text(r->id, std::unexpected(std::move(r->error))));
    } else if (auto* n = std::get_if<Notification>(&m)) {
      handle_notification(n->method);
    } else if (auto* q = std::get_if<Request>(&m)) {
      if (!reply.to_run()) return reply({});
      handle_request(std::move(*q), std::move(reply));
    }
  }

  // The answers of a batch go out as one line, so they are kept until the
  // last is ready; they are bounded as one answer is. An answer that would
  // take the line past the bound is answered with the refusal instead, and
  // so is every request after it, without being run: the refusals are all a
  // full batch still holds.
  void serve_batch(json::Array items, std::string_view line) {
    if (items.empty()) {
      write_line(answer_text({}, std::unexpected(RpcError{kInvalidRequest, "Invalid request: an empty batch", {}})));
      return;
    }
    struct Batch {
      std::mutex mutex;
      std::vector<std::string> answers;
      std::size_t bytes = 1;  // "[", and each answer with the "," or "]" after it
      std::atomic<bool> full = false;
      std::size_t remaining = 0;
    };
    auto batch = std::make_shared<Batch>();
    batch->remaining = items.size() + 1;  // one more, released after the loop
    const std::size_t most_bytes = bounds_.batch_answer_most_bytes;
    auto settle = [self = shared_from_this(), batch, most_bytes](const RpcId* id, std::string answer) {
      std::vector<std::string> done;
      {
        std::lock_guard lock(batch->mutex);
        if (id != nullptr) {
          if (answer.empty() || batch->full || batch->bytes + answer.size() + 1 > most_bytes) {
            batch->full = true;
            answer = answer_text(*id, std::unexpected(RpcError{kInternalError, batch_full_refusal(most_bytes), {}}));
          }
          batch->bytes += answer.size() + 1;
          batch->answers.push_back(std::move(answer));
        }
        if (--batch->remaining != 0) return;
        done = std::move(batch->answers);
      }
      if (done.empty()) return;  // notifications only: nothing is sent
      std::string out = "[";
      for (std::size_t i = 0; i < done.size(); ++i) {
        if (i != 0) out += ',';
        out += done[i];
      }
      out += ']';
      self->write_line(std::move(out));
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
      const auto item_text = [line, i] {
        const json::Step at[] = {i};
        return json::value_text_at(line, at).value_or(std::string_view());
      };
      Message m = classify(std::move(items[i]), item_text);
      if (auto* r = std::get_if<Request>(&m); r && r->method == "tools/call") r->text = item_text();
      const RpcId* id = nullptr;
      if (auto* r = std::get_if<Request>(&m)) id = &r->id;
      if (auto* r = std::get_if<Refused>(&m)) id = &r->id;
      if (id == nullptr) {
        dispatch(std::move(m), Reply{});
        settle(nullptr, {});
        continue;
      }
      dispatch(std::move(m), Reply{[settle, answered = *id](std::string text) { settle(&answered, std::move(text)); },
                                   [batch] { return !batch->full; }});
    }
    settle(nullptr, {});
  }

  void handle_notification(std::string_view method) {
    if (method == "notifications/initialized") log::info(kServerLog, "client initialized");
    // Cancellation does not stop a running call: its answer is still sent.
  }

  void handle_request(Request r, Reply reply) {
    auto answer = [&](ToolAnswer a) { reply(answer_text(r.id, a)); };
    const std::string& m = r.method;
    if (m == "initialize") return answer(tool_server_info());
    if (m == "ping") return answer(json::Value::object());
    if (m == "tools/list") {
      log::debug(kServerLog, "response message id={}", id_text(r.id));
      return reply(result_text(r.id, server_.tools.list_result_text()));
    }
    if (m == "tools/call") return call_tool(std::move(r), std::move(reply));
    if (m == "completion/complete") {
      json::Value result = json::Value::object();
      result["completion"]["values"] = json::Value::array();
      return answer(std::move(result));
    }
    if (m == "prompts/list" || m == "resources/list" || m == "resources/templates/list") {
      json::Value result = json::Value::object();
      const std::string_view key = m == "prompts/list"     ? "prompts"
                                   : m == "resources/list" ? "resources"
                                                           : "resourceTemplates";
      result[key] = json::Value::array();
      return answer(std::move(result));
    }
    answer(std::unexpected(RpcError{kMethodNotFound, m, {}}));
  }

  void call_tool(Request r, Reply reply) {
    auto refuse = [&](std::int32_t code, std::string message) {
      reply(answer_text(r.id, std::unexpected(RpcError{code, std::move(message), {}})));
    };
    if (!r.params || !r.params->is_object()) return refuse(kInvalidParams, "Invalid params: expected an object");
    json::Object& params = r.params->as_object();
    const auto name = params.find("name");
    if (params.contains("task")) {
      log::info(kServerLog, "Enqueueing task for tool call: {}",
                name != params.end() && name->second.is_string() ? name->second.as_string() : "");
      return refuse(kInternalError, std::string(kTaskNotImplemented));
    }
    if (name == params.end()) return refuse(kInvalidParams, "Invalid params: missing field `name`");
    if (!name->second.is_string()) return refuse(kInvalidParams, "Invalid params: `name` must be a string");
    std::optional<json::Value> arguments;
    if (auto a = params.find("arguments"); a != params.end() && !a->second.is_null()) {
      if (!a->second.is_object()) return refuse(kInvalidParams, "Invalid params: `arguments` must be an object");
      arguments = std::move(a->second);
    }
    const Route* route = server_.tools.find(name->second.as_string());
    if (route == nullptr) return refuse(kInvalidParams, std::string(kToolNotFound));

    // The parsed arguments keep one value of a key given twice; such
    // arguments are read again as given, so the tool's reader sees both.
    std::optional<codec::Content> given;
    const json::Step to_arguments[] = {"params", "arguments"};
    if (auto text = json::value_text_at(r.text, to_arguments); arguments && text) given = arguments_as_given(*text);
    PendingAnswer pending =
        (*route->call)(ToolCall{server_, std::move(name->second.as_string()), std::move(arguments), std::move(given)});
    if (auto* ready = std::get_if<ToolAnswer>(&pending)) return reply(answer_text(r.id, *ready));
    run_job(std::move(std::get<ToolJob>(pending)), std::move(r.id), std::move(reply));
  }

  void run_job(ToolJob job, RpcId id, Reply reply) {
    {
      std::lock_guard lock(mutex_);
      ++in_flight_;
    }
    auto shared = std::make_shared<ToolJob>(std::move(job));
    runtime::spawn_blocking(
        [self = shared_from_this(), shared, id = std::move(id), reply = std::move(reply)]() mutable {
          // A job that waited for the pool while its batch filled is not run.
          const bool runs = reply.to_run();
          ToolAnswer answer;
          try {
            if (runs) answer = (*shared)();
          } catch (const std::exception& e) {
            answer = std::unexpected(RpcError{kInternalError, fmt::format("the tool failed: {}", e.what()), {}});
          } catch (...) {
            answer = std::unexpected(RpcError{kInternalError, "the tool failed", {}});
          }
          shared.reset();  // the handler's state goes before the answer does
          reply(runs ? answer_text(id, answer) : std::string());
          std::lock_guard lock(self->mutex_);
          if (--self->in_flight_ == 0) self->idle_.notify_all();
        });
  }

  const ToolServer& server_;
  LineWriter writer_;
  const ConnectionBounds bounds_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t in_flight_ = 0;
};

// What a handshake line holds, for the failure texts.
std::string describe_message(const std::string& line) {
  auto parsed = json::parse(line);
  if (!parsed || !parsed->is_object()) return "a line that is not a JSON-RPC message";
  const json::Value* method = parsed->find("method");
  if (method == nullptr || !method->is_string()) return "a message without a method";
  return fmt::format("{} \"{}\"", parsed->find("id") != nullptr ? "the request" : "the notification",
                     method->as_string());
}

// The id of a line too long to serve, read from the head that was kept, so
// that the client can tie the refusal to its request; null (as JSON-RPC has
// it for an id that cannot be read) when the head holds none.
RpcId too_long_line_id(std::string_view head) {
  auto sent = json::leading_member_text(head, "id");
  if (!sent) return {};
  auto id = json::parse(*sent);
  if (!id || !(id->is_string() || id->is_number())) return {};
  return id_of(*id, [&] { return sent; });
}

// The first message, when it is an initialize request.
std::optional<Request> initialize_request(const std::string& line) {
  auto parsed = json::parse(line);
  if (!parsed) return std::nullopt;
  Message m = classify(std::move(*parsed), [&line] { return std::string_view(line); });
  auto* r = std::get_if<Request>(&m);
  if (r == nullptr || r->method != "initialize") return std::nullopt;
  return std::move(*r);
}

bool is_initialized_notification(const std::string& line) {
  auto parsed = json::parse(line);
  if (!parsed) return false;
  Message m = classify(std::move(*parsed), [&line] { return std::string_view(line); });
  auto* n = std::get_if<Notification>(&m);
  return n != nullptr && n->method == "notifications/initialized";
}

}  // namespace

json::Value tool_server_info() {
  json::Value info = json::Value::object();
  info["protocolVersion"] = kProtocolVersion;
  info["capabilities"]["tools"] = json::Value::object();
  info["serverInfo"]["name"] = "tallyfern";
  info["serverInfo"]["version"] = "0.1.4";
  info["instructions"] = kServerInstructions;
  return info;
}

std::string_view negotiated_version(std::string_view requested) {
  return requested == kOlderProtocolVersion ? kOlderProtocolVersion : kProtocolVersion;
}

Result<void> serve_tool_connection(const ToolServer& server, int in_fd, int out_fd, const ConnectionBounds& bounds) {
  LineReader reader(in_fd);
  auto connection = std::make_shared<Connection>(server, out_fd, bounds);
  std::string line;

  // 1. The initialize request.
  LineReader::Got got = reader.next(line);
  if (got == LineReader::Got::end || got == LineReader::Got::failed)
    return fail("the connection closed before the initialize request");
  std::optional<Request> init = got == LineReader::Got::line ? initialize_request(line) : std::nullopt;
  if (!init)
    return fail(fmt::format("expected the initialize request first, got {}",
                            got == LineReader::Got::too_long ? "a line longer than 16 MiB" : describe_message(line)));

  // 2. Its answer, with the version both sides speak.
  std::string_view version = kProtocolVersion;
  if (init->params && init->params->is_object()) {
    const json::Value* asked = init->params->find("protocolVersion");
    if (asked != nullptr && asked->is_string()) version = negotiated_version(asked->as_string());
  }
  json::Value info = tool_server_info();
  info["protocolVersion"] = version;
  if (!connection->write_line(answer_text(init->id, info)))
    return fail("the answer to the initialize request could not be written");

  // 3. The initialized notification.
  got = reader.next(line);
  if (got == LineReader::Got::end || got == LineReader::Got::failed)
    return fail("the connection closed before the initialized notification");
  if (got != LineReader::Got::line || !is_initialized_notification(line))
    return fail(fmt::format("expected the initialized notification, got {}",
                            got == LineReader::Got::too_long ? "a line longer than 16 MiB" : describe_message(line)));
  log::info(kServerLog, "client initialized");

  // 4. Requests and notifications until the input ends.
  for (;;) {
    got = reader.next(line);
    if (got == LineReader::Got::end || got == LineReader::Got::failed) break;
    if (got == LineReader::Got::too_long) {
      connection->write_line(
          answer_text(too_long_line_id(line),
                      std::unexpected(RpcError{kInvalidRequest, "Invalid request: a line longer than 16 MiB", {}})));
      continue;
    }
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;  // blank lines carry nothing
    connection->serve_line(line);
  }
  connection->drain();
  return {};
}

}  // namespace qm::mcp
