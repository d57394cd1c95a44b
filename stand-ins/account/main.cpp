// account: the stand-in of the hosted account service on a loopback port.
//
//   account <port file> <script.json> <request log>
//
// It speaks the service's three requests, each a POST of JSON with the
// client key in the `apikey` header:
//   /auth/v1/otp                              {email, create_user, data} -> 200 {}
//   /auth/v1/verify                           {type: "email", email, token} -> the token reply
//   /auth/v1/token?grant_type=refresh_token   {refresh_token} -> the token reply
// A token reply is {access_token, refresh_token, token_type, expires_in or
// expires_at}. Refresh tokens rotate: a refresh hands out a new one and the
// one it was given is dead from then on.
//
// The script is read again at every request, so a test can change it while
// the service runs. Its members: "apikey" (the key it accepts; any other
// gets 401 {"message"}), "code" (the one-time code it accepts; another gets
// 403 with "msg"), "expires_in" or "expires_at" (numbers put into token
// replies; neither: no expiry), "stall_ms" (waits that long before
// answering), "queue" (replies served first, one per request: {"status",
// "body" text}), "omit" (a member name left out of token replies).
//
// Each request is one JSON line of the log: method, path, apikey, body.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "codec/json_reader.h"
#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "stand-ins/vudu/http_wire.h"
#include "stand-ins/vudu/request_loop.h"

namespace {

using qm::json::Value;

struct Answer {
  int status = 200;
  std::string body;
};

Answer json_answer(int status, const Value& v) { return {status, qm::json::to_text(v)}; }

std::string text_of(const Value* v) { return v != nullptr && v->is_string() ? std::string(v->as_string().view()) : ""; }

class AccountService {
 public:
  explicit AccountService(std::string script_path) : script_path_(std::move(script_path)) {}

  Answer answer(const qm::vudu::Request& head, const std::string& text) {
    const Value script = read_script();
    if (const Value* stall = script.find("stall_ms"); stall != nullptr && stall->is_number()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(stall->to_f64())));
    }
    if (auto queued = next_queued(script)) return *queued;
    if (head.method != "POST") return json_answer(405, message("method not allowed"));
    if (std::string(head.header("apikey").value_or("")) != text_of(script.find("apikey"))) {
      return json_answer(401, message("Invalid API key"));
    }
    auto body = qm::json::parse(text);
    if (!body || !body->is_object())
      return json_answer(400, msg(400, "bad_json", "Could not parse request body as JSON"));
    if (head.target == "/auth/v1/otp") return send_code(*body);
    if (head.target == "/auth/v1/verify") return verify(script, *body);
    if (head.target == "/auth/v1/token?grant_type=refresh_token") return refresh(script, *body);
    return json_answer(404, message("no route matched with those values"));
  }

 private:
  static Value message(std::string_view text) {
    Value o = Value::object();
    o["message"] = text;
    return o;
  }
  static Value msg(int code, std::string_view error_code, std::string_view text) {
    Value o = Value::object();
    o["code"] = code;
    o["error_code"] = error_code;
    o["msg"] = text;
    return o;
  }

  Value read_script() const {
    std::ifstream in(script_path_);
    std::ostringstream text;
    text << in.rdbuf();
    auto script = qm::json::parse(text.str());
    return script && script->is_object() ? *script : Value::object();
  }

  std::optional<Answer> next_queued(const Value& script) {
    const Value* queue = script.find("queue");
    if (queue == nullptr || !queue->is_array() || served_ >= queue->as_array().size()) return std::nullopt;
    const Value& item = queue->as_array()[served_++];
    const Value* status = item.find("status");
    return Answer{status != nullptr && status->is_number() ? static_cast<int>(status->to_f64()) : 200,
                  text_of(item.find("body"))};
  }

  Answer send_code(const Value& body) {
    const std::string email = text_of(body.find("email"));
    if (email.find('@') == std::string::npos)
      return json_answer(422, msg(422, "validation_failed", "Unable to validate email address: invalid format"));
    codes_sent_[email] += 1;
    return json_answer(200, Value::object());
  }

  Answer verify(const Value& script, const Value& body) {
    const std::string email = text_of(body.find("email"));
    if (text_of(body.find("type")) != "email" || codes_sent_.count(email) == 0 ||
        text_of(body.find("token")) != text_of(script.find("code"))) {
      return json_answer(403, msg(403, "otp_expired", "Token has expired or is invalid"));
    }
    return json_answer(200, tokens_for(script, email));
  }

  Answer refresh(const Value& script, const Value& body) {
    const std::string given = text_of(body.find("refresh_token"));
    auto live = live_.find(given);
    if (live == live_.end()) {
      Value o = Value::object();
      o["error"] = "invalid_grant";
      o["error_description"] = "Invalid Refresh Token: Refresh Token Not Found";
      return json_answer(400, o);
    }
    const std::string email = live->second;
    live_.erase(live);  // rotation: the token given is spent
    return json_answer(200, tokens_for(script, email));
  }

  Value tokens_for(const Value& script, const std::string& email) {
    ++issued_;
    const std::string refresh = "rt-" + std::to_string(issued_) + "-" + std::to_string(::getpid());
    live_[refresh] = email;
    Value o = Value::object();
    o["access_token"] = "at-" + std::to_string(issued_);
    o["refresh_token"] = refresh;
    o["token_type"] = "bearer";
    if (const Value* in = script.find("expires_in")) o["expires_in"] = *in;
    if (const Value* at = script.find("expires_at")) o["expires_at"] = *at;
    Value user = Value::object();
    user["email"] = email;
    o["user"] = std::move(user);
    if (const std::string omit = text_of(script.find("omit")); !omit.empty()) {
      Value kept = Value::object();
      for (const auto& member : o.as_object()) {
        if (member.first.view() != omit) kept[member.first.view()] = member.second;
      }
      o = std::move(kept);
    }
    return o;
  }

  std::string script_path_;
  std::size_t served_ = 0;
  std::uint64_t issued_ = 0;
  std::map<std::string, int> codes_sent_;
  std::map<std::string, std::string> live_;  // live refresh token -> e-mail
};

}  // namespace

int main(int argc, char** argv) {
  using namespace qm;
  if (argc < 4) {
    std::fprintf(stderr, "usage: account <port file> <script.json> <request log>\n");
    return 2;
  }
  AccountService service(argv[2]);
  return standins::serve_requests(
      "account", argv[1], 64, [&](vudu::Connection& connection, const vudu::Request& head, const std::string& text) {
        json::Value line = json::Value::object();
        line["method"] = head.method;
        line["path"] = head.target;
        line["apikey"] = std::string(head.header("apikey").value_or(""));
        line["body"] = text;
        std::ofstream(argv[3], std::ios::app) << json::to_text(line) << "\n";
        const Answer a = service.answer(head, text);
        connection.respond(a.status, "application/json", a.body);
      });
}
